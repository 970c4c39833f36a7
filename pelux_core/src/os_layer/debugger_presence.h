#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace os_layer {

// Whether a debugger is attached to this process, as IsDebuggerPresent tells: here,
// whether a tracer is attached (the "TracerPid:" of /proc/self/status). Reads the file
// on every call; it logs nothing, so the logger may ask while it runs.
bool isDebuggerPresent();

// The "TracerPid:" value of a /proc/<pid>/status text; 0 when absent or unreadable.
qint64 tracerPidFromStatus(const QByteArray& status);

}  // namespace os_layer
