/*
 * Builds call stack text from the subclass's walk, one frame's toString a line.
 */
#include "execution_monitor/impl/stack_walker_impl.h"

namespace execution_monitor_impl {

StackWalkerImpl::~StackWalkerImpl() = default;

QString StackWalkerImpl::callStackText(int skipFrames, int maxFrames)
{
    QString text;
    const QList<StackFrame> frames = walk(skipFrames, maxFrames);
    for (const StackFrame& frame : frames)
        text += frame.toString() + QLatin1Char('\n');
    // Drops the last line feed; an empty walk gives an empty string.
    if (!text.isEmpty())
        text.chop(1);
    return text;
}

}  // namespace execution_monitor_impl
