#pragma once

#include <QString>

namespace application_logger_impl {

// Where console lines also go while a debugger is attached to the process. Used only
// under the logger's lock.
class DebuggerSink
{
public:
    virtual ~DebuggerSink() = default;
    virtual bool isDebuggerAttached() = 0;
    // One line with its line end.
    virtual void write(const QString& text) = 0;
};

// This OS's sink. It tells truthfully whether a tracer is attached, asking at most once a
// second, but writes nothing: a Linux debugger has no message channel of its own and
// shows the program's standard streams, which get every line anyway.
DebuggerSink& platformDebuggerSink();

}  // namespace application_logger_impl
