/*
 * Names a level and lists the five levels, most severe first.
 */
#include "pelux_core/logger/log_level.h"

#include <QDebug>

QString LogLevel::toString() const
{
    switch (m_value) {
    case Fatal:
        return QStringLiteral("Fatal");
    case Critical:
        return QStringLiteral("Critical");
    case Warning:
        return QStringLiteral("Warning");
    case Info:
        return QStringLiteral("Info");
    case Debug:
        return QStringLiteral("Debug");
    default:
        break;
    }
    // A value outside the enum, such as 7, comes back as "7" after a critical message, so it still
    // prints.
    const QString number = QString::number(m_value);
    qCritical() << "Unexpected m_value:" << number;
    return number;
}

QList<LogLevel> LogLevel::values()
{
    return {Fatal, Critical, Warning, Info, Debug};
}
