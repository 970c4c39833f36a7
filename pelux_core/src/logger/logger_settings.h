#pragma once

#include "pelux_core/logger/log_level.h"

#include <QString>
#include <QtGlobal>

// What the application logger does with each message.
struct LoggerSettings
{
    // Everything off, Critical as the level; marks the record as null.
    LoggerSettings() = default;
    // What the application runs with: console and log files on, every level,
    // files up to 1 MiB, ten files kept, no filter, the default logs directory.
    static LoggerSettings defaults();

    // Compares every field but m_isNull.
    bool operator==(const LoggerSettings& other) const;
    bool operator!=(const LoggerSettings& other) const { return !(*this == other); }

    bool m_isNull = true;
    bool m_consoleOutput = false;
    bool m_writeLogFiles = false;
    // Least severe level that passes: an event passes when its level number is at most this.
    LogLevel m_logLevel = LogLevel::Critical;
    qint64 m_maxLogFileSize = 0;
    int m_maxLogFiles = 0;
    bool m_filterEnabled = false;
    // Wildcard patterns for the short function name, one a line; "#" starts a comment line.
    QString m_filter;
    // Empty: the logs directory under the application data location.
    QString m_logsDir;
};
