#include "pelux_core/logger/log_files.h"

#include "pelux_core/logger/crash_report_file.h"
#include "pelux_core/logger/signal_safe_log.h"
#include "pelux_core/os_layer/file_lock.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/file_write.h"
#include "pelux_core/os_layer/monotonic_clock.h"
#include "pelux_core/os_layer/signal_disposition.h"
#include "pelux_core/os_layer/signal_safe_file.h"
#include "pelux_core/os_layer/system_error.h"

#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace application_logger_impl {

namespace {

constexpr QLatin1String kLogSuffix(".log");
constexpr QLatin1String kCrashReportSuffix(".log");
constexpr QLatin1String kCrashReportPrefix("crash-");
// Log files of one second: far more than a full 1 MiB file a millisecond.
constexpr int kMaxLogFilesPerSecond = 100000;

QDateTime systemUtc()
{
    return QDateTime::currentDateTimeUtc();
}

std::atomic<UtcClock> g_clock{&systemUtc};

std::atomic<MonotonicClock> g_monotonicClock{&os_layer::coarseMonotonicMs};

LocatedDir locateUnderAppData(const QString& subdirectory)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a location, "/logs" would land at the file system's root.
    if (appData.isEmpty())
        return {QDir(QString()), false, QString(), 0};
    const QString path = QDir::toNativeSeparators(appData + subdirectory);
    const int error = os_layer::makePath(path, 0700);
    if (error == 0)
        return {QDir(path), true, QString(), 0};
    return {QDir(QString()), false, path, error};
}

QString systemReason(int error)
{
    bool known = false;
    const QString text = os_layer::systemErrorText(error, &known);
    return known ? text : QStringLiteral("error %1").arg(error);
}

// "<stem>_<n>.log" as stem and n; any other name is its own stem with number 1. The
// stem points into the given name.
struct NumberedName
{
    QStringView stem;
    int number = 1;
};

NumberedName numberedName(const QString& fileName)
{
    QStringView name(fileName);
    if (name.endsWith(kLogSuffix))
        name.chop(kLogSuffix.size());
    const qsizetype underscore = name.lastIndexOf(u'_');
    const QStringView digits = underscore > 0 ? name.mid(underscore + 1) : QStringView();
    const bool allDigits = !digits.isEmpty() && digits.size() <= 9 && !digits.startsWith(u'0')
        && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (allDigits && digits.toInt() > 1)
        return {name.left(underscore), digits.toInt()};
    return {name, 1};
}

constexpr QByteArrayView kLineEnd("\r\n");

// A line of the logger's own about its log files: critical, past the level gate and the
// filter, without a source.
LogEvent ownEvent(const QString& message)
{
    return LogEvent(LogLevel::Critical, QStringLiteral("default"), QString(), QString(), 0, 0, message,
                    QDateTime::currentMSecsSinceEpoch());
}

QString nativePathIn(const QDir& dir, const QString& name)
{
    return QDir::toNativeSeparators(dir.absolutePath() + QLatin1Char('/') + name);
}

// A logs folder opened to make files in, if the user may use it (the user's own or
// root's); closed when it goes.
class UsableFolder
{
public:
    explicit UsableFolder(const QDir& dir)
        : m_error(os_layer::openUsableDirectory(QDir::toNativeSeparators(dir.absolutePath()), &m_fd, &m_owner,
                                                &m_usersOwn))
    {
    }
    ~UsableFolder() { os_layer::closeFile(m_fd); }
    UsableFolder(const UsableFolder&) = delete;
    UsableFolder& operator=(const UsableFolder&) = delete;
    // 0, os_layer::kErrorAnotherUsersFolder or an errno value.
    int error() const { return m_error; }
    int fd() const { return m_fd; }
    // Whose link or folder it is, when it is another user's.
    quint32 owner() const { return m_owner; }
    // Root's folders may be open to everyone (a FAT disk, a shared folder): files made
    // there are the user's alone, where the user's own folder leaves that to the umask.
    bool filesOnlyForTheUser() const { return !m_usersOwn; }

private:
    int m_fd = -1;
    quint32 m_owner = 0;
    bool m_usersOwn = false;
    int m_error;
};

// Why another user's folder takes no file, with the owner named: "a folder of another
// user: nobody, uid 65534".
QString anotherUsersFolder(quint32 owner)
{
    const QString name = os_layer::userName(owner);
    return name.isEmpty() ? QStringLiteral("a folder of another user: uid %1").arg(owner)
                          : QStringLiteral("a folder of another user: %1, uid %2").arg(name).arg(owner);
}

}  // namespace

