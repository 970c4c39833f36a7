#pragma once

#include "pelux_core/logger/logger_settings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfoList>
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
//
// Log files are given up, until the logs directory setting changes, when there is no
// logs directory of our own (the current directory is someone else's, and a new file
// there at every start is never pruned) or when a new file takes not even its first line
// (a full disk, a size limit below one line): the lines then reach the console only.
class LogFile
{
public:
    // Appends one line that already ends in CR LF.
    void write(const LoggerSettings& settings, QByteArrayView line) { write(settings, line, {}); }
    // Appends a line and its line end with one write.
    void write(const LoggerSettings& settings, QByteArrayView text, QByteArrayView end);
    bool isOpen() const { return m_file.isOpen(); }
    QString fileName() const { return m_file.fileName(); }
    bool isGivenUp(const LoggerSettings& settings) const { return m_givenUp && m_givenUpFor == settings.m_logsDir; }

    // What went wrong since the last call that has not been told before, once for each
    // kind of failure; empty when nothing did. The logger shows it wherever its lines go
    // but to the file.
    QString takeReport();

private:
    bool open(const LoggerSettings& settings);
    void report(const QString& kind, const QString& message);
    void giveUp(const LoggerSettings& settings);
    bool openNew(const QDir& dir);
    void removeOldest(const QDir& dir, int maxLogFiles) const;

    QFile m_file;
    // What has been written to it, which is its size: only we write to it.
    qint64 m_size = 0;
    // The second and number of the last file opened, so that the next file of the same
    // second starts its search after it.
    qint64 m_lastSecond = -1;
    int m_lastNumber = 0;
    bool m_givenUp = false;
    QString m_givenUpFor;
    QStringList m_reportedKinds;
    QStringList m_pendingReports;
};

// Deletes the crash report files; in the current-directory fallback only files named
// like crash reports.
void removeCrashReportFiles();

}  // namespace application_logger_impl
