// The crash path end to end: the crasher program faults in a child process, and each
// case checks the crash report file it leaves, how the child ended and what it showed.
//
// Under the sanitizer build the sanitizers would take the fault signals for their own
// reports; the children run with the sanitizers' signal handling switched off
// (handle_segv=0 and the like), so that the monitor under test gets them, as it does
// in a build without sanitizers.
#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kFatalAppExitStatus = 0x15;   // the low byte of STATUS_FATAL_APP_EXIT
const QString kCrasher = QStringLiteral(PELUX_CRASHER_PATH);

const char kAccessViolation[] =
    "The thread tried to read from or write to a virtual address that it does not have appropriate access to.";

// The line of the crasher's source that carries "fault: <marker>".
int markerLine(const QString& marker)
{
    QFile source(QStringLiteral(PELUX_CRASHER_SOURCE));
    if (!source.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = source.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().endsWith("// fault: " + marker.toUtf8()))
            return i + 1;
    }
    return -1;
}

QString withOptions(const QString& existing, const QString& added)
{
    return existing.isEmpty() ? added : existing + QLatin1Char(':') + added;
}

struct CrashRun
{
    QTemporaryDir home;
    pelux_test::ChildResult result;

    QString reportsDir() const { return home.path() + QStringLiteral("/data/Kestal/Kestal Server GUI/crash_reports"); }
    QStringList reports() const { return QDir(reportsDir()).entryList(QDir::Files, QDir::Name); }
    QByteArray report(const QString& name) const
    {
        QFile file(reportsDir() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void run(const QString& crashCase, const QString& dialogMode = QString(), long spin = 0)
    {
        pelux_test::ChildOptions options;
        options.arguments = {crashCase};
        options.timeoutMs = 90000;
        QProcessEnvironment& env = options.environment;
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!dialogMode.isEmpty())
            env.insert(QStringLiteral("PELUX_CRASHER_DIALOG"), dialogMode);
        env.insert(QStringLiteral("PELUX_CRASHER_SPIN"), QString::number(spin));
        const QString noSignals = QStringLiteral(
            "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   withOptions(env.value(QStringLiteral("ASAN_OPTIONS")), noSignals + QStringLiteral(":allow_user_segv_handler=1")));
        env.insert(QStringLiteral("UBSAN_OPTIONS"), withOptions(env.value(QStringLiteral("UBSAN_OPTIONS")), noSignals));
        result = pelux_test::runProgram(kCrasher, options);
    }
};

QByteArray expectedHeader(const QString& fileName)
{
    static const QRegularExpression nameForm(QStringLiteral(
        "^crash-(\\d\\d-\\d\\d-\\d\\d\\d\\d-\\d\\d-\\d\\d-\\d\\d)(_\\d+)?\\.log$"));
    const QRegularExpressionMatch match = nameForm.match(fileName);
    if (!match.hasMatch())
        return "<bad file name " + fileName.toUtf8() + ">";
    QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    time.setTimeSpec(Qt::UTC);
    return "Please, send this crash report to application manufacturer.\r\n\r\n"
           "Timestamp: " + time.toString(Qt::TextDate).toUtf8() + "\r\n"
           "Application: Kestal Server GUI\r\n"
           "Version: 2.5.1.25031316\r\n"
           "Platform: " + QSysInfo::prettyProductName().toUtf8() + "\r\n\r\n";
}

// Empty when the child ended after one complete report of an access violation on the
// main thread with its dialog shown once; otherwise what was wrong.
QString completeReportProblem(const CrashRun& crash)
{
    if (!crash.result.exitedWith(kFatalAppExitStatus))
        return QStringLiteral("ended: ") + crash.result.describe();
    const QStringList reports = crash.reports();
    if (reports.size() != 1)
        return QStringLiteral("reports: ") + reports.join(QLatin1Char(' '));
    const QByteArray content = crash.report(reports.first());
    const QByteArray header = expectedHeader(reports.first());
    if (!content.startsWith(header))
        return QStringLiteral("header: ") + QString::fromUtf8(content.left(600));
    const QString body = QString::fromUtf8(content.mid(header.size()));
    const QString start = QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"")
        + QLatin1String(kAccessViolation) + QStringLiteral("\"\n\nThread: Main Thread\n\nCall stack:\n");
    const QString end = QStringLiteral("\n\nSorry, but this error is unrecoverable, application will be closed.\n\n"
                                       "-------------------- Application Info\n\n");
    const QString logs = QStringLiteral("\n\n-------------------- Logs\n\n");
    if (!body.startsWith(start) || !body.contains(end) || !body.contains(logs) || !body.endsWith(QStringLiteral("\n\n")))
        return QStringLiteral("cut report (%1 bytes): ").arg(content.size()) + body.left(300) + QStringLiteral(" ... ")
            + body.right(200);
    if (crash.result.standardOutput.count("dialog shown: Fatal Error - Kestal Server GUI\n") != 1)
        return QStringLiteral("dialog: ") + crash.result.describe();
    return QString();
}

}  // namespace

