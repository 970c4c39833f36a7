#pragma once

#include <QList>
#include <QString>

// Severity of a log message. A lower number is more severe; levels compare by number.
class LogLevel
{
public:
    enum Value : int { Fatal = 0, Critical = 1, Warning = 2, Info = 3, Debug = 4 };

    // Stores the value unchecked: a level read from anywhere stays printable.
    constexpr LogLevel(int value = Fatal) noexcept : m_value(value) {}
    constexpr operator int() const noexcept { return m_value; }

    // "Fatal", "Critical", "Warning", "Info" or "Debug"; any other value gives its
    // decimal text and a critical message.
    QString toString() const;

    // The five levels, most severe first.
    static QList<LogLevel> values();

private:
    qint32 m_value;
};
