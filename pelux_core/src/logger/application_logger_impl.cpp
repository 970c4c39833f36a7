#include "pelux_core/logger/application_logger_impl.h"

#include "pelux_core/logger/console_output.h"
#include "pelux_core/logger/crash_report_file.h"
#include "pelux_core/logger/debugger_sink.h"
#include "pelux_core/logger/log_files.h"
#include "pelux_core/logger/unlocated_logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace application_logger_impl {

namespace {

// Serialises the handler and the locked operations. Recursive: setSettings logs while it
// holds it, and observers of logEvent run inside it.
constinit QRecursiveMutex g_mutex;

// The level gate of the current settings, read without the lock only to skip formatting
// a line that will not pass; the lock holder decides.
std::atomic<int> g_passingLevel{LoggerSettings().m_logLevel};

constexpr QByteArrayView kLineEnd("\r\n");

// Only used under g_mutex.
DebuggerSink* g_debuggerSink = nullptr;

// Set while this thread runs the handler; a message arising meanwhile is printed bare.
thread_local bool t_inHandler = false;

// The logger while it exists, for the post routine: an application object destroyed
// after it must not make it again.
std::atomic<ApplicationLoggerImpl*> g_instance{nullptr};

LogFile& processLogFile()
{
    static LogFile file;
    return file;
}

DebuggerSink& debuggerSink()
{
    return g_debuggerSink ? *g_debuggerSink : platformDebuggerSink();
}

ApplicationLoggerImpl& instance()
{
    return *static_cast<ApplicationLoggerImpl*>(ApplicationLogger::global());
}

void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Set while a handler holds g_mutex: waiting threads watch this instead of trying the
// mutex again and again, which would keep taking its cache line from the holder.
std::atomic<bool> g_handlerHolds{false};

// The handler's hold on g_mutex. A thread that finds it taken waits for a short while
// before it sleeps: the lock is held for about one write, far shorter than falling
// asleep and being woken again takes, and with sleeping waiters more threads would
// deliver fewer lines than one.
class HandlerLock
{
public:
    HandlerLock()
    {
        if (!tryLock())
            waitThenLock();
    }
    ~HandlerLock()
    {
        g_handlerHolds.store(false, std::memory_order_relaxed);
        g_mutex.unlock();
    }
    HandlerLock(const HandlerLock&) = delete;
    HandlerLock& operator=(const HandlerLock&) = delete;

private:
    static bool tryLock()
    {
        if (!g_mutex.tryLock())
            return false;
        g_handlerHolds.store(true, std::memory_order_relaxed);
        return true;
    }

    static void waitThenLock()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point giveUp = Clock::now() + std::chrono::microseconds(50);
        for (unsigned attempt = 1;; ++attempt) {
            pauseBriefly();
            if (!g_handlerHolds.load(std::memory_order_relaxed) && tryLock())
                return;
            if (attempt % 64 == 0 && Clock::now() >= giveUp)
                break;
        }
        g_mutex.lock();
        g_handlerHolds.store(true, std::memory_order_relaxed);
    }
};

}  // namespace

QList<QRegExp> compileFilter(const QString& filterText)
{
    QList<QRegExp> patterns;
    // The usual case, and on the start-up path: no expression to compile.
    if (filterText.isEmpty())
        return patterns;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = filterText.split(lineBreak);
    for (const QString& line : lines) {
        const QString pattern = line.trimmed();
        if (pattern.isEmpty() || pattern.startsWith(QLatin1Char('#')))
            continue;
        patterns.append(QRegExp(pattern, Qt::CaseSensitive, QRegExp::Wildcard));
    }
    return patterns;
}

bool passesFilter(QList<QRegExp>& patterns, const QString& shortFunctionName)
{
    for (QRegExp& pattern : patterns) {
        if (pattern.indexIn(shortFunctionName) == 0)
            return true;
    }
    return false;
}

