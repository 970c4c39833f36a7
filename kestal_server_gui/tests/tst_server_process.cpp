#include "kestal_server_gui/os_layer/process_group.h"
#include "kestal_server_gui/server/server_process.h"

#include "stand_in.h"

#include "pelux_test/test_main.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLongWaitMs = 20000;

// The panel's side of a server, in a process of its own that the test ends.
PELUX_SCENARIO(panelRunsServer)
{
    QCoreApplication app(argc, argv);
    ServerProcess server;
    server.setProgram(stand_in::serverPath());
    server.setArguments(stand_in::minimalArguments());
    server.start();
    if (!server.waitForStarted(kLongWaitMs))
        return 1;
    std::printf("STARTED %lld\n", static_cast<long long>(server.processId()));
    std::fflush(stdout);
    return app.exec();
}

// A child with the given process id that leads a group of its own and waits to be
// killed, as a later program that got a server's old id would; 0 when the id is taken
// or cannot be chosen (that takes root).
pid_t startProcessWithId(pid_t wanted)
{
    pid_t id = wanted;
    struct clone_args arguments = {};
    arguments.exit_signal = SIGCHLD;
    arguments.set_tid = reinterpret_cast<__u64>(&id);
    arguments.set_tid_size = 1;
    const long child = ::syscall(SYS_clone3, &arguments, sizeof arguments);
    if (child == 0) {
        ::setpgid(0, 0);
        for (;;)
            ::pause();
    }
    return child > 0 ? pid_t(child) : 0;
}

