/*
 * Builds the settings record the application runs with, and compares two records field by field.
 */
#include "pelux_core/logger/logger_settings.h"

LoggerSettings LoggerSettings::defaults()
{
    LoggerSettings settings;
    // Clearing m_isNull marks the record as real, though operator== never looks at this flag.
    settings.m_isNull = false;
    settings.m_consoleOutput = true;
    settings.m_writeLogFiles = true;
    settings.m_logLevel = LogLevel::Debug;
    settings.m_maxLogFileSize = 1048576;
    settings.m_maxLogFiles = 10;
    return settings;
}

bool LoggerSettings::operator==(const LoggerSettings& other) const
{
    // The levels compare as plain ints, so out-of-range stored values compare too.
    return m_consoleOutput == other.m_consoleOutput && m_writeLogFiles == other.m_writeLogFiles
        && int(m_logLevel) == int(other.m_logLevel) && m_maxLogFileSize == other.m_maxLogFileSize
        && m_maxLogFiles == other.m_maxLogFiles && m_filterEnabled == other.m_filterEnabled
        && m_filter == other.m_filter && m_logsDir == other.m_logsDir;
}