ApplicationLoggerImpl::ApplicationLoggerImpl()
{
    // Made before this object is complete, so that they outlive it at process exit.
    processLogFile();
    platformDebuggerSink();
    prepareConsoleOutput();
    prepareLogFiles();
    // Formatting a time sets up the toolkit's calendar and locale data on first use: done
    // now, so that the end of logging can still name a file and time a line.
    logFileName(currentUtc());
    LogEvent(LogLevel::Info, QString(), QString(), QString(), 0, 0, QString(), QDateTime::currentMSecsSinceEpoch())
        .formattedLine();

    qRegisterMetaType<LogEvent>("LogEvent");
    setSettings(LoggerSettings::defaults());
    // The crash reports directory exists now: open it for a fault that can no longer
    // look for it.
    prepareCrashReports();
    // Only now: the handler reaches this object through global(), whose first call is
    // still constructing it.
    qInstallMessageHandler(&ApplicationLoggerImpl::messageHandler);
    qAddPostRoutine(&ApplicationLoggerImpl::restoreDefaultMessageHandler);
    g_instance.store(this);
}

ApplicationLoggerImpl::~ApplicationLoggerImpl()
{
    g_instance.store(nullptr);
    // Messages of the exit handlers that run after this must not reach a destroyed logger.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    if (current != &ApplicationLoggerImpl::messageHandler)
        qInstallMessageHandler(current);
    finishLogFile();
}

LoggerSettings ApplicationLoggerImpl::settings() const
{
    QMutexLocker lock(&g_mutex);
    return m_settings;
}

void ApplicationLoggerImpl::setSettings(const LoggerSettings& settings)
{
    QMutexLocker lock(&g_mutex);
    if (settings == m_settings)
        return;
    m_settings = settings;
    m_filter = compileFilter(m_settings.m_filter);
    g_passingLevel.store(int(m_settings.m_logLevel), std::memory_order_relaxed);

    // Kept word for word, odd grammar and all: log readers match this line.
    unlocatedLogger().info() << "Logs write to a log files are: "
                             << (m_settings.m_writeLogFiles ? "ENABLED" : "DISABLED");
    if (m_settings.m_writeLogFiles)
        unlocatedLogger().info() << "Current Logs directory: " << logsDir().absolutePath();
    unlocatedLogger().info() << "Current Crash Reports directory: " << crashReportsDir().absolutePath();
}

QString ApplicationLoggerImpl::newCrashReportFileName() const
{
    return crashReportFileName(currentUtc());
}

void ApplicationLoggerImpl::removeAllCrashReports()
{
    removeCrashReportFiles();
}

QString ApplicationLoggerImpl::recentLogText(int maxBytes) const
{
    QMutexLocker lock(&g_mutex);
    const qsizetype limit = (maxBytes < 0 || maxBytes >= m_tailBytes) ? m_tailBytes : maxBytes;
    QByteArray text;
    text.reserve(limit);
    const auto appendUpToLimit = [&text, limit](QByteArrayView part) {
        text.append(part.first(qMin(part.size(), limit - text.size())));
    };
    for (const QByteArray& line : m_tail) {
        if (text.size() >= limit)
            break;
        appendUpToLimit(line);
        appendUpToLimit(kLineEnd);
    }
    return QString::fromUtf8(text);
}

QFileInfoList ApplicationLoggerImpl::logFiles() const
{
    QMutexLocker lock(&g_mutex);
    return listLogFiles(logsDir());
}

QFileInfoList ApplicationLoggerImpl::crashReportFiles() const
{
    QMutexLocker lock(&g_mutex);
    return listLogFiles(crashReportsDir());
}

QDir ApplicationLoggerImpl::logsDir() const
{
    QMutexLocker lock(&g_mutex);
    return locateLogsDir(m_settings.m_logsDir).dir;
}

QDir ApplicationLoggerImpl::crashReportsDir() const
{
    return locateCrashReportsDir().dir;
}

