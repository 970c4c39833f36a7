#pragma once

#include "execution_monitor/impl/stack_frame.h"

#include <QList>
#include <QString>

namespace execution_monitor_impl {

class StackWalkerImpl
{
public:
    virtual ~StackWalkerImpl();
    // At most maxFrames frames, the first skipFrames of them left out (they count
    // towards the maximum).
    virtual QList<StackFrame> walk(int skipFrames, int maxFrames) = 0;

    // One frame a line, without a line feed after the last.
    QString callStackText(int skipFrames, int maxFrames);
};

}  // namespace execution_monitor_impl
