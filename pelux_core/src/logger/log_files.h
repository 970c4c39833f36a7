#pragma once

#include "pelux_core/logger/log_event.h"
#include "pelux_core/logger/logger_settings.h"
#include "pelux_core/os_layer/file_system.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfoList>
#include <QList>
#include <QString>
#include <QStringList>

// The file side of the application logger: where the logs and crash reports go, the
// current log file with its size limit and rotation, and the names of crash report
// files (crash_report_file.h writes them).
namespace application_logger_impl {

// The clock that names files and time-stamps crash reports. Tests set their own;
// nullptr puts the system's UTC clock back. Safe to call from any thread.
using UtcClock = QDateTime (*)();
void setUtcClock(UtcClock clock);
QDateTime currentUtc();

// The clock that times the retries of a log file that could not be made and the looks
// for the open one, in milliseconds from any fixed point; unlike the UTC clock it never
// jumps. Tests set their own; nullptr puts the system's coarse monotonic clock back.
using MonotonicClock = qint64 (*)();
void setMonotonicClock(MonotonicClock clock);
qint64 monotonicMs();

struct LocatedDir
{
    QDir dir;
    // False when the directory fell back to the current directory, which may hold
    // ".log" files that are not ours.
    bool isOwn = false;
    // When it fell back: the last directory that was tried and why it could not be made
    // (an errno value; 0 when there was no application data location to try).
    QString wanted;
    int error = 0;
};

// Each call creates the directory when it is missing. The logs directory is the
// configured one if it can be made, else the application data location + "/logs";
// crash reports go to the application data location + "/crash_reports"; the last
// resort of both is the current directory.
LocatedDir locateLogsDir(const QString& configuredDir);
LocatedDir locateCrashReportsDir();

// The "*.log" plain files of a directory, oldest modification time first.
QFileInfoList listLogFiles(const QDir& dir);

// "yyyy-MM-dd-hh-mm-ss.log"; a number above 1 marks a later file of the same second
// ("yyyy-MM-dd-hh-mm-ss_2.log").
QString logFileName(const QDateTime& utc, int number = 1);
// "crash-dd-MM-yyyy-hh-mm-ss.log"; a number above 1 marks a later report of the same
// second ("crash-dd-MM-yyyy-hh-mm-ss_2.log").
QString crashReportFileName(const QDateTime& utc, int number = 1);

// Makes a write beyond the file size limit fail like any other failed write instead of
// ending the process (os_layer::ignoreFileSizeSignal).
void prepareLogFiles();

// The current log file: opened with the first line, kept open, replaced once it has
// grown beyond the size limit or a write has failed. A new file never takes the name of
// an existing one: a later file of the same second is numbered. While open, the file is
// held (os_layer/file_lock.h), so that rotation in another process leaves it alone.
// Old files are pruned only once a new file holds its first line: a file that takes
// nothing costs no older one. The files of earlier runs go first, oldest modification
// time first; this run's own only once none of those is left to prune, oldest opened
// first, so that a clock that ran ahead in an earlier run costs this run nothing.
//
// A file removed while open still takes every write, and nobody sees it. So the open
// file is looked for at its path before a line once kPresenceCheckIntervalMs have
// passed, and before it is closed: a file with no name left, or no longer in the logs
// folder (the folder removed or moved away), is closed, and the line goes into a new
// file in the folder, made again. The lines written into a removed file since it was
// last seen in place are counted as lines that reached no file. A folder that cannot be
// made again then (a file in its place, a link to a disk that is away, no free inode) is
// a passing fault, tried again as a file that cannot be made is; one that another user
// made first gives log files up. A logs folder that a link leads to and that is not there
// yet when the first file is made (a disk mounted after the login start) is a passing
// fault too.
//
// A file goes only into a folder the user may use: the user's own (made with mode 0700)
// or root's, and reached through no link of another user but root; on a file system whose
// owner is fixed by a mount option, as the mount makes it. The folder is opened and looked
// at (os_layer::openUsableDirectory) before each new file, which is made through that
// descriptor, so that in a shared folder another user who makes the folder, or a link
// there, first never gets a line; such a refusal names the folder's owner.
//
// A line goes into a file whole or not at all: what a failed write left of it is cut off
// again. A file that has taken lines and then fails (a size limit, a full disk) is
// followed by a new one, which gets the same line. A line longer than the file size
// limit, which no file can take, reaches none: it opens, closes and prunes no file, and
// the file stays for the next lines.
//
// A log file that cannot be made in the logs directory (a folder of another user, one of
// root's that the user may not write in, no descriptors left), or a new one that takes not
// even its first line (a full disk), is tried again only once kRetryIntervalMs have
// passed, or at once when the logs directory setting changes. Log files are given up,
// until that setting changes, when no logs directory can be made at the first try for
// another reason than a link to nothing on its way (a file in its place: the current
// directory is someone else's, and a new file there at every start is never pruned), or
// when another user's folder has taken the place of ours. Meanwhile the lines reach the console only.
// Lines that reach no file are counted, and the count goes into the log file, as a line
// of the logger's own, before the next line that reaches one (the first line of a file
// made after a failure); under a file size limit only where both fit, else with a later
// line, and a count too long for any file is told only elsewhere.
class alignas(64) LogFile
{
public:
    // By time, not by a count of lines: a count would retry many times a second in a
    // flood of lines and only after minutes in a quiet hour; a time bounds both the cost
    // of the attempts and how long lines miss their file once the folder is mended.
    static constexpr qint64 kRetryIntervalMs = 5000;
    // Short, so that few lines go into a removed file unseen; by time, so that a flood of
    // lines costs one look in this time, and the first line after a quiet hour looks first.
    static constexpr qint64 kPresenceCheckIntervalMs = 10;

