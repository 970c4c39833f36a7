#include "pelux_core/logger/application_logger.h"
#include "pelux_core/logger/application_logger_impl.h"
#include "pelux_core/logger/debugger_sink.h"
#include "pelux_core/logger/log_files.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using application_logger_impl::ApplicationLoggerImpl;

namespace {

const QDateTime kStart(QDate(2025, 1, 6), QTime(10, 15, 2), Qt::UTC);

QDateTime fixedNow()
{
    return kStart;
}

// --- child side -----------------------------------------------------------------------

void result(const char* key, const QByteArray& value)
{
    std::printf("RESULT %s=%s\n", key, value.constData());
    std::fflush(stdout);
}

void result(const char* key, qint64 value)
{
    result(key, QByteArray::number(value));
}

// The names the panel runs with, the fixed clock, then the logger.
ApplicationLogger* startLogger()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    application_logger_impl::setUtcClock(&fixedNow);
    return ApplicationLogger::global();
}

// Logs from a member function, so that the short function name is "Emitter::say".
struct Emitter
{
    void say(QtMsgType type, const char* text)
    {
        switch (type) {
        case QtDebugMsg:
            qDebug("%s", text);
            break;
        case QtInfoMsg:
            qInfo("%s", text);
            break;
        case QtWarningMsg:
            qWarning("%s", text);
            break;
        case QtCriticalMsg:
            qCritical("%s", text);
            break;
        case QtFatalMsg:
            qFatal("%s", text);
            break;
        }
    }
};

struct Recorder
{
    QList<LogEvent> events;
    void attach(ApplicationLogger* logger)
    {
        QObject::connect(logger, &ApplicationLogger::logEvent,
                         [this](const LogEvent& event) { events.append(event); });
    }
    QByteArray messages() const
    {
        QByteArrayList texts;
        for (const LogEvent& event : events)
            texts << event.message().toUtf8();
        return texts.join(',');
    }
    // The critical messages, such as the logger's reports, each in base64.
    QByteArray criticalMessages() const
    {
        QByteArrayList texts;
        for (const LogEvent& event : events) {
            if (event.level() == LogLevel::Critical)
                texts << event.message().toUtf8().toBase64();
        }
        return texts.join(',');
    }
};

