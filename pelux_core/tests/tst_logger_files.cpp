/*
 * Checks the logger's file handling against fake clocks: how LogFile names, fills, rotates, prunes
 * and replaces log files, how it reports and counts lines that reach no file, where logs and crash
 * report folders are found, and how a tracer pid is read from a status text. Each test starts from
 * init, which installs fakeNow and fakeMonotonicNow. Moving g_now changes the second in new file
 * names, and moving g_monotonicNow crosses the retry and presence-check deadlines exactly or one
 * millisecond short. Faults come from lowered resource limits, removed or moved folders, links and
 * files of other owners. Tests that must run as another user start the logs_folder_of_an_owner
 * scenario in a child process, whose RESULT lines resultOf reads back. After each write, reports
 * are drained with takeReport or takeReports and compared word for word.
 */
#include "pelux_core/logger/crash_report_file.h"
#include "pelux_core/logger/debugger_sink.h"
#include "pelux_core/logger/log_files.h"
#include "pelux_core/os_layer/debugger_presence.h"
#include "pelux_core/os_layer/file_lock.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace application_logger_impl;

namespace {

// Wall-clock time handed to the logger by fakeNow. init resets it to kStart before each test, and
// tests move it forward by whole seconds so that the next file opened gets a later name.
QDateTime g_now;

QDateTime fakeNow()
{
    return g_now;
}

// Monotonic milliseconds handed to the logger by fakeMonotonicNow. These pace the retry and
// presence-check deadlines, independently of g_now. init sets it to 1000000, and tests add
// LogFile::kRetryIntervalMs or kPresenceCheckIntervalMs, or one less, to land on a deadline or
// just before it.
qint64 g_monotonicNow = 0;

qint64 fakeMonotonicNow()
{
    return g_monotonicNow;
}

// 2025-01-06T10:15:02Z
const QDateTime kStart(QDate(2025, 1, 6), QTime(10, 15, 2), Qt::UTC);

// Returns "<missing>" instead of an empty array when the file cannot be opened, so that a
// comparison with expected content fails even where the expected content is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The flush puts the content on disk before the time is set, so the write cannot move the
// modification time afterwards. An invalid `modified` leaves the time the write gave. Returns
// false if the open or the time change fails, which callers wrap in QVERIFY.
bool makeFile(const QString& path, const QByteArray& content, const QDateTime& modified = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(content);
    file.flush();
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Hidden files are included so that tests can check that dot files are left alone. Sorting by name
// makes the lists comparable with literal QStringLists. A folder that does not exist gives an
// empty list.
QStringList namesIn(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return names;
}

// Starts from the defaults and changes only the folder, the per-file size limit (1 MiB by default)
// and the number of files kept (10 by default). A null logsDir is used throughout as "no folder
// set", which makes the logger use its default location.
LoggerSettings settingsFor(const QString& logsDir, qint64 maxSize = 1048576, int maxFiles = 10)
{
    LoggerSettings settings = LoggerSettings::defaults();
    settings.m_logsDir = logsDir;
    settings.m_maxLogFileSize = maxSize;
    settings.m_maxLogFiles = maxFiles;
    return settings;
}

// The subdirectory is appended as it is, so it must begin with a slash, as in "/logs" or
// "/crash_reports".
QString appDataPath(const QString& subdirectory)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + subdirectory;
}

// Sets an environment variable and the current directory for one test, then puts both back.
class EnvironmentOverride
{
public:
    // Records whether the variable was set and its old value before overwriting it, so that the
    // destructor can tell an unset variable from one that was set to empty.
    EnvironmentOverride(const char* name, const QByteArray& value, const QString& currentDir)
        : m_name(name), m_hadValue(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)),
          m_currentDir(QDir::currentPath())
    {
        qputenv(name, value);
        QDir::setCurrent(currentDir);
    }
    ~EnvironmentOverride()
    {
        // A variable that was absent is removed again, not left set to an empty value.
        if (m_hadValue)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
        // The current directory is restored last, after the environment, so that a test that
        // changed both leaves the process as it found it.
        QDir::setCurrent(m_currentDir);
    }

private:
    const char* m_name;
    bool m_hadValue;
    QByteArray m_value;
    QString m_currentDir;
};

// Lowers a soft resource limit of this process for one test step, then puts it back.
class ScopedLimit
{
public:
    // Only rlim_cur is lowered, and the hard limit stays as it was. That lets restore raise the
    // soft limit back without privilege. m_set ends up false if either getrlimit or setrlimit
    // fails, and tests check this through isSet before they rely on the limit.
    ScopedLimit(int resource, rlim_t soft) : m_resource(resource)
    {
        m_set = ::getrlimit(m_resource, &m_old) == 0;
        rlimit lowered = m_old;
        lowered.rlim_cur = soft;
        m_set = m_set && ::setrlimit(m_resource, &lowered) == 0;
    }
    // The destructor and restore share one path, so a limit restored early is not set a second
    // time when the scope ends.
    ~ScopedLimit() { restore(); }
    bool isSet() const { return m_set; }
    // Can be called mid-scope to lift the limit before the scope ends. Clearing m_set makes any
    // later call, and the destructor, do nothing.
    void restore()
    {
        if (m_set)
            ::setrlimit(m_resource, &m_old);
        m_set = false;
    }

private:
    int m_resource;
    // The limits in force before the constructor, restored only if the lowering succeeded.
    rlimit m_old{};
    bool m_set = false;
};

// The text of the line a test writes as `tag`: the tag repeated, then CR LF, `size`
// bytes in all.
QByteArray lineOf(char tag, int size)
{
    // `size` counts the CR LF and must be at least 2. For example, lineOf('a', 10) gives eight 'a'
    // bytes followed by "\r\n". The checker in aLineGoesIntoAFileWholeOrIsCounted rebuilds each
    // line it reads through this function to prove that the line arrived whole.
    return QByteArray(size - 2, tag) + "\r\n";
}

QString reason(int error)
{
    // The system's text for an errno value, in the form the logger puts in parentheses in its
    // reports. EFBIG, EMFILE, ENOTDIR and ENOENT are compared through it.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A logs folder inside a temporary one, so that a test may remove or move it.
struct RemovableLogsFolder
{
    // Declared first so that it is built before the members below that derive from its path. It is
    // also destroyed last, taking the logs folder with it.
    QTemporaryDir root;
    // Only named here, not created: the LogFile makes it on its first write, and tests may remove,
    // move or replace it.
    const QString path = QDir(root.path()).absoluteFilePath("logs");
    const LoggerSettings settings = settingsFor(path);
};

// The same for the logs folder of no setting, in the application data location: a set
// one that cannot be made falls back to it.
struct RemovableDefaultLogsFolder
{
    // As in RemovableLogsFolder, declaration order matters: root exists before `data` points
    // XDG_DATA_HOME into it, and `data` restores the variable before root is deleted.
    QTemporaryDir root;
    // Keeps the current directory as it is; only the data location moves into the temporary
    // folder.
    EnvironmentOverride data{"XDG_DATA_HOME", QFile::encodeName(root.filePath("data")), QDir::currentPath()};
    // Computed after the override, so it names the logs folder inside the temporary data location,
    // where the logger falls back when no folder is set.
    const QString path = appDataPath("/logs");
    // A null folder, so that the logger uses the default location computed above.
    const LoggerSettings settings = settingsFor(QString());
};

// The line that tells, before a line that reaches `path`, how many reached no file.
QString againMessage(const QString& path, int count)
{
    // The report, and the first line written to the new file, that gives how many lines were lost
    // since logging last reached a file. `count` includes the line written in the same call, as
    // seen with "lost 2" giving a count of 2.
    return QStringLiteral("Log lines go to a log file again: \"%1\"; lines that reached no log file: %2.")
        .arg(path)
        .arg(count);
}

// The report made when a presence check finds the open file deleted rather than moved. It is
// always followed by againMessage for the new file, whose count includes the lines the deleted
// file took since it was last seen.
QString removedMessage(const QString& path)
{
    return QStringLiteral("Log file removed while in use: \"%1\"; the lines it took since it was last seen are "
                          "counted, and the next lines go to a new log file.").arg(path);
}

// Keeps only the message texts, in order, so that a sequence of reports can be compared with one
// QStringList.
QStringList messagesOf(const QList<LogEvent>& events)
{
    QStringList messages;
    for (const LogEvent& event : events)
        messages << event.message();
    return messages;
}

// The fault has passed, but the next try waits for its time: a line just before it reaches
// no file, the line at it opens `path`, after the count of the `lost` lines before it.
void expectTheNextTryToOpen(LogFile& file, const LoggerSettings& settings, const QString& path, int lost)
{
    // Files opened here are named 10-15-07, five seconds after kStart. Precondition: the last
    // failed try happened at the current g_monotonicNow. Adding one less than the retry interval
    // makes the "lost" line miss the deadline, and that line is part of `lost`. Call sites pass 2:
    // one line lost earlier plus this one.
    g_now = kStart.addSecs(5);
    g_monotonicNow += LogFile::kRetryIntervalMs - 1;
    file.write(settings, "lost " + QByteArray::number(lost) + "\r\n");
    // The deadline has not passed, so no file is made even though the fault is gone, and nothing
    // is reported.
    QVERIFY(!file.isOpen());
    QCOMPARE(file.takeReport(), QString());
    // Reaches the deadline exactly. The "kept" line is then written after the count line that
    // opens the new file.
    g_monotonicNow += 1;
    file.write(settings, "kept\r\n");
    const QList<LogEvent> told = file.takeReports();
    QCOMPARE(messagesOf(told), QStringList{againMessage(path, lost)});
    // A failure here returns only from this helper, which is why callers check
    // QTest::currentTestFailed before going on.
    QCOMPARE(readFile(path), told.last().formattedLine() + "\r\nkept\r\n");
}

}  // namespace

