#pragma once

#include "pelux_core/logger/application_logger.h"

#include <QByteArray>
#include <QList>
#include <QRegExp>
#include <QVarLengthArray>

#include <deque>

namespace application_logger_impl {

class DebuggerSink;

class ApplicationLoggerImpl final : public ApplicationLogger
{
public:
    // Applies the default settings, then installs the message handler.
    ApplicationLoggerImpl();
    ~ApplicationLoggerImpl() override;

    LoggerSettings settings() const override;
    void setSettings(const LoggerSettings& settings) override;
    QString newCrashReportFileName() const override;
    void removeAllCrashReports() override;
    QString recentLogText(int maxBytes) const override;
    QFileInfoList logFiles() const override;
    QFileInfoList crashReportFiles() const override;
    QDir logsDir() const override;
    QDir crashReportsDir() const override;

    static void messageHandler(QtMsgType type, const QMessageLogContext& context,
                               const QString& message);
    static void restoreDefaultMessageHandler();

    static void writeToLogFile(const LoggerSettings& settings, const QByteArray& line);
    static void writeCrashReport(const QString& crashText);

    // Where console lines also go while a debugger is attached; nullptr puts this
    // platform's sink back. The sink must outlive its use.
    static void setDebuggerSink(DebuggerSink* sink);

    // The tail keeps the newest lines that together hold at most this many bytes.
    static constexpr qsizetype kMaxTailBytes = 1048576;

private:
    void handle(const LogEvent& event);
    void writeToConsole(LogLevel level, const QByteArray& formatted);
    using DroppedLines = QVarLengthArray<QByteArray, 4>;
    // Lines that leave the tail go to `dropped`.
    void appendToTail(const QByteArray& formatted, DroppedLines& dropped);
    // Shows what went wrong with the log file, if anything, everywhere but in the file.
    void reportLogFileTrouble(DroppedLines& dropped);
    // Once no more lines come: tells how many reached no log file and were not told in
    // one, in the log file if one takes it and on the console.
    void finishLogFile();

    LoggerSettings m_settings;
    QList<QRegExp> m_filter;
    // The formatted lines, shared with their events; each stands for itself and its
    // CR LF, which m_tailBytes counts.
    std::deque<QByteArray> m_tail;
    qsizetype m_tailBytes = 0;
};

// The wildcard patterns of a filter text: one a line, trimmed; empty lines and lines
// starting with "#" are skipped.
QList<QRegExp> compileFilter(const QString& filterText);

// True when one of the patterns matches the short function name from its first
// character on; the match need not reach the end. Patterns keep match state.
bool passesFilter(QList<QRegExp>& patterns, const QString& shortFunctionName);

}  // namespace application_logger_impl
