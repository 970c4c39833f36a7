#pragma once

#include <QMessageLogger>

// A message logger for diagnostics that carry no source location (empty file and
// function, line 0, category "default"): those of the configuration store, of the
// logger itself, of the system information probes and of the window frame theme.
inline QMessageLogger unlocatedLogger()
{
    return QMessageLogger(nullptr, 0, nullptr, "default");
}