    // Appends one line that already ends in CR LF.
    void write(const LoggerSettings& settings, QByteArrayView line) { write(settings, line, {}); }
    // Appends a line and its line end with one write.
    void write(const LoggerSettings& settings, QByteArrayView text, QByteArrayView end);
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_path; }
    bool isGivenUp(const LoggerSettings& settings) const { return m_givenUp && m_givenUpFor == settings.m_logsDir; }

    // What went wrong since the last call that has not been told before, once for each
    // kind of failure, and how many lines reached no file once the count is in a file
    // (or can be in none), as critical events of the logger's own, oldest first. The
    // logger shows them wherever its lines go; the count's event is in the file already,
    // with the same time.
    QList<LogEvent> takeReports();
    bool hasReports() const { return m_hasReports; }
    // The same as text, one message a line; empty when there is nothing to tell.
    QString takeReport();

    // At the end of logging: how many lines reached no log file and have not been told
    // in one, told as a line of the logger's own in a log file, if one takes it (tried
    // now, whatever the wait, but only in the logs folder last used, which is not made
    // again), and returned to be told elsewhere; a null event when there are none. The
    // file is closed.
    LogEvent finish(const LoggerSettings& settings);

private:
    bool isWaiting(const LoggerSettings& settings) const;
    void waitBeforeNextTry(const LoggerSettings& settings);
    bool open(const LoggerSettings& settings);
    // Only in a folder the user may use: 0, kFolderOfAnotherUser (its owner in
    // m_refusingOwner) or an errno value, with the path tried last in m_path.
    static constexpr int kFolderOfAnotherUser = -1;
    int openNew(const QDir& dir);
    // The line, after the count of lines that reached no file where both fit; 0 or an
    // errno value, and on failure the file is as it was before.
    int appendWithCount(QByteArrayView text, QByteArrayView end);
    // 0 or an errno value; on failure the file is as it was before.
    int append(QByteArrayView text, QByteArrayView end);
    // Closes the current file and removes it.
    void discard();
    void writeLastLine(QByteArrayView line, int maxLogFiles);
    // Closes the current file, counting the lines it took unseen when it has been removed.
    void close();
    // Closes it as it is.
    void closeFile();
    // Whether the open file is still in the logs folder; lines written into it unseen are
    // counted when it has been removed.
    bool isInPlace();
    // Counts a line that no file can take.
    void dropLongLine(qint64 lineSize, qint64 limit);
    void report(const QString& kind, const QString& message);
    void addReport(const LogEvent& event);
    void giveUp(const LoggerSettings& settings);
    void removeOldest(const QDir& dir, int maxLogFiles);

    // What every line reads or writes, in one cache line at the front: with several
    // threads logging, each line's writer takes these over from the last one's core.
    QFile m_file;
    // What has been written to the current file, which is its size: only we write to it.
    qint64 m_size = 0;
    // When the open file is next looked for at its path (monotonicMs).
    qint64 m_nextPresenceCheck = 0;
    // The lines the open file took since it was last seen in place: lost with it when it
    // has been removed.
    qint64 m_linesUnseen = 0;
    // Lines that reached no file since the count was last told.
    qint64 m_unwrittenLines = 0;
    // Set from the opening of a file until its first line: then the oldest files go.
    bool m_pruneDue = false;
    bool m_givenUp = false;
    // Set when no file could be made or a new one took nothing: no new try before
    // m_retryAt (monotonicMs).
    bool m_waiting = false;
    bool m_hasReports = false;

    // The current file's path, or the one that could not be made.
    QString m_path;
    // The logs folder last found, as an absolute path; empty before one is.
    QString m_folder;
    // The lines that reached no file whose count the open file took since it was last
    // seen in place.
    qint64 m_countedUnseen = 0;
    // The files this run opened that are still there, oldest first; the last one is the
    // open file while one is open.
    struct RunFile
    {
        QString path;
        QString folder;
        os_layer::FileIdentity identity;
    };
    QList<RunFile> m_runFiles;
    QDir m_pruneDir;
    int m_pruneKeep = 0;
    // The second and number of the last file opened, so that the next file of the same
    // second starts its search after it.
    qint64 m_lastSecond = -1;
    int m_lastNumber = 0;
    // Set once the open file is found gone from its folder, until a new file is opened:
    // the folder is made again, and one that cannot be is a passing fault.
    bool m_folderLost = false;
    // The owner of the last folder refused as another user's.
    quint32 m_refusingOwner = 0;
    QString m_givenUpFor;
    QString m_waitingFor;
    qint64 m_retryAt = 0;
    QStringList m_reportedKinds;
    QList<LogEvent> m_pendingReports;
};

// Deletes the crash report files; in the current-directory fallback only files named
// like crash reports.
void removeCrashReportFiles();

}  // namespace application_logger_impl