void ApplicationLoggerImpl::messageHandler(QtMsgType type, const QMessageLogContext& context,
                                           const QString& message)
{
    if (t_inHandler) {
        // Qt already keeps its own handler from re-entering; this also covers a handler
        // that hands messages on to this one.
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    t_inHandler = true;
    const auto leave = qScopeGuard([] { t_inHandler = false; });

    // Before the lock and whatever the settings: the report must be on disk even when
    // the process cannot get any further.
    if (type == QtCriticalMsg && context.category && std::strcmp(context.category, "crash") == 0)
        writeCrashReport(message);

    const LogEvent event = LogEvent::fromQtMessage(type, context, message);
    instance().handle(event);
}

void ApplicationLoggerImpl::restoreDefaultMessageHandler()
{
    qInstallMessageHandler(nullptr);
    // No line reaches the logger after this: what the log files lack is known now.
    if (ApplicationLoggerImpl* logger = g_instance.load())
        logger->finishLogFile();
}

void ApplicationLoggerImpl::writeToLogFile(const LoggerSettings& settings, const QByteArray& line)
{
    QMutexLocker lock(&g_mutex);
    processLogFile().write(settings, line);
    const QString report = processLogFile().takeReport();
    if (!report.isEmpty())
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
}

void ApplicationLoggerImpl::writeCrashReport(const QString& crashText)
{
    const QString path = writeCrashReportFile(crashText);
    if (!path.isEmpty())
        unlocatedLogger().debug() << "Wrote new Crash Report by path: " << path;
}

void ApplicationLoggerImpl::setDebuggerSink(DebuggerSink* sink)
{
    QMutexLocker lock(&g_mutex);
    g_debuggerSink = sink;
}

void ApplicationLoggerImpl::handle(const LogEvent& event)
{
    // Formatting is the dearest step and needs nothing shared, so it runs before the lock
    // and threads format side by side; but not for an event the level gate will drop.
    if (int(event.level()) <= g_passingLevel.load(std::memory_order_relaxed))
        event.formattedLine();

    // Declared before the lock, so that lines leaving the tail are freed after it is
    // released: they were made by any thread, and freeing them is slow.
    DroppedLines dropped;
    HandlerLock lock;
    if (int(event.level()) > int(m_settings.m_logLevel))
        return;
    if (m_settings.m_filterEnabled && !passesFilter(m_filter, event.shortFunctionName()))
        return;

    const QByteArray& formatted = event.formattedLine();
    if (m_settings.m_consoleOutput)
        writeToConsole(event.level(), formatted);
    if (m_settings.m_writeLogFiles)
        processLogFile().write(m_settings, formatted, kLineEnd);
    appendToTail(formatted, dropped);
    emit logEvent(event);
    reportLogFileTrouble(dropped);
}

void ApplicationLoggerImpl::reportLogFileTrouble(DroppedLines& dropped)
{
    if (!processLogFile().hasReports())
        return;
    const QList<LogEvent> reports = processLogFile().takeReports();
    // Told as lines of their own, past the level gate and the filter: they are about the
    // logger, and the log file they would go to is the trouble (or has the count already).
    for (const LogEvent& event : reports) {
        const QByteArray& formatted = event.formattedLine();
        writeToConsole(event.level(), formatted);
        appendToTail(formatted, dropped);
        emit logEvent(event);
    }
}

void ApplicationLoggerImpl::finishLogFile()
{
    QMutexLocker lock(&g_mutex);
    const LogEvent end = processLogFile().finish(m_settings);
    // On the console whatever the settings, as every report about the log file is.
    for (const LogEvent& event : processLogFile().takeReports())
        writeToConsole(event.level(), event.formattedLine());
    if (!end.isNull())
        writeToConsole(end.level(), end.formattedLine());
}

void ApplicationLoggerImpl::writeToConsole(LogLevel level, const QByteArray& formatted)
{
    DebuggerSink& sink = debuggerSink();
    if (sink.isDebuggerAttached())
        sink.write(QString::fromUtf8(formatted) + QStringLiteral("\r\n"));
    if (int(level) <= LogLevel::Warning)
        writeToStandardError(formatted, kLineEnd);
    else
        writeToStandardOutput(formatted, kLineEnd);
}

void ApplicationLoggerImpl::appendToTail(const QByteArray& formatted, DroppedLines& dropped)
{
    m_tail.push_back(formatted);
    m_tailBytes += formatted.size() + kLineEnd.size();
    while (!m_tail.empty() && m_tailBytes > kMaxTailBytes) {
        m_tailBytes -= m_tail.front().size() + kLineEnd.size();
        dropped.append(std::move(m_tail.front()));
        m_tail.pop_front();
    }
}

}  // namespace application_logger_impl

ApplicationLogger* ApplicationLogger::global()
{
    static application_logger_impl::ApplicationLoggerImpl logger;
    return &logger;
}