void setUtcClock(UtcClock clock)
{
    g_clock.store(clock ? clock : &systemUtc);
}

QDateTime currentUtc()
{
    return g_clock.load()();
}

void setMonotonicClock(MonotonicClock clock)
{
    g_monotonicClock.store(clock ? clock : &os_layer::coarseMonotonicMs);
}

qint64 monotonicMs()
{
    return g_monotonicClock.load()();
}

LocatedDir locateLogsDir(const QString& configuredDir)
{
    if (!configuredDir.isEmpty()) {
        const QString path = QDir::toNativeSeparators(configuredDir);
        if (os_layer::makePath(path, 0700) == 0)
            return {QDir(path), true, QString(), 0};
    }
    return locateUnderAppData(QStringLiteral("/logs"));
}

LocatedDir locateCrashReportsDir()
{
    return locateUnderAppData(QStringLiteral("/crash_reports"));
}

QFileInfoList listLogFiles(const QDir& dir)
{
    QFileInfoList files = dir.entryInfoList({QString(QLatin1Char('*')) + kLogSuffix}, QDir::Files,
                                            QDir::Unsorted);
    // File times are coarse (a few milliseconds), so files opened in quick succession can
    // share one; among those a numbered file of the same second is the later one.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const qint64 aTime = a.lastModified().toMSecsSinceEpoch();
        const qint64 bTime = b.lastModified().toMSecsSinceEpoch();
        if (aTime != bTime)
            return aTime < bTime;
        const QString aFileName = a.fileName();
        const QString bFileName = b.fileName();
        const NumberedName aName = numberedName(aFileName);
        const NumberedName bName = numberedName(bFileName);
        if (aName.stem != bName.stem)
            return aName.stem < bName.stem;
        if (aName.number != bName.number)
            return aName.number < bName.number;
        return aFileName < bFileName;
    });
    return files;
}

QString logFileName(const QDateTime& utc, int number)
{
    QString name = utc.toUTC().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    if (number > 1)
        name += QLatin1Char('_') + QString::number(number);
    return name + kLogSuffix;
}

QString crashReportFileName(const QDateTime& utc, int number)
{
    // One formatter with the crash handler's, so that both name a report alike.
    char name[96];
    const size_t size = formatCrashReportFileName(utc.toSecsSinceEpoch(), number, name, sizeof name);
    return QString::fromLatin1(name, qsizetype(size));
}

void prepareLogFiles()
{
    os_layer::ignoreFileSizeSignal();
}

void LogFile::write(const LoggerSettings& settings, QByteArrayView text, QByteArrayView end)
{
    if (isGivenUp(settings) || isWaiting(settings)) {
        ++m_unwrittenLines;
        return;
    }
    const qint64 lineSize = text.size() + end.size();
    if (m_file.isOpen()) {
        if (m_size > settings.m_maxLogFileSize)
            close();
        else if (monotonicMs() >= m_nextPresenceCheck && !isInPlace())
            closeFile();
    }
    // Two rounds at most: the open file, then a new one when the open one takes no more.
    for (;;) {
        if (!m_file.isOpen()) {
            // A file opened for a line that no file can take would hold nothing, and
            // cost the oldest file of the history.
            const qint64 limit = os_layer::fileSizeLimit();
            if (limit >= 0 && lineSize > limit) {
                dropLongLine(lineSize, limit);
                return;
            }
            if (!open(settings)) {
                ++m_unwrittenLines;
                return;
            }
        }
        const int error = m_unwrittenLines == 0 ? append(text, end) : appendWithCount(text, end);
        if (error == 0) {
            ++m_linesUnseen;
            if (m_pruneDue) {
                m_pruneDue = false;
                removeOldest(m_pruneDir, m_pruneKeep);
            }
            return;
        }
        if (error == EFBIG) {
            const qint64 limit = os_layer::fileSizeLimit();
            if (limit >= 0 && lineSize > limit) {
                // A new file would not take it either: this one stays for the next lines.
                dropLongLine(lineSize, limit);
                return;
            }
        }
        if (m_size == 0) {
            // A new file that takes not even one line (a full disk): tried again later,
            // as a file that cannot be made is, rather than a new file at every line.
            discard();
            waitBeforeNextTry(settings);
            report(QStringLiteral("new file %1").arg(error),
                   QStringLiteral("Log file cannot be written: \"%1\" (%2); log lines go to the console only, and a "
                                  "new log file is tried every %3 seconds.")
                       .arg(m_path, systemReason(error))
                       .arg(kRetryIntervalMs / 1000));
            ++m_unwrittenLines;
            return;
        }
        // The file has taken lines and takes no more: the line goes whole into a new one.
        report(QStringLiteral("write %1").arg(error),
               QStringLiteral("Log file cannot be written: \"%1\" (%2); the next lines go to a new log file.")
                   .arg(m_path, systemReason(error)));
        close();
    }
}

