// The crash path end to end: the crasher program faults in a child process, and each
// case checks the crash report file it leaves, how the child ended and what it showed
// (crash_run.h runs it).
#include "crash_run.h"

#include "pelux_test/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace crash_run;

namespace {

const QString kCrasher = crasherPath();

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
        QTest::addColumn<int>("dialog");           // a Dialog

        const QString main = QStringLiteral("Main Thread");
        const int shown = int(Dialog::Shown);
        const int hidden = int(Dialog::NotShown);
        const QString nullWrite = QStringLiteral("crasher::nullWrite()");
        QTest::newRow("null write") << "null_write" << "" << kAccessViolation << main << nullWrite
                                    << "null_write" << true << shown;
        QTest::newRow("read of unmapped memory") << "unmapped_read" << "" << kAccessViolation << main
                                                 << "crasher::unmappedRead()" << "unmapped_read" << true << shown;
        QTest::newRow("integer divide by zero")
            << "divide_by_zero" << ""
            << "The thread tried to divide an integer value by an integer divisor of zero." << main
            << "crasher::divideByZero(int)" << "divide_by_zero" << true << shown;
        QTest::newRow("illegal instruction") << "illegal_instruction" << ""
                                             << "The thread tried to execute an invalid instruction." << main
                                             << "crasher::illegalInstruction()" << "illegal_instruction" << true << shown;
        QTest::newRow("breakpoint") << "breakpoint" << "" << "A breakpoint was encountered." << main
                                    << "crasher::breakpoint()" << "" << true << shown;
        QTest::newRow("misaligned access")
            << "misaligned" << ""
            << "The thread tried to read or write data that is misaligned on hardware that does not provide alignment."
            << main << "crasher::misalignedRead()" << "misaligned" << true << shown;
        QTest::newRow("stack overflow") << "stack_overflow" << "" << "The thread used up its stack." << main
                                        << "crasher::recurse(int)" << "" << true << shown;
        QTest::newRow("monitored worker thread") << "worker_thread" << "" << kAccessViolation << "Worker Thread"
                                                 << nullWrite << "null_write" << true << shown;
        // The thread that comes second waits for the report to be on disk, then ends the
        // process: the dialog may show for a moment or not at all.
        QTest::newRow("two threads at once") << "two_threads" << "" << kAccessViolation << "(First|Second) Worker"
                                             << nullWrite << "null_write" << true << int(Dialog::MaybeShown);
        QTest::newRow("another thread holds the logger")
            << "logger_locked" << "" << kAccessViolation << main << nullWrite << "null_write" << false << hidden;
        QTest::newRow("inside a logger observer") << "observer_fault" << "" << kAccessViolation << main
                                                  << nullWrite << "null_write" << true << shown;
        QTest::newRow("during the report dialog") << "null_write" << "fault" << kAccessViolation << main
                                                  << nullWrite << "null_write" << true << shown;
        // The dialog is left open: only the other thread's fault ends the process.
        QTest::newRow("during the report dialog, on a thread without a monitor")
            << "null_write" << "thread_fault" << kAccessViolation << main << nullWrite << "null_write" << true << shown;
        QTest::newRow("during the report dialog, on a monitored worker")
            << "null_write" << "worker_fault" << kAccessViolation << main << nullWrite << "null_write" << true << shown;
        QTest::newRow("before the application object") << "before_app" << "" << kAccessViolation << main
                                                        << nullWrite << "null_write" << true << hidden;
        QTest::newRow("after the application object") << "after_app" << "" << kAccessViolation << main
                                                       << nullWrite << "null_write" << true << hidden;
        QTest::newRow("no crash callback") << "no_callback" << "" << kAccessViolation << main << nullWrite
                                           << "null_write" << false << hidden;
        QTest::newRow("no unwinder") << "no_unwinder" << "" << kAccessViolation << main << "" << "" << true << shown;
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
        QFETCH(int, dialog);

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
        QVERIFY2(dialogIsAsExpected(crash, Dialog(dialog)), qPrintable(crash.result.describe()));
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
        QTest::addColumn<int>("dialog");
        // The other thread waits for the report to be on disk, then ends the process: the
        // dialog may show for a moment or not at all.
        QTest::newRow("during the report") << "unmonitored_during_report" << QByteArray("second fault\n")
                                           << int(Dialog::MaybeShown);
        QTest::newRow("recovered by a handler before") << "recovered_fault" << QByteArray("recovered\n")
                                                       << int(Dialog::Shown);
        // That handler never returns to take its fault off the count the report waits for.
        QTest::newRow("recovered by a handler that jumps out")
            << "jump_recovered_fault" << QByteArray("recovered by a jump\n") << int(Dialog::Shown);
    }
    void faultOnAThreadWithoutMonitorLeavesTheReportWhole()
    {
        QFETCH(QString, crashCase);
        QFETCH(QByteArray, seen);
        QFETCH(int, dialog);
        CrashRun crash;
        crash.run(crashCase);
        QVERIFY2(crash.result.standardOutput.contains(seen), qPrintable(crash.result.describe()));
        const QString problem = completeReportProblem(crash, Dialog(dialog));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The fault comes inside a library's constructor, which runs while the dynamic loader
    // holds its lock, right at start: the stack walker's libraries must not be loading
    // then, nor the report wait for them.
    void faultWhileTheDynamicLoaderIsBusyLeavesAWholeReport()
    {
        CrashRun crash;
        crash.run(QStringLiteral("library_fault_at_start"));
        const QString problem = completeReportProblem(crash, Dialog::NotShown);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QStringList frames = callStackOf(crash.report(crash.reports().first()));
        const QString source = QStringLiteral(PELUX_CRASHER_LIBRARY_SOURCE);
        QCOMPARE(frames.value(0), crasherLibraryPath() + QStringLiteral(" - crasher_library::faultOnLoad(), line: ")
                                      + QString::number(markerLine(QStringLiteral("library_load"), source)));
    }

    // No thread can be started (a limit of one process for the user): the libraries load
    // on the thread that sets the crash callback, and the report is made without the
    // deadline's watcher.
    void crashWithoutThreadsToSpareLeavesOneCompleteReport()
    {
        const int user = pelux_test::secondUserId();
        if (user < 0)
            QSKIP("A process limit does not hold for root, and there is no second user to run the crasher as");
        const passwd* entry = ::getpwuid(uid_t(user));
        QVERIFY(entry);
        CrashRun crash;
        QCOMPARE(::chown(QFile::encodeName(crash.home.path()).constData(), uid_t(user), entry->pw_gid), 0);
        crash.wrapper = {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user),
                         QStringLiteral("--regid=%1").arg(entry->pw_gid), QStringLiteral("--clear-groups"),
                         QStringLiteral("prlimit"), QStringLiteral("--nproc=1")};
        crash.run(QStringLiteral("thread_limit"));
        QVERIFY2(crash.result.standardOutput.contains("no thread to spare\n"), qPrintable(crash.result.describe()));
        const QString problem = completeReportProblem(crash);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QStringList frames = callStackOf(crash.report(crash.reports().first()));
        QCOMPARE(frames.value(0), kCrasher + QStringLiteral(" - crasher::nullWrite(), line: ")
                                      + QString::number(markerLine(QStringLiteral("null_write"))));
    }

    // Whichever fault comes first: the thread without a monitor takes its ordinary
    // course before a report is begun, or the report is begun and then made whole (the
    // other thread then ends the process, with the dialog seen or not). The other thread
    // faults later from round to round, from at once to well after.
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
            const QString problem = completeReportProblem(crash, Dialog::MaybeShown);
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
