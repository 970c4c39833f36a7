#pragma once

#include "pelux_core/logger/log_event.h"
#include "pelux_core/logger/logger_settings.h"

#include <QDir>
#include <QFileInfoList>
#include <QObject>
#include <QString>

// The process-wide sink of every Qt message: gates by level and function filter, writes
// to the console, the log file and an in-memory tail, announces each passing event
// through logEvent, and turns a critical message of the category "crash" into a crash
// report file.
//
// logEvent is emitted while the logger's recursive lock is held: receivers on the
// logging thread run inside it and may call the operations here, but must not log
// (such messages go, as bare text, to standard error).
class ApplicationLogger : public QObject
{
    Q_OBJECT

public:
    // Created on first call; installs itself as Qt's message handler. Never null.
    static ApplicationLogger* global();

    virtual LoggerSettings settings() const = 0;
    // Takes a record that differs from the current one and reports the directories.
    virtual void setSettings(const LoggerSettings& settings) = 0;
    // "crash-dd-MM-yyyy-hh-mm-ss.log" for the current UTC time; creates no file.
    virtual QString newCrashReportFileName() const = 0;
    virtual void removeAllCrashReports() = 0;
    // The first maxBytes bytes of the tail (all of it when negative), decoded as UTF-8.
    virtual QString recentLogText(int maxBytes) const = 0;
    // Oldest first, by modification time.
    virtual QFileInfoList logFiles() const = 0;
    virtual QFileInfoList crashReportFiles() const = 0;
    virtual QDir logsDir() const = 0;
    virtual QDir crashReportsDir() const = 0;

signals:
    void logEvent(const LogEvent&);

protected:
    ApplicationLogger() = default;
};