QList<LogEvent> LogFile::takeReports()
{
    m_hasReports = false;
    return std::exchange(m_pendingReports, {});
}

QString LogFile::takeReport()
{
    QStringList messages;
    for (const LogEvent& event : takeReports())
        messages << event.message();
    return messages.join(QLatin1Char('\n'));
}

LogEvent LogFile::finish(const LoggerSettings& settings)
{
    if (m_file.isOpen() && !isInPlace())
        closeFile();
    LogEvent end;
    if (m_unwrittenLines > 0) {
        end = ownEvent(QStringLiteral("Logging ends; lines that reached no log file: %1.").arg(m_unwrittenLines));
        m_unwrittenLines = 0;
        if (settings.m_writeLogFiles && !isGivenUp(settings))
            writeLastLine(end.formattedLine(), settings.m_maxLogFiles);
    }
    closeFile();
    return end;
}

void LogFile::writeLastLine(QByteArrayView line, int maxLogFiles)
{
    // Into the open file whatever its size, else a new one, whatever the wait. Only in the
    // folder the files went to: at the end the folders a process found may be gone with
    // what named them, and a logs folder a person removed stays removed.
    if (m_file.isOpen() && append(line, kLineEnd) == 0)
        return;
    closeFile();
    if (m_folder.isEmpty() || openNew(QDir(m_folder)) != 0)
        return;
    if (append(line, kLineEnd) != 0) {
        discard();
        return;
    }
    removeOldest(QDir(m_folder), maxLogFiles);
}

bool LogFile::isWaiting(const LoggerSettings& settings) const
{
    return m_waiting && m_waitingFor == settings.m_logsDir && monotonicMs() < m_retryAt;
}

void LogFile::waitBeforeNextTry(const LoggerSettings& settings)
{
    m_waiting = true;
    m_waitingFor = settings.m_logsDir;
    m_retryAt = monotonicMs() + kRetryIntervalMs;
}

bool LogFile::open(const LoggerSettings& settings)
{
    const LocatedDir located = locateLogsDir(settings.m_logsDir);
    if (!located.isOwn) {
        const QString reason = located.wanted.isEmpty() ? QStringLiteral("no application data location")
                                                        : QStringLiteral("\"%1\": %2").arg(located.wanted,
                                                                                          systemReason(located.error));
        // A folder that was there a moment ago (a disk that is away, a file in its place, no
        // inode free on a full disk), or one that a link leads to and that is not there yet
        // (a disk mounted a moment after the login start): such a fault passes, as a full
        // disk does. Every missing folder of the path is made, so only a link to nothing on
        // the way leaves it missing.
        if (m_folderLost || located.error == ENOENT) {
            waitBeforeNextTry(settings);
            report(QStringLiteral("folder %1").arg(located.error),
                   QStringLiteral("No logs folder can be made (%1); log lines go to the console only, and a new log "
                                  "file is tried every %2 seconds.").arg(reason).arg(kRetryIntervalMs / 1000));
            return false;
        }
        // The current directory is someone else's: a file there at every start is never pruned.
        giveUp(settings);
        report(QStringLiteral("no folder"),
               QStringLiteral("No logs folder can be made (%1); log files are not written, log lines go to the "
                              "console only.").arg(reason));
        return false;
    }
    m_folder = located.dir.absolutePath();
    const int error = openNew(located.dir);
    if (error == kFolderOfAnotherUser && m_folderLost) {
        // Another user made it first where ours was (in a shared folder): it stays theirs,
        // and the lines are not for them.
        giveUp(settings);
        report(QStringLiteral("another user's folder"),
               QStringLiteral("No logs folder can be made (\"%1\": %2); log files are not written, log lines go to "
                              "the console only.")
                   .arg(QDir::toNativeSeparators(m_folder), anotherUsersFolder(m_refusingOwner)));
        return false;
    }
    // Found so at the first try (one that another user left in the user's folders), it is
    // the user's to remove: tried again later.
    if (error != 0) {
        waitBeforeNextTry(settings);
        const QString why = error == kFolderOfAnotherUser ? anotherUsersFolder(m_refusingOwner) : systemReason(error);
        report(QStringLiteral("open %1").arg(error),
               QStringLiteral("Log file cannot be created: \"%1\" (%2); log lines go to the console only, and a "
                              "new log file is tried every %3 seconds.")
                   .arg(m_path, why)
                   .arg(kRetryIntervalMs / 1000));
        return false;
    }
    m_waiting = false;
    m_folderLost = false;
    m_pruneDue = true;
    m_pruneDir = located.dir;
    m_pruneKeep = settings.m_maxLogFiles;
    return true;
}