// As root: sets up the logs folder `<root>/logs` (argv[4]) in one of the ways of argv[1],
// becomes the user argv[2] and writes two lines there; argv[3] is another user. The ways:
// "root's link" or "user's link", a link of that owner to the user's folder
// `<root>/disk/logs`; "mount:<owner>:<mode>", a file system whose owner ("root", "user" or
// "other") and mode are fixed by its mount options (tmpfs uid=, gid=, mode=, as a FAT disk
// is mounted), in a mount namespace of its own; "folder 0750", the user's own folder.
// Tells the reports, the log files made, the first file and its mode, and the folder's mode
// afterwards.
PELUX_SCENARIO(logs_folder_of_an_owner)
{
    // Arguments in order: the way, the user's uid, the other user's uid, and the temporary root
    // folder. argv[1] selects one of the branches below, and anything else ends with code 3.
    const QByteArray way(argv[1]);
    const uid_t user = uid_t(QByteArray(argv[2]).toUInt());
    const uid_t other = uid_t(QByteArray(argv[3]).toUInt());
    const QString root = QFile::decodeName(argv[4]);
    const QString logs = root + "/logs";
    const QByteArray logsPath = QFile::encodeName(logs);
    // Hands the temporary root to the user before the switch to that user. Exit code 3 tells the
    // parent that setup failed, as distinct from 0 for a run and 4 for a failed stat.
    if (::chown(QFile::encodeName(root).constData(), user, gid_t(-1)) != 0)
        return 3;
    // In both link ways the real folder `<root>/disk/logs` belongs to the user at mode 0700. The
    // link at `<root>/logs` is root's, since root makes it, unless lchown gives the link itself to
    // the user.
    if (way == "root's link" || way == "user's link") {
        const QString disk = root + "/disk";
        const QByteArray target = QFile::encodeName(disk + "/logs");
        if (!QDir().mkpath(disk + "/logs") || ::chown(QFile::encodeName(disk).constData(), user, gid_t(-1)) != 0
            || ::chown(target.constData(), user, gid_t(-1)) != 0 || ::chmod(target.constData(), 0700) != 0
            || ::symlink(target.constData(), logsPath.constData()) != 0
            || (way == "user's link" && ::lchown(logsPath.constData(), user, gid_t(-1)) != 0))
            return 3;
    } else if (way.startsWith("mount:")) {
        // For example, "mount:other:0777" splits into "mount", "other" and "0777". The owner
        // becomes the other uid, and the options become
        // "size=1m,mode=0777,uid=<other>,gid=<other>". The group id is always the same number as
        // the owner's uid.
        const QList<QByteArray> parts = way.split(':');
        const uid_t owner = parts.value(1) == "root" ? 0 : parts.value(1) == "user" ? user : other;
        const QByteArray options = "size=1m,mode=" + parts.value(2) + ",uid=" + QByteArray::number(owner)
            + ",gid=" + QByteArray::number(owner);
        // Still one thread: the whole process gets the mount namespace.
        if (!QDir().mkdir(logs) || ::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", logsPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            // The namespace, the private remount of "/" that keeps the tmpfs out of the parent's
            // mounts, or the mount itself was refused. The parent sees the skip code and skips
            // with this text.
            std::printf("SKIP: no file system of our own: %s\n", std::strerror(errno));
            return pelux_test::kSkipExitCode;
        }
    } else if (way == "folder 0750") {
        // chmod after mkdir sets exactly 0750 whatever umask is in force, because mkdir's mode is
        // filtered by the umask.
        if (::mkdir(logsPath.constData(), 0700) != 0 || ::chown(logsPath.constData(), user, gid_t(-1)) != 0
            || ::chmod(logsPath.constData(), 0750) != 0)
            return 3;
    } else {
        return 3;
    }
    // Supplementary groups are dropped first, and the gid is set before the uid, because once the
    // uid is no longer root neither can be changed. The umask of 022 that follows fixes the file
    // modes the data table expects.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)
        return 3;
    // A changed user leaves the process undumpable, which keeps the sanitizer's leak
    // checker from reading its own threads.
    ::prctl(PR_SET_DUMPABLE, 1);
    ::umask(022);

    // Fixes the file name at 2025-01-06-10-15-02.log. No monotonic clock is installed here, so
    // both writes happen well within any retry or check interval.
    g_now = kStart;
    setUtcClock(&fakeNow);
    LogFile file;
    const LoggerSettings settings = settingsFor(logs);
    file.write(settings, "a\r\n");
    file.write(settings, "b\r\n");
    // Messages are base64 encoded because they contain commas and quotes. With no reports, the
    // join gives an empty value, which the parent splits into one empty string. That is why a run
    // with no refusal compares with QStringList{QString()}.
    QByteArrayList reports;
    for (const QString& message : messagesOf(file.takeReports()))
        reports << message.toUtf8().toBase64();
    // Stat is taken after the writes, so the reported mode is the folder's mode as the logger left
    // it.
    struct stat folder;
    if (::stat(logsPath.constData(), &folder) != 0)
        return 4;
    std::printf("RESULT reports=%s\n", reports.join(',').constData());
    std::printf("RESULT names=%s\n", namesIn(logs).join(',').toUtf8().constData());
    // Content is base64 encoded so that the CR LF line ends survive the line-based RESULT
    // protocol.
    std::printf("RESULT content=%s\n", readFile(logs + "/2025-01-06-10-15-02.log").toBase64().constData());
    // Masking with 07777 keeps the set-id and sticky bits as well as the permissions, printed in
    // octal to match QByteArray::number(mode, 8) in the parent.
    std::printf("RESULT mode=%o\n", unsigned(folder.st_mode & 07777));
    struct stat made;
    // Printed only when the file exists, so a refused folder makes resultOf return "<no result>"
    // for fileMode.
    if (::stat(QFile::encodeName(logs + "/2025-01-06-10-15-02.log").constData(), &made) == 0)
        std::printf("RESULT fileMode=%o\n", unsigned(made.st_mode & 07777));
    return 0;
}