QByteArray markersIn(const QString& text, const QStringList& markers)
{
    QByteArrayList found;
    for (const QString& marker : markers) {
        if (text.contains(marker))
            found << marker.toUtf8();
    }
    return found.join(',');
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray logFilesContent(ApplicationLogger* logger)
{
    QByteArray content;
    for (const QFileInfo& info : logger->logFiles())
        content += readFile(info.absoluteFilePath());
    return content;
}

// Log files of earlier runs in `logs`, "earlier-1.log" to "earlier-<count>.log", one line
// each, the last modified `lastDays` days from now (a day ago unless given) and each one
// before it a day earlier.
bool makeEarlierLogFiles(const QString& logs, int count, int lastDays = -1)
{
    for (int i = 1; i <= count; ++i) {
        QFile earlier(logs + QStringLiteral("/earlier-%1.log").arg(i));
        // Flushed first: a write at the close would date it now.
        if (!earlier.open(QIODevice::WriteOnly) || earlier.write("earlier\r\n") != 9 || !earlier.flush()
            || !earlier.setFileTime(QDateTime::currentDateTimeUtc().addDays(i - count + lastDays),
                                    QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

class FakeDebuggerSink final : public application_logger_impl::DebuggerSink
{
public:
    explicit FakeDebuggerSink(bool attached) : m_attached(attached) {}
    bool isDebuggerAttached() override { return m_attached; }
    void write(const QString& text) override { written += text; }
    QString written;

private:
    bool m_attached;
};

}  // namespace

PELUX_SCENARIO(startup)
{
    ApplicationLogger* logger = startLogger();
    result("settingsAreDefaults", logger->settings() == LoggerSettings::defaults());
    result("logsDir", logger->logsDir().absolutePath().toUtf8());
    result("crashReportsDir", logger->crashReportsDir().absolutePath().toUtf8());
    Emitter().say(QtInfoMsg, "after start");
    result("tail", logger->recentLogText(-1).toUtf8().toBase64());
    result("files", logFilesContent(logger).toBase64());
    QStringList names;
    for (const QFileInfo& info : logger->logFiles())
        names << info.fileName();
    result("fileNames", names.join(',').toUtf8());
    result("newCrashReportFileName", logger->newCrashReportFileName().toUtf8());
    result("crashReportFiles", logger->crashReportFiles().size());
    return 0;
}

PELUX_SCENARIO(console_streams)
{
    startLogger();
    Emitter emitter;
    emitter.say(QtDebugMsg, "debug-marker");
    emitter.say(QtInfoMsg, "info-marker");
    emitter.say(QtWarningMsg, "warning-marker");
    emitter.say(QtCriticalMsg, "critical-marker");
    return 0;
}

// argv[1]: level gate; console, files, tail and observers must agree.
PELUX_SCENARIO(level_gate)
{
    ApplicationLogger* logger = startLogger();
    LoggerSettings settings = logger->settings();
    settings.m_logLevel = QByteArray(argv[1]).toInt();
    logger->setSettings(settings);
    const QString tailBefore = logger->recentLogText(-1);
    const QByteArray filesBefore = logFilesContent(logger);
    Recorder recorder;
    recorder.attach(logger);
    Emitter emitter;
    emitter.say(QtDebugMsg, "debug-marker");
    emitter.say(QtInfoMsg, "info-marker");
    emitter.say(QtWarningMsg, "warning-marker");
    emitter.say(QtCriticalMsg, "critical-marker");
    const QStringList markers{"debug-marker", "info-marker", "warning-marker", "critical-marker"};
    result("tail", markersIn(logger->recentLogText(-1).mid(tailBefore.size()), markers));
    result("file", markersIn(QString::fromUtf8(logFilesContent(logger).mid(filesBefore.size())), markers));
    result("signal", recorder.messages());
    return 0;
}

// argv[1]: filter text, argv[2]: "1" when enabled, then function signatures to log from.
PELUX_SCENARIO(filter)
{
    ApplicationLogger* logger = startLogger();
    LoggerSettings settings = logger->settings();
    settings.m_filter = QString::fromUtf8(argv[1]);
    settings.m_filterEnabled = QByteArray(argv[2]) == "1";
    logger->setSettings(settings);
    Recorder recorder;
    recorder.attach(logger);
    for (int i = 3; i < argc; ++i)
        QMessageLogger("f.cpp", i, argv[i]).info("%s", argv[i]);
    result("passed", recorder.messages());
    return 0;
}

// Logs messages of the given payload sizes (a size followed by "x" and a count repeats it).
PELUX_SCENARIO(tail_limit)
{
    ApplicationLogger* logger = startLogger();
    Recorder recorder;
    recorder.attach(logger);
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    settings.m_writeLogFiles = false;
    logger->setSettings(settings);
    int index = 0;
    for (int i = 1; i < argc; ++i) {
        const QList<QByteArray> parts = QByteArray(argv[i]).split('x');
        const int count = parts.size() > 1 ? parts[1].toInt() : 1;
        for (int n = 0; n < count; ++n) {
            const QByteArray tag = QByteArray::number(index++) + ':';
            QByteArray payload = tag + QByteArray(qMax(0, parts[0].toInt() - int(tag.size())), 'p');
            QMessageLogger(nullptr, 0, nullptr).info("%s", payload.constData());
        }
    }
    // The newest lines whose total is at most 1 MiB, each with its CR LF.
    QByteArray expected;
    for (qsizetype i = recorder.events.size() - 1; i >= 0; --i) {
        const QByteArray line = recorder.events[i].formattedLine() + "\r\n";
        if (expected.size() + line.size() > ApplicationLoggerImpl::kMaxTailBytes)
            break;
        expected.prepend(line);
    }
    const QByteArray tail = logger->recentLogText(-1).toUtf8();
    result("tailMatches", tail == expected);
    result("tailBytes", tail.size());
    result("first10", logger->recentLogText(10).toUtf8().toBase64());
    result("expectedFirst10", expected.left(10).toBase64());
    result("whole", logger->recentLogText(1 << 30).toUtf8() == tail);
    result("exact", logger->recentLogText(int(tail.size())).toUtf8() == tail);
    result("zero", logger->recentLogText(0).size());
    return 0;
}

PELUX_SCENARIO(settings_changes)
{
    ApplicationLogger* logger = startLogger();
    Recorder recorder;
    recorder.attach(logger);
    LoggerSettings same = LoggerSettings::defaults();
    same.m_isNull = true;
    logger->setSettings(same);
    result("afterNullOnly", recorder.events.size());
    result("isNullKept", logger->settings().m_isNull);

    LoggerSettings noFiles = LoggerSettings::defaults();
    noFiles.m_writeLogFiles = false;
    logger->setSettings(noFiles);
    logger->setSettings(noFiles);
    LoggerSettings changed = LoggerSettings::defaults();
    changed.m_logsDir = QDir::current().absoluteFilePath(QStringLiteral("my logs"));
    logger->setSettings(changed);
    QByteArrayList lines;
    bool bare = true;
    for (const LogEvent& event : recorder.events) {
        lines << event.message().toUtf8();
        bare = bare && event.file().isEmpty() && event.function().isEmpty() && event.line() == 0
            && event.category() == QStringLiteral("default") && int(event.level()) == LogLevel::Info;
    }
    result("messages", lines.join('|'));
    result("withoutSourceLocation", bare);
    result("firstLine", recorder.events.value(0).formattedLine().mid(12));
    result("logsDir", logger->logsDir().absolutePath().toUtf8());
    return 0;
}

PELUX_SCENARIO(observer_reentry)
{
    ApplicationLogger* logger = startLogger();
    int calls = 0;
    QObject::connect(logger, &ApplicationLogger::logEvent, [&](const LogEvent& event) {
        ++calls;
        // Locked operations from inside the emission, and a message of our own.
        const LoggerSettings settings = logger->settings();
        logger->setSettings(settings);
        logger->recentLogText(-1);
        logger->logFiles();
        logger->logsDir();
        logger->crashReportFiles();
        qWarning("inner-%s", qPrintable(event.message()));
    });
    Emitter().say(QtInfoMsg, "outer-marker");
    result("calls", calls);
    result("tailHasInner", logger->recentLogText(-1).contains(QStringLiteral("inner-")));
    return 0;
}

PELUX_SCENARIO(queued_observer)
{
    ApplicationLogger* logger = startLogger();
    QCoreApplication app(argc, argv);
    QThread worker;
    QObject receiver;
    receiver.moveToThread(&worker);
    QSemaphore received;
    std::atomic<bool> onWorker{false};
    QString message;
    QObject::connect(logger, &ApplicationLogger::logEvent, &receiver, [&](const LogEvent& event) {
        message = event.message() + QLatin1Char('|') + QString::fromUtf8(event.formattedLine().mid(13));
        onWorker = QThread::currentThread() == &worker;
        received.release();
    });
    worker.start();
    Emitter().say(QtWarningMsg, "queued-marker");
    const bool arrived = received.tryAcquire(1, 10000);
    worker.quit();
    worker.wait();
    result("arrived", arrived);
    result("onWorker", onWorker.load());
    result("message", message.toUtf8());
    return 0;
}

PELUX_SCENARIO(many_threads)
{
    ApplicationLogger* logger = startLogger();
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    logger->setSettings(settings);
    const QByteArray before = logFilesContent(logger);
    constexpr int threadCount = 8;
    constexpr int linesPerThread = 400;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([t] {
            for (int i = 0; i < linesPerThread; ++i)
                qInfo("thread %d line %d %s", t, i, QByteArray(50, 'z').constData());
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    const QByteArray written = logFilesContent(logger).mid(before.size());
    const QList<QByteArray> lines = written.split('\n');
    static const QRegularExpression shape(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d INFO .*:\\d+ - thread \\d line \\d+ z{50}\r$"));
    int good = 0;
    // Each thread's lines in the order it logged them, whatever the other threads did.
    std::vector<int> next(threadCount, 0);
    QByteArrayList outOfOrder;
    static const QRegularExpression numbers(QStringLiteral(" - thread (\\d) line (\\d+) "));
    for (const QByteArray& line : lines) {
        good += shape.match(QString::fromUtf8(line)).hasMatch() ? 1 : 0;
        const QRegularExpressionMatch match = numbers.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const int thread = match.captured(1).toInt();
        if (match.captured(2).toInt() != next[thread]++)
            outOfOrder << line;
    }
    result("goodLines", good);
    result("expected", threadCount * linesPerThread);
    result("endsWithCrLf", written.endsWith("\r\n"));
    result("outOfOrder", outOfOrder.join('|'));
    // File and tail get the lines under one lock: in the same order.
    result("tailEndsWithFile", logger->recentLogText(-1).toUtf8().endsWith(written));
    return 0;
}

// argv[1]: "critical" or "warning", argv[2]: category, argv[3]: level gate, argv[4]: "1" to
// enable a filter that passes nothing.
PELUX_SCENARIO(crash_message)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
    ApplicationLogger* logger = startLogger();
    LoggerSettings settings = logger->settings();
    settings.m_logLevel = QByteArray(argv[3]).toInt();
    settings.m_filterEnabled = QByteArray(argv[4]) == "1";
    settings.m_filter = QStringLiteral("Nothing*");
    logger->setSettings(settings);
    const QLoggingCategory category(argv[2]);
    const QString text = QStringLiteral("Crash text\\nwith \"escapes\"\r\nand lines");
    if (QByteArray(argv[1]) == "critical")
        qCCritical(category).noquote() << text;
    else
        qCWarning(category).noquote() << text;
    QStringList names;
    for (const QFileInfo& info : logger->crashReportFiles())
        names << info.fileName();
    result("reports", names.join(',').toUtf8());
    if (!names.isEmpty())
        result("content", readFile(logger->crashReportsDir().filePath(names.first())).toBase64());
    result("tailHasIt", logger->recentLogText(-1).contains(QStringLiteral("Crash text")));
    return 0;
}

// Another thread logs a crash while this one holds the logger inside an observer: the
// report must reach the disk all the same, before that thread waits for the lock.
PELUX_SCENARIO(crash_while_locked)
{
    ApplicationLogger* logger = startLogger();
    const QDir reports = logger->crashReportsDir();
    static const QLoggingCategory crashCategory("crash");
    std::unique_ptr<QThread> crasher(
        QThread::create([] { qCCritical(crashCategory).noquote() << "report-marker"; }));
    bool completeWhileLocked = false;
    QObject::connect(logger, &ApplicationLogger::logEvent, [&](const LogEvent& event) {
        if (event.message() != QLatin1String("hold-marker"))
            return;
        crasher->start();
        QDeadlineTimer deadline(10000);
        while (!completeWhileLocked && !deadline.hasExpired()) {
            const QStringList names = reports.entryList(QDir::Files);
            completeWhileLocked = names.size() == 1
                && readFile(reports.filePath(names.first())).endsWith("\r\n\r\nreport-marker");
            if (!completeWhileLocked)
                QThread::msleep(5);
        }
    });
    Emitter().say(QtInfoMsg, "hold-marker");
    crasher->wait();
    result("completeWhileLocked", completeWhileLocked);
    result("reports", logger->crashReportFiles().size());
    result("tailHasIt", logger->recentLogText(-1).contains(QStringLiteral("report-marker")));
    return 0;
}

// argv[1]: "1" when the fake debugger is attached.
PELUX_SCENARIO(debugger_output)
{
    ApplicationLogger* logger = startLogger();
    FakeDebuggerSink sink(QByteArray(argv[1]) == "1");
    ApplicationLoggerImpl::setDebuggerSink(&sink);
    Emitter emitter;
    emitter.say(QtWarningMsg, "warning-marker");
    emitter.say(QtInfoMsg, "info-marker \xc3\xa4");
    ApplicationLoggerImpl::setDebuggerSink(nullptr);
    emitter.say(QtInfoMsg, "after-reset");
    result("debugger", sink.written.toUtf8().toBase64());
    result("tail", logger->recentLogText(-1).toUtf8().toBase64());
    return 0;
}

PELUX_SCENARIO(after_application)
{
    ApplicationLogger* logger = startLogger();
    {
        QCoreApplication app(argc, argv);
        qInfo("during-app");
    }
    qWarning("after-app");
    result("tail", markersIn(logger->recentLogText(-1), {"during-app", "after-app"}));
    return 0;
}

// Standard output is a pipe whose reader has gone, as when the panel's console closes.
PELUX_SCENARIO(closed_console)
{
    ApplicationLogger* logger = startLogger();
    int fds[2];
    if (::pipe(fds) != 0)
        return 3;
    std::fflush(stdout);
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    Emitter().say(QtInfoMsg, "into-the-void");
    Emitter().say(QtDebugMsg, "again");
    std::fprintf(stderr, "RESULT tail=%s\n",
                 markersIn(logger->recentLogText(-1), {"into-the-void", "again"}).constData());
    return 0;
}

QDateTime g_writerNow;

QDateTime writerNow()
{
    return g_writerNow;
}

// A running panel's logger: argv[1] is its clock, seconds after the fixed start; with
// argv[2] "hold" it logs one line, says READY and waits for a line on standard input
// before its last one.
PELUX_SCENARIO(log_writer)
{
    ApplicationLogger* logger = startLogger();
    g_writerNow = kStart.addSecs(QByteArray(argv[1]).toInt());
    application_logger_impl::setUtcClock(&writerNow);
    const bool hold = argc > 2 && QByteArray(argv[2]) == "hold";
    Emitter().say(QtInfoMsg, "first-marker");
    if (hold) {
        std::printf("READY\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
        Emitter().say(QtInfoMsg, "last-marker");
    }
    result("files", logger->logFiles().size());
    return 0;
}

// Logs numbered lines while files may grow to argv[1] bytes at most; a write beyond
// that fails instead of ending the process.
PELUX_SCENARIO(file_size_limit)
{
    ApplicationLogger* logger = startLogger();
    Recorder recorder;
    recorder.attach(logger);
    const rlimit limit{rlim_t(QByteArray(argv[1]).toLongLong()), rlim_t(QByteArray(argv[1]).toLongLong())};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    for (int i = 0; i < 200; ++i)
        Emitter().say(QtInfoMsg, qPrintable(QStringLiteral("line-%1 ").arg(i, 3, 10, QLatin1Char('0'))
                                            + QString(60, QLatin1Char('x'))));
    result("reports", recorder.criticalMessages());
    result("files", logger->logFiles().size());
    return 0;
}

// Logs a few lines while the logs folder cannot be made.
PELUX_SCENARIO(no_logs_folder)
{
    ApplicationLogger* logger = startLogger();
    Recorder recorder;
    recorder.attach(logger);
    for (int i = 0; i < 3; ++i)
        Emitter().say(QtWarningMsg, "line-marker");
    result("reports", recorder.criticalMessages());
    return 0;
}

qint64 g_steadyNow = 0;

qint64 steadyNow()
{
    return g_steadyNow;
}

// A logger on the scenario's own steady clock that writes nothing to the console, so that
// standard error holds the logger's own reports only; `recorder` gets every line.
ApplicationLogger* startQuietLoggerOnSteadyClock(Recorder* recorder)
{
    ApplicationLogger* logger = startLogger();
    application_logger_impl::setMonotonicClock(&steadyNow);
    recorder->attach(logger);
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    logger->setSettings(settings);
    return logger;
}

// Logs while the logs folder takes no file (argv[1] "descriptors": every descriptor the
// limit allows is in use; else the folder is root's, which this user may not write in but
// may remove), then mends that and logs on while the time for a new try comes.
PELUX_SCENARIO(unwritable_logs_folder)
{
    ApplicationLogger* logger = startLogger();
    application_logger_impl::setMonotonicClock(&steadyNow);
    Recorder recorder;
    recorder.attach(logger);
    const bool descriptors = QByteArray(argv[1]) == "descriptors";
    // The sanitizers check each dynamic type on its first use through a pipe, which needs
    // descriptors: a line without log files, and a log file of another folder, have the
    // logger's types checked while there are some.
    LoggerSettings withoutFiles = LoggerSettings::defaults();
    withoutFiles.m_writeLogFiles = false;
    logger->setSettings(withoutFiles);
    Emitter emitter;
    emitter.say(QtInfoMsg, "warm-up");
    LoggerSettings elsewhere = LoggerSettings::defaults();
    elsewhere.m_logsDir = QDir::current().absoluteFilePath(QStringLiteral("warm-up"));
    application_logger_impl::LogFile().write(elsewhere, "warm-up\r\n");
    rlimit usual{};
    if (descriptors) {
        const int lowestFree = ::dup(STDIN_FILENO);
        if (lowestFree < 0 || ::close(lowestFree) != 0 || ::getrlimit(RLIMIT_NOFILE, &usual) != 0)
            return 3;
        rlimit allInUse = usual;
        allInUse.rlim_cur = rlim_t(lowestFree);
        if (::setrlimit(RLIMIT_NOFILE, &allInUse) != 0)
            return 3;
    }
    // Its three lines are the first to find no file.
    logger->setSettings(LoggerSettings::defaults());
    for (int i = 0; i < 50; ++i)
        emitter.say(QtWarningMsg, "lost-marker");
    // Tried again, in vain, and not told again.
    g_steadyNow += application_logger_impl::LogFile::kRetryIntervalMs;
    emitter.say(QtWarningMsg, "lost-marker");

    if (descriptors ? ::setrlimit(RLIMIT_NOFILE, &usual) != 0 : !QDir().rmdir(logger->logsDir().absolutePath()))
        return 4;
    emitter.say(QtWarningMsg, "early-marker");
    g_steadyNow += application_logger_impl::LogFile::kRetryIntervalMs - 1;
    emitter.say(QtWarningMsg, "early-marker");
    g_steadyNow += 1;
    emitter.say(QtWarningMsg, "kept-marker");

    result("reports", recorder.criticalMessages());
    result("files", logger->logFiles().size());
    result("content", logFilesContent(logger).toBase64());
    return 0;
}

// Logs short lines and six lines longer than the file size limit (argv[1] bytes) among
// them, three files kept; then lifts the limit for one last short line.
PELUX_SCENARIO(over_long_lines)
{
    ApplicationLogger* logger = startLogger();
    Recorder recorder;
    recorder.attach(logger);
    LoggerSettings settings = logger->settings();
    settings.m_maxLogFiles = 3;
    logger->setSettings(settings);
    rlimit usual{};
    if (::getrlimit(RLIMIT_FSIZE, &usual) != 0)
        return 3;
    rlimit lowered = usual;
    lowered.rlim_cur = rlim_t(QByteArray(argv[1]).toLongLong());
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
        return 3;
    const QByteArray longText = "long-marker " + QByteArray(int(lowered.rlim_cur) + 100, 'x');
    Emitter emitter;
    int shortLines = 0;
    const auto shortLine = [&] { emitter.say(QtInfoMsg, qPrintable(QStringLiteral("short-%1").arg(shortLines++))); };
    shortLine();
    emitter.say(QtInfoMsg, longText.constData());
    shortLine();
    emitter.say(QtInfoMsg, longText.constData());
    shortLine();
    emitter.say(QtInfoMsg, longText.constData());
    emitter.say(QtInfoMsg, longText.constData());
    shortLine();
    emitter.say(QtInfoMsg, longText.constData());
    emitter.say(QtInfoMsg, longText.constData());
    shortLine();
    if (::setrlimit(RLIMIT_FSIZE, &usual) != 0)
        return 4;
    shortLine();
    result("reports", recorder.criticalMessages());
    result("longSize", longText.size());
    return 0;
}

// As root: the folder `subdirectory` of the application data location (made if missing)
// becomes a small file system of this process's own (tmpfs with `options`), in a mount
// namespace of its own (the names the panel runs with are set first, to find the folder).
// False, with the reason told, when it cannot.
bool mountSmallFileSystem(const QString& subdirectory, const char* options, QString* path)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    *path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + subdirectory;
    const QByteArray encoded = QFile::encodeName(*path);
    // Still one thread: the whole process gets the mount namespace.
    if (!QDir().mkpath(*path) || ::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", encoded.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        std::printf("SKIP: no file system of our own: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// As root: the logs folder becomes a small file system of this process's own.
bool mountSmallLogsFolder(QString* logs)
{
    return mountSmallFileSystem(QStringLiteral("/logs"), "size=64k,mode=0700", logs);
}

// Takes all the room left on the file system of `path`.
bool fillUp(const QString& path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

// As root: the logs folder is a small file system of this process's own, full before the
// first log file, beside three files of earlier runs. Logs while it is full, then makes
// room and logs on while the time for a new try comes.
PELUX_SCENARIO(full_disk)
{
    QString logs;
    if (!mountSmallLogsFolder(&logs))
        return pelux_test::kSkipExitCode;
    if (!makeEarlierLogFiles(logs, 3))
        return 3;

    ApplicationLogger* logger = startLogger();
    application_logger_impl::setMonotonicClock(&steadyNow);
    Recorder recorder;
    recorder.attach(logger);
    LoggerSettings settings = LoggerSettings::defaults();
    settings.m_maxLogFiles = 3;
    LoggerSettings withoutFiles = settings;
    withoutFiles.m_writeLogFiles = false;
    logger->setSettings(withoutFiles);

    const QString fillerPath = logs + "/filler";
    if (!fillUp(fillerPath))
        return 3;
    const auto logNames = [&] {
        return QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name).join(',').toUtf8();
    };
    // Its three lines are the first to find no room.
    logger->setSettings(settings);
    Emitter emitter;
    for (int i = 0; i < 20; ++i)
        emitter.say(QtWarningMsg, "lost-marker");
    result("duringOutage", logNames());
    // Tried again, in vain, and not told again.
    g_steadyNow += application_logger_impl::LogFile::kRetryIntervalMs;
    emitter.say(QtWarningMsg, "lost-marker");

    if (!QFile::remove(fillerPath))
        return 4;
    emitter.say(QtWarningMsg, "early-marker");
    g_steadyNow += application_logger_impl::LogFile::kRetryIntervalMs - 1;
    emitter.say(QtWarningMsg, "early-marker");
    g_steadyNow += 1;
    emitter.say(QtWarningMsg, "kept-marker");

    result("reports", recorder.criticalMessages());
    result("after", logNames());
    result("content", logFilesContent(logger).toBase64());
    return 0;
}

// About one line a millisecond for 10 s, on a clock of its own; 2005 ms in, the logs
// folder is removed (argv[1] "remove") or moved and a link to it put in its place
// ("move and link"). Console output is off: standard error has the logger's reports only.
PELUX_SCENARIO(logs_folder_removed)
{
    Recorder recorder;
    ApplicationLogger* logger = startQuietLoggerOnSteadyClock(&recorder);
    const QString logs = logger->logsDir().absolutePath();
    const bool remove = QByteArray(argv[1]) == "remove";
    Emitter emitter;
    for (int i = 0; i < 10000; ++i) {
        if (i == 2005) {
            const bool done = remove ? QDir(logs).removeRecursively()
                                     : QDir().rename(logs, logs + ".moved") && QFile::link(logs + ".moved", logs);
            if (!done)
                return 4;
        }
        emitter.say(QtInfoMsg, qPrintable(QStringLiteral("line-%1").arg(i, 5, 10, QLatin1Char('0'))));
        g_steadyNow += 1;
    }
    result("reports", recorder.criticalMessages());
    return 0;
}

// Takes every inode left on the file system of `folder` with empty files "filler-<n>" there.
bool useUpInodes(const QString& folder)
{
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/filler-%1").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        ::close(fd);
    }
    return false;
}

bool removeFillers(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList({QStringLiteral("filler-*")}, QDir::Files)) {
        if (!QFile::remove(folder + '/' + name))
            return false;
    }
    return true;
}

// About one line a millisecond for 10 s, on a clock of its own; 2005 ms in, the logs
// folder goes away for 300 ms, in one of the ways of argv[1]: "file in its place", removed
// (a link to its file kept beside it) with a file in its place; "link to a disk that is
// away", moved onto a disk and a link to the disk's folder put in its place while the
// disk is away; "no free inode" (as root), moved away while the application data folder,
// a small file system of its own, has no inode left, until a person frees them. Console
// output is off: standard error has the logger's reports only. Tells the first file as
// it was kept, and the logs folder afterwards.
PELUX_SCENARIO(logs_folder_away)
{
    const QByteArray way(argv[1]);
    QString appData;
    if (way == "no free inode" && !mountSmallFileSystem(QString(), "size=1m,nr_inodes=16,mode=0700", &appData))
        return pelux_test::kSkipExitCode;
    Recorder recorder;
    ApplicationLogger* logger = startQuietLoggerOnSteadyClock(&recorder);
    const QString logs = logger->logsDir().absolutePath();
    appData = QFileInfo(logs).absolutePath();
    const QString first = logs + "/2025-01-06-10-15-02.log";
    const QString disk = appData + "/disk";
    QString kept;
    Emitter emitter;
    for (int i = 0; i < 10000; ++i) {
        bool done = true;
        if (i == 2005 && way == "file in its place") {
            kept = appData + "/kept.log";
            QFile blocker(logs);
            done = ::link(QFile::encodeName(first).constData(), QFile::encodeName(kept).constData()) == 0
                && QDir(logs).removeRecursively() && blocker.open(QIODevice::WriteOnly);
        } else if (i == 2005 && way == "link to a disk that is away") {
            kept = disk + "/logs/2025-01-06-10-15-02.log";
            done = QDir().rename(logs, appData + "/moving") && QFile::link(disk + "/logs", logs);
        } else if (i == 2005) {
            kept = appData + "/logs.away/2025-01-06-10-15-02.log";
            done = useUpInodes(appData) && QDir().rename(logs, appData + "/logs.away");
        } else if (i == 2305 && way == "file in its place") {
            done = QFile::remove(logs);
        } else if (i == 2305 && way == "link to a disk that is away") {
            done = QDir().mkdir(disk) && QDir().rename(appData + "/moving", disk + "/logs");
        } else if (i == 2305) {
            done = removeFillers(appData);
        }
        if (!done)
            return 4;
        emitter.say(QtInfoMsg, qPrintable(QStringLiteral("line-%1").arg(i, 5, 10, QLatin1Char('0'))));
        g_steadyNow += 1;
    }
    result("reports", recorder.criticalMessages());
    result("kept", readFile(kept).toBase64());
    result("names", QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name).join(',').toUtf8());
    result("new", readFile(logs + "/2025-01-06-10-15-02_2.log").toBase64());
    return 0;
}

// About one line a millisecond for 10 s, on a clock of its own, while the logs folder is a
// link to a disk that is away when the logger starts (mounted a moment after the login
// start) and is there 2000 ms in. Console output is off: standard error has the logger's
// reports only. Tells the log files afterwards and the first one.
PELUX_SCENARIO(logs_folder_away_at_start)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString logs = appData + "/logs";
    const QString onDisk = appData + "/disk/logs";
    if (!QDir().mkpath(appData) || !QFile::link(onDisk, logs))
        return 3;
    Recorder recorder;
    startQuietLoggerOnSteadyClock(&recorder);
    Emitter emitter;
    for (int i = 0; i < 10000; ++i) {
        if (i == 2000 && !QDir().mkpath(onDisk))
            return 4;
        emitter.say(QtInfoMsg, qPrintable(QStringLiteral("line-%1").arg(i, 5, 10, QLatin1Char('0'))));
        g_steadyNow += 1;
    }
    result("reports", recorder.criticalMessages());
    result("names", QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name).join(',').toUtf8());
    result("first", readFile(logs + "/2025-01-06-10-15-02.log").toBase64());
    return 0;
}

// As root: about one line a millisecond for 10 s, on a clock of its own; 2005 ms in, the
// logs folder is moved away and another user (uid argv[2]) puts theirs in its place, a
// folder anyone may write in (argv[1] "folder") or a link of theirs to such a folder
// ("link"); 300 ms later theirs has gone and the user's own folder is back. Console output
// is off. Tells what their folder held, the first file and the logs folder afterwards.
PELUX_SCENARIO(logs_folder_taken)
{
    const bool link = QByteArray(argv[1]) == "link";
    const uid_t other = uid_t(QByteArray(argv[2]).toUInt());
    Recorder recorder;
    ApplicationLogger* logger = startQuietLoggerOnSteadyClock(&recorder);
    const QString logs = logger->logsDir().absolutePath();
    const QString appData = QFileInfo(logs).absolutePath();
    const QString away = appData + "/logs.away";
    const QString theirs = link ? appData + "/theirs" : logs;
    const QByteArray theirsPath = QFile::encodeName(theirs);
    const QByteArray logsPath = QFile::encodeName(logs);
    Emitter emitter;
    for (int i = 0; i < 10000; ++i) {
        bool done = true;
        if (i == 2005) {
            done = QDir().rename(logs, away) && ::mkdir(theirsPath.constData(), 0777) == 0
                && ::chmod(theirsPath.constData(), 0777) == 0 && ::chown(theirsPath.constData(), other, gid_t(-1)) == 0
                && (!link
                    || (::symlink(theirsPath.constData(), logsPath.constData()) == 0
                        && ::lchown(logsPath.constData(), other, gid_t(-1)) == 0));
        } else if (i == 2305) {
            result("theirs", QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                 .join(',').toUtf8());
            done = QDir(theirs).removeRecursively() && (!link || QFile::remove(logs)) && QDir().rename(away, logs);
        }
        if (!done)
            return 4;
        emitter.say(QtInfoMsg, qPrintable(QStringLiteral("line-%1").arg(i, 5, 10, QLatin1Char('0'))));
        g_steadyNow += 1;
    }
    result("reports", recorder.criticalMessages());
    result("kept", readFile(logs + "/2025-01-06-10-15-02.log").toBase64());
    result("names", QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name).join(',').toUtf8());
    return 0;
}

// Five log files of earlier runs, the newest modified argv[1] days from now; this run
// logs 600 lines of 2000 bytes into files of at most 120 such lines, five kept, and so
// fills five files of its own.
PELUX_SCENARIO(earlier_files_dated)
{
    ApplicationLogger* logger = startLogger();
    const QString logs = logger->logsDir().absolutePath();
    if (!makeEarlierLogFiles(logs, 5, QByteArray(argv[1]).toInt()))
        return 3;
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    settings.m_maxLogFiles = 5;
    // Room for the settings lines in the first file, not for a 121st line in any.
    settings.m_maxLogFileSize = 120 * 2000 - 1000;
    logger->setSettings(settings);
    const QMessageLogger run("run.cpp", 7, "void Run::line()");
    const auto text = [](int i) { return QStringLiteral("line-%1 ").arg(i, 3, 10, QLatin1Char('0')); };
    const qsizetype prefix =
        LogEvent(LogLevel::Info, QStringLiteral("default"), QStringLiteral("run.cpp"), QStringLiteral("void Run::line()"),
                 7, 2, text(0), 0).formattedLine().size();
    const QString padding(2000 - 2 - prefix, QLatin1Char('x'));
    for (int i = 0; i < 600; ++i)
        run.info("%s", qPrintable(text(i) + padding));
    return 0;
}

QString g_logsAtExit;

// The log files as the process leaves them, in its own mount namespace.
void reportLogFilesAtExit()
{
    QStringList names;
    QByteArray content;
    for (const QString& name : QDir(g_logsAtExit).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        names << name;
        content += readFile(g_logsAtExit + '/' + name);
    }
    result("files", names.join(',').toUtf8());
    result("content", content.toBase64());
}

// Lines reach no log file until the process ends (argv[1]): "full", the logs folder is a
// small file system that stays full (as root); "room", room is made just before the end,
// before the next try is due (as root); "application", there is no logs folder and the
// application object ends before the process does, with a line of its own after it.
PELUX_SCENARIO(lost_until_the_end)
{
    const QByteArray how(argv[1]);
    QString logs;
    if (how != "application" && !mountSmallLogsFolder(&logs))
        return pelux_test::kSkipExitCode;
    // Registered before the logger is made, so that it runs after the logger has ended.
    g_logsAtExit = logs;
    if (!logs.isEmpty() && std::atexit(&reportLogFilesAtExit) != 0)
        return 3;
    ApplicationLogger* logger = startLogger();
    application_logger_impl::setMonotonicClock(&steadyNow);
    Emitter emitter;
    if (how == "application") {
        {
            QCoreApplication app(argc, argv);
            for (int i = 0; i < 3; ++i)
                emitter.say(QtWarningMsg, "lost-marker");
        }
        std::fprintf(stderr, "application-ended-marker\n");
        return 0;
    }
    LoggerSettings withoutFiles = LoggerSettings::defaults();
    withoutFiles.m_writeLogFiles = false;
    logger->setSettings(withoutFiles);
    if (!fillUp(logs + "/filler"))
        return 3;
    // Its three lines are the first to find no room.
    logger->setSettings(LoggerSettings::defaults());
    for (int i = 0; i < 20; ++i)
        emitter.say(QtWarningMsg, "lost-marker");
    if (how == "room" && !QFile::remove(logs + "/filler"))
        return 4;
    return 0;
}

PELUX_SCENARIO(fatal_message)
{
    startLogger();
    Emitter().say(QtFatalMsg, "fatal-marker");
    return 0;
}

// --- parent side ----------------------------------------------------------------------

namespace {

// A child with per-user folders and a working directory of its own.
class Child
{
public:
    Child()
    {
        m_options.environment.insert(QStringLiteral("HOME"), m_root.path());
        m_options.environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath("data"));
        m_options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath("config"));
        m_options.environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath("cache"));
        QDir(m_root.path()).mkdir(QStringLiteral("work"));
        m_options.workingDirectory = m_root.filePath("work");
    }

    pelux_test::ChildResult run(const QString& scenario, const QStringList& arguments = {})
    {
        m_options.arguments = arguments;
        m_result = pelux_test::runScenario(scenario, m_options);
        return m_result;
    }

    QByteArray value(const char* key) const
    {
        const QByteArray prefix = QByteArray("RESULT ") + key + '=';
        for (const QByteArray& line : m_result.standardOutput.split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QByteArray("<no result>");
    }
    QByteArray decoded(const char* key) const { return QByteArray::fromBase64(value(key)); }
    // A value that is base64 texts joined by commas, decoded.
    QByteArrayList decodedList(const char* key) const
    {
        QByteArrayList texts;
        for (const QByteArray& text : value(key).split(','))
            texts << QByteArray::fromBase64(text);
        return texts;
    }

    QString root() const { return m_root.path(); }
    QString appData() const { return m_root.filePath("data/Kestal/Kestal Server GUI"); }
    QString workDir() const { return m_root.filePath("work"); }
    const pelux_test::ChildResult& lastResult() const { return m_result; }
    pelux_test::ChildOptions& options() { return m_options; }

private:
    QTemporaryDir m_root;
    pelux_test::ChildOptions m_options;
    pelux_test::ChildResult m_result;
};

// Console lines of the given level in a stream.
QList<QByteArray> linesOfLevel(const QByteArray& stream, const QByteArray& level)
{
    QList<QByteArray> found;
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d "));
    for (const QByteArray& line : stream.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (time.match(text).hasMatch() && line.mid(13).startsWith(level + ' '))
            found << line + '\n';
    }
    return found;
}

// The numbers of the lines "line-<n>" of a log file's content, in their order.
QList<int> lineNumbersIn(const QByteArray& content)
{
    QList<int> numbers;
    static const QRegularExpression numbered(QStringLiteral(" - line-(\\d{5})\r$"));
    for (const QByteArray& line : content.split('\n')) {
        const QRegularExpressionMatch match = numbered.match(QString::fromUtf8(line));
        if (match.hasMatch())
            numbers << match.captured(1).toInt();
    }
    return numbers;
}

}  // namespace