void LogFile::dropLongLine(qint64 lineSize, qint64 limit)
{
    ++m_unwrittenLines;
    report(QStringLiteral("too long"),
           QStringLiteral("Log line too long for any log file: %1 bytes, the file size limit is %2 bytes; such lines "
                          "reach no log file and are counted.").arg(lineSize).arg(limit));
}

void LogFile::report(const QString& kind, const QString& message)
{
    if (m_reportedKinds.contains(kind))
        return;
    m_reportedKinds.append(kind);
    addReport(ownEvent(message));
}

void LogFile::addReport(const LogEvent& event)
{
    m_pendingReports.append(event);
    m_hasReports = true;
}

void LogFile::giveUp(const LoggerSettings& settings)
{
    m_givenUp = true;
    m_givenUpFor = settings.m_logsDir;
}

int LogFile::openNew(const QDir& dir)
{
    const QDateTime now = currentUtc();
    const qint64 second = now.toSecsSinceEpoch();
    int number = second == m_lastSecond ? m_lastNumber + 1 : 1;
    m_path = nativePathIn(dir, logFileName(now, number));
    const UsableFolder folder(dir);
    if (folder.error() == os_layer::kErrorAnotherUsersFolder) {
        m_refusingOwner = folder.owner();
        return kFolderOfAnotherUser;
    }
    if (folder.error() != 0)
        return folder.error();
    int error = EEXIST;
    for (; number <= kMaxLogFilesPerSecond; ++number) {
        const QString fileName = logFileName(now, number);
        m_path = nativePathIn(dir, fileName);
        // Never into an existing file: it may be another process's, or one already full. Made
        // through the folder looked at, whatever has taken its name since.
        const int fd = os_layer::createFileIn(folder.fd(), QFile::encodeName(fileName).constData(),
                                              folder.filesOnlyForTheUser());
        if (fd < 0) {
            error = errno;
            if (error == EEXIST)
                continue;
            return error;
        }
        if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            os_layer::closeChecked(fd);
            QFile::remove(m_path);
            return EBADF;
        }
        const int lock = os_layer::holdSharedFileLock(m_file.handle());
        if (lock == os_layer::kErrorFileInUse || lock == os_layer::kErrorFileNotFound) {
            // Another process's rotation took it between our open and our lock.
            closeFile();
            continue;
        }
        m_lastSecond = second;
        m_lastNumber = number;
        m_size = 0;
        // Made just now: it is in place.
        m_linesUnseen = 0;
        m_countedUnseen = 0;
        m_nextPresenceCheck = monotonicMs() + kPresenceCheckIntervalMs;
        RunFile made{QFileInfo(m_path).absoluteFilePath(), dir.absolutePath(), {}};
        qint64 links = 0;
        os_layer::identifyOpenFile(m_file.handle(), &made.identity, &links);
        m_runFiles.append(made);
        publishLogFileForSignalHandlers(m_file.handle());
        return 0;
    }
    return error;
}

int LogFile::appendWithCount(QByteArrayView text, QByteArrayView end)
{
    // The count goes in with the line, so that both reach the file or neither does.
    const LogEvent counted = ownEvent(QStringLiteral("Log lines go to a log file again: \"%1\"; lines that reached no "
                                                     "log file: %2.").arg(m_path).arg(m_unwrittenLines));
    QByteArray lines = counted.formattedLine();
    lines.append(kLineEnd);
    const qsizetype countSize = lines.size();
    const qint64 limit = os_layer::fileSizeLimit();
    // Under a file size limit only where there is room for both: the count never makes a
    // file full by itself, and waits for the next file otherwise.
    const bool withCount = limit < 0 || m_size + countSize + text.size() + end.size() <= limit;
    int error = 0;
    if (withCount) {
        lines.append(text);
        error = append(lines, end);
    } else {
        error = append(text, end);
    }
    // A count that no file can take is told everywhere else.
    if (error == 0 && (withCount || countSize > limit)) {
        addReport(counted);
        if (withCount)
            m_countedUnseen += m_unwrittenLines;
        m_unwrittenLines = 0;
    }
    return error;
}

int LogFile::append(QByteArrayView text, QByteArrayView end)
{
    // Straight to the descriptor: the file is unbuffered, and this runs for every line.
    const int error = os_layer::writeTwoParts(m_file.handle(), text, end);
    if (error == 0) {
        m_size += text.size() + end.size();
        return 0;
    }
    // What a short write took of the line is cut off again; a file that cannot be cut back
    // is closed, and the next line starts a new one.
    if (os_layer::cutBack(m_file.handle(), m_size) != 0)
        close();
    return error;
}

