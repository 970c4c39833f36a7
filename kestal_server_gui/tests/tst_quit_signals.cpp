#include "kestal_server_gui/os_layer/process_group.h"
#include "kestal_server_gui/os_layer/quit_signals.h"
#include "kestal_server_gui/server/server_process.h"
#include "pelux_core/logger/application_logger.h"

#include "stand_in.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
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

// Runs the stand-in server, which records itself and takes a while to end after its
// SIGTERM (it flushes); once it has begun, logs a line and says "LOGS <logs folder>" and
// "SERVER <pid>", and from then on keeps its event loop from turning for good, as a GUI
// thread held by a lock does.
PELUX_SCENARIO(stuckWithServer)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    ApplicationLogger* logger = ApplicationLogger::global();
    QCoreApplication app(argc, argv);
    os_layer::QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &os_layer::QuitSignalNotifier::received, [] { QCoreApplication::quit(); });
    ServerProcess server;
    stand_in::start(server, stand_in::Settings(qEnvironmentVariable("KESTAL_STAND_IN_RECORD")));
    if (!server.waitForStarted(kLongWaitMs)
        || !QTest::qWaitFor([&] { return stand_in::serverHasRecorded(qEnvironmentVariable("KESTAL_STAND_IN_RECORD"),
                                                                      server.processId()); },
                            kLongWaitMs)) {
        return 2;
    }
    qInfo() << "The server runs.";
    std::printf("LOGS %s\nSERVER %lld\n", qPrintable(logger->logsDir().absolutePath()),
                static_cast<long long>(server.processId()));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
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

    // A panel whose event loop never takes the quit request (stuck on its GUI thread) is
    // ended by its own timer; its server is told first (SIGTERM), has its time to end
    // and flush, and the log says why the panel ended that way.
    void stuckEventLoopEndsTheServerInOrderFirst()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString record = dir.filePath(QStringLiteral("record.jsonl"));
        const QString termLog = dir.filePath(QStringLiteral("term.log"));
        QProcessEnvironment environment = stand_in::Settings(record)
                                              .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8())
                                              .set("KESTAL_STAND_IN_TERM_DELAY_MS", "500")
                                              .environment();
        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("stuckWithServer")});
        QString logs;
        qint64 server = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (panel.canReadLine()) {
                    const QByteArray line = panel.readLine().trimmed();
                    if (line.startsWith("LOGS "))
                        logs = QString::fromLocal8Bit(line.mid(5));
                    else if (line.startsWith("SERVER "))
                        server = line.mid(7).toLongLong();
                }
                return server > 0 || panel.state() == QProcess::NotRunning;
            },
            kLongWaitMs));
        QVERIFY2(server > 0, panel.readAllStandardError().constData());

        ::kill(pid_t(panel.processId()), SIGTERM);
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        const QByteArray errors = panel.readAllStandardError();
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QVERIFY2(!stand_in::isAlive(server), "the server outlived the panel");
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray terminated = log.readAll();
        QVERIFY2(terminated.contains(QByteArray::number(server) + " SIGTERM\n")
                     && terminated.contains(QByteArray::number(server) + " ENDED\n"),
                 qPrintable(QStringLiteral("the server's own record of its end: \"%1\"").arg(QString::fromUtf8(terminated))));
        QVERIFY2(errors.contains(kStuckLoopNetLine), errors.constData());
        const QByteArray logged = logFilesIn(logs);
        QVERIFY2(logged.contains("The server runs.\r\n") && logged.contains(kStuckLoopNetLine), logged.constData());
    }

    // The same net tells every process of the server before anything is killed,
    // wherever it is in the server's tree: a worker that left the group and leads one of
    // its own (a setsid() worker, a daemon that makes a group for its workers) or leads
    // none (a daemon of the classic double fork), and its children, also under a parent
    // that ignores SIGTERM.
    void stuckEventLoopTellsEveryProcessOfTheServer_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<bool>("stubbornServer");
        QTest::addColumn<bool>("stubbornWorker");
        QTest::addColumn<int>("workerChildren");
        QTest::newRow("a setsid() worker ignoring SIGTERM, its children") << "setsid" << false << true << 2;
        QTest::newRow("a daemon with a group of its own ignoring SIGTERM, its children")
            << "daemon-group" << false << true << 2;
        QTest::newRow("a daemon leading no group ignoring SIGTERM, its children") << "daemon" << false << true << 2;
        QTest::newRow("a setsid() worker under a server ignoring SIGTERM") << "setsid" << true << false << 0;
    }
    void stuckEventLoopTellsEveryProcessOfTheServer()
    {
        QFETCH(QString, detach);
        QFETCH(bool, stubbornServer);
        QFETCH(bool, stubbornWorker);
        QFETCH(int, workerChildren);
        const stand_in::WorkerTree tree{detach, stubbornServer, stubbornWorker, workerChildren};
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString record = dir.filePath(QStringLiteral("record.jsonl"));
        const QString termLog = dir.filePath(QStringLiteral("term.log"));
        QProcess panel;
        panel.setProcessEnvironment(tree.settings(record, termLog).environment());
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("stuckWithServer")});
        const int processes = tree.processes();
        QVERIFY2(QTest::qWaitFor([&] { return stand_in::records(record).size() >= processes || panel.state() == QProcess::NotRunning; },
                                 kLongWaitMs),
                 panel.readAllStandardError().constData());
        const QList<stand_in::Record> records = stand_in::records(record);
        QCOMPARE(records.size(), processes);
        const stand_in::Record worker = records.at(1);
        QVERIFY2(worker.pgid != records.at(0).pgid, "the worker did not leave the group");
        const auto endStrays = qScopeGuard([record] { stand_in::endProcessesRecordingTo(record); });
        for (const stand_in::Record& child : records.mid(2))
            QCOMPARE(child.pgid, worker.pgid);
        // The panel's GUI thread is stuck for good by now.
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += panel.readAllStandardOutput()).contains("SERVER "), kLongWaitMs);

        ::kill(pid_t(panel.processId()), SIGTERM);
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString wrong = stand_in::toldOnceAndEndedByIt(log.readAll(), records, tree.stubborn(records));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QTRY_VERIFY_WITH_TIMEOUT(stand_in::processesRecordingTo(record).isEmpty(), kLongWaitMs);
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
