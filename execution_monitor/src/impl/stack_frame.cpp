/*
 * Holds one walked frame and renders it as a line of the call stack text.
 */
#include "execution_monitor/impl/stack_frame.h"

namespace execution_monitor_impl {

StackFrame::StackFrame(quint64 address, const QString& function, const QString& module,
                       const QString& file, int line)
    : address(address), function(function), module(module), file(file), line(line)
{
}

QString StackFrame::toString() const
{
    QString text;
    if (!module.isEmpty())
        text += module + QStringLiteral(" - ");
    if (!function.isEmpty()) {
        text += function;
    } else {
        // The address is zero-padded to 8 hex digits below 2^32 and to 16 above: 0x1234 gives
        // "0x00001234()".
        const int digits = address < (quint64(1) << 32) ? 8 : 16;
        text += QStringLiteral("0x%1()").arg(address, digits, 16, QLatin1Char('0'));
    }
    // Only the line number is printed, and only when a source file is known.
    if (!file.isEmpty())
        text += QStringLiteral(", line: ") + QString::number(line);
    return text;
}

}  // namespace execution_monitor_impl