void LogFile::discard()
{
    closeFile();
    QFile::remove(m_path);
    if (!m_runFiles.isEmpty() && m_runFiles.last().path == QFileInfo(m_path).absoluteFilePath())
        m_runFiles.removeLast();
}

void LogFile::close()
{
    if (m_file.isOpen())
        isInPlace();
    closeFile();
}

void LogFile::closeFile()
{
    // A signal handler's last line never goes into a descriptor closed and given to
    // another file.
    publishLogFileForSignalHandlers(-1);
    m_file.close();
}

bool LogFile::isInPlace()
{
    m_nextPresenceCheck = monotonicMs() + kPresenceCheckIntervalMs;
    os_layer::FileIdentity open;
    qint64 links = 0;
    if (os_layer::identifyOpenFile(m_file.handle(), &open, &links) != 0)
        return true;   // nothing to go by: written on
    if (links == 0) {
        m_folderLost = true;
        m_unwrittenLines += m_linesUnseen + m_countedUnseen;
        m_linesUnseen = 0;
        m_countedUnseen = 0;
        report(QStringLiteral("removed"),
               QStringLiteral("Log file removed while in use: \"%1\"; the lines it took since it was last seen are "
                              "counted, and the next lines go to a new log file.").arg(m_path));
        return false;
    }
    // It has a name: what it took is kept, wherever it is now.
    m_linesUnseen = 0;
    m_countedUnseen = 0;
    os_layer::FileIdentity atPath;
    const int error = os_layer::identifyFileAt(m_path, &atPath);
    // A path that cannot be looked at (no permission) says nothing about the file.
    if (error == 0 ? atPath == open : error != ENOENT && error != ENOTDIR)
        return true;
    m_folderLost = true;
    report(QStringLiteral("moved"),
           QStringLiteral("Log file no longer in the logs folder: \"%1\"; the next lines go to a new log file "
                          "there.").arg(m_path));
    return false;
}

void LogFile::removeOldest(const QDir& dir, int maxLogFiles)
{
    const QFileInfoList files = listLogFiles(dir);
    const QString folder = dir.absolutePath();
    // Which of the listed files this run made, by name and by the file the name leads to.
    QList<bool> listed(m_runFiles.size(), false);
    QFileInfoList earlier;
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        const auto own = std::find_if(m_runFiles.cbegin(), m_runFiles.cend(),
                                      [&path](const RunFile& run) { return run.path == path; });
        os_layer::FileIdentity identity;
        if (own != m_runFiles.cend() && os_layer::identifyFileAt(path, &identity) == 0 && identity == own->identity)
            listed[own - m_runFiles.cbegin()] = true;
        else
            earlier.append(file);
    }
    const bool currentListed = m_file.isOpen() && !listed.isEmpty() && listed.last();
    qsizetype remaining = files.size() + (currentListed ? 0 : 1);
    for (const QFileInfo& file : earlier) {
        if (remaining <= maxLogFiles)
            break;
        // A file that another running logger writes stays; the next oldest goes instead.
        if (os_layer::removeFileUnlessLocked(file.absoluteFilePath()) == os_layer::kErrorFileInUse)
            continue;
        --remaining;   // one that cannot be deleted is given up all the same
    }
    // Then this run's own, in the order made, whatever their times say; never the open one.
    QList<RunFile> kept;
    const qsizetype last = m_runFiles.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const RunFile& run = m_runFiles.at(i);
        const bool isOpenFile = i == last && m_file.isOpen();
        if (!isOpenFile && run.folder == folder) {
            // Gone from its folder: nothing of ours to keep track of.
            if (!listed.at(i))
                continue;
            if (remaining > maxLogFiles) {
                os_layer::removeFileUnlessLocked(run.path);
                --remaining;
                continue;
            }
        }
        kept.append(run);
    }
    m_runFiles = kept;
}

void removeCrashReportFiles()
{
    const LocatedDir located = locateCrashReportsDir();
    // In the current directory only what looks like one of our reports is ours.
    const QString pattern = located.isOwn
        ? QString(QLatin1String("*")) + kCrashReportSuffix
        : QString(kCrashReportPrefix) + QLatin1Char('*') + kCrashReportSuffix;
    const QFileInfoList files = located.dir.entryInfoList({pattern}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files)
        QFile::remove(file.absoluteFilePath());
}

}  // namespace application_logger_impl