namespace {

// Returns the text after the first "RESULT key=" line of the child's output, or "<no result>" when
// there is none. Keys must not repeat, since later lines are ignored.
QByteArray resultOf(const pelux_test::ChildResult& result, const char* key)
{
    const QByteArray prefix = QByteArray("RESULT ") + key + '=';
    for (const QByteArray& line : result.standardOutput.split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QByteArray("<no result>");
}

}  // namespace

class LoggerFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A write beyond the file size limit then fails instead of ending the process.
        prepareLogFiles();
        // The sanitizers check each dynamic type on its first use through a pipe, which
        // the tests that take every descriptor away would not have: one line is written
        // while there are some.
        QTemporaryDir dir;
        LogFile().write(settingsFor(dir.path()), "first\r\n");
    }
    // Every test starts at kStart on the wall clock and at 1000000 ms on the monotonic clock, so
    // the names and deadlines in each test are fixed.
    void init()
    {
        g_now = kStart;
        setUtcClock(&fakeNow);
        g_monotonicNow = 1000000;
        setMonotonicClock(&fakeMonotonicNow);
    }
    // Null restores the system clocks. Tests that measure the real clock, such as
    // systemClockIsUtc, depend on this, as do files dated with currentDateTimeUtc.
    void cleanup()
    {
        setUtcClock(nullptr);
        setMonotonicClock(nullptr);
    }

    // Log names run year-month-day-hour-minute-second, and crash names run day-month-year. A
    // number from 2 up is added as "_n". Milliseconds are dropped, not rounded: 23:59:59.999 keeps
    // second 59.
    void fileNames()
    {
        QCOMPARE(logFileName(kStart), QStringLiteral("2025-01-06-10-15-02.log"));
        QCOMPARE(logFileName(kStart, 2), QStringLiteral("2025-01-06-10-15-02_2.log"));
        QCOMPARE(logFileName(kStart, 13), QStringLiteral("2025-01-06-10-15-02_13.log"));
        QCOMPARE(crashReportFileName(kStart), QStringLiteral("crash-06-01-2025-10-15-02.log"));
        QCOMPARE(crashReportFileName(kStart, 2), QStringLiteral("crash-06-01-2025-10-15-02_2.log"));
        const QDateTime evening(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        QCOMPARE(logFileName(evening), QStringLiteral("2024-12-31-23-59-59.log"));
        // Names are in UTC whatever zone the clock's time is given in.
        QCOMPARE(logFileName(kStart.toOffsetFromUtc(3600)), QStringLiteral("2025-01-06-10-15-02.log"));
    }

    void systemClockIsUtc()
    {
        // With the fake clock removed, currentUtc must fall between two readings of the system UTC
        // clock and carry the Qt::UTC spec.
        setUtcClock(nullptr);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime now = currentUtc();
        QCOMPARE(now.timeSpec(), Qt::UTC);
        QVERIFY(now >= before && now <= QDateTime::currentDateTimeUtc());
    }

    void writesLinesToAFileNamedByItsOpening()
    {
        QTemporaryDir dir;
        LogFile file;
        QVERIFY(!file.isOpen());
        file.write(settingsFor(dir.path()), "first\r\n");
        // Five seconds later the same file takes the line: a file is named by the time it was
        // opened, not by the time of each line.
        g_now = kStart.addSecs(5);
        file.write(settingsFor(dir.path()), "second\r\n");
        QVERIFY(file.isOpen());
        QCOMPARE(namesIn(dir.path()), QStringList{"2025-01-06-10-15-02.log"});
        QCOMPARE(file.fileName(), QDir(dir.path()).filePath("2025-01-06-10-15-02.log"));
        QCOMPARE(readFile(file.fileName()), QByteArray("first\r\nsecond\r\n"));
    }

    // The limit is checked against the open file's size before a line. A new file is opened only
    // when the size is already above the limit. A file at exactly the limit still takes the next
    // line, and a zero limit keeps an empty file.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<bool>("newFile");
        QTest::newRow("1 MiB, exactly full") << qint64(1048576) << 1048576 << false;
        QTest::newRow("1 MiB, one byte over") << qint64(1048576) << 1048577 << true;
        QTest::newRow("small, below") << qint64(10) << 9 << false;
        QTest::newRow("small, over") << qint64(10) << 11 << true;
        QTest::newRow("zero limit, empty line") << qint64(0) << 0 << false;
        QTest::newRow("zero limit, any content") << qint64(0) << 1 << true;
    }
    // The wall clock moves one second between the writes, so a new file is told apart by its name,
    // 10-15-03.
    void sizeLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(int, firstSize);
        QFETCH(bool, newFile);
        QTemporaryDir dir;
        LogFile file;
        const QByteArray first(firstSize, 'x');
        file.write(settingsFor(dir.path(), limit), first);
        g_now = kStart.addSecs(1);
        file.write(settingsFor(dir.path(), limit), "next\r\n");
        const QString firstPath = dir.filePath("2025-01-06-10-15-02.log");
        const QString secondPath = dir.filePath("2025-01-06-10-15-03.log");
        if (newFile) {
            QCOMPARE(namesIn(dir.path()).size(), 2);
            QCOMPARE(readFile(firstPath), first);
            QCOMPARE(readFile(secondPath), QByteArray("next\r\n"));
            QCOMPARE(file.fileName(), secondPath);
        } else {
            QCOMPARE(namesIn(dir.path()).size(), 1);
            QCOMPARE(readFile(firstPath), first + "next\r\n");
        }
    }

    // Limit 4: after "12345\r\n" the file holds 7 bytes and is over it, so "second" opens _2,
    // which is over at 8 bytes, so "third" opens _3. One second later, "later" opens the
    // unnumbered 10-15-03.
    void aFullFileOfTheSameSecondIsFollowedByANumberedOne()
    {
        QTemporaryDir dir;
        LogFile file;
        const LoggerSettings settings = settingsFor(dir.path(), 4);
        file.write(settings, "12345\r\n");
        // Over the limit within the same second: the next files are numbered.
        file.write(settings, "second\r\n");
        file.write(settings, "third\r\n");
        QVERIFY(file.isOpen());
        g_now = kStart.addSecs(1);
        file.write(settings, "later\r\n");
        QCOMPARE(namesIn(dir.path()), (QStringList{"2025-01-06-10-15-02.log", "2025-01-06-10-15-02_2.log",
                                                   "2025-01-06-10-15-02_3.log", "2025-01-06-10-15-03.log"}));
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02.log")), QByteArray("12345\r\n"));
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02_2.log")), QByteArray("second\r\n"));
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02_3.log")), QByteArray("third\r\n"));
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-03.log")), QByteArray("later\r\n"));
    }

    // Lines of the given sizes (tags a, b, c, ...) under a file size limit of this process,
    // written beside a file of an earlier run (tag z), three files kept. A "#" stands for
    // the line that tells how many lines reached no file.
    void aLineGoesIntoAFileWholeOrIsCounted_data()
    {
        // The limit is this process's file size limit, so a write past it fails with EFBIG. The
        // logger's own size limit stays at 1 MiB and plays no part.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QByteArrayList>("files");
        QTest::addColumn<QStringList>("reports");
        const QString first = QStringLiteral("<dir>/2025-01-06-10-15-02.log");
        const QString second = QStringLiteral("<dir>/2025-01-06-10-15-02_2.log");
        const auto full = [](const QString& path) {
            return QStringLiteral("Log file cannot be written: \"%1\" (%2); the next lines go to a new log file.")
                .arg(path, reason(EFBIG));
        };
        const auto tooLong = [](int size, int limit) {
            return QStringLiteral("Log line too long for any log file: %1 bytes, the file size limit is %2 bytes; "
                                  "such lines reach no log file and are counted.").arg(size).arg(limit);
        };
        const auto again = &againMessage;
        // The line that no longer fits goes whole into the next file.
        QTest::newRow("cut at the limit") << 25 << QList<int>{10, 10, 10, 10}
                                          << QByteArrayList{"z", "ab", "cd"} << QStringList{full(first)};
        // "cut at the limit" with 25: a and b fill the first file to 20, and c would make 30. The
        // write is refused, full(first) is reported, and c goes whole into _2, followed by d.
        // Here, with 20, the file is exactly full after b, so c alone moves on.
        QTest::newRow("exactly full") << 20 << QList<int>{10, 10, 10}
                                      << QByteArrayList{"z", "ab", "c"} << QStringList{full(first)};
        // A line no file can take reaches none and starts none; the file stays for the
        // next lines, and the count goes into it with the next line that has room for
        // both, or is told elsewhere when no file can take it.
        QTest::newRow("a line longer than any file")
            << 25 << QList<int>{10, 40, 10, 10} << QByteArrayList{"z", "ac", "d"}
            << QStringList{tooLong(40, 25), again(first, 1), full(first)};
        // Both 40-byte lines are counted. The count of 2 cannot share the first file with d, so it
        // is only reported, and d joins a.
        QTest::newRow("two such lines") << 25 << QList<int>{10, 40, 40, 10} << QByteArrayList{"z", "ad"}
                                        << QStringList{tooLong(40, 25), again(first, 2)};
        // Three kept files take earlier.log, the first file and _2. The lines that no file can
        // take are counted again after each report, giving counts of 1, 1 and 2.
        QTest::newRow("six such lines among short ones")
            << 25 << QList<int>{10, 40, 10, 40, 10, 40, 40, 10, 40, 40} << QByteArrayList{"z", "ac", "eh"}
            << QStringList{tooLong(40, 25), again(first, 1), full(first), again(second, 1), again(second, 2)};
        // Every line is longer than the limit, so no file is ever made, and only the first refusal
        // is reported.
        QTest::newRow("a limit below every line") << 5 << QList<int>{10, 10} << QByteArrayList{"z"}
                                                  << QStringList{tooLong(10, 5)};
        QTest::newRow("a limit of 0") << 0 << QList<int>{10, 10} << QByteArrayList{"z"}
                                      << QStringList{tooLong(10, 0)};
        // 1000 + count line + 1000 + 1000 stays below 4000, so the count of 1 is written between a
        // and c, shown as "#".
        QTest::newRow("counted, then told before the next line")
            << 4000 << QList<int>{1000, 5000, 1000, 1000} << QByteArrayList{"z", "a#cd"}
            << QStringList{tooLong(5000, 4000), again(first, 1)};
        // a to d make 3900 bytes. After the too-long e, f and its count no longer fit, so the
        // first file is full, and _2 starts with the count line followed by f.
        QTest::newRow("told first in the next file when the open one has no room for it")
            << 4000 << QList<int>{1000, 1000, 1000, 900, 5000, 1000} << QByteArrayList{"z", "abcd", "#f"}
            << QStringList{tooLong(5000, 4000), full(first), again(second, 1)};
    }
    // earlier.log is dated a day before kStart and the new files carry real modification times, so
    // listLogFiles puts the "z" file first. maxFiles 3 keeps it.
    void aLineGoesIntoAFileWholeOrIsCounted()
    {
        QFETCH(int, limit);
        QFETCH(QList<int>, sizes);
        QFETCH(QByteArrayList, files);
        QFETCH(QStringList, reports);
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath("earlier.log"), lineOf('z', 10), kStart.addDays(-1)));
        LogFile file;
        const LoggerSettings settings = settingsFor(dir.path(), 1048576, 3);
        QStringList told;
        QByteArrayList toldLines;
        {
            // The limit is lifted at the end of this block, before the files are read back.
            ScopedLimit fileSize(RLIMIT_FSIZE, rlim_t(limit));
            QVERIFY(fileSize.isSet());
            // Tags run a, b, c and so on in write order, so each file's tag string shows which
            // lines it holds, in which order.
            char tag = 'a';
            for (int size : sizes) {
                file.write(settings, lineOf(tag++, size));
                for (const LogEvent& event : file.takeReports()) {
                    QCOMPARE(int(event.level()), int(LogLevel::Critical));
                    told << event.message();
                    toldLines << event.formattedLine() + "\r\n";
                }
            }
        }
        // Each file holds whole lines, in the order written; a count is the line told.
        QByteArrayList written;
        for (const QFileInfo& info : listLogFiles(QDir(dir.path()))) {
            const QByteArray content = readFile(info.absoluteFilePath());
            QByteArray tags;
            for (const QByteArray& line : content.split('\n')) {
                if (line.isEmpty())
                    continue;
                // A line that begins with a digit is taken to be a reported line rather than a
                // tagged one, since tags are letters. It must match a line that was reported.
                if (line.at(0) >= '0' && line.at(0) <= '9') {
                    QVERIFY2(toldLines.contains(line + '\n'), line.constData());
                    tags += '#';
                    continue;
                }
                // Splitting on LF leaves "…\r", one byte short of the written size. Rebuilding the
                // line with lineOf at size+1 proves that it is whole and has one tag throughout.
                QCOMPARE(line + '\n', lineOf(line.at(0), int(line.size()) + 1));
                tags += line.at(0);
            }
            QVERIFY2(content.endsWith("\r\n"), content.constData());
            written << tags;
        }
        QCOMPARE(written, files);
        // replaceInStrings changes `reports` in place, putting the absolute folder in place of
        // "<dir>" before the comparison.
        QCOMPARE(told, reports.replaceInStrings(QStringLiteral("<dir>"), QDir(dir.path()).absolutePath()));
    }

    // No descriptor is left: the file cannot be made however often it is tried.
    void aLogFileThatCannotBeMadeIsTriedAgainOnlyAfterAWhile()
    {
        // With RLIMIT_NOFILE at 0 every open fails with EMFILE, so even the folder check cannot
        // open anything.
        QTemporaryDir dir;
        LogFile file;
        const LoggerSettings settings = settingsFor(dir.path());
        const QString path = QDir(dir.path()).absoluteFilePath("2025-01-06-10-15-02.log");
        ScopedLimit descriptors(RLIMIT_NOFILE, 0);
        QVERIFY(descriptors.isSet());
        // The first failure is reported. The second write falls inside the retry interval and is
        // not tried.
        file.write(settings, "lost 1\r\n");
        const QString report = file.takeReport();
        file.write(settings, "lost 2\r\n");
        const QString secondReport = file.takeReport();
        // A full interval later the write is tried again and fails again, without a second report.
        g_monotonicNow += LogFile::kRetryIntervalMs;
        file.write(settings, "lost 3, tried again\r\n");
        const QString thirdReport = file.takeReport();
        // From here on files could be opened, but the last failed try set the next deadline a full
        // interval after the third write.
        descriptors.restore();
        QCOMPARE(report, QStringLiteral("Log file cannot be created: \"%1\" (%2); log lines go to the console only, "
                                        "and a new log file is tried every 5 seconds.")
                             .arg(path, reason(EMFILE)));
        QCOMPARE(secondReport, QString());
        QCOMPARE(thirdReport, QString());   // told once

        // Descriptors are back, but the next try waits for its time.
        file.write(settings, "lost 4\r\n");
        // One short of that deadline: "lost 5" is still counted, and nothing is made or reported.
        g_monotonicNow += LogFile::kRetryIntervalMs - 1;
        file.write(settings, "lost 5\r\n");
        QVERIFY(!file.isOpen());
        QCOMPARE(namesIn(dir.path()), QStringList());
        QCOMPARE(file.takeReport(), QString());
        // At the deadline the file opens. Its count of 5 covers "lost 1" to "lost 5", and from
        // then on writes report nothing.
        g_monotonicNow += 1;
        file.write(settings, "kept\r\n");
        // The count is the new file's first line, and told elsewhere as the same line.
        const QList<LogEvent> again = file.takeReports();
        QCOMPARE(again.size(), 1);
        QCOMPARE(again[0].message(), QStringLiteral("Log lines go to a log file again: \"%1\"; lines that reached "
                                                    "no log file: 5.").arg(path));
        const QByteArray counted = again[0].formattedLine() + "\r\n";
        QCOMPARE(readFile(path), counted + "kept\r\n");
        file.write(settings, "more\r\n");
        QCOMPARE(file.takeReport(), QString());
        QCOMPARE(readFile(path), counted + "kept\r\nmore\r\n");
    }

    // A folder different from the failed one is tried on the next write, without waiting for the
    // retry interval.
    void anotherLogsDirectoryIsTriedAtOnce()
    {
        QTemporaryDir dir;
        LogFile file;
        {
            ScopedLimit descriptors(RLIMIT_NOFILE, 0);
            QVERIFY(descriptors.isSet());
            file.write(settingsFor(dir.filePath("first")), "lost\r\n");
        }
        // The limit was lifted when the block ended, and the failure under "first" was reported.
        QVERIFY(!file.takeReport().isEmpty());
        file.write(settingsFor(dir.filePath("second")), "kept\r\n");
        const QList<LogEvent> again = file.takeReports();
        QCOMPARE(again.size(), 1);
        // The new folder's file begins with the count of the one line lost under "first".
        QCOMPARE(readFile(dir.filePath("second/2025-01-06-10-15-02.log")),
                 again[0].formattedLine() + "\r\nkept\r\n");
        QCOMPARE(namesIn(dir.filePath("first")), QStringList());
    }

    // The folder is a person's to remove or move while the panel runs. The file was last
    // seen before "a2"; "b1" to "b4" go into it before its next look is due.
    void aLogFileThatLeftItsFolderIsFollowedByANewOne_data()
    {
        // Each row changes the logs folder after "a2" and before the "b" lines.
        QTest::addColumn<QString>("change");
        // Where the lines before the change are kept, under the temporary folder; empty
        // when nowhere.
        QTest::addColumn<QString>("keptAt");
        QTest::addColumn<bool>("newFile");
        // Deleted outright, or with its folder: the lines since the last check are lost and
        // counted in a new file.
        QTest::newRow("file removed") << "remove file" << QString() << true;
        QTest::newRow("folder removed") << "remove folder" << QString() << true;
        // The file still exists elsewhere, so nothing is counted. The new file starts with "c1".
        QTest::newRow("folder moved away") << "move folder" << "moved/2025-01-06-10-15-02.log" << true;
        QTest::newRow("folder removed, a link to the file left elsewhere")
            << "link file, remove folder" << "saved.log" << true;
        // The same path leads to the same file, so it is kept and no report is made.
        QTest::newRow("folder moved, a link in its place")
            << "move folder, link it" << "logs/2025-01-06-10-15-02.log" << false;
    }
    // The look happens when a line is written after the presence-check interval, and before that
    // line is written. Lines after the look go to the new file.
    void aLogFileThatLeftItsFolderIsFollowedByANewOne()
    {
        QFETCH(QString, change);
        QFETCH(QString, keptAt);
        QFETCH(bool, newFile);
        RemovableLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings& settings = folder.settings;
        LogFile file;
        file.write(settings, "a1\r\n");
        const QString first = file.fileName();
        // A full interval after the opening: "a2" triggers a look that finds the file, so it is
        // last seen just before "a2".
        g_monotonicNow += LogFile::kPresenceCheckIntervalMs;
        file.write(settings, "a2\r\n");
        QCOMPARE(file.takeReport(), QString());

        // The target of "move folder", also the target of "move folder, link it".
        const QString moved = folder.root.filePath("moved");
        if (change == "remove file") {
            QVERIFY(QFile::remove(first));
        } else if (change == "remove folder") {
            QVERIFY(QDir(logs).removeRecursively());
        } else if (change == "move folder") {
            QVERIFY(QDir().rename(logs, moved));
        } else if (change == "link file, remove folder") {
            // A second hard link keeps the file's data alive after the folder is removed, at
            // saved.log.
            QCOMPARE(::link(QFile::encodeName(first).constData(), QFile::encodeName(folder.root.filePath("saved.log"))), 0);
            QVERIFY(QDir(logs).removeRecursively());
        } else {
            QVERIFY(QDir().rename(logs, moved));
            QVERIFY(QFile::link(moved, logs));
        }
        for (int i = 1; i <= 3; ++i)
            file.write(settings, "b" + QByteArray::number(i) + "\r\n");
        // One second later, so a new file is named 10-15-03.
        g_now = kStart.addSecs(1);
        // b1 to b4 come before the next look is due, so they go into the file, wherever it now is.
        g_monotonicNow += LogFile::kPresenceCheckIntervalMs - 1;
        file.write(settings, "b4\r\n");
        QCOMPARE(file.takeReport(), QString());
        // The look is due now, before "c1" is written.
        g_monotonicNow += 1;
        file.write(settings, "c1\r\n");
        const QList<LogEvent> told = file.takeReports();
        file.write(settings, "c2\r\n");
        QCOMPARE(file.takeReport(), QString());

        // All lines the first file took. Where it survives, it holds them all, plus c1 and c2 when
        // it stays in use.
        const QByteArray before = "a1\r\na2\r\nb1\r\nb2\r\nb3\r\nb4\r\n";
        if (!keptAt.isEmpty())
            QCOMPARE(readFile(folder.root.filePath(keptAt)), newFile ? before : before + "c1\r\nc2\r\n");
        // Moved, with a link in its place: no new file, and the first file under `moved` took
        // every line.
        if (!newFile) {
            QCOMPARE(file.fileName(), first);
            QCOMPARE(namesIn(moved), QStringList{"2025-01-06-10-15-02.log"});
            QCOMPARE(messagesOf(told), QStringList());
            return;
        }
        // The folder is there again, with a new file for the next lines.
        const QString second = QDir(logs).absoluteFilePath("2025-01-06-10-15-03.log");
        // The logger makes a real folder again at the configured path, not through the link or
        // from the moved folder.
        QVERIFY(QFileInfo(logs).isDir() && !QFileInfo(logs).isSymLink());
        QCOMPARE(namesIn(logs), QStringList{"2025-01-06-10-15-03.log"});
        QCOMPARE(file.fileName(), second);
        // Deleted: a2 and b1 to b4, the five lines since the last look, are counted at the top of
        // the new file.
        if (keptAt.isEmpty()) {
            // Lost with the file: what it took since it was last seen, counted in the new one.
            QCOMPARE(messagesOf(told), (QStringList{removedMessage(first), againMessage(second, 5)}));
            QCOMPARE(readFile(second), told.last().formattedLine() + "\r\nc1\r\nc2\r\n");
        } else {
            // Kept elsewhere: only a move is reported, no count is written, and the new file
            // begins with c1.
            QCOMPARE(messagesOf(told),
                     QStringList{QStringLiteral("Log file no longer in the logs folder: \"%1\"; the next lines go to a "
                                                "new log file there.").arg(first)});
            QCOMPARE(readFile(second), QByteArray("c1\r\nc2\r\n"));
        }
    }

    // The folder is moved away and cannot be made again when the file is found gone, then
    // comes back: a disk that was away, a file a person put there and removed again.
    // (A folder set in the settings falls back to the default one at once.)
    void aLogsFolderThatCannotBeMadeAgainIsTriedAgainAfterAWhile_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("error");
        // A regular file at the logs path stops the folder being made with ENOTDIR. A link into a
        // missing disk folder gives ENOENT.
        QTest::newRow("a file in its place") << "file" << ENOTDIR;
        QTest::newRow("a link to a disk that is away") << "link" << ENOENT;
    }
    // Uses the default location, because a set folder that cannot be made falls back to it at once
    // instead of being retried.
    void aLogsFolderThatCannotBeMadeAgainIsTriedAgainAfterAWhile()
    {
        QFETCH(QString, way);
        QFETCH(int, error);
        RemovableDefaultLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings& settings = folder.settings;
        LogFile file;
        file.write(settings, "a1\r\n");
        const QString first = file.fileName();
        const QString away = folder.root.filePath("away");
        const QString disk = folder.root.filePath("disk");
        // Moving the folder away keeps the file in it alive, so the first report is the move, not
        // a deletion.
        QVERIFY(QDir().rename(logs, away));
        QVERIFY(way == "file" ? makeFile(logs, "x") : QFile::link(disk + "/logs", logs));
        // The look is due with "lost 1". It finds the file gone, tries to make the folder, fails,
        // and starts the retry wait from now.
        g_monotonicNow += LogFile::kPresenceCheckIntervalMs;
        file.write(settings, "lost 1\r\n");
        QCOMPARE(messagesOf(file.takeReports()),
                 (QStringList{QStringLiteral("Log file no longer in the logs folder: \"%1\"; the next lines go to a new "
                                             "log file there.").arg(first),
                              QStringLiteral("No logs folder can be made (\"%1\": %2); log lines go to the console "
                                             "only, and a new log file is tried every 5 seconds.")
                                  .arg(logs, reason(error))}));
        // Still trying, unlike the case where no folder at all can be used.
        QVERIFY(!file.isGivenUp(settings));

        // Back again, but the next try waits for its time.
        if (way == "file") {
            QVERIFY(QFile::remove(logs));
        } else {
            QVERIFY(QDir().mkdir(disk));
            QVERIFY(QDir().rename(away, disk + "/logs"));
        }
        // The helper's line is "lost 2", so two lines are counted. The new file is named from
        // g_now five seconds on.
        expectTheNextTryToOpen(file, settings, QDir(logs).absoluteFilePath("2025-01-06-10-15-07.log"), 2);
        if (QTest::currentTestFailed())
            return;
        // The first file and its line stay wherever the folder was moved: `away`, or the disk
        // folder the link now reaches.
        QCOMPARE(readFile(QDir(way == "file" ? away : disk + "/logs").filePath("2025-01-06-10-15-02.log")),
                 QByteArray("a1\r\n"));
    }

    // As one that another user left in the user's folders: not written in even where
    // anyone may write, and tried again as a folder that takes no file is.
    void aLogsFolderOfAnotherUserTakesNoFile()
    {
        // Negative when the process is not root. The report below names the user "nobody" with
        // this uid.
        const int secondUser = pelux_test::secondUserId();
        if (secondUser < 0)
            QSKIP("Needs root, to hand a folder to a second user");
        RemovableLogsFolder folder;
        const QString& logs = folder.path;
        const QByteArray logsPath = QFile::encodeName(logs);
        QVERIFY(QDir().mkdir(logs));
        // Mode 0777 lets anyone write there, yet the folder is refused because another user owns
        // it.
        QCOMPARE(::chmod(logsPath.constData(), 0777), 0);
        QCOMPARE(::chown(logsPath.constData(), uid_t(secondUser), gid_t(-1)), 0);
        LogFile file;
        file.write(folder.settings, "lost\r\n");
        QVERIFY(!file.isOpen());
        QCOMPARE(namesIn(logs), QStringList());
        const QString path = QDir(logs).absoluteFilePath("2025-01-06-10-15-02.log");
        QCOMPARE(file.takeReport(), QStringLiteral("Log file cannot be created: \"%1\" (a folder of another user: "
                                                   "nobody, uid %2); log lines go to the console only, and a new log "
                                                   "file is tried every 5 seconds.")
                                        .arg(path).arg(secondUser));
        QVERIFY(!file.isGivenUp(folder.settings));

        // The user's own again.
        QCOMPARE(::chown(logsPath.constData(), ::geteuid(), gid_t(-1)), 0);
        // A full retry interval after the refusal, with the folder back in the user's hands, the
        // next write opens the file and writes a count of 1 first.
        g_monotonicNow += LogFile::kRetryIntervalMs;
        file.write(folder.settings, "kept\r\n");
        const QList<LogEvent> told = file.takeReports();
        QCOMPARE(messagesOf(told), QStringList{againMessage(path, 1)});
        QCOMPARE(readFile(path), told.last().formattedLine() + "\r\nkept\r\n");
    }

    // The panel runs as the user "nobody"; root and a third user own what the table says.
    // Root's links and folders are the system's, and a file system whose owner is fixed by
    // a mount option is as the mount makes it: only another user who is not root is refused.
    void aLogsFolderTheUserMayWriteInTakesTheFilesUnlessAnotherUsersOwnIt_data()
    {
        // Each row runs the child as the second user, with the other user used for "mount:other".
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("mode");
        // Who owns the folder that is refused: a user's name, "#<uid>" for a uid without a
        // name, empty when the lines go in.
        QTest::addColumn<QString>("refusedFor");
        // The log file's mode under a umask of 022: another user may read it only where the
        // user's own folder lets them.
        QTest::addColumn<int>("fileMode");
        // A link owned by root, and a file system owned by root, are accepted even though root is
        // another user.
        QTest::newRow("a link of root to the user's folder") << "root's link" << 0700 << QString() << 0644;
        QTest::newRow("a file system of root's, mode 0777 (FAT, umask=000)")
            << "mount:root:0777" << 0777 << QString() << 0600;
        // Only a non-root owner is refused. The report names it as "daemon, uid N", or as "uid N"
        // when it has no name; fileMode is unused for these rows.
        QTest::newRow("a file system of another user (uid=)") << "mount:other:0777" << 0777 << "daemon" << 0;
        QTest::newRow("a file system of a uid without a name") << "mount:other:0777" << 0777 << "#4242" << 0;
        QTest::newRow("the user's own link to the user's folder") << "user's link" << 0700 << QString() << 0644;
        // The user's own file system, link or folder: files are made with mode 0644 under the
        // umask of 022.
        QTest::newRow("a file system of the user's (uid=)") << "mount:user:0700" << 0700 << QString() << 0644;
        QTest::newRow("the user's own folder at 0750") << "folder 0750" << 0750 << QString() << 0644;
    }
    // The child prints the folder's mode, the reports, the file names and content, and the file's
    // mode. This function checks them against the row.
    void aLogsFolderTheUserMayWriteInTakesTheFilesUnlessAnotherUsersOwnIt()
    {
        QFETCH(QString, way);
        QFETCH(int, mode);
        QFETCH(QString, refusedFor);
        QFETCH(int, fileMode);
        const int user = pelux_test::secondUserId();
        if (user < 0)
            QSKIP("Needs root, to run as a second user beside root's folders and a third user's");
        // 4242 is used only when it has no name here. For "daemon" it is replaced by that user's
        // uid, which must be neither root nor the second user.
        uid_t other = 4242;
        if (refusedFor.startsWith('#')) {
            if (::getpwuid(other))
                QSKIP("uid 4242 has a name here");
        } else {
            const passwd* entry = ::getpwnam("daemon");
            if (!entry || entry->pw_uid == 0 || int(entry->pw_uid) == user)
                QSKIP("No user \"daemon\" here");
            other = entry->pw_uid;
        }
        QTemporaryDir root;
        pelux_test::ChildOptions options;
        options.arguments = QStringList{way, QString::number(user), QString::number(other), root.path()};
        // A skip exit code means the child could not set up its own file system, and its output
        // holds the reason.
        const pelux_test::ChildResult result = pelux_test::runScenario("logs_folder_of_an_owner", options);
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP(result.standardOutput.trimmed().constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        // The folder's mode after the writes must be the mode the setup gave it, so the logger did
        // not change it.
        QCOMPARE(resultOf(result, "mode"), QByteArray::number(mode, 8));
        const QString logs = QDir(root.path()).absoluteFilePath("logs");
        QStringList reports;
        for (const QByteArray& report : resultOf(result, "reports").split(','))
            reports << QString::fromUtf8(QByteArray::fromBase64(report));
        if (refusedFor.isEmpty()) {
            QCOMPARE(reports, QStringList{QString()});
            QCOMPARE(resultOf(result, "names"), QByteArray("2025-01-06-10-15-02.log"));
            QCOMPARE(QByteArray::fromBase64(resultOf(result, "content")), QByteArray("a\r\nb\r\n"));
            QCOMPARE(resultOf(result, "fileMode"), QByteArray::number(fileMode, 8));
            return;
        }
        // The owner as the report names it: "name, uid N", or "uid N" for a uid with no name.
        const QString owner = refusedFor.startsWith('#') ? QStringLiteral("uid %1").arg(other)
                                                         : QStringLiteral("%1, uid %2").arg(refusedFor).arg(other);
        QCOMPARE(reports, QStringList{QStringLiteral("Log file cannot be created: \"%1/2025-01-06-10-15-02.log\" (a "
                                                     "folder of another user: %2); log lines go to the console only, "
                                                     "and a new log file is tried every 5 seconds.").arg(logs, owner)});
        // A refused folder is given no file: the joined name list is empty.
        QCOMPARE(resultOf(result, "names"), QByteArray());
    }

    // A link to a disk that is mounted a moment after the login start: the folder is not
    // there at the first line, and then it is.
    void aLogsFolderAwayAtTheStartIsTriedAgainAfterAWhile_data()
    {
        // The link stands either at the logs folder itself or at the folder above the application
        // data location, so the logs path passes through a link into a missing folder.
        QTest::addColumn<QString>("link");
        QTest::newRow("the logs folder a link to a disk that is away") << "/logs";
        QTest::newRow("a folder above the logs folder a link to a disk that is away") << "/..";
    }
    void aLogsFolderAwayAtTheStartIsTriedAgainAfterAWhile()
    {
        QFETCH(QString, link);
        RemovableDefaultLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings& settings = folder.settings;
        // The link stands where `link` leads from the application data location, and leads
        // to the same name on the disk.
        const QString linkPath = QDir::cleanPath(appDataPath(link));
        const QString disk = folder.root.filePath("disk");
        // The link's target on the missing disk keeps the last part of the link's own name.
        const QString onDisk = disk + '/' + QFileInfo(linkPath).fileName();
        // Only the link's parent is made. The link then points into `disk`, which does not exist
        // yet.
        QVERIFY(QDir().mkpath(QFileInfo(linkPath).absolutePath()));
        QVERIFY(QFile::link(onDisk, linkPath));
        LogFile file;
        file.write(settings, "lost 1\r\n");
        QVERIFY(!file.isOpen());
        QCOMPARE(messagesOf(file.takeReports()),
                 QStringList{QStringLiteral("No logs folder can be made (\"%1\": %2); log lines go to the console "
                                            "only, and a new log file is tried every 5 seconds.")
                                 .arg(logs, reason(ENOENT))});
        QVERIFY(!file.isGivenUp(settings));

        // The disk is there, but the next try waits for its time.
        QVERIFY(QDir().mkpath(onDisk));
        // The disk now exists. The logger makes the logs folder itself, but only at the next retry
        // deadline, counting "lost 1" and the helper's "lost 2".
        expectTheNextTryToOpen(file, settings, QDir(logs).absoluteFilePath("2025-01-06-10-15-07.log"), 2);
    }

    // Limit 8: a1 and a2 make 8 bytes, not over it. b1 goes into the deleted file and makes 12.
    // The new file that c1 needs is preceded by a look that finds the old one gone, before the
    // presence-check deadline. a1, a2 and b1 are counted, and the replacement in the same second
    // is numbered _2.
    void aRemovedLogFileIsLookedForBeforeItIsReplacedWhenFull()
    {
        RemovableLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings settings = settingsFor(logs, 8);
        LogFile file;
        file.write(settings, "a1\r\n");
        file.write(settings, "a2\r\n");
        const QString first = file.fileName();
        QVERIFY(QDir(logs).removeRecursively());
        file.write(settings, "b1\r\n");
        // Full now: the next line opens a new file, before its look is due.
        file.write(settings, "c1\r\n");
        const QString second = QDir(logs).absoluteFilePath("2025-01-06-10-15-02_2.log");
        const QList<LogEvent> told = file.takeReports();
        QCOMPARE(messagesOf(told), (QStringList{removedMessage(first), againMessage(second, 3)}));
        QCOMPARE(readFile(second), told.last().formattedLine() + "\r\nc1\r\n");
    }

    // The count of lines that reached no file is lost with the file that took it.
    void aCountInARemovedLogFileIsToldAgain()
    {
        // Lost at first: "lost 1" fails and starts the retry wait, and "lost 2" falls inside it.
        RemovableLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings& settings = folder.settings;
        LogFile file;
        {
            ScopedLimit descriptors(RLIMIT_NOFILE, 0);
            QVERIFY(descriptors.isSet());
            file.write(settings, "lost 1\r\n");
            file.write(settings, "lost 2\r\n");
        }
        // At the deadline "kept" opens the file with a count of 2. Index 0 of the reports is the
        // creation failure that was not drained before, so the count is index 1.
        g_monotonicNow += LogFile::kRetryIntervalMs;
        file.write(settings, "kept\r\n");
        const QString first = file.fileName();
        QCOMPARE(messagesOf(file.takeReports()).value(1), againMessage(first, 2));
        // Deleting the folder deletes the count line with the file.
        QVERIFY(QDir(logs).removeRecursively());
        g_now = kStart.addSecs(1);
        // The look is due with "next". The new count of 3 is the 2 lost at first, whose line was
        // deleted, plus "kept".
        g_monotonicNow += LogFile::kPresenceCheckIntervalMs;
        file.write(settings, "next\r\n");
        const QString second = QDir(logs).absoluteFilePath("2025-01-06-10-15-03.log");
        const QList<LogEvent> told = file.takeReports();
        QCOMPARE(messagesOf(told), (QStringList{removedMessage(first), againMessage(second, 3)}));
        QCOMPARE(readFile(second), told.last().formattedLine() + "\r\nnext\r\n");
    }

    // Earlier files dated by a clock that ran ahead, or behind, beside this run's; each
    // line of this run opens a file of its own (a file holds one, the next line rotates).
    void rotationPrunesEarlierRunsBeforeThisRunsOwn_data()
    {
        // Days from the real current time, since the files made during the run carry real
        // modification times.
        QTest::addColumn<QList<int>>("earlierDays");   // modification times from now
        QTest::addColumn<int>("runFiles");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<bool>("firstDatedAhead");      // this run's first file touched a year ahead
        QTest::addColumn<QStringList>("left");
        // Each line of the run is 12 bytes against a limit of 10, so every later line opens a new
        // file. Those files are read back by their order of making as run-1, run-2 and so on.
        const QStringList allFive{"run-1.log", "run-2.log", "run-3.log", "run-4.log", "run-5.log"};
        QTest::newRow("earlier files dated a year ahead") << QList<int>{365, 366, 367, 368, 369} << 5 << 5 << false
                                                          << allFive;
        // Earlier files a year ahead or a year back are all pruned before any of this run's files,
        // so all five run files stay.
        QTest::newRow("earlier files dated a year back") << QList<int>{-369, -368, -367, -366, -365} << 5 << 5
                                                         << false << allFive;
        // Six files against five kept: earlier-2, dated one day back, is the oldest and goes
        // first.
        QTest::newRow("among the earlier, the oldest time goes first")
            << QList<int>{365, -1, 2} << 3 << 5 << false
            << QStringList{"earlier-1.log", "earlier-3.log", "run-1.log", "run-2.log", "run-3.log"};
        // Two earlier and five run files against three: both earlier files go first, then run-1
        // and run-2.
        QTest::newRow("this run's own go once no earlier file is left, the first made first")
            << QList<int>{365, 366} << 5 << 3 << false << QStringList{"run-3.log", "run-4.log", "run-5.log"};
        // run-1 is dated a year ahead once run-2 exists, yet it is still pruned first when run-3
        // opens.
        QTest::newRow("this run's own go in the order made, whatever their times")
            << QList<int>{} << 3 << 2 << true << QStringList{"run-2.log", "run-3.log"};
    }
    // The wall clock moves one second before each line, so run files are named 10-15-03 onwards,
    // one per line.
    void rotationPrunesEarlierRunsBeforeThisRunsOwn()
    {
        QFETCH(QList<int>, earlierDays);
        QFETCH(int, runFiles);
        QFETCH(int, maxFiles);
        QFETCH(bool, firstDatedAhead);
        QFETCH(QStringList, left);
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < earlierDays.size(); ++i)
            QVERIFY(makeFile(dir.filePath(QStringLiteral("earlier-%1.log").arg(i + 1)), "earlier\r\n",
                             now.addDays(earlierDays[i])));
        LogFile file;
        const LoggerSettings settings = settingsFor(dir.path(), 10, maxFiles);
        // Names by the file that holds each line, to read the result by.
        QMap<QString, QString> runNames;
        for (int i = 1; i <= runFiles; ++i) {
            g_now = kStart.addSecs(i);
            file.write(settings, QByteArray("run ") + QByteArray::number(i) + " line\r\n");
            // Maps each real name to its "run-i.log" label. Names of earlier files pass through
            // unchanged below.
            runNames.insert(QFileInfo(file.fileName()).fileName(), QStringLiteral("run-%1.log").arg(i));
            // Done after run-2 is made, so that the change only affects the pruning when run-3
            // opens.
            if (i == 2 && firstDatedAhead) {
                QFile first(dir.filePath(runNames.firstKey()));
                QVERIFY(first.open(QIODevice::ReadOnly));
                QVERIFY(first.setFileTime(now.addDays(365), QFileDevice::FileModificationTime));
            }
        }
        QStringList names;
        for (const QString& name : namesIn(dir.path()))
            names << runNames.value(name, name);
        names.sort();
        QCOMPARE(names, left);
        // Each remaining run file must still hold its own line, the digit taken from the fifth
        // character of its label.
        for (auto run = runNames.cbegin(); run != runNames.cend(); ++run) {
            if (names.contains(run.value()))
                QCOMPARE(readFile(dir.filePath(run.key())),
                         "run " + run.value().mid(4, 1).toLatin1() + " line\r\n");
        }
    }

    // Lines lost in the last moments ("lost 1", "lost 2") are told in a file, if one
    // takes them, and always to the caller.
    void whatReachedNoFileIsToldAtTheEnd_data()
    {
        // Chooses how the last lines were lost before finish is called.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("lost");       // -1: nothing to tell
        QTest::addColumn<bool>("inAFile");
        QTest::newRow("nothing lost") << "nothing" << -1 << false;
        // Two 2000-byte lines against a file size limit of 1000 are counted. The open file has
        // room for the end line.
        QTest::newRow("the open file takes it") << "too long" << 2 << true;
        // The lines are lost while no file can be opened. Descriptors return only for finish,
        // which makes a new file without waiting for the retry deadline.
        QTest::newRow("a file takes it before the next try") << "descriptors back" << 2 << true;
        QTest::newRow("no file takes it") << "no descriptors" << 2 << false;
        // "kept", "lost 1" and "lost 2" went into a deleted file that has not been looked for yet,
        // so finish counts 3 and writes them into a new file.
        QTest::newRow("file removed, not yet looked for") << "file removed" << 3 << true;
        // A folder a person removed is not made again for the last line.
        QTest::newRow("folder removed, not yet looked for") << "folder removed" << 3 << false;
    }
    // finish must report the count once, as a Critical event, and close the file. A second finish
    // returns a null event.
    void whatReachedNoFileIsToldAtTheEnd()
    {
        QFETCH(QString, how);
        QFETCH(int, lost);
        QFETCH(bool, inAFile);
        RemovableLogsFolder folder;
        const QString& logs = folder.path;
        const LoggerSettings& settings = folder.settings;
        LogFile file;
        file.write(settings, "kept\r\n");
        const QString first = file.fileName();
        if (how == "file removed" || how == "folder removed") {
            QVERIFY(how == "file removed" ? QFile::remove(first) : QDir(logs).removeRecursively());
            file.write(settings, "lost 1\r\n");
            file.write(settings, "lost 2\r\n");
        } else if (how == "too long") {
            // Both lines are longer than any file under this limit. The file stays open with
            // "kept".
            ScopedLimit fileSize(RLIMIT_FSIZE, 1000);
            QVERIFY(fileSize.isSet());
            file.write(settings, lineOf('a', 2000));
            file.write(settings, lineOf('b', 2000));
        } else if (how != "nothing") {
            // The size limit of 0 for "lost 1" makes the 6-byte file count as full, and the new
            // file it asks for fails with EMFILE. "lost 2" falls inside the retry wait.
            ScopedLimit descriptors(RLIMIT_NOFILE, 0);
            QVERIFY(descriptors.isSet());
            // The file counts as full: the line wants a new one, which cannot be made.
            file.write(settingsFor(logs, 0), "lost 1\r\n");
            file.write(settings, "lost 2\r\n");
        }
        // Drains the earlier reports so that only what finish reports is checked.
        file.takeReports();
        // One second later, so a file made by finish is named 10-15-03.
        g_now = kStart.addSecs(1);

        LogEvent end;
        {
            // Lowered, then lifted at once for every case except "no descriptors", so that one
            // code path calls finish.
            ScopedLimit descriptors(RLIMIT_NOFILE, 0);
            if (how != "no descriptors")
                descriptors.restore();
            end = file.finish(settings);
        }
        // Told once, and the file is done with.
        QVERIFY(!file.isOpen());
        // The file is already finished, so nothing is left to tell.
        QVERIFY(file.finish(settings).isNull());
        const QString second = QDir(logs).absoluteFilePath("2025-01-06-10-15-03.log");
        // Nothing lost: a null event, and only the first file in the folder.
        if (lost < 0) {
            QVERIFY2(end.isNull(), qPrintable(end.message()));
            QCOMPARE(namesIn(logs), QStringList{QFileInfo(first).fileName()});
            return;
        }
        // The count includes only lines that reached no file, not the end line itself.
        QCOMPARE(end.message(), QStringLiteral("Logging ends; lines that reached no log file: %1.").arg(lost));
        QCOMPARE(int(end.level()), int(LogLevel::Critical));
        const QByteArray endLine = end.formattedLine() + "\r\n";
        // Where the end line lands: the open file, a new file, nowhere with the folder left
        // removed, or nowhere with no second file.
        if (how == "too long")
            QCOMPARE(readFile(first), "kept\r\n" + endLine);
        else if (inAFile)
            QCOMPARE(readFile(second), endLine);
        else if (how == "folder removed")
            QVERIFY2(!QFileInfo::exists(logs), qPrintable(namesIn(logs).join(',')));
        else
            QVERIFY2(!QFileInfo::exists(second), qPrintable(namesIn(logs).join(',')));
    }

    // As when a program's per-user folders go, and what named them, before its logger
    // ends: the last line looks for no logs folder anywhere else.
    void theEndLooksForNoOtherLogsFolder()
    {
        // Works in the real application data location, since the fallback path is what is checked.
        const LoggerSettings settings = settingsFor(QString());
        const QString logs = appDataPath("/logs");
        LogFile file;
        file.write(settings, "kept\r\n");
        QCOMPARE(QFileInfo(file.fileName()).absolutePath(), logs);
        QVERIFY(QDir(logs).removeRecursively());
        // "kept" was last seen at the opening. "lost" goes into the deleted file, so both are
        // counted.
        file.write(settings, "lost\r\n");
        QTemporaryDir elsewhere;
        // The data location and current directory both move to an empty folder before finish.
        EnvironmentOverride override("XDG_DATA_HOME", elsewhere.path().toLocal8Bit(), elsewhere.path());
        // finish makes no folder, neither in the new location nor at the old path, and still
        // reports the count of 2.
        const LogEvent end = file.finish(settings);
        QCOMPARE(end.message(), QStringLiteral("Logging ends; lines that reached no log file: 2."));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QVERIFY(!QFileInfo::exists(logs));
    }

    void existingFileIsNeverOverwritten_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("mine");
        QTest::newRow("this second's name") << QStringList{"2025-01-06-10-15-02.log"}
                                            << "2025-01-06-10-15-02_2.log";
        QTest::newRow("and its next number")
            << QStringList{"2025-01-06-10-15-02.log", "2025-01-06-10-15-02_2.log"} << "2025-01-06-10-15-02_3.log";
        // The lowest free name is taken: with only _2 present, the unnumbered name is free.
        QTest::newRow("a gap is filled") << QStringList{"2025-01-06-10-15-02_2.log"} << "2025-01-06-10-15-02.log";
    }
    // Files made by another process keep their content, and this run's line goes into the name the
    // row expects.
    void existingFileIsNeverOverwritten()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, mine);
        QTemporaryDir dir;
        for (const QString& name : existing)
            QVERIFY(makeFile(dir.filePath(name), "from another process\r\n"));
        LogFile file;
        file.write(settingsFor(dir.path()), "mine\r\n");
        QVERIFY(file.isOpen());
        for (const QString& name : existing)
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("from another process\r\n"));
        QCOMPARE(readFile(dir.filePath(mine)), QByteArray("mine\r\n"));
    }

    // At about 1 MB/s of lines a 1 MiB file fills within the second it was opened in.
    void noLineIsLostWhenFilesFillWithinOneSecond()
    {
        QTemporaryDir dir;
        LogFile file;
        const LoggerSettings settings = settingsFor(dir.path());
        // 49152 lines of 64 bytes each, 3 MiB in all. A file at exactly 1 MiB still takes one more
        // line, so the first two files hold 16385 lines each and the third holds 16382.
        constexpr int lineCount = 3 * 1048576 / 64;
        for (int i = 0; i < lineCount; ++i)
            file.write(settings, QByteArray::number(i).rightJustified(62, '.') + "\r\n");
        QList<int> numbers;
        for (const QFileInfo& info : listLogFiles(QDir(dir.path()))) {
            for (const QByteArray& line : readFile(info.absoluteFilePath()).split('\n')) {
                if (!line.isEmpty())
                    numbers << line.mid(line.lastIndexOf('.') + 1).trimmed().toInt();
            }
        }
        // Every number is read back in file order, and then in line order, so no line is missing
        // or out of order.
        QCOMPARE(numbers.size(), lineCount);
        for (int i = 0; i < lineCount; ++i)
            QCOMPARE(numbers[i], i);   // oldest file first, in the order written
        // All three files are opened in the same second, so their names differ only by the number.
        QCOMPARE(namesIn(dir.path()), (QStringList{"2025-01-06-10-15-02.log", "2025-01-06-10-15-02_2.log",
                                                   "2025-01-06-10-15-02_3.log"}));
    }

    // Files opened one after another within a millisecond share a modification time.
    void rotationKeepsTheNewestFilesOfOneSecond()
    {
        QTemporaryDir dir;
        LogFile file;
        // Limit 4 against 9-byte lines, three files kept: every line opens a new file, from .log
        // up to _12.
        const LoggerSettings settings = settingsFor(dir.path(), 4, 3);
        for (int i = 1; i <= 12; ++i)
            file.write(settings, "line " + QByteArray::number(i).rightJustified(2, '0') + "\r\n");
        // With their modification times equal, the number decides, so the three highest numbers
        // survive.
        QCOMPARE(namesIn(dir.path()), (QStringList{"2025-01-06-10-15-02_10.log", "2025-01-06-10-15-02_11.log",
                                                   "2025-01-06-10-15-02_12.log"}));
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02_12.log")), QByteArray("line 12\r\n"));
    }

    void listingOrdersFilesOfOneTimeByTheirNumber()
    {
        QTemporaryDir dir;
        // All five files get the same modification time, so the order comes from the names alone.
        const QStringList names{"x_10.log", "x.log", "x_2.log", "w_3.log", "x_02.log"};
        for (const QString& name : names)
            QVERIFY(makeFile(dir.filePath(name), "x", kStart));
        QStringList listed;
        for (const QFileInfo& info : listLogFiles(QDir(dir.path())))
            listed << info.fileName();
        // Numbered files follow their unnumbered base by number, 2 before 10. "x_02" comes after
        // "x_10" rather than beside "x_2".
        QCOMPARE(listed, (QStringList{"w_3.log", "x.log", "x_2.log", "x_10.log", "x_02.log"}));
    }

    void rotationDeletesTheOldestByModificationTime_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<QStringList>("deleted");
        // File "old<i>.log" is modified i hours before the clock, its name sorting the other way.
        QTest::newRow("nine kept, none deleted") << 9 << 10 << QStringList{};
        // The new file is counted against the limit, so 10 old files plus the new one against 10
        // means the oldest, a10, goes.
        QTest::newRow("ten present, oldest goes") << 10 << 10 << QStringList{"a10.log"};
        QTest::newRow("twelve present") << 12 << 10 << QStringList{"a12.log", "a11.log", "a10.log"};
        QTest::newRow("keep three") << 5 << 3 << QStringList{"a5.log", "a4.log", "a3.log"};
        // Limits of one, zero or below keep only the new file, and every older one is deleted.
        QTest::newRow("keep one: only the new file") << 2 << 1 << QStringList{"a2.log", "a1.log"};
        QTest::newRow("keep none: the new file stays") << 2 << 0 << QStringList{"a2.log", "a1.log"};
        QTest::newRow("negative limit") << 1 << -3 << QStringList{"a1.log"};
    }
    // a1 is the newest and higher numbers are older, so the deleted names run from the highest
    // down.
    void rotationDeletesTheOldestByModificationTime()
    {
        QFETCH(int, existing);
        QFETCH(int, maxFiles);
        QFETCH(QStringList, deleted);
        QTemporaryDir dir;
        QStringList expected;
        for (int i = 1; i <= existing; ++i) {
            const QString name = QStringLiteral("a%1.log").arg(i);
            QVERIFY(makeFile(dir.filePath(name), "old\r\n", kStart.addSecs(-3600 * i)));
            if (!deleted.contains(name))
                expected << name;
        }
        LogFile file;
        // Rotation runs when this first write opens the file.
        file.write(settingsFor(dir.path(), 1048576, maxFiles), "new\r\n");
        expected << "2025-01-06-10-15-02.log";
        expected.sort();
        QCOMPARE(namesIn(dir.path()), expected);
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02.log")), QByteArray("new\r\n"));
    }

    void rotationKeepsTheOpenFileWhenOthersAreNewer()
    {
        QTemporaryDir dir;
        // Modified "in the future" (a clock set back): the new file sorts as the oldest.
        const QDateTime future = QDateTime::currentDateTimeUtc().addDays(2);
        // Three files two days ahead of the real clock. Among them b1 is the oldest.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(makeFile(dir.filePath(QStringLiteral("b%1.log").arg(i)), "x", future.addSecs(i)));
        LogFile file;
        file.write(settingsFor(dir.path(), 1048576, 2), "kept\r\n");
        // Against a limit of 2 the new file sorts oldest yet stays. b1 and b2 go, the oldest of
        // the others.
        QCOMPARE(namesIn(dir.path()), (QStringList{"2025-01-06-10-15-02.log", "b3.log"}));
        // The file stays open: the next line goes into it.
        file.write(settingsFor(dir.path(), 1048576, 2), "more\r\n");
        QCOMPARE(readFile(dir.filePath("2025-01-06-10-15-02.log")), QByteArray("kept\r\nmore\r\n"));
    }

    void rotationRunsOnlyWhenAFileIsOpened()
    {
        QTemporaryDir dir;
        LogFile file;
        file.write(settingsFor(dir.path(), 1048576, 2), "one\r\n");
        // Made after the file was opened and no new file is opened after them, so they stay beside
        // it: four files against a limit of 2.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(makeFile(dir.filePath(QStringLiteral("late%1.log").arg(i)), "x"));
        file.write(settingsFor(dir.path(), 1048576, 2), "two\r\n");
        QCOMPARE(namesIn(dir.path()).size(), 4);
    }

    // The writer's side of the lock is a descriptor of its own, as another process has.
    void rotationLeavesHeldFilesAndLinkTargets()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        QVERIFY(makeFile(dir.filePath("held.log"), "held\r\n", kStart.addDays(-4)));
        QVERIFY(makeFile(dir.filePath("oldest free.log"), "x", kStart.addDays(-3)));
        QVERIFY(makeFile(outside.filePath("target.log"), "target\r\n", kStart.addDays(-2)));
        QVERIFY(QFile::link(outside.filePath("target.log"), dir.filePath("link.log")));
        QVERIFY(makeFile(dir.filePath("newer free.log"), "x", kStart.addDays(-1)));
        QFile held(dir.filePath("held.log"));
        QVERIFY(held.open(QIODevice::ReadOnly));
        // A shared lock through this descriptor stands for another process that holds held.log
        // open.
        QCOMPARE(os_layer::holdSharedFileLock(held.handle()), 0);

        LogFile file;
        file.write(settingsFor(dir.path(), 1048576, 3), "new\r\n");
        // Five files against three: held.log, the oldest, is spared because it is locked. "oldest
        // free.log" and the link go instead, while the file the link leads to keeps its content.
        QCOMPARE(namesIn(dir.path()), (QStringList{"2025-01-06-10-15-02.log", "held.log", "newer free.log"}));
        QCOMPARE(readFile(outside.filePath("target.log")), QByteArray("target\r\n"));

        // Closing the descriptor releases the lock, so the file can be removed once. A second
        // removal reports it as not found.
        held.close();
        QCOMPARE(os_layer::removeFileUnlessLocked(dir.filePath("held.log")), 0);
        QCOMPARE(os_layer::removeFileUnlessLocked(dir.filePath("held.log")), os_layer::kErrorFileNotFound);
        // The logger's own open file is held too.
        QCOMPARE(os_layer::removeFileUnlessLocked(file.fileName()), os_layer::kErrorFileInUse);
    }

    void rotationCountsOnlyPlainLogFiles()
    {
        QTemporaryDir dir;
        const QDateTime old = kStart.addDays(-30);
        QVERIFY(makeFile(dir.filePath("notes.txt"), "x", old));
        QVERIFY(makeFile(dir.filePath(".hidden.log"), "x", old));
        QVERIFY(makeFile(dir.filePath("app.log.bak"), "x", old));
        QVERIFY(QDir(dir.path()).mkdir("folder.log"));
        QVERIFY(makeFile(dir.filePath("keep.log"), "x", old));
        QVERIFY(makeFile(dir.filePath("drop.log"), "x", old.addSecs(-1)));
        LogFile file;
        // Only keep.log and drop.log count, as unhidden regular .log files. With the new file they
        // make three against two, so drop.log, one second older, goes.
        file.write(settingsFor(dir.path(), 1048576, 2), "x\r\n");
        // The dot file, the .bak and .txt files and the folder named like a log stay.
        QCOMPARE(namesIn(dir.path()),
                 (QStringList{".hidden.log", "2025-01-06-10-15-02.log", "app.log.bak", "keep.log", "notes.txt"}));
        QVERIFY(QFileInfo(dir.filePath("folder.log")).isDir());
    }

    void listsLogFilesOldestFirst()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath("c.log"), "x", kStart.addSecs(-10)));
        QVERIFY(makeFile(dir.filePath("a.log"), "x", kStart.addSecs(-5)));
        QVERIFY(makeFile(dir.filePath("b.log"), "x", kStart.addSecs(-20)));
        QVERIFY(makeFile(dir.filePath("d.txt"), "x", kStart.addSecs(-30)));
        QVERIFY(makeFile(dir.filePath(".e.log"), "x", kStart.addSecs(-30)));
        QVERIFY(QDir(dir.path()).mkdir("f.log"));
        QStringList names;
        for (const QFileInfo& info : listLogFiles(QDir(dir.path())))
            names << info.fileName();
        // Only unhidden regular .log files are listed, oldest modification first. d.txt, .e.log
        // and the folder f.log are left out even though they are older.
        QCOMPARE(names, (QStringList{"b.log", "c.log", "a.log"}));
    }

    void configuredLogsDirIsCreated()
    {
        QTemporaryDir dir;
        // Intermediate folders are made too.
        const QString configured = dir.filePath("deep/er/logs");
        const LocatedDir located = locateLogsDir(configured);
        QVERIFY(located.isOwn);
        QCOMPARE(located.dir.absolutePath(), configured);
        QVERIFY(QFileInfo(configured).isDir());
    }

    void relativeLogsDirCountsFromTheCurrentDirectory()
    {
        QTemporaryDir dir;
        // Used only to change the current directory. The variable set is one nothing reads.
        EnvironmentOverride override("PELUX_UNUSED", "", dir.path());
        const LocatedDir located = locateLogsDir(QStringLiteral("rel/logs"));
        QVERIFY(located.isOwn);
        QCOMPARE(located.dir.absolutePath(), QDir(dir.path()).absoluteFilePath("rel/logs"));
    }

    void uncreatableLogsDirFallsBackToApplicationData()
    {
        QTemporaryDir dir;
        // A regular file where a folder would be, so the set path cannot be made.
        QVERIFY(makeFile(dir.filePath("file"), "x"));
        // The fallback is the application data location, made and owned. The crash reports folder
        // falls back beside it.
        const LocatedDir located = locateLogsDir(dir.filePath("file/logs"));
        QVERIFY(located.isOwn);
        QCOMPARE(located.dir.absolutePath(), appDataPath("/logs"));
        QVERIFY(QFileInfo(appDataPath("/logs")).isDir());
        QCOMPARE(locateLogsDir(QString()).dir.absolutePath(), appDataPath("/logs"));
        QCOMPARE(locateCrashReportsDir().dir.absolutePath(), appDataPath("/crash_reports"));
        QVERIFY(QFileInfo(appDataPath("/crash_reports")).isDir());
    }

    void noDirectoryAtAllWritesNoLogFileAndCrashReportsGoToTheCurrentOne()
    {
        QTemporaryDir blocker;
        // XDG_DATA_HOME points at this regular file, so no folder can be made under the data
        // location.
        QVERIFY(makeFile(blocker.filePath("data"), "not a directory"));
        QTemporaryDir work;
        for (int i = 0; i < 12; ++i)
            QVERIFY(makeFile(work.filePath(QStringLiteral("foreign%1.log").arg(i)), "x",
                             kStart.addDays(-i - 1)));
        // Twelve foreign log files and one crash report, 13 files in all, stand in the current
        // directory.
        QVERIFY(makeFile(work.filePath("crash-01-01-2020-00-00-00.log"), "report"));
        EnvironmentOverride override("XDG_DATA_HOME", blocker.filePath("data").toLocal8Bit(), work.path());

        const LocatedDir logs = locateLogsDir(QString());
        // The current directory is used but is not the logger's own.
        QVERIFY(!logs.isOwn);
        QCOMPARE(logs.dir.absolutePath(), QDir(work.path()).absolutePath());
        QVERIFY(!locateCrashReportsDir().isOwn);

        // Log files are not written there: one at every start would never be pruned.
        LogFile file;
        // Log files would pile up in a folder that is not pruned, so the logger gives up here, and
        // the 13 files stay as they were.
        file.write(settingsFor(QString()), "here\r\n");
        QVERIFY(!file.isOpen());
        QVERIFY(file.isGivenUp(settingsFor(QString())));
        QCOMPARE(namesIn(work.path()).size(), 13);
        QCOMPARE(file.takeReport(), QStringLiteral("No logs folder can be made (\"%1\": %2); log files are not "
                                                   "written, log lines go to the console only.")
                                        .arg(appDataPath("/logs"), QString::fromLocal8Bit(std::strerror(ENOTDIR))));
        // Giving up is reported once.
        file.write(settingsFor(QString()), "again\r\n");
        QCOMPARE(file.takeReport(), QString());
        // A logs directory set later that can be made is taken.
        file.write(settingsFor(work.filePath("own")), "own\r\n");
        // A folder set later that can be made ends the giving up. Its file begins with the count
        // of the two lines lost, "here" and "again".
        const QList<LogEvent> again = file.takeReports();
        QCOMPARE(again.size(), 1);
        QVERIFY(again[0].message().endsWith(QStringLiteral("; lines that reached no log file: 2.")));
        QCOMPARE(readFile(work.filePath("own/2025-01-06-10-15-02.log")), again[0].formattedLine() + "\r\nown\r\n");

        // Crash reports still go to the current directory, named by the fake clock.
        const QString report = writeCrashReportFile(QStringLiteral("boom"));
        QCOMPARE(report, QDir(work.path()).absoluteFilePath("crash-06-01-2025-10-15-02.log"));

        // Only what is named like a crash report is removed from someone else's directory.
        removeCrashReportFiles();
        // Both crash files go, and the twelve foreign ones stay. "own" is a folder, so namesIn
        // does not count it.
        QStringList left = namesIn(work.path());
        QCOMPARE(left.size(), 12);
        QVERIFY(!left.contains("crash-01-01-2020-00-00-00.log"));
        QVERIFY(!left.contains("crash-06-01-2025-10-15-02.log"));
        QVERIFY(left.contains("foreign11.log"));
    }

    void crashReportHasTheHeaderAndTheTextUnchanged()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
        // The text must reach the file byte for byte after the header, escapes and CR LF included.
        const QString text = QStringLiteral("Crash at 0x1\\n\"quoted\"\r\nframe \xe4");
        const QString path = writeCrashReportFile(text);
        QCOMPARE(path, appDataPath("/crash_reports/crash-06-01-2025-10-15-02.log"));
        // The header lines end in CR LF, and a blank line separates them from the text. The
        // timestamp comes from the fake clock and the platform from QSysInfo.
        const QByteArray expected =
            "Please, send this crash report to application manufacturer.\r\n\r\n"
            "Timestamp: Mon Jan 6 10:15:02 2025 GMT\r\n"
            "Application: Kestal Server GUI\r\n"
            "Version: 2.5.1.25031316\r\n"
            "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n" + text.toUtf8();
        QCOMPARE(readFile(path), expected);
        QVERIFY(QFile::remove(path));
    }

    // Crash reports of one second are numbered as log files are, and the next second restarts
    // without a number.
    void crashReportsOfOneSecondGetDistinctNames()
    {
        const QString first = writeCrashReportFile(QStringLiteral("first"));
        const QString second = writeCrashReportFile(QStringLiteral("second"));
        const QString third = writeCrashReportFile(QStringLiteral("third"));
        g_now = kStart.addSecs(1);
        const QString nextSecond = writeCrashReportFile(QStringLiteral("fourth"));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("crash-06-01-2025-10-15-02.log"));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("crash-06-01-2025-10-15-02_2.log"));
        QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("crash-06-01-2025-10-15-02_3.log"));
        QCOMPARE(QFileInfo(nextSecond).fileName(), QStringLiteral("crash-06-01-2025-10-15-03.log"));
        QVERIFY(readFile(first).endsWith("\r\n\r\nfirst"));
        QVERIFY(readFile(second).endsWith("\r\n\r\nsecond"));
        QVERIFY(readFile(third).endsWith("\r\n\r\nthird"));

        // Clears the crash reports folder, as listLogFiles sees it.
        removeCrashReportFiles();
        QVERIFY(listLogFiles(locateCrashReportsDir().dir).isEmpty());
    }

    void removingCrashReportsSparesOtherFiles()
    {
        const QString dir = appDataPath("/crash_reports");
        QVERIFY(!writeCrashReportFile(QStringLiteral("x")).isEmpty());
        QVERIFY(makeFile(dir + "/manual.log", "x"));
        QVERIFY(makeFile(dir + "/readme.txt", "x"));
        // In its own folder every .log file goes, manual.log too. Only the .txt file is spared.
        removeCrashReportFiles();
        QCOMPARE(namesIn(dir), QStringList{"readme.txt"});
        QVERIFY(QFile::remove(dir + "/readme.txt"));
    }

    void tracerPidFromStatus_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("untraced") << QByteArray("Name:\tx\nState:\tR\nTracerPid:\t0\nUid:\t1\n") << qint64(0);
        QTest::newRow("traced") << QByteArray("Name:\tx\nTracerPid:\t4242\nUid:\t1\n") << qint64(4242);
        // Accepted at the end of the text with no newline, at its start, and with a space rather
        // than a tab after the colon.
        QTest::newRow("last line") << QByteArray("Name:\tx\nTracerPid:\t17") << qint64(17);
        QTest::newRow("first line") << QByteArray("TracerPid: 9\n") << qint64(9);
        // A missing key, empty text, or a value that is not a number all give 0.
        QTest::newRow("missing") << QByteArray("Name:\tx\n") << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(0);
        QTest::newRow("garbage") << QByteArray("TracerPid:\tabc\n") << qint64(0);
        // Only a key at the start of a line counts. The nested one is ignored, and the real line
        // says 0.
        QTest::newRow("key inside another line") << QByteArray("Name:\tTracerPid: 5\nTracerPid:\t0\n") << qint64(0);
    }
    void tracerPidFromStatus()
    {
        QFETCH(QByteArray, status);
        QTEST(os_layer::tracerPidFromStatus(status), "pid");
    }

    void platformSinkSeesNoTracerAndWritesNothing()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        // Reads this process's own tracer pid, so the test holds both with and without a debugger
        // attached.
        const bool traced = os_layer::tracerPidFromStatus(status.readAll()) != 0;
        DebuggerSink& sink = platformDebuggerSink();
        QCOMPARE(sink.isDebuggerAttached(), traced);
        // Writing a line through the sink must leave no message in the capture.
        pelux_test::MessageCapture capture;
        sink.write(QStringLiteral("line\r\n"));
        QCOMPARE(capture.count(), 0);
    }
};

PELUX_TEST_GUILESS_MAIN(LoggerFilesTest)
#include "tst_logger_files.moc"