#define RUN_CHILD(child, ...)                                                               \
    do {                                                                                    \
        const pelux_test::ChildResult childResult = (child).run(__VA_ARGS__);               \
        QVERIFY2(childResult.exitedWith(0), qPrintable(childResult.describe()));            \
    } while (false)

class LoggerHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void filterPatterns_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("passes");
        QTest::newRow("exact") << "MainWindow::show" << "MainWindow::show" << true;
        QTest::newRow("prefix is enough") << "MainWindow" << "MainWindow::show" << true;
        QTest::newRow("class wildcard") << "MainWindow::*" << "MainWindow::closeEvent" << true;
        QTest::newRow("other class") << "MainWindow::*" << "CentralWidget::start" << false;
        QTest::newRow("must start at the beginning") << "CentralWidget::*" << "__cdecl CentralWidget::start" << false;
        QTest::newRow("leading star") << "*CentralWidget::*" << "__cdecl CentralWidget::start" << true;
        QTest::newRow("question mark") << "A::?" << "A::b" << true;
        QTest::newRow("set") << "[AB]::x" << "B::x" << true;
        QTest::newRow("case-sensitive") << "mainwindow*" << "MainWindow::show" << false;
        QTest::newRow("second line matches") << "Nope*\nCentral*" << "CentralWidget::start" << true;
        QTest::newRow("crlf lines") << "Nope*\r\nCentral*\r\n" << "CentralWidget::start" << true;
        QTest::newRow("cr lines") << "Nope*\rCentral*" << "CentralWidget::start" << true;
        QTest::newRow("trimmed") << "   Central*   \t" << "CentralWidget::start" << true;
        QTest::newRow("comment") << "#Central*" << "CentralWidget::start" << false;
        QTest::newRow("indented comment") << "   # Central*" << "CentralWidget::start" << false;
        QTest::newRow("empty filter") << "" << "CentralWidget::start" << false;
        QTest::newRow("blank and comment lines") << "\n  \r\n# x\n\t\n" << "CentralWidget::start" << false;
        QTest::newRow("empty name, star") << "*" << "" << true;
        QTest::newRow("invalid pattern") << "[abc" << "[abc" << false;
        QTest::newRow("invalid then valid") << "[abc\nA*" << "A::b" << true;
    }
    void filterPatterns()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QList<QRegExp> patterns = application_logger_impl::compileFilter(filter);
        QTEST(application_logger_impl::passesFilter(patterns, name), "passes");
        // Match state left behind by one test does not change the next.
        QTEST(application_logger_impl::passesFilter(patterns, name), "passes");
    }

    void compilesOnlyPatternLines()
    {
        const QList<QRegExp> patterns =
            application_logger_impl::compileFilter(QStringLiteral(" A* \r\n\r\n#B\rC::d\n\n  # e\nF"));
        QStringList texts;
        for (const QRegExp& pattern : patterns) {
            texts << pattern.pattern();
            QCOMPARE(pattern.patternSyntax(), QRegExp::Wildcard);
            QCOMPARE(pattern.caseSensitivity(), Qt::CaseSensitive);
        }
        QCOMPARE(texts, (QStringList{"A*", "C::d", "F"}));
    }

    void settingsRecords()
    {
        const LoggerSettings null;
        QVERIFY(null.m_isNull);
        QVERIFY(!null.m_consoleOutput && !null.m_writeLogFiles && !null.m_filterEnabled);
        QCOMPARE(int(null.m_logLevel), int(LogLevel::Critical));
        QCOMPARE(null.m_maxLogFileSize, qint64(0));
        QCOMPARE(null.m_maxLogFiles, 0);
        QVERIFY(null.m_filter.isEmpty() && null.m_logsDir.isEmpty());

        const LoggerSettings defaults = LoggerSettings::defaults();
        QVERIFY(!defaults.m_isNull);
        QVERIFY(defaults.m_consoleOutput && defaults.m_writeLogFiles && !defaults.m_filterEnabled);
        QCOMPARE(int(defaults.m_logLevel), int(LogLevel::Debug));
        QCOMPARE(defaults.m_maxLogFileSize, qint64(1048576));
        QCOMPARE(defaults.m_maxLogFiles, 10);
        QVERIFY(defaults.m_filter.isEmpty() && defaults.m_logsDir.isEmpty());
    }

    void settingsEquality_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << 0 << true;
        QTest::newRow("null mark is not compared") << 1 << true;
        QTest::newRow("console output") << 2 << false;
        QTest::newRow("log files") << 3 << false;
        QTest::newRow("level") << 4 << false;
        QTest::newRow("file size") << 5 << false;
        QTest::newRow("file count") << 6 << false;
        QTest::newRow("filter enabled") << 7 << false;
        QTest::newRow("filter text") << 8 << false;
        QTest::newRow("filter text, white space only") << 9 << false;
        QTest::newRow("logs directory") << 10 << false;
    }
    void settingsEquality()
    {
        QFETCH(int, field);
        QFETCH(bool, equal);
        LoggerSettings base = LoggerSettings::defaults();
        base.m_filter = QStringLiteral("A*");
        LoggerSettings other = base;
        switch (field) {
        case 1: other.m_isNull = true; break;
        case 2: other.m_consoleOutput = false; break;
        case 3: other.m_writeLogFiles = false; break;
        case 4: other.m_logLevel = LogLevel::Info; break;
        case 5: other.m_maxLogFileSize = 1048577; break;
        case 6: other.m_maxLogFiles = 9; break;
        case 7: other.m_filterEnabled = true; break;
        case 8: other.m_filter = QStringLiteral("B*"); break;
        case 9: other.m_filter = QStringLiteral("A* "); break;
        case 10: other.m_logsDir = QStringLiteral("logs"); break;
        default: break;
        }
        QCOMPARE(base == other, equal);
        QCOMPARE(other == base, equal);
        QCOMPARE(base != other, !equal);
    }

    void startupCreatesDirectoriesAndInstallsTheHandler()
    {
        Child child;
        RUN_CHILD(child, "startup");
        const QString logs = child.appData() + "/logs";
        const QString reports = child.appData() + "/crash_reports";
        QVERIFY(QFileInfo(logs).isDir());
        QVERIFY(QFileInfo(reports).isDir());
        QCOMPARE(child.value("settingsAreDefaults"), QByteArray("1"));
        QCOMPARE(child.value("logsDir"), logs.toUtf8());
        QCOMPARE(child.value("crashReportsDir"), reports.toUtf8());

        // Before the handler exists, the three lines go to Qt's default output.
        const QByteArray expectedStartLines = "Logs write to a log files are:  ENABLED\n"
                                              "Current Logs directory:  \"" + logs.toUtf8() + "\"\n"
                                              "Current Crash Reports directory:  \"" + reports.toUtf8() + "\"\n";
        QVERIFY2(child.lastResult().standardError.startsWith(expectedStartLines),
                 child.lastResult().standardError.constData());

        // From then on every message is a log line: console, tail and file get the same bytes.
        const QList<QByteArray> infoLines = linesOfLevel(child.lastResult().standardOutput, "INFO");
        QCOMPARE(infoLines.size(), 1);
        QVERIFY2(infoLines[0].mid(12).startsWith(" INFO Emitter::say:"), infoLines[0].constData());
        QVERIFY(infoLines[0].endsWith(" - after start\r\n"));
        QCOMPARE(child.decoded("tail"), infoLines[0].left(infoLines[0].size() - 1) + "\n");
        QCOMPARE(child.decoded("files"), child.decoded("tail"));
        QCOMPARE(child.value("fileNames"), QByteArray("2025-01-06-10-15-02.log"));
        QCOMPARE(child.value("newCrashReportFileName"), QByteArray("crash-06-01-2025-10-15-02.log"));
        QCOMPARE(child.value("crashReportFiles"), QByteArray("0"));
        QVERIFY(QDir(reports).isEmpty());
    }

    void severeLevelsGoToStandardError()
    {
        Child child;
        RUN_CHILD(child, "console_streams");
        const QByteArray out = child.lastResult().standardOutput;
        const QByteArray err = child.lastResult().standardError;
        static const QRegularExpression format(QStringLiteral(
            "^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d (DEBUG|INFO|WARNING|CRITICAL) Emitter::say:\\d+ - (\\w+)-marker\r\n$"));
        const QList<QPair<QByteArray, QByteArray>> expected{
            {"DEBUG", out}, {"INFO", out}, {"WARNING", err}, {"CRITICAL", err}};
        for (const auto& [level, stream] : expected) {
            const QList<QByteArray> lines = linesOfLevel(stream, level);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(format.match(QString::fromUtf8(lines[0])).hasMatch(), lines[0].constData());
            QVERIFY(lines[0].contains(level.toLower() + "-marker"));
        }
        QVERIFY(!out.contains("warning-marker") && !out.contains("critical-marker"));
        QVERIFY(!err.contains("debug-marker") && !err.contains("info-marker"));
    }

    void levelGate_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("passing");
        QTest::newRow("debug") << 4 << QByteArray("debug-marker,info-marker,warning-marker,critical-marker");
        QTest::newRow("info") << 3 << QByteArray("info-marker,warning-marker,critical-marker");
        QTest::newRow("warning") << 2 << QByteArray("warning-marker,critical-marker");
        QTest::newRow("critical") << 1 << QByteArray("critical-marker");
        QTest::newRow("fatal") << 0 << QByteArray("");
        QTest::newRow("beyond debug") << 9 << QByteArray("debug-marker,info-marker,warning-marker,critical-marker");
    }
    void levelGate()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, passing);
        Child child;
        RUN_CHILD(child, "level_gate", {QString::number(level)});
        QCOMPARE(child.value("tail"), passing);
        QCOMPARE(child.value("file"), passing);
        QCOMPARE(child.value("signal"), passing);
        const QString console = QString::fromUtf8(child.lastResult().standardOutput
                                                  + child.lastResult().standardError);
        QCOMPARE(markersIn(console, {"debug-marker", "info-marker", "warning-marker", "critical-marker"}),
                 passing);
    }

    void filterThroughTheLogger_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("passed");
        const QByteArray all = "void Alpha::one(int),int Beta::two() const,void __cdecl Alpha::three(void)";
        QTest::newRow("disabled") << "Nothing*" << false << all;
        QTest::newRow("class") << "Alpha::*" << true << QByteArray("void Alpha::one(int)");
        QTest::newRow("leading star") << "*Alpha::*" << true
                                      << QByteArray("void Alpha::one(int),void __cdecl Alpha::three(void)");
        QTest::newRow("two patterns and a comment")
            << "# only these\nint Beta*\n\n*three" << true
            << QByteArray("int Beta::two() const,void __cdecl Alpha::three(void)");
        QTest::newRow("empty enabled") << "" << true << QByteArray();
        QTest::newRow("comments only") << "#a\n  \n # b" << true << QByteArray();
    }
    void filterThroughTheLogger()
    {
        QFETCH(QString, filter);
        QFETCH(bool, enabled);
        Child child;
        RUN_CHILD(child, "filter",
                  {filter, enabled ? "1" : "0", "void Alpha::one(int)", "int Beta::two() const",
                   "void __cdecl Alpha::three(void)"});
        QTEST(child.value("passed"), "passed");
    }

    void tailLimit_data()
    {
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<bool>("full");
        QTest::newRow("small") << QStringList{"10x5"} << false;
        QTest::newRow("just over 1 MiB") << QStringList{"1000x1100"} << true;
        QTest::newRow("mixed sizes") << QStringList{"300000x3", "5x7", "500000", "70000x4"} << true;
        QTest::newRow("one huge line empties it") << QStringList{"10x3", "1100000"} << false;
        QTest::newRow("huge then small") << QStringList{"1100000", "20x2"} << false;
    }
    void tailLimit()
    {
        QFETCH(QStringList, sizes);
        QFETCH(bool, full);
        Child child;
        RUN_CHILD(child, "tail_limit", sizes);
        QCOMPARE(child.value("tailMatches"), QByteArray("1"));
        const int bytes = child.value("tailBytes").toInt();
        QVERIFY(bytes <= 1048576);
        if (full)
            QVERIFY2(bytes > 1048576 - 600000, child.value("tailBytes").constData());
        QCOMPARE(child.value("first10"), child.value("expectedFirst10"));
        QCOMPARE(child.decoded("first10").size(), qMin(10, bytes));
        QCOMPARE(child.value("whole"), QByteArray("1"));
        QCOMPARE(child.value("exact"), QByteArray("1"));
        QCOMPARE(child.value("zero"), QByteArray("0"));
        // With console output and log files off the lines reach neither.
        QVERIFY(linesOfLevel(child.lastResult().standardOutput, "INFO").isEmpty());
        QVERIFY(linesOfLevel(child.lastResult().standardError, "INFO").isEmpty());
        QVERIFY(QDir(child.appData() + "/logs").entryList(QDir::Files).isEmpty());
    }

    void settingsChangesAreReported()
    {
        Child child;
        RUN_CHILD(child, "settings_changes");
        QCOMPARE(child.value("afterNullOnly"), QByteArray("0"));
        QCOMPARE(child.value("isNullKept"), QByteArray("0"));
        const QString reports = child.appData() + "/crash_reports";
        const QString myLogs = child.workDir() + "/my logs";
        QCOMPARE(child.value("messages"),
                 "Logs write to a log files are:  DISABLED|"
                 "Current Crash Reports directory:  \"" + reports.toUtf8() + "\"|"
                 "Logs write to a log files are:  ENABLED|"
                 "Current Logs directory:  \"" + myLogs.toUtf8() + "\"|"
                 "Current Crash Reports directory:  \"" + reports.toUtf8() + "\"");
        QCOMPARE(child.value("withoutSourceLocation"), QByteArray("1"));
        QCOMPARE(child.value("firstLine"), QByteArray(" INFO :0 - Logs write to a log files are:  DISABLED"));
        QCOMPARE(child.value("logsDir"), myLogs.toUtf8());
        QVERIFY(QFileInfo(myLogs).isDir());
    }

    void observersMayCallTheLoggerAndLog()
    {
        Child child;
        child.options().timeoutMs = 20000;
        RUN_CHILD(child, "observer_reentry");
        QCOMPARE(child.value("calls"), QByteArray("1"));
        QCOMPARE(child.value("tailHasInner"), QByteArray("0"));
        // The observer's own message is printed bare instead of re-entering the logger.
        QVERIFY2(child.lastResult().standardError.contains("\ninner-outer-marker\n"),
                 child.lastResult().standardError.constData());
        QVERIFY(linesOfLevel(child.lastResult().standardError, "WARNING").isEmpty());
    }

    void observersOnOtherThreadsGetQueuedEvents()
    {
        Child child;
        RUN_CHILD(child, "queued_observer");
        QCOMPARE(child.value("arrived"), QByteArray("1"));
        QCOMPARE(child.value("onWorker"), QByteArray("1"));
        QVERIFY2(child.value("message").startsWith("queued-marker|WARNING Emitter::say:"),
                 child.value("message").constData());
    }

    void linesOfManyThreadsStayWhole()
    {
        Child child;
        RUN_CHILD(child, "many_threads");
        QCOMPARE(child.value("goodLines"), child.value("expected"));
        QCOMPARE(child.value("endsWithCrLf"), QByteArray("1"));
        QCOMPARE(child.value("outOfOrder"), QByteArray());
        QCOMPARE(child.value("tailEndsWithFile"), QByteArray("1"));
    }

    void crashMessages_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("inTail");
        QTest::newRow("critical crash") << "critical" << "crash" << 4 << false << true << true;
        QTest::newRow("dropped by the level") << "critical" << "crash" << 0 << false << true << false;
        QTest::newRow("dropped by the filter") << "critical" << "crash" << 4 << true << true << false;
        QTest::newRow("warning crash") << "warning" << "crash" << 4 << false << false << true;
        QTest::newRow("critical elsewhere") << "critical" << "crashes" << 4 << false << false << true;
        QTest::newRow("critical default") << "critical" << "default" << 4 << false << false << true;
    }
    void crashMessages()
    {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QFETCH(int, level);
        QFETCH(bool, filtered);
        QFETCH(bool, report);
        QFETCH(bool, inTail);
        Child child;
        RUN_CHILD(child, "crash_message", {type, category, QString::number(level), filtered ? "1" : "0"});
        QCOMPARE(child.value("tailHasIt"), QByteArray(inTail ? "1" : "0"));
        const QString reportsDir = child.appData() + "/crash_reports";
        if (!report) {
            QCOMPARE(child.value("reports"), QByteArray());
            QVERIFY(QDir(reportsDir).isEmpty());
            QVERIFY(!child.lastResult().standardError.contains("Wrote new Crash Report"));
            return;
        }
        QCOMPARE(child.value("reports"), QByteArray("crash-06-01-2025-10-15-02.log"));
        QCOMPARE(QDir(reportsDir).entryList(QDir::Files).size(), 1);
        const QByteArray expected =
            "Please, send this crash report to application manufacturer.\r\n\r\n"
            "Timestamp: Mon Jan 6 10:15:02 2025 GMT\r\n"
            "Application: Kestal Server GUI\r\n"
            "Version: 2.5.1.25031316\r\n"
            "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n"
            "Crash text\\nwith \"escapes\"\r\nand lines";
        QCOMPARE(child.decoded("content"), expected);
        // Said from inside the handler: printed bare, not logged.
        const QByteArray path = (reportsDir + "/crash-06-01-2025-10-15-02.log").toUtf8();
        QVERIFY2(child.lastResult().standardError.contains(
                     "\nWrote new Crash Report by path:  \"" + path + "\"\n"),
                 child.lastResult().standardError.constData());
    }

    void crashReportIsWrittenWhileAnotherThreadHoldsTheLogger()
    {
        Child child;
        RUN_CHILD(child, "crash_while_locked");
        QCOMPARE(child.value("completeWhileLocked"), QByteArray("1"));
        QCOMPARE(child.value("reports"), QByteArray("1"));
        QCOMPARE(child.value("tailHasIt"), QByteArray("1"));
    }

    void debuggerGetsConsoleLinesWhenAttached_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::newRow("attached") << true;
        QTest::newRow("not attached") << false;
    }
    void debuggerGetsConsoleLinesWhenAttached()
    {
        QFETCH(bool, attached);
        Child child;
        RUN_CHILD(child, "debugger_output", {attached ? "1" : "0"});
        const QByteArray warning = linesOfLevel(child.lastResult().standardError, "WARNING").value(0);
        const QByteArray info = linesOfLevel(child.lastResult().standardOutput, "INFO").value(0);
        QVERIFY(warning.contains("warning-marker"));
        QVERIFY(info.contains("info-marker \xc3\xa4"));
        const QByteArray expected = attached ? warning.chopped(1) + "\n" + info.chopped(1) + "\n" : QByteArray();
        QCOMPARE(child.decoded("debugger"), expected);
    }

    void defaultOutputReturnsWithTheApplicationObject()
    {
        Child child;
        RUN_CHILD(child, "after_application");
        QCOMPARE(child.value("tail"), QByteArray("during-app"));
        QVERIFY(child.lastResult().standardError.contains("after-app"));
        QVERIFY(linesOfLevel(child.lastResult().standardError, "WARNING").isEmpty());
    }

    void failingConsoleWritesAreIgnored()
    {
        Child child;
        const pelux_test::ChildResult result = child.run("closed_console");
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY(result.standardError.contains("RESULT tail=into-the-void,again\n"));
    }

    // A second start prunes the folder while the first instance still writes its oldest file.
    void rotationSkipsAFileAnotherProcessWrites()
    {
        Child child;
        QProcess first;
        first.setProgram(QCoreApplication::applicationFilePath());
        first.setArguments({QString::fromLatin1(pelux_test::kScenarioOption), "log_writer", "0", "hold"});
        first.setProcessEnvironment(child.options().environment);
        first.setWorkingDirectory(child.workDir());
        first.start();
        QVERIFY2(first.waitForStarted(30000), qPrintable(first.errorString()));
        QByteArray firstOutput;
        QDeadlineTimer ready(30000);
        while (!firstOutput.contains("READY\n") && !ready.hasExpired() && first.state() == QProcess::Running) {
            first.waitForReadyRead(1000);
            firstOutput += first.readAllStandardOutput();
        }
        QVERIFY2(firstOutput.contains("READY\n"), firstOutput.constData());

        const QString logs = child.appData() + "/logs";
        const QString firstFile = logs + "/2025-01-06-10-15-02.log";
        {
            // The running instance's file is the oldest of ten.
            QFile file(firstFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
        }
        for (int i = 1; i <= 9; ++i) {
            QFile file(logs + QStringLiteral("/old%1.log").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-2).addSecs(i), QFileDevice::FileModificationTime));
        }

        RUN_CHILD(child, "log_writer", {"1"});
        QCOMPARE(child.value("files"), QByteArray("10"));

        first.write("go\n");
        first.closeWriteChannel();
        QVERIFY(first.waitForFinished(30000));
        firstOutput += first.readAllStandardOutput();
        QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
                 (firstOutput + first.readAllStandardError()).constData());

        const QByteArray content = readFile(firstFile);
        QVERIFY2(content.contains(" - first-marker\r\n") && content.contains(" - last-marker\r\n"),
                 content.constData());
        QStringList names = QDir(logs).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), 10);
        QVERIFY2(!names.contains("old1.log"), qPrintable(names.join(',')));
        QVERIFY(names.contains("2025-01-06-10-15-03.log"));
    }

    void fileSizeLimitFailsTheWriteInsteadOfEndingTheProcess_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QString>("atTheEnd");
        QTest::newRow("full file") << 4096
                                   << "Log file cannot be written: \"<logs>/2025-01-06-10-15-02.log\" (<EFBIG>); the next "
                                      "lines go to a new log file."
                                   << QString();
        // Every line is longer than a file may be: no file is made for any, and the end
        // tells how many reached none.
        QTest::newRow("not even one line") << 0
                                           << "Log line too long for any log file: <first> bytes, the file size limit is "
                                              "0 bytes; such lines reach no log file and are counted."
                                           << "Logging ends; lines that reached no log file: 200.";
    }
    void fileSizeLimitFailsTheWriteInsteadOfEndingTheProcess()
    {
        QFETCH(int, limit);
        QFETCH(QString, report);
        QFETCH(QString, atTheEnd);
        Child child;
        const pelux_test::ChildResult result = child.run("file_size_limit", {QString::number(limit)});
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        // Once, in the log view's signal and on standard error, naming the file or the line and the reason.
        const QString expected =
            QString(report)
                .replace(QStringLiteral("<logs>"), child.appData() + "/logs")
                .replace(QStringLiteral("<EFBIG>"), QString::fromLocal8Bit(std::strerror(EFBIG)))
                .replace(QStringLiteral("<first>"),
                         QString::number(linesOfLevel(result.standardOutput, "INFO").value(0).size()));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(child.value("reports"))), expected);
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), atTheEnd.isEmpty() ? 1 : 2);
        QVERIFY2(critical.first().contains(expected.toUtf8()), critical.first().constData());
        if (!atTheEnd.isEmpty())
            QVERIFY2(critical.last().endsWith(" - " + atTheEnd.toUtf8() + "\r\n"), critical.last().constData());

        QByteArray written;
        const QFileInfoList files = QDir(child.appData() + "/logs").entryInfoList({"*.log"}, QDir::Files);
        for (const QFileInfo& file : files) {
            QVERIFY2(file.size() <= limit, qPrintable(file.fileName()));
            const QByteArray content = readFile(file.absoluteFilePath());
            // No file ends in a cut line.
            QVERIFY2(content.endsWith("\r\n"), content.right(80).constData());
            written += content;
        }
        if (limit == 0) {
            QVERIFY2(files.isEmpty(), qPrintable(files.value(0).fileName()));
        } else {
            // Later files took the lines after the full one: the newest line is there.
            QVERIFY(files.size() > 1);
            QVERIFY(written.contains("line-199 "));
            // The line that did not fit went whole into the next file: every line is there once.
            static const QRegularExpression whole(QStringLiteral(" - line-\\d{3} x{60}\r$"));
            const QList<QByteArray> lines = written.chopped(1).split('\n');
            QCOMPARE(lines.size(), 200);
            for (const QByteArray& line : lines)
                QVERIFY2(whole.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            for (int i = 0; i < 200; ++i)
                QCOMPARE(written.count(QStringLiteral("line-%1 ").arg(i, 3, 10, QLatin1Char('0')).toUtf8()), 1);
        }
    }

    void withoutALogsFolderLinesGoToTheConsoleOnly()
    {
        Child child;
        QVERIFY(QDir().mkpath(child.appData()));
        QFile blocker(child.appData() + "/logs");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const pelux_test::ChildResult result = child.run("no_logs_folder");
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        const QString expected = QStringLiteral("No logs folder can be made (\"%1/logs\": %2); log files are not "
                                                "written, log lines go to the console only.")
                                     .arg(child.appData(), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(child.value("reports"))), expected);
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), 2);
        QVERIFY2(critical.last().endsWith(" - Logging ends; lines that reached no log file: 3.\r\n"),
                 critical.last().constData());
        QCOMPARE(linesOfLevel(result.standardError, "WARNING").size(), 3);
        // Nothing lands in the working directory (the home folder at login), nor beside the blocker.
        QCOMPARE(QDir(child.workDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(QDir(child.appData()).entryList(QDir::Files), (QStringList{"logs"}));
    }

    void aLogsFolderThatTakesNoFileIsToldOnceAndTriedAgainLater_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("error");
        QTest::newRow("a folder of root's that the user may not write in") << "other user" << EACCES;
        QTest::newRow("no descriptors left") << "descriptors" << EMFILE;
    }
    void aLogsFolderThatTakesNoFileIsToldOnceAndTriedAgainLater()
    {
        QFETCH(QString, kind);
        QFETCH(int, error);
        Child child;
        if (kind == QLatin1String("other user")) {
            // Root writes wherever it likes: the panel runs as another user, in folders of
            // its own but for a logs folder that root made.
            const int secondUser = pelux_test::secondUserId();
            if (secondUser < 0)
                QSKIP("Needs root, to run the panel as a second user");
            QVERIFY(QDir().mkpath(child.appData() + "/logs"));
            QVERIFY(QFile::setPermissions(child.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                            | QFile::ReadOther | QFile::ExeOther));
            for (const QString& path : {child.root(), child.root() + "/data", child.root() + "/data/Kestal",
                                        child.appData(), child.workDir()})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(secondUser), gid_t(-1)), 0);
            QVERIFY(QFileInfo(child.appData() + "/logs").ownerId() == 0);
            child.options().runAsUser = secondUser;
        }
        const pelux_test::ChildResult result = child.run("unwritable_logs_folder", {kind});
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        // Told once, and once more with the count when lines reach a file again.
        const QString path = child.appData() + "/logs/2025-01-06-10-15-02.log";
        const QByteArrayList reports = child.decodedList("reports");
        QCOMPARE(reports, (QByteArrayList{
                              QStringLiteral("Log file cannot be created: \"%1\" (%2); log lines go to the console "
                                             "only, and a new log file is tried every 5 seconds.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(error))).toUtf8(),
                              QStringLiteral("Log lines go to a log file again: \"%1\"; lines that reached no log "
                                             "file: 56.").arg(path).toUtf8()}));
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), 2);
        // Every line reached the console; the file has the count as its first line, the
        // same line as on the console, then the line after the new try.
        const QList<QByteArray> lines = linesOfLevel(result.standardError, "WARNING");
        QCOMPARE(lines.size(), 54);
        QCOMPARE(child.value("files"), QByteArray("1"));
        QCOMPARE(child.decoded("content"), critical.last() + lines.last());
        QVERIFY(child.decoded("content").endsWith(" - kept-marker\r\n"));
    }

    // Lines longer than any file may be reach none and start none: the files of earlier
    // runs stay, and the count goes into the file beside the next line.
    void aLineLongerThanTheFileSizeLimitStartsNoFile()
    {
        Child child;
        const QString logs = child.appData() + "/logs";
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(makeEarlierLogFiles(logs, 2));
        // Room for the short lines and the counts, whatever the length of the folder's path.
        constexpr int limit = 4096;
        const pelux_test::ChildResult result = child.run("over_long_lines", {QString::number(limit)});
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        // No file was made for a long line, none was pruned.
        QCOMPARE(QDir(logs).entryList(QDir::Files, QDir::Name),
                 (QStringList{"2025-01-06-10-15-02.log", "earlier-1.log", "earlier-2.log"}));
        QCOMPARE(readFile(logs + "/earlier-1.log"), QByteArray("earlier\r\n"));

        // Told once, as the line too long for a file, then counted in the file.
        const QList<QByteArray> infoLines = linesOfLevel(result.standardOutput, "INFO");
        qsizetype longLine = 0;
        for (const QByteArray& line : infoLines)
            longLine = line.contains("long-marker") ? line.size() : longLine;
        QVERIFY(longLine > limit);
        const QByteArrayList reports = child.decodedList("reports");
        QVERIFY(reports.size() >= 2);
        QCOMPARE(reports.first(), QStringLiteral("Log line too long for any log file: %1 bytes, the file size limit is "
                                                 "%2 bytes; such lines reach no log file and are counted.")
                                      .arg(longLine).arg(limit).toUtf8());
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), reports.size());

        // The file: every short line, whole and in order, and lines that count the long
        // ones, each also on the console; no part of a long line.
        const QByteArray content = readFile(logs + "/2025-01-06-10-15-02.log");
        QVERIFY2(!content.contains("long-marker"), content.constData());
        QByteArray expectedShort;
        for (const QByteArray& line : infoLines) {
            if (!line.contains("long-marker"))
                expectedShort += line;
        }
        QByteArray filedShort;
        int counted = 0;
        static const QRegularExpression count(QStringLiteral("; lines that reached no log file: (\\d+)\\.\r\n$"));
        for (const QByteArray& line : content.split('\n')) {
            if (line.isEmpty())
                continue;
            const QByteArray whole = line + '\n';
            if (whole.contains(" CRITICAL :0 - Log lines go to a log file again: ")) {
                QVERIFY2(critical.contains(whole), whole.constData());
                const QRegularExpressionMatch match = count.match(QString::fromUtf8(whole));
                QVERIFY2(match.hasMatch(), whole.constData());
                counted += match.captured(1).toInt();
            } else {
                filedShort += whole;
            }
        }
        QCOMPARE(filedShort, expectedShort);
        QCOMPARE(infoLines.size() - expectedShort.count('\n'), 6);
        QCOMPARE(counted, 6);
    }

    // A new log file takes nothing: tried again every 5 seconds, counted meanwhile, and
    // no file of earlier runs is pruned for a file that holds nothing.
    void aFullDiskIsTriedAgainLaterAndTheLostLinesAreCounted()
    {
        if (::geteuid() != 0)
            QSKIP("Needs root, to mount a small file system on the logs folder");
        Child child;
        const pelux_test::ChildResult result = child.run("full_disk");
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP(result.standardOutput.trimmed().constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        QCOMPARE(child.value("duringOutage"), QByteArray("earlier-1.log,earlier-2.log,earlier-3.log"));
        const QString logs = child.appData() + "/logs";
        const QByteArrayList reports = child.decodedList("reports");
        // The three lines of the new settings, 21 lost ones and two early ones.
        QCOMPARE(reports, (QByteArrayList{
                              QStringLiteral("Log file cannot be written: \"%1/2025-01-06-10-15-02.log\" (%2); log "
                                             "lines go to the console only, and a new log file is tried every 5 "
                                             "seconds.")
                                  .arg(logs, QString::fromLocal8Bit(std::strerror(ENOSPC))).toUtf8(),
                              QStringLiteral("Log lines go to a log file again: \"%1/2025-01-06-10-15-02_3.log\"; "
                                             "lines that reached no log file: 26.").arg(logs).toUtf8()}));
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), 2);
        const QList<QByteArray> lines = linesOfLevel(result.standardError, "WARNING");
        QCOMPARE(lines.size(), 24);
        // The count is the new file's first line; the oldest earlier file goes only now.
        QCOMPARE(child.value("after"), QByteArray("2025-01-06-10-15-02_3.log,earlier-2.log,earlier-3.log"));
        QCOMPARE(child.decoded("content"), QByteArray("earlier\r\nearlier\r\n") + critical.last() + lines.last());
        QVERIFY(lines.last().endsWith(" - kept-marker\r\n"));
    }

    // A person frees space while the panel logs.
    void aRemovedLogsFolderIsMadeAgainAndTheLinesLostWithItCounted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder removed") << "remove";
        QTest::newRow("folder moved, a link in its place") << "move and link";
    }
    void aRemovedLogsFolderIsMadeAgainAndTheLinesLostWithItCounted()
    {
        QFETCH(QString, how);
        Child child;
        RUN_CHILD(child, "logs_folder_removed", {how});
        const QString logs = child.appData() + "/logs";
        const QStringList names = QDir(logs).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), 1);
        const QByteArray content = readFile(logs + '/' + names.first());
        // The numbers of the lines in the file, in their order.
        QList<int> kept;
        static const QRegularExpression numbered(QStringLiteral(" - line-(\\d{5})\r$"));
        for (const QByteArray& line : content.split('\n')) {
            const QRegularExpressionMatch match = numbered.match(QString::fromUtf8(line));
            if (match.hasMatch())
                kept << match.captured(1).toInt();
        }
        const QList<QByteArray> critical = linesOfLevel(child.lastResult().standardError, "CRITICAL");
        if (how == "move and link") {
            // Every line kept, in the file it went into first.
            QCOMPARE(names.first(), QStringLiteral("2025-01-06-10-15-02.log"));
            QCOMPARE(kept.size(), 10000);
            QCOMPARE(kept.last(), 9999);
            QCOMPARE(child.value("reports"), QByteArray());
            QCOMPARE(critical.size(), 0);
            return;
        }
        // A new file in the folder made again, from the first line that noticed.
        const QString first = logs + "/2025-01-06-10-15-02.log";
        const QString second = logs + "/2025-01-06-10-15-02_2.log";
        QCOMPARE(names.first(), QFileInfo(second).fileName());
        QVERIFY(!kept.isEmpty());
        const int noticed = kept.first();
        QCOMPARE(kept.size(), 10000 - noticed);
        QCOMPARE(kept.last(), 9999);
        // Within the interval at a line a millisecond.
        const int intoTheRemovedFile = noticed - 2005;
        QVERIFY2(intoTheRemovedFile >= 0 && intoTheRemovedFile <= application_logger_impl::LogFile::kPresenceCheckIntervalMs,
                 qPrintable(QString::number(noticed)));
        const QByteArrayList reports = child.decodedList("reports");
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports.first(), QStringLiteral("Log file removed while in use: \"%1\"; the lines it took since it was "
                                                 "last seen are counted, and the next lines go to a new log file.")
                                      .arg(first).toUtf8());
        // Counted: every line that went into the removed file after its removal, and those
        // since it was last seen before.
        static const QRegularExpression count(QStringLiteral("^Log lines go to a log file again: \"(.*)\"; lines that "
                                                             "reached no log file: (\\d+)\\.$"));
        const QRegularExpressionMatch match = count.match(QString::fromUtf8(reports.last()));
        QVERIFY2(match.hasMatch(), reports.last().constData());
        QCOMPARE(match.captured(1), second);
        const int counted = match.captured(2).toInt();
        QVERIFY2(counted >= intoTheRemovedFile
                     && counted <= intoTheRemovedFile + application_logger_impl::LogFile::kPresenceCheckIntervalMs,
                 qPrintable(QStringLiteral("%1 counted, %2 into the removed file").arg(counted).arg(intoTheRemovedFile)));
        // Told on the console, and as the new file's first line.
        QCOMPARE(critical.size(), 2);
        QVERIFY2(content.startsWith(critical.last()), content.left(200).constData());
    }

    // A person frees space while the panel logs, one line a millisecond: the logs folder
    // is away for 300 ms, and cannot be made again when the logger finds its file gone.
    void aLogsFolderAwayForAMomentIsTriedAgainAndTheLinesMeanwhileCounted_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("names");
        QTest::newRow("removed, a file in its place") << "file in its place" << ENOTDIR
                                                      << "2025-01-06-10-15-02_2.log";
        QTest::newRow("a link to a disk that is away")
            << "link to a disk that is away" << ENOENT << "2025-01-06-10-15-02.log,2025-01-06-10-15-02_2.log";
        QTest::newRow("moved away while no inode is free") << "no free inode" << ENOSPC
                                                           << "2025-01-06-10-15-02_2.log";
    }
    void aLogsFolderAwayForAMomentIsTriedAgainAndTheLinesMeanwhileCounted()
    {
        QFETCH(QString, way);
        QFETCH(int, error);
        QFETCH(QString, names);
        if (way == QLatin1String("no free inode") && ::geteuid() != 0)
            QSKIP("Needs root, to mount a small file system on the application data folder");
        Child child;
        const pelux_test::ChildResult result = child.run("logs_folder_away", {way});
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP(result.standardOutput.trimmed().constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        const QString logs = child.appData() + "/logs";
        QCOMPARE(QString::fromUtf8(child.value("names")), names);
        // The first file took every line up to the one that found it gone, the new one every
        // line from its first, without a gap.
        const QList<int> before = lineNumbersIn(child.decoded("kept"));
        const QByteArray newFile = child.decoded("new");
        const QList<int> after = lineNumbersIn(newFile);
        QVERIFY(!before.isEmpty() && !after.isEmpty());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(before[i], i);
        for (int i = 0; i < after.size(); ++i)
            QCOMPARE(after[i], after.first() + i);
        QCOMPARE(after.last(), 9999);
        const int lastKept = before.last();
        const int firstAgain = after.first();
        using application_logger_impl::LogFile;
        QVERIFY2(lastKept >= 2004 && lastKept < 2005 + LogFile::kPresenceCheckIntervalMs,
                 qPrintable(QString::number(lastKept)));
        // Written again at the first try once the folder is back, 5 s after the last.
        QVERIFY2(firstAgain > 2305 && firstAgain <= lastKept + 1 + LogFile::kRetryIntervalMs,
                 qPrintable(QString::number(firstAgain)));

        // Told once each; the count is every line in between, and the new file's first line.
        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(child.decodedList("reports"),
                 (QByteArrayList{
                     QStringLiteral("Log file no longer in the logs folder: \"%1/2025-01-06-10-15-02.log\"; the next "
                                    "lines go to a new log file there.").arg(logs).toUtf8(),
                     QStringLiteral("No logs folder can be made (\"%1\": %2); log lines go to the console only, and "
                                    "a new log file is tried every 5 seconds.")
                         .arg(logs, QString::fromLocal8Bit(std::strerror(error))).toUtf8(),
                     QStringLiteral("Log lines go to a log file again: \"%1/2025-01-06-10-15-02_2.log\"; lines that "
                                    "reached no log file: %2.").arg(logs).arg(firstAgain - lastKept - 1).toUtf8()}));
        QCOMPARE(critical.size(), 3);
        QVERIFY2(newFile.startsWith(critical.last()), newFile.left(200).constData());
    }

    // The panel starts at login before the disk that its logs folder links to is mounted.
    void aLogsFolderAwayAtTheStartIsTriedAgainAndTheLinesMeanwhileCounted()
    {
        Child child;
        RUN_CHILD(child, "logs_folder_away_at_start");
        const QString logs = child.appData() + "/logs";
        QCOMPARE(child.value("names"), QByteArray("2025-01-06-10-15-02.log"));
        // Tried again 5 s after the first line, which came at the clock's start: the lines
        // from then on are in the file, without a gap.
        using application_logger_impl::LogFile;
        const QByteArray content = child.decoded("first");
        const QList<int> lines = lineNumbersIn(content);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), int(LogFile::kRetryIntervalMs));
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i], lines.first() + i);
        QCOMPARE(lines.last(), 9999);
        // The count is every line before, the three of the settings change included, and
        // the file's first line.
        QCOMPARE(child.decodedList("reports"),
                 (QByteArrayList{
                     QStringLiteral("No logs folder can be made (\"%1\": %2); log lines go to the console only, and "
                                    "a new log file is tried every 5 seconds.")
                         .arg(logs, QString::fromLocal8Bit(std::strerror(ENOENT))).toUtf8(),
                     QStringLiteral("Log lines go to a log file again: \"%1/2025-01-06-10-15-02.log\"; lines that "
                                    "reached no log file: %2.").arg(logs).arg(lines.first() + 3).toUtf8()}));
        const QList<QByteArray> critical = linesOfLevel(child.lastResult().standardError, "CRITICAL");
        QCOMPARE(critical.size(), 2);
        QVERIFY2(content.startsWith(critical.last()), content.left(200).constData());
    }

    // In a shared folder another user may make the logs folder, or a link there, before
    // the logger makes it again.
    void aLogsFolderOfAnotherUserInPlaceOfOursGetsNoLine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("their folder") << "folder";
        QTest::newRow("their link to their folder") << "link";
    }
    void aLogsFolderOfAnotherUserInPlaceOfOursGetsNoLine()
    {
        QFETCH(QString, how);
        const int secondUser = pelux_test::secondUserId();
        if (secondUser < 0)
            QSKIP("Needs root, to hand a folder to a second user");
        Child child;
        RUN_CHILD(child, "logs_folder_taken", {how, QString::number(secondUser)});
        QCOMPARE(child.value("theirs"), QByteArray());
        // Given up for the run: not even the user's own folder, back again, gets a file.
        const QString logs = child.appData() + "/logs";
        QCOMPARE(child.value("names"), QByteArray("2025-01-06-10-15-02.log"));
        const QList<int> kept = lineNumbersIn(child.decoded("kept"));
        QVERIFY(!kept.isEmpty());
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(kept[i], i);
        QVERIFY2(kept.last() >= 2004 && kept.last() < 2005 + application_logger_impl::LogFile::kPresenceCheckIntervalMs,
                 qPrintable(QString::number(kept.last())));
        QCOMPARE(child.decodedList("reports"),
                 (QByteArrayList{
                     QStringLiteral("Log file no longer in the logs folder: \"%1/2025-01-06-10-15-02.log\"; the next "
                                    "lines go to a new log file there.").arg(logs).toUtf8(),
                     QStringLiteral("No logs folder can be made (\"%1\": a folder of another user: nobody, uid %2); "
                                    "log files are not written, log lines go to the console only.")
                         .arg(logs).arg(secondUser).toUtf8()}));
        const QList<QByteArray> critical = linesOfLevel(child.lastResult().standardError, "CRITICAL");
        QCOMPARE(critical.size(), 3);
        QVERIFY2(critical.last().endsWith(QStringLiteral(" - Logging ends; lines that reached no log file: %1.\r\n")
                                              .arg(9999 - kept.last()).toUtf8()),
                 critical.last().constData());
    }

    void pruningKeepsThisRunsFilesWhateverTheDatesOfEarlierOnes_data()
    {
        QTest::addColumn<int>("days");
        QTest::newRow("earlier files dated a year ahead") << 365;
        QTest::newRow("earlier files dated in the past") << -1;
    }
    void pruningKeepsThisRunsFilesWhateverTheDatesOfEarlierOnes()
    {
        QFETCH(int, days);
        Child child;
        RUN_CHILD(child, "earlier_files_dated", {QString::number(days)});
        const QString logs = child.appData() + "/logs";
        QCOMPARE(QDir(logs).entryList(QDir::Files, QDir::Name),
                 (QStringList{"2025-01-06-10-15-02.log", "2025-01-06-10-15-02_2.log", "2025-01-06-10-15-02_3.log",
                              "2025-01-06-10-15-02_4.log", "2025-01-06-10-15-02_5.log"}));
        QByteArray content;
        for (const QString& name : QDir(logs).entryList(QDir::Files, QDir::Name))
            content += readFile(logs + '/' + name);
        for (int i = 0; i < 600; ++i)
            QCOMPARE(content.count(QStringLiteral(" - line-%1 x").arg(i, 3, 10, QLatin1Char('0')).toUtf8()), 1);
    }

    void whatReachedNoFileIsToldWhenThePanelEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("lost");
        QTest::addColumn<bool>("inAFile");
        // The three lines of the new settings and twenty more.
        QTest::newRow("disk full to the end")
            << "full" << "Log file cannot be written: \"<logs>/2025-01-06-10-15-02.log\" (<ENOSPC>); log lines go to "
                         "the console only, and a new log file is tried every 5 seconds." << 23 << false;
        QTest::newRow("room at the end, before the next try")
            << "room" << "Log file cannot be written: \"<logs>/2025-01-06-10-15-02.log\" (<ENOSPC>); log lines go to "
                         "the console only, and a new log file is tried every 5 seconds." << 23 << true;
        QTest::newRow("no logs folder, the application object ends first")
            << "application" << "No logs folder can be made (\"<logs>\": <ENOTDIR>); log files are not written, log "
                                "lines go to the console only." << 3 << false;
    }
    void whatReachedNoFileIsToldWhenThePanelEnds()
    {
        QFETCH(QString, how);
        QFETCH(QString, report);
        QFETCH(int, lost);
        QFETCH(bool, inAFile);
        if (how != QLatin1String("application") && ::geteuid() != 0)
            QSKIP("Needs root, to mount a small file system on the logs folder");
        Child child;
        const QString logs = child.appData() + "/logs";
        if (how == QLatin1String("application")) {
            QVERIFY(QDir().mkpath(child.appData()));
            QFile blocker(logs);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const pelux_test::ChildResult result = child.run("lost_until_the_end", {how});
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP(result.standardOutput.trimmed().constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        const QList<QByteArray> critical = linesOfLevel(result.standardError, "CRITICAL");
        QCOMPARE(critical.size(), 2);
        const QString expected = QString(report)
                                     .replace(QStringLiteral("<logs>"), logs)
                                     .replace(QStringLiteral("<ENOSPC>"), QString::fromLocal8Bit(std::strerror(ENOSPC)))
                                     .replace(QStringLiteral("<ENOTDIR>"), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
        QVERIFY2(critical.first().endsWith(" - " + expected.toUtf8() + "\r\n"), critical.first().constData());
        const QByteArray end = critical.last();
        QVERIFY2(end.endsWith(QStringLiteral(" - Logging ends; lines that reached no log file: %1.\r\n").arg(lost).toUtf8()),
                 end.constData());
        if (how == QLatin1String("application"))
            QVERIFY2(result.standardError.indexOf(end) < result.standardError.indexOf("application-ended-marker"),
                     result.standardError.constData());
        // As the child left its own small file system.
        if (inAFile) {
            QCOMPARE(child.value("files"), QByteArray("2025-01-06-10-15-02_2.log"));
            QCOMPARE(child.decoded("content"), end);
        } else if (how != QLatin1String("application")) {
            QCOMPARE(child.value("files"), QByteArray());
        }
    }

    void fatalMessagesAreLoggedBeforeTheEnd()
    {
        Child child;
        const pelux_test::ChildResult result = child.run("fatal_message");
        QVERIFY2(result.started && !result.timedOut && (result.crashed || result.exitCode != 0),
                 qPrintable(result.describe()));
        const QList<QByteArray> lines = linesOfLevel(result.standardError, "FATAL");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(" FATAL Emitter::say:"));
        QVERIFY(lines[0].endsWith(" - fatal-marker\r\n"));
        QCOMPARE(readFile(child.appData() + "/logs/2025-01-06-10-15-02.log"), lines[0]);
    }
};

PELUX_TEST_GUILESS_MAIN(LoggerHandlerTest)
#include "tst_logger_handler.moc"
