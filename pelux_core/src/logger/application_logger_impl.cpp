#include "logger/application_logger_impl.h"

#include "logger/console_output.h"
#include "logger/debugger_sink.h"
#include "logger/log_files.h"
#include "logger/unlocated_logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>
#include <cstring>

namespace application_logger_impl {

namespace {

// Serialises the handler and the locked operations. Recursive: setSettings logs while it
// holds it, and observers of logEvent run inside it.
constinit QRecursiveMutex g_mutex;

// Only used under g_mutex.
DebuggerSink* g_debuggerSink = nullptr;

// Set while this thread runs the handler; a message arising meanwhile is printed bare.
thread_local bool t_inHandler = false;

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

    qRegisterMetaType<LogEvent>("LogEvent");
    setSettings(LoggerSettings::defaults());
    // Only now: the handler reaches this object through global(), whose first call is
    // still constructing it.
    qInstallMessageHandler(&ApplicationLoggerImpl::messageHandler);
    qAddPostRoutine(&ApplicationLoggerImpl::restoreDefaultMessageHandler);
}

ApplicationLoggerImpl::~ApplicationLoggerImpl()
{
    // Messages of the exit handlers that run after this must not reach a destroyed logger.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    if (current != &ApplicationLoggerImpl::messageHandler)
        qInstallMessageHandler(current);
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
    for (const QByteArray& line : m_tail) {
        const qsizetype room = limit - text.size();
        if (room <= 0)
            break;
        text.append(line.constData(), qMin(line.size(), room));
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
}

void ApplicationLoggerImpl::writeToLogFile(const LoggerSettings& settings, const QByteArray& line)
{
    QMutexLocker lock(&g_mutex);
    processLogFile().write(settings, line);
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
    QMutexLocker lock(&g_mutex);
    if (int(event.level()) > int(m_settings.m_logLevel))
        return;
    if (m_settings.m_filterEnabled && !passesFilter(m_filter, event.shortFunctionName()))
        return;

    const QByteArray& formatted = event.formattedLine();
    QByteArray line;
    line.reserve(formatted.size() + 2);
    line.append(formatted).append("\r\n", 2);

    if (m_settings.m_consoleOutput)
        writeToConsole(event.level(), line);
    if (m_settings.m_writeLogFiles)
        writeToLogFile(m_settings, line);
    appendToTail(line);
    emit logEvent(event);
}

void ApplicationLoggerImpl::writeToConsole(LogLevel level, const QByteArray& line)
{
    DebuggerSink& sink = debuggerSink();
    if (sink.isDebuggerAttached())
        sink.write(QString::fromUtf8(line));
    if (int(level) <= LogLevel::Warning)
        writeToStandardError(line);
    else
        writeToStandardOutput(line);
}

void ApplicationLoggerImpl::appendToTail(const QByteArray& line)
{
    m_tail.append(line);
    m_tailBytes += line.size();
    while (!m_tail.isEmpty() && m_tailBytes > kMaxTailBytes) {
        m_tailBytes -= m_tail.constFirst().size();
        m_tail.removeFirst();
    }
}

}  // namespace application_logger_impl

ApplicationLogger* ApplicationLogger::global()
{
    static application_logger_impl::ApplicationLoggerImpl logger;
    return &logger;
}
