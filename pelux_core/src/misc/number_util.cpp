/*
 * Parses an unsigned 16-bit decimal number, allowing one leading plus sign.
 */
#include "pelux_core/misc/number_util.h"

std::optional<quint16> NumberUtil::toUShort(QStringView text)
{
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    if (text.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - '0');
        // This is checked after each digit, so the quint32 never overflows; for example, "65536"
        // fails at its last digit.
        if (value > 0xffff)
            return std::nullopt;
    }
    return quint16(value);
}
