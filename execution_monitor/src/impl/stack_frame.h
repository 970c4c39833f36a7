#pragma once

#include <QString>
#include <QtGlobal>

namespace execution_monitor_impl {

// One frame of a walked call stack.
class StackFrame
{
public:
    StackFrame(quint64 address, const QString& function, const QString& module, const QString& file,
               int line);

    // "module - function, line: N"; the module and line parts only where known, the
    // address in place of an unknown function.
    QString toString() const;

    quint64 address = 0;
    QString function;
    QString module;
    QString file;
    int line = 0;
    bool flag = false;
};

}  // namespace execution_monitor_impl
