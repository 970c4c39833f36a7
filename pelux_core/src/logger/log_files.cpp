#include "logger/log_files.h"

#include "os_layer/file_system.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QSysInfo>

#include <atomic>

namespace application_logger_impl {

namespace {

constexpr QLatin1String kLogSuffix(".log");
constexpr QLatin1String kCrashReportSuffix(".log");
constexpr QLatin1String kCrashReportPrefix("crash-");
// Reports of one second beyond this many are dropped rather than searched for forever.
constexpr int kMaxCrashReportsPerSecond = 1000;

QDateTime systemUtc()
{
    return QDateTime::currentDateTimeUtc();
}

std::atomic<UtcClock> g_clock{&systemUtc};

LocatedDir locateUnderAppData(const QString& subdirectory)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a location, "/logs" would land at the file system's root.
    if (!appData.isEmpty()) {
        const QString path = QDir::toNativeSeparators(appData + subdirectory);
        if (os_layer::makePath(path, 0700) == 0)
            return {QDir(path), true};
    }
    return {QDir(QString()), false};
}

QString nativePathIn(const QDir& dir, const QString& name)
{
    return QDir::toNativeSeparators(dir.absolutePath() + QLatin1Char('/') + name);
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

LocatedDir locateLogsDir(const QString& configuredDir)
{
    if (!configuredDir.isEmpty()) {
        const QString path = QDir::toNativeSeparators(configuredDir);
        if (os_layer::makePath(path, 0700) == 0)
            return {QDir(path), true};
    }
    return locateUnderAppData(QStringLiteral("/logs"));
}

LocatedDir locateCrashReportsDir()
{
    return locateUnderAppData(QStringLiteral("/crash_reports"));
}

QFileInfoList listLogFiles(const QDir& dir)
{
    return dir.entryInfoList({QString(QLatin1Char('*')) + kLogSuffix}, QDir::Files,
                             QDir::Time | QDir::Reversed);
}

QString logFileName(const QDateTime& utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")) + kLogSuffix;
}

QString crashReportFileName(const QDateTime& utc, int number)
{
    QString name = QString(kCrashReportPrefix) + utc.toUTC().toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    if (number > 1)
        name += QLatin1Char('_') + QString::number(number);
    return name + kCrashReportSuffix;
}

void LogFile::write(const LoggerSettings& settings, const QByteArray& line)
{
    // The file only ever grows by our own writes, so its position is its size, without
    // asking the file system for every line.
    if (m_file.isOpen() && m_file.pos() > settings.m_maxLogFileSize)
        m_file.close();
    if (!m_file.isOpen() && !open(settings))
        return;
    if (m_file.write(line) != line.size())
        m_file.close();
}

bool LogFile::open(const LoggerSettings& settings)
{
    const LocatedDir located = locateLogsDir(settings.m_logsDir);
    m_file.setFileName(nativePathIn(located.dir, logFileName(currentUtc())));
    // A file of the same name stays untouched; the lines of that second go to no file.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::NewOnly))
        return false;
    // Pruning the current directory could delete ".log" files that are not ours.
    if (located.isOwn)
        removeOldest(located.dir, settings.m_maxLogFiles);
    return true;
}

void LogFile::removeOldest(const QDir& dir, int maxLogFiles) const
{
    const QFileInfoList files = listLogFiles(dir);
    const QString current = QFileInfo(m_file.fileName()).absoluteFilePath();
    bool currentListed = false;
    for (const QFileInfo& file : files)
        currentListed = currentListed || file.absoluteFilePath() == current;
    qsizetype remaining = files.size() + (currentListed ? 0 : 1);
    for (const QFileInfo& file : files) {
        if (remaining <= maxLogFiles)
            break;
        // The open file may sort first when its time equals an older file's.
        if (file.absoluteFilePath() == current)
            continue;
        QFile::remove(file.absoluteFilePath());
        --remaining;   // one that cannot be deleted is given up all the same
    }
}

QString writeCrashReportFile(const QString& crashText)
{
    const LocatedDir located = locateCrashReportsDir();
    const QDateTime now = currentUtc().toUTC();
    QFile file;
    for (int number = 1;; ++number) {
        file.setFileName(nativePathIn(located.dir, crashReportFileName(now, number)));
        // Never over an earlier report of the same second.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!file.exists() || number >= kMaxCrashReportsPerSecond)
            return QString();
    }
    file.write(QByteArrayLiteral(
        "Please, send this crash report to application manufacturer.\r\n\r\n"));
    file.write((QStringLiteral("Timestamp: ") + now.toString(Qt::TextDate)
                + QStringLiteral("\r\n")).toUtf8());
    file.write((QStringLiteral("Application: ") + QCoreApplication::applicationName()
                + QStringLiteral("\r\n")).toUtf8());
    file.write((QStringLiteral("Version: ") + QCoreApplication::applicationVersion()
                + QStringLiteral("\r\n")).toUtf8());
    file.write((QStringLiteral("Platform: ") + QSysInfo::prettyProductName()
                + QStringLiteral("\r\n\r\n")).toUtf8());
    file.write(crashText.toUtf8());
    file.flush();
    file.close();
    return file.fileName();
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