// Waits for a child of this process to end (without an event loop); true when it has.
bool reaped(pid_t child)
{
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

class ServerProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_record = m_dir.filePath(QStringLiteral("record-%1.jsonl").arg(++m_count));
    }

    void serverGetsOnlyTheStandardDescriptors()
    {
        // A descriptor of ours opened without close-on-exec, as a library might.
        int leaky[2];
        QVERIFY(::pipe(leaky) == 0);
        ServerProcess server;
        server.setProgram(stand_in::serverPath());
        server.setArguments(stand_in::minimalArguments());
        server.setProcessEnvironment(stand_in::Settings(m_record).set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").environment());
        server.start();
        const bool finished = server.waitForFinished(kLongWaitMs);
        ::close(leaky[0]);
        ::close(leaky[1]);
        QVERIFY(finished);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().descriptors, (QList<int>{0, 1, 2}));
    }

    void stopAsksFirstAndTheServerEndsCleanly()
    {
        ServerProcess server;
        QVERIFY(startRecorded(server, stand_in::Settings(m_record)) > 0);
        server.stopLater();
        QVERIFY(server.isStopping());
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, kLongWaitMs);
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY2(server.readAllStandardOutput().contains("Stopping on request."), "the server was not asked to end");
        QVERIFY(!server.isStopping());
    }

    // The wait between terminate and kill runs on the event loop: the loop keeps
    // turning while a server that ignores SIGTERM is given its 2000 ms.
    void stopKillsAServerThatIgnoresTerminateWithoutBlocking()
    {
        ServerProcess server;
        QVERIFY(startRecorded(server, stand_in::Settings(m_record).set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1")) > 0);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QElapsedTimer clock;
        clock.start();

        server.stopLater();
        QCOMPARE(server.state(), QProcess::Running);   // stopLater did not wait for the end
        QTRY_VERIFY_WITH_TIMEOUT(server.state() == QProcess::NotRunning, kLongWaitMs);
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(server.exitStatus(), QProcess::CrashExit);   // killed
        QVERIFY2(server.readAllStandardOutput().contains("Ignoring SIGTERM."), "the server was not asked first");
        QVERIFY2(elapsed >= 1500, qPrintable(QStringLiteral("killed after %1 ms").arg(elapsed)));
        QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("the event loop turned %1 times").arg(ticks)));
    }

    void stopAndWaitReturnsWithTheServerGone_data()
    {
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<bool>("killed");
        QTest::newRow("ends on terminate") << false << false;
        QTest::newRow("ignores terminate") << true << true;
    }
    void stopAndWaitReturnsWithTheServerGone()
    {
        QFETCH(bool, ignoresTerminate);
        QFETCH(bool, killed);
        ServerProcess server;
        stand_in::Settings settings(m_record);
        if (ignoresTerminate)
            settings.set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        const qint64 pid = startRecorded(server, settings);
        QVERIFY(pid > 0);
        server.stopAndWait();
        QCOMPARE(server.state(), QProcess::NotRunning);
        QVERIFY2(!stand_in::isAlive(pid), "the server outlived stopAndWait");
        QCOMPARE(server.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit);
    }

    // A stop requested while the last one runs goes on with it: no second request.
    void secondStopDoesNotAskAgain()
    {
        ServerProcess server;
        QVERIFY(startRecorded(server, stand_in::Settings(m_record).set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1")) > 0);
        server.stopLater();
        QTest::qWait(1000);
        server.stopAndWait();
        QCOMPARE(server.state(), QProcess::NotRunning);
        QCOMPARE(server.readAllStandardOutput().count("Ignoring SIGTERM."), 1);
    }

    void stopWhileStartingEndsTheServer()
    {
        ServerProcess server;
        server.setProgram(stand_in::serverPath());
        server.setArguments(stand_in::minimalArguments());
        server.setProcessEnvironment(stand_in::Settings(m_record).environment());
        server.start();
        server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, kLongWaitMs);
        for (const stand_in::Record& record : stand_in::records(m_record))
            QVERIFY2(!stand_in::isAlive(record.pid), "the server outlived the stop");
    }

    void destroyingTheProcessEndsTheServer()
    {
        auto* server = new ServerProcess;
        const qint64 pid = startRecorded(*server, stand_in::Settings(m_record).set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1"));
        QVERIFY(pid > 0);
        delete server;
        QVERIFY2(!stand_in::isAlive(pid), "the server outlived its process object");
    }

    void serverDiesWithThePanel_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("panel killed") << int(SIGKILL);
        QTest::newRow("panel terminated") << int(SIGTERM);
        QTest::newRow("panel crashed") << int(SIGSEGV);
        QTest::newRow("panel aborted") << int(SIGABRT);
    }
    void serverDiesWithThePanel()
    {
        QFETCH(int, signal);
        stand_in::Settings settings(m_record);
        settings.set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        QProcessEnvironment environment = settings.environment();
        // The sanitizer would turn the crash into a report and an exit of its own.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":handle_segv=0:handle_abort=0"));
        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("panelRunsServer")});
        QTRY_VERIFY_WITH_TIMEOUT(panel.canReadLine() || panel.state() == QProcess::NotRunning, kLongWaitMs);
        const QByteArray line = panel.readLine().trimmed();
        QVERIFY2(line.startsWith("STARTED "), line.constData());
        const qint64 pid = line.mid(8).toLongLong();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QVERIFY(stand_in::isAlive(pid));

        ::kill(pid_t(panel.processId()), signal);
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY2_WITH_TIMEOUT(!stand_in::isAlive(pid), "the server outlived the panel", kLongWaitMs);
    }

    // A group whose processes have all ended while no one looked, and whose id a
    // later program got for a group of its own, is not the server's: neither a stop
    // nor a look at it reaches that program.
    void groupWhoseIdWasTakenAgainIsNotSignalled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the watch: the leader reaped, nothing of the group left") << "leader";
        QTest::newRow("the watch: a worker outlived the leader, then ended") << "worker";
        QTest::newRow("a copy of the watch from before the end") << "copy";
        QTest::newRow("the server process's stop") << "stop";
    }
    void groupWhoseIdWasTakenAgainIsNotSignalled()
    {
        QFETCH(QString, how);
        if (::getuid() != 0)
            QSKIP("Needs root to give a new process a chosen id");
        // Orphans come to this process, so that it can reap them and free their ids.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const auto noLongerReaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });
        stand_in::Settings settings(m_record);
        const bool worker = how != QLatin1String("leader");
        if (worker)
            settings.set("KESTAL_STAND_IN_FORK_WORKER", "1").set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");

        ServerProcess server;
        QProcess leader;
        QProcess& process = how == QLatin1String("stop") ? static_cast<QProcess&>(server) : leader;
        leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        if (how == QLatin1String("stop"))
            settings.set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0");
        stand_in::start(process, settings);
        QVERIFY(process.waitForStarted(kLongWaitMs));
        const pid_t group = pid_t(process.processId());
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), worker ? 2 : 1, kLongWaitMs);
        const pid_t workerPid = worker ? pid_t(stand_in::records(m_record).at(1).pid) : 0;

        os_layer::WatchedProcessGroup watch;
        os_layer::WatchedProcessGroup copy;
        if (how == QLatin1String("stop")) {
            // The server ended by itself; its worker, ignoring SIGTERM, is being ended.
            QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, kLongWaitMs);
            QCOMPARE(qint64(server.processGroup()), qint64(group));
        } else {
            watch.watch(group);
            QCOMPARE(qint64(watch.id()), qint64(group));
            leader.kill();
            QVERIFY(leader.waitForFinished(kLongWaitMs));
            watch.leaderReaped();
            QCOMPARE(watch.isWatched(), worker);
            if (worker)
                QVERIFY(watch.refresh());
            copy = watch;
        }
        // From here on no event loop turns: nothing looks at the group until the end.
        if (workerPid) {
            ::kill(workerPid, SIGKILL);
            QVERIFY(reaped(workerPid));
        }
        const pid_t stranger = startProcessWithId(group);
        QVERIFY2(stranger == group, qPrintable(QStringLiteral("no process with id %1: %2").arg(group).arg(errno)));
        const auto endStranger = qScopeGuard([stranger] {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
        });
        for (int i = 0; i < 1000 && ::getpgid(stranger) != stranger; ++i)
            ::usleep(1000);
        QCOMPARE(::getpgid(stranger), stranger);

        if (how == QLatin1String("stop")) {
            QSignalSpy ends(&server, &ServerProcess::ended);
            server.stopAndWait();
            QCOMPARE(ends.count(), 1);
            QCOMPARE(server.processGroup(), 0);
        } else if (how == QLatin1String("copy")) {
            QVERIFY(!copy.signal(SIGKILL));
            QVERIFY(!copy.isWatched());
        } else {
            QVERIFY(!watch.refresh());
            QVERIFY(!watch.isWatched());
            QVERIFY(!watch.signal(SIGKILL));
        }
        QVERIFY2(::waitpid(stranger, nullptr, WNOHANG) == 0, "the stranger's group was signalled");
    }

    // A process whose main thread has ended while another of its threads runs shows as
    // a zombie, yet runs: its group has not ended.
    void processWhoseMainThreadEndedStillRuns()
    {
        QProcess leader;
        leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        stand_in::start(leader, stand_in::Settings(m_record).set("KESTAL_STAND_IN_FORK_WORKER", "1")
                                    .set("KESTAL_STAND_IN_WORKER_THREAD", "1"));
        QVERIFY(leader.waitForStarted(kLongWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const qint64 group = leader.processId();
        const qint64 worker = stand_in::records(m_record).at(1).pid;
        leader.kill();
        QVERIFY(leader.waitForFinished(kLongWaitMs));
        const auto stat = [worker] {
            QFile file(QStringLiteral("/proc/%1/stat").arg(worker));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(stat().contains(") Z "), kLongWaitMs);
        QVERIFY(stand_in::isAlive(worker));
        QCOMPARE(os_layer::liveMemberOfProcessGroup(group), worker);

        os_layer::WatchedProcessGroup watch;
        watch.watch(worker);   // not a leader: nothing to watch
        QVERIFY(!watch.isWatched());
        QVERIFY(os_layer::signalProcessGroup(group, SIGKILL));
        QTRY_VERIFY_WITH_TIMEOUT(!os_layer::liveMemberOfProcessGroup(group), kLongWaitMs);
    }

    void cleanupTestCase()
    {
        stand_in::killRecordedServers(m_dir.path());
    }

private:
    // Starts the stand-in and waits until it has recorded itself (its signal handling
    // is in place by then); returns its pid.
    qint64 startRecorded(ServerProcess& server, const stand_in::Settings& settings)
    {
        stand_in::start(server, settings);
        if (!server.waitForStarted(kLongWaitMs))
            return 0;
        if (!QTest::qWaitFor([this] { return !stand_in::records(m_record).isEmpty(); }, kLongWaitMs))
            return 0;
        return stand_in::records(m_record).constLast().pid;
    }

    QTemporaryDir m_dir;
    QString m_record;
    int m_count = 0;
};

PELUX_TEST_GUILESS_MAIN(ServerProcessTest)
#include "tst_server_process.moc"
