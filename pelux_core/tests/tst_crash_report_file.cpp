/*
 * Tests the crash-report writer, which can begin a report with signal-safe calls, continue it, and
 * complete it in the same file. Report names are built from UTC seconds plus a numeric suffix. The
 * helpers find the reports directory under the application's writable data location, list, read
 * and delete its files, and rebuild the fixed header that starts each report. initTestCase sets
 * the application identity before prepareCrashReports, and init clears the begun-report state and
 * the directory before each test. A child-process scenario checks what happens when the file-size
 * limit cuts a write short.
 */
#include "pelux_core/logger/application_logger.h"
#include "pelux_core/logger/crash_report_file.h"
#include "pelux_core/logger/log_files.h"
#include "pelux_core/os_layer/signal_safe_file.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace application_logger_impl;

namespace {

// Every report file lives in this directory, and the helpers below build full paths by appending
// '/' and a name from reportNames.
QString reportsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash_reports");
}

QStringList reportNames()
{
    // The list holds files only and is sorted by name, so first() is stable when a test expects a
    // single report.
    return QDir(reportsDir()).entryList(QDir::Files, QDir::Name);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unopenable file reads as "<missing>" rather than as empty bytes, so comparing it with an
    // expected report fails visibly instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void removeReports()
{
    // init calls this before each test, so counts such as reportNames().size() == 1 refer only to
    // files the current test made.
    for (const QString& name : reportNames())
        QFile::remove(reportsDir() + QLatin1Char('/') + name);
}

bool begin(const QByteArray& text)
{
    // Passes the raw bytes and their length, not a terminated string, which is the form the
    // signal-safe entry point takes.
    return beginCrashReport(text.constData(), size_t(text.size()));
}

// The fixed header of a report made at `seconds`, written out as the file format says.
QByteArray headerAt(qint64 seconds)
{
    // The lines end in CRLF, and a blank line separates the header from the body. The timestamp is
    // Qt's TextDate in UTC, so it must equal what formatUtcTextDate writes. The application name
    // and version must match those set in initTestCase.
    return "Please, send this crash report to application manufacturer.\r\n\r\n"
           "Timestamp: " + QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::TextDate).toUtf8() + "\r\n"
           "Application: Kestal Server GUI\r\n"
           "Version: 2.5.1.25031316\r\n"
           "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
}

qint64 secondsOfName(const QString& name)
{
    // A name is "crash-" followed by dd-MM-yyyy-hh-mm-ss. mid(6, 19) skips the six-character
    // prefix and takes 2+1+2+1+4+1+2+1+2+1+2 = 19 characters.
    QDateTime time = QDateTime::fromString(name.mid(6, 19), QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    // fromString reads the fields as local time. Setting the spec to UTC reinterprets the same
    // fields without shifting them, which matches names formatted from UTC seconds.
    time.setTimeSpec(Qt::UTC);
    return time.toSecsSinceEpoch();
}

// A critical "crash" message through the logger with writes limited to `limit` bytes.
PELUX_SCENARIO(write_beyond_the_file_size_limit)
{
    // The scenario runs as its own process, so it sets the identity itself to reach the same
    // reports directory.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    ApplicationLogger* logger = ApplicationLogger::global();
    LoggerSettings settings = logger->settings();
    // With log files off, the crash report is the only file this message writes, so the byte limit
    // falls on it.
    settings.m_writeLogFiles = false;
    logger->setSettings(settings);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignoring the
    // signal makes the write fail instead, so the logger's failure path runs and the child can
    // still exit with 0.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 200 bytes. The header plus 1000 'x' is larger, so the file
    // is cut at 200 bytes, and the parent expects one file of exactly that size.
    struct rlimit limit = {200, 200};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const QLoggingCategory category("crash");
    qCCritical(category).noquote() << QString(1000, QLatin1Char('x'));
    // The RESULT prefix lets the parent pick these lines out of standard output, apart from the
    // logger's messages on standard error.
    std::printf("RESULT reports=%d\n", int(logger->crashReportFiles().size()));
    for (const QFileInfo& info : logger->crashReportFiles())
        std::printf("RESULT size=%lld\n", qint64(info.size()));
    // The flush makes sure the buffered lines reach the pipe before the scenario returns.
    std::fflush(stdout);
    return 0;
}

}  // namespace

class CrashReportFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The organization and application names decide AppDataLocation and therefore reportsDir.
        // The version goes into the header that headerAt expects.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
        // Must follow the identity calls, because the header comes from them. A later change needs
        // refreshCrashReportHeader, as headerFollowsTheApplicationVersion shows.
        prepareCrashReports();
    }

    void init()
    {
        // The begun-report state is shared by the whole process. After one test completes a
        // report, begin would be refused in the next test without this reset.
        resetBegunCrashReportForTest();
        removeReports();
    }

    // The rows cover a time before the epoch, leap days and a century year without a leap day,
    // each a corner of the signal-safe date arithmetic compared here with Qt's.
    void signalSafeFormattersAgreeWithQt_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0), Qt::UTC);
        QTest::newRow("example") << QDateTime(QDate(2025, 1, 6), QTime(10, 15, 2), Qt::UTC);
        QTest::newRow("two-digit day") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 7), Qt::UTC);
        QTest::newRow("century without leap day") << QDateTime(QDate(2100, 3, 1), QTime(1, 2, 3), Qt::UTC);
        QTest::newRow("before the epoch") << QDateTime(QDate(1969, 12, 31), QTime(23, 0, 0), Qt::UTC);
        QTest::newRow("far ahead") << QDateTime(QDate(2400, 2, 29), QTime(8, 9, 10), Qt::UTC);
    }
    void signalSafeFormattersAgreeWithQt()
    {
        QFETCH(QDateTime, time);
        char buffer[96];
        const size_t dateSize = formatUtcTextDate(time.toSecsSinceEpoch(), buffer, sizeof buffer);
        QCOMPARE(QByteArray(buffer, qsizetype(dateSize)), time.toString(Qt::TextDate).toUtf8());
        // Suffix 1 adds nothing: the name is "crash-", the timestamp and ".log".
        const size_t nameSize = formatCrashReportFileName(time.toSecsSinceEpoch(), 1, buffer, sizeof buffer);
        QCOMPARE(QByteArray(buffer, qsizetype(nameSize)),
                 "crash-" + time.toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss")).toUtf8() + ".log");
        // Any other suffix n is inserted as "_n" before ".log".
        formatCrashReportFileName(time.toSecsSinceEpoch(), 3, buffer, sizeof buffer);
        QVERIFY2(QByteArray(buffer).endsWith("_3.log"), buffer);
        // A 10-byte buffer cannot hold a TextDate, and the formatter signals this by returning 0
        // rather than writing a cut-off date.
        QCOMPARE(formatUtcTextDate(time.toSecsSinceEpoch(), buffer, 10), size_t(0));
    }

    void begunReportIsCompletedInTheSameFile()
    {
        const QByteArray start = "Unable to continue because of a hardware or system error:\n\n\"desc\"\n\n";
        QVERIFY(begin(start));
        QCOMPARE(reportNames().size(), 1);
        const QString name = reportNames().first();
        const QString path = reportsDir() + QLatin1Char('/') + name;
        // The test cannot know the exact second begin used, so the header's timestamp is taken
        // back from the file name.
        const QByteArray header = headerAt(secondsOfName(name));
        QCOMPARE(readFile(path), header + start);

        const QByteArray crashText = start + "Thread: Main Thread\n\nCall stack:\nf\n\nSorry.";
        // Text that starts with the begun bytes is accepted, and the rest is appended to the same
        // file.
        QVERIFY(continueCrashReport(crashText));
        QCOMPARE(readFile(path), header + crashText);
        // Text that does not extend what was begun is refused and leaves the file alone.
        QVERIFY(!continueCrashReport("something else"));

        // The non-ASCII character checks that the final text is written as UTF-8.
        const QString report = QString::fromUtf8(crashText) + QStringLiteral("\n\n-- system \xe4");
        // The begun report is finished in place: its native path is returned and no second file
        // appears.
        QCOMPARE(writeCrashReportFile(report), QDir::toNativeSeparators(path));
        QCOMPARE(readFile(path), header + report.toUtf8());
        QCOMPARE(reportNames(), QStringList{name});
        // Completed once: nothing begun is left to complete.
        QCOMPARE(completeBegunCrashReport(report), QString());
        // After a completion begin is refused until init resets the state.
        QVERIFY(!begin(start));
    }

    void otherCrashMessagesGetFilesOfTheirOwn()
    {
        const QByteArray start = "Unable to continue:\n\n";
        QVERIFY(begin(start));
        // This text does not start with the begun text, so it is written to a new file of its own.
        const QString other = writeCrashReportFile(QStringLiteral("another report"));
        QVERIFY(!other.isEmpty());
        QCOMPARE(reportNames().size(), 2);
        // The new file holds the header, whose blank line ends in CRLF CRLF, followed directly by
        // the text.
        QVERIFY(readFile(other).endsWith("\r\n\r\nanother report"));
        // The begun report can still be completed afterwards, and completing it adds no third
        // file.
        QVERIFY(!completeBegunCrashReport(QStringLiteral("Unable to continue:\n\nthe rest")).isEmpty());
        QCOMPARE(reportNames().size(), 2);
    }

    void begunReportNeverOverwritesAReport()
    {
        const qint64 now = os_layer::utcSeconds();
        QStringList existing;
        char name[96];
        // Files with suffix 1 are made for every second from one before now to five after, so
        // whatever second begin uses already has its first name taken.
        for (qint64 second = now - 1; second <= now + 5; ++second) {
            formatCrashReportFileName(second, 1, name, sizeof name);
            QFile file(reportsDir() + QLatin1Char('/') + QString::fromLatin1(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier");
            existing << QString::fromLatin1(name);
        }
        QVERIFY(begin("new"));
        const QStringList names = reportNames();
        QCOMPARE(names.size(), existing.size() + 1);
        for (const QString& earlier : existing)
            QCOMPARE(readFile(reportsDir() + QLatin1Char('/') + earlier), QByteArray("earlier"));
        QStringList added = names;
        for (const QString& earlier : existing)
            added.removeOne(earlier);
        // begin must have picked the next suffix, _2, and left every earlier file as it was.
        QVERIFY2(added.size() == 1 && added.first().endsWith(QLatin1String("_2.log")), qPrintable(added.join(',')));
    }

    void headerFollowsTheApplicationVersion()
    {
        // The header is cached, so the refresh is needed to pick up the new version. The old
        // version is restored at the end so later tests' headerAt still matches.
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9"));
        refreshCrashReportHeader();
        QVERIFY(begin("text"));
        const QString name = reportNames().value(0);
        QVERIFY(readFile(reportsDir() + QLatin1Char('/') + name).contains("\r\nVersion: 9.9\r\n"));
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.25031316"));
        refreshCrashReportHeader();
    }

    void failedCompletionIsReportedNotClaimed()
    {
        QVERIFY(begin("start"));
        const QString path = QDir::toNativeSeparators(reportsDir() + QLatin1Char('/') + reportNames().value(0));
        // Close the report's descriptor behind its back.
        int closed = 0;
        // Each entry in /proc/self/fd is a link to an open file. The one pointing at the report is
        // the descriptor the begun report holds, and exactly one must be found.
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
            if (fd.symLinkTarget() == path && ::close(fd.fileName().toInt()) == 0)
                ++closed;
        }
        QCOMPARE(closed, 1);
        pelux_test::MessageCapture capture;
        // With its descriptor closed, completion fails, returns an empty path and logs one
        // critical message naming the path.
        QCOMPARE(writeCrashReportFile(QStringLiteral("start and more")), QString());
        const QList<pelux_test::CapturedMessage> critical = capture.messagesOfType(QtCriticalMsg);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().text.startsWith(QStringLiteral("Can't write Crash Report by path:  \"") + path + '"'),
                 qPrintable(critical.first().text));
        // What was written stays; nothing else is removed.
        QVERIFY(QFile::exists(path));
    }

    void failedWriteIsReportedAndNotClaimedAsWritten()
    {
        // The scenario runs in a child because the file-size limit and the signal setting affect
        // the whole process.
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("write_beyond_the_file_size_limit"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardError.contains("Can't write Crash Report by path:  \""), qPrintable(result.describe()));
        // The failure message must appear and the success message must not.
        QVERIFY2(!result.standardError.contains("Wrote new Crash Report"), qPrintable(result.describe()));
        // The truncated file stays as it is.
        QVERIFY2(result.standardOutput.contains("RESULT reports=1\nRESULT size=200\n"), qPrintable(result.describe()));
    }
};

PELUX_TEST_GUILESS_MAIN(CrashReportFileTest)
#include "tst_crash_report_file.moc"