class CrashReportsTest : public QObject
{
    Q_OBJECT

private slots:
    void crashLeavesOneCompleteReport_data()
    {
        QTest::addColumn<QString>("crashCase");
        QTest::addColumn<QString>("dialogMode");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("thread");        // a pattern
        QTest::addColumn<QString>("function");      // the crasher function of the faulting frame
        QTest::addColumn<QString>("marker");        // its line, when the fault line is exact
        QTest::addColumn<bool>("complete");         // the full report, with system information
        QTest::addColumn<bool>("dialogShown");

        const QString main = QStringLiteral("Main Thread");
        const QString nullWrite = QStringLiteral("crasher::nullWrite()");
        QTest::newRow("null write") << "null_write" << "" << kAccessViolation << main << nullWrite
                                    << "null_write" << true << true;
        QTest::newRow("read of unmapped memory") << "unmapped_read" << "" << kAccessViolation << main
                                                 << "crasher::unmappedRead()" << "unmapped_read" << true << true;
        QTest::newRow("integer divide by zero")
            << "divide_by_zero" << ""
            << "The thread tried to divide an integer value by an integer divisor of zero." << main
            << "crasher::divideByZero(int)" << "divide_by_zero" << true << true;
        QTest::newRow("illegal instruction") << "illegal_instruction" << ""
                                             << "The thread tried to execute an invalid instruction." << main
                                             << "crasher::illegalInstruction()" << "illegal_instruction" << true << true;
        QTest::newRow("breakpoint") << "breakpoint" << "" << "A breakpoint was encountered." << main
                                    << "crasher::breakpoint()" << "" << true << true;
        QTest::newRow("misaligned access")
            << "misaligned" << ""
            << "The thread tried to read or write data that is misaligned on hardware that does not provide alignment."
            << main << "crasher::misalignedRead()" << "misaligned" << true << true;
        QTest::newRow("stack overflow") << "stack_overflow" << "" << "The thread used up its stack." << main
                                        << "crasher::recurse(int)" << "" << true << true;
        QTest::newRow("monitored worker thread") << "worker_thread" << "" << kAccessViolation << "Worker Thread"
                                                 << nullWrite << "null_write" << true << true;
        QTest::newRow("two threads at once") << "two_threads" << "" << kAccessViolation << "(First|Second) Worker"
                                             << nullWrite << "null_write" << true << true;
        QTest::newRow("another thread holds the logger")
            << "logger_locked" << "" << kAccessViolation << main << nullWrite << "null_write" << false << false;
        QTest::newRow("inside a logger observer") << "observer_fault" << "" << kAccessViolation << main
                                                  << nullWrite << "null_write" << true << true;
        QTest::newRow("during the report dialog") << "null_write" << "fault" << kAccessViolation << main
                                                  << nullWrite << "null_write" << true << true;
        QTest::newRow("before the application object") << "before_app" << "" << kAccessViolation << main
                                                        << nullWrite << "null_write" << true << false;
        QTest::newRow("after the application object") << "after_app" << "" << kAccessViolation << main
                                                       << nullWrite << "null_write" << true << false;
        QTest::newRow("no crash callback") << "no_callback" << "" << kAccessViolation << main << nullWrite
                                           << "null_write" << false << false;
        QTest::newRow("no unwinder") << "no_unwinder" << "" << kAccessViolation << main << "" << "" << true << true;
    }
    void crashLeavesOneCompleteReport()
    {
        QFETCH(QString, crashCase);
        QFETCH(QString, dialogMode);
        QFETCH(QString, description);
        QFETCH(QString, thread);
        QFETCH(QString, function);
        QFETCH(QString, marker);
        QFETCH(bool, complete);
        QFETCH(bool, dialogShown);

        CrashRun crash;
        crash.run(crashCase, dialogMode);
        if (crash.result.exitedWith(77))
            QSKIP("This processor does not fault on misaligned data with the alignment check set");
        QVERIFY2(crash.result.exitedWith(kFatalAppExitStatus), qPrintable(crash.result.describe()));

        const QStringList reports = crash.reports();
        QCOMPARE(reports.size(), 1);
        const QByteArray content = crash.report(reports.first());
        const QByteArray header = expectedHeader(reports.first());
        QVERIFY2(content.startsWith(header), content.left(600).constData());
        const QString body = QString::fromUtf8(content.mid(header.size()));

        const QString start = QStringLiteral("Unable to continue because of a hardware or system error:\n\n\"")
            + description + QStringLiteral("\"\n\nThread: ");
        QVERIFY2(body.startsWith(start), qPrintable(body.left(400)));
        const QString end = QStringLiteral("\n\nSorry, but this error is unrecoverable, application will be closed.");
        const qsizetype endAt = body.indexOf(end);
        QVERIFY2(endAt > 0, qPrintable(body.left(400)));
        static const QRegularExpression threadAndStack(QStringLiteral("^([^\n]*)\n\nCall stack:\n"));
        const QRegularExpressionMatch threadMatch = threadAndStack.match(body.mid(start.size()));
        QVERIFY2(threadMatch.hasMatch(), qPrintable(body.left(400)));
        QVERIFY2(QRegularExpression(QStringLiteral("^(%1)$").arg(thread)).match(threadMatch.captured(1)).hasMatch(),
                 qPrintable(threadMatch.captured(1)));

        const qsizetype stackAt = start.size() + threadMatch.capturedLength();
        const QString stack = body.mid(stackAt, endAt - stackAt);
        if (function.isEmpty()) {
            QCOMPARE(stack, QString());
        } else {
            const QStringList frames = stack.split(QLatin1Char('\n'));
            const QString expectedFrame = kCrasher + QStringLiteral(" - ") + function + QStringLiteral(", line: ");
            QVERIFY2(frames.first().startsWith(expectedFrame), qPrintable(stack.left(800)));
            if (!marker.isEmpty())
                QCOMPARE(frames.first(), expectedFrame + QString::number(markerLine(marker)));
            else
                QVERIFY2(frames.first().mid(expectedFrame.size()).toInt() > 0, qPrintable(frames.first()));
            QVERIFY2(frames.size() <= 150, qPrintable(QString::number(frames.size())));
            for (const QString& frame : frames)
                QVERIFY2(!frame.isEmpty(), qPrintable(stack));
        }

        const QString afterText = body.mid(endAt + end.size());
        if (complete) {
            QVERIFY2(afterText.startsWith(QStringLiteral(
                         "\n\n-------------------- Application Info\n\nApplication Name: Kestal Server GUI\n"
                         "Application Version: 2.5.1.25031316\n")),
                     qPrintable(afterText.left(300)));
            QVERIFY2(afterText.contains(QStringLiteral("\n\n-------------------- Logs\n\n")), qPrintable(afterText.right(300)));
            QVERIFY(afterText.endsWith(QStringLiteral("\n\n")));
        } else {
            QCOMPARE(afterText, QString());
        }
        const bool shown = crash.result.standardOutput.contains("dialog shown: Fatal Error - Kestal Server GUI\n");
        QVERIFY2(shown == dialogShown, qPrintable(crash.result.describe()));
        QCOMPARE(crash.result.standardOutput.count("dialog shown:"), dialogShown ? 1 : 0);
    }

