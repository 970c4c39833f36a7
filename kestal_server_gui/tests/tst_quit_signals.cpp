#include "kestal_server_gui/os_layer/quit_signals.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLongWaitMs = 20000;

// Raises the signal given as the first argument, then SIGTERM, and says "RECEIVED <n>"
// for each that reached the panel's quit handling; ends with the SIGTERM.
PELUX_SCENARIO(raiseThenTerminate)
{
    QCoreApplication app(argc, argv);
    os_layer::QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &os_layer::QuitSignalNotifier::received, [](int signal) {
        std::printf("RECEIVED %d\n", signal);
        std::fflush(stdout);
        if (signal == SIGTERM)
            QCoreApplication::quit();
    });
    const int first = argc > 1 ? QByteArray(argv[1]).toInt() : SIGHUP;
    QTimer::singleShot(0, [first] { ::raise(first); });
    // Whatever the first one does, it has done it before the second is raised.
    QTimer::singleShot(300, [] { ::raise(SIGTERM); });
    return app.exec();
}

// Takes SIGTERM, then keeps its event loop from turning for the milliseconds given as
// the first argument (as a panel stuck at its first paint does), then runs it; says
// "RECEIVED" when the request reached it and quits.
PELUX_SCENARIO(stuckWhenTerminated)
{
    QCoreApplication app(argc, argv);
    os_layer::QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &os_layer::QuitSignalNotifier::received, [](int) {
        std::printf("RECEIVED\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    ::raise(SIGTERM);
    QThread::msleep(static_cast<unsigned long>(QByteArray(argv[1]).toLong()));
    return app.exec();
}

QSet<int> openDescriptors()
{
    QSet<int> descriptors;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        descriptors << name.toInt();
    return descriptors;
}

bool isPipe(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// The first notifier of a process makes its pipe; the pipe stays when the notifier
// goes, and the next notifier uses it again. Says "KEPT" when so.
PELUX_SCENARIO(pipeOutlivesItsNotifier)
{
    QCoreApplication app(argc, argv);
    const QSet<int> before = openDescriptors();
    auto first = std::make_unique<os_layer::QuitSignalNotifier>();
    const QSet<int> pipe = openDescriptors() - before;
    first.reset();
    const QSet<int> after = openDescriptors();
    bool kept = pipe.size() == 2 && after.contains(pipe);
    for (const int fd : pipe)
        kept = kept && isPipe(fd);
    os_layer::QuitSignalNotifier second;
    kept = kept && second.isActive() && openDescriptors() == after;
    std::printf("%s\n", kept ? "KEPT" : "LOST");
    return 0;
}

}  // namespace

class QuitSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    // SIGHUP and SIGINT that were ignored when the panel started (nohup, a background
    // job) stay ignored; those that were not quit the panel.
    void signalsIgnoredAtTheStartStayIgnored_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");
        QTest::newRow("SIGHUP, under nohup") << int(SIGHUP) << true;
        QTest::newRow("SIGINT, as a background job") << int(SIGINT) << true;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
    }
    void signalsIgnoredAtTheStartStayIgnored()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        QProcess panel;
        panel.setChildProcessModifier([signal, ignoredAtStart] { ::signal(signal, ignoredAtStart ? SIG_IGN : SIG_DFL); });
        panel.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(pelux_test::kScenarioOption),
                                                              QStringLiteral("raiseThenTerminate"),
                                                              QString::number(signal)});
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        const QByteArray expected = (ignoredAtStart ? QByteArray() : "RECEIVED " + QByteArray::number(signal) + "\n")
            + "RECEIVED " + QByteArray::number(SIGTERM) + "\n";
        QCOMPARE(panel.readAllStandardOutput(), expected);
    }

    // A child between fork and exec (the server's, before it runs the server) takes a
    // quit signal as its own: it ends, and nothing reaches the panel's pipe.
    void childBeforeExecTakesAQuitSignalAsItsOwn()
    {
        os_layer::QuitSignalNotifier quitSignals;
        QVERIFY(quitSignals.isActive());
        QSignalSpy received(&quitSignals, &os_layer::QuitSignalNotifier::received);
        const pid_t child = ::fork();
        if (child == 0) {
            ::raise(SIGTERM);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM,
                 qPrintable(QStringLiteral("the child ended with status %1").arg(status)));
        QTest::qWait(200);
        QCOMPARE(received.count(), 0);

        // The panel's own still arrive.
        ::raise(SIGTERM);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kLongWaitMs);
        QCOMPARE(received.first().first().toInt(), int(SIGTERM));
    }

    // A quit request that the event loop does not take within 5 s ends the process at
    // once; one that it takes later than the signal but within that time is handled as
    // usual.
    void stuckEventLoopDoesNotKeepThePanelFromEnding_data()
    {
        QTest::addColumn<int>("stuckMs");
        QTest::addColumn<bool>("ended");   // by the panel's own timer, else by its event loop
        QTest::newRow("stuck for good") << 60000 << true;
        QTest::newRow("busy for a second") << 1000 << false;
    }
    void stuckEventLoopDoesNotKeepThePanelFromEnding()
    {
        QFETCH(int, stuckMs);
        QFETCH(bool, ended);
        pelux_test::ChildOptions options;
        options.arguments << QString::number(stuckMs);
        options.timeoutMs = 40000;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("stuckWhenTerminated"), options);
        QVERIFY2(!result.timedOut, qPrintable(result.describe()));
        if (ended) {
            QVERIFY2(result.crashed && !result.standardOutput.contains("RECEIVED"), qPrintable(result.describe()));
        } else {
            QVERIFY2(result.exitedWith(0) && result.standardOutput.contains("RECEIVED"), qPrintable(result.describe()));
        }
    }

    // A handler that still runs while its notifier goes never writes into a
    // descriptor that was closed and given to another file: the pipe stays.
    void pipeOutlivesItsNotifier()
    {
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("pipeOutlivesItsNotifier"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(result.standardOutput.trimmed(), QByteArray("KEPT"));
    }
};

PELUX_TEST_GUILESS_MAIN(QuitSignalsTest)
#include "tst_quit_signals.moc"
