#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

class NumberUtil
{
public:
    // The whole text as a decimal number from 0 to 65535: an optional plus sign, then
    // ASCII digits only (leading zeros allowed), or nothing. Unlike QString::toUShort it
    // takes no blank, no digit of another script and nothing after a NUL.
    static std::optional<quint16> toUShort(QStringView text);
};