    void crashTextIsLoggedOnceWithoutACallback()
    {
        CrashRun crash;
        crash.run(QStringLiteral("no_callback"));
        QVERIFY2(crash.result.exitedWith(kFatalAppExitStatus), qPrintable(crash.result.describe()));
        // One string item, so quoted (the log line undoes the escapes and ends its lines in
        // CR LF).
        const QByteArray logged = " CRITICAL ExecutionMonitorImpl::onUnhandledException:";
        const QByteArray& err = crash.result.standardError;
        QCOMPARE(err.count(logged), 1);
        QCOMPARE(err.count("Unable to continue because of a hardware or system error:"), 1);
        const qsizetype at = err.indexOf(logged);
        QVERIFY2(err.indexOf(" - \"Unable to continue because of a hardware or system error:\r\n\r\n\"The thread", at) > at,
                 err.constData());
        QVERIFY2(err.contains("application will be closed.\"\r\n"), err.constData());
    }

    // The deadline bounds building the report, not the time the user reads it.
    void dialogOpenLongerThanTheDeadlineIsLeftOpen()
    {
        CrashRun crash;
        crash.run(QStringLiteral("null_write"), QStringLiteral("late"));
        QVERIFY2(crash.result.standardOutput.contains("closing after the deadline\n"), qPrintable(crash.result.describe()));
        const QString problem = completeReportProblem(crash);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void faultOnAThreadWithoutMonitorLeavesTheReportWhole_data()
    {
        QTest::addColumn<QString>("crashCase");
        QTest::addColumn<QByteArray>("seen");   // what the child says of the other fault
        QTest::newRow("during the report") << "unmonitored_during_report" << QByteArray("second fault\n");
        QTest::newRow("recovered by a handler before") << "recovered_fault" << QByteArray("recovered\n");
    }
    void faultOnAThreadWithoutMonitorLeavesTheReportWhole()
    {
        QFETCH(QString, crashCase);
        QFETCH(QByteArray, seen);
        CrashRun crash;
        crash.run(crashCase);
        QVERIFY2(crash.result.standardOutput.contains(seen), qPrintable(crash.result.describe()));
        const QString problem = completeReportProblem(crash);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Whichever fault comes first: the thread without a monitor takes its ordinary
    // course before a report is begun, or the report is begun and then made whole. The
    // other thread faults later from round to round, from at once to well after.
    void faultsOnTheMainThreadAndAnotherTogetherLeaveNoCutReport()
    {
        constexpr int kRounds = 20;
        int reported = 0;
        for (int round = 0; round < kRounds; ++round) {
            CrashRun crash;
            crash.run(QStringLiteral("main_and_unmonitored"), QString(), round == 0 ? 0 : 1L << (round + 4));
            if (crash.reports().isEmpty()) {
                QVERIFY2(crash.result.started && crash.result.crashed,
                         qPrintable(QStringLiteral("round %1: %2").arg(round).arg(crash.result.describe())));
                continue;
            }
            const QString problem = completeReportProblem(crash);
            QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(problem)));
            ++reported;
        }
        qInfo("%d of %d rounds made a report", reported, kRounds);
    }

    void faultOnAnUnmonitoredThreadTakesThePreviousDisposition_data()
    {
        QTest::addColumn<QString>("crashCase");
        QTest::addColumn<bool>("previousHandler");
        QTest::newRow("a handler installed before") << "unmonitored_thread" << true;
        QTest::newRow("the default action") << "unmonitored_default" << false;
    }
    void faultOnAnUnmonitoredThreadTakesThePreviousDisposition()
    {
        QFETCH(QString, crashCase);
        QFETCH(bool, previousHandler);
        CrashRun crash;
        crash.run(crashCase);
        if (previousHandler) {
            QVERIFY2(crash.result.exitedWith(42), qPrintable(crash.result.describe()));
            QVERIFY(crash.result.standardOutput.contains("previous disposition\n"));
        } else {
            QVERIFY2(crash.result.started && crash.result.crashed, qPrintable(crash.result.describe()));
        }
        QCOMPARE(crash.reports(), QStringList());
    }
};

PELUX_TEST_GUILESS_MAIN(CrashReportsTest)
#include "tst_crash_reports.moc"
