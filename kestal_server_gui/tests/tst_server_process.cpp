#include "kestal_server_gui/os_layer/child_reaper.h"
#include "kestal_server_gui/os_layer/process_group.h"
#include "kestal_server_gui/os_layer/storage_lock.h"
#include "kestal_server_gui/server/server_process.h"

#include "stand_in.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// The first server start of a process, with all that the child does before it runs the
// server (its record in the storage lock too): each function the child calls is called
// there for the first time. Prints the exit code the panel saw and whether its standard
// input is still the file it was.
PELUX_SCENARIO(firstStartOfAProcess)
{
    QCoreApplication app(argc, argv);
    struct stat before;
    if (::fstat(STDIN_FILENO, &before) != 0)
        return 2;
    int error = 0;
    const std::unique_ptr<os_layer::StorageLock> lock =
        os_layer::StorageLock::acquire(QStringLiteral("first-start-%1").arg(::getpid()), &error);
    if (!lock || lock->reserveRecord() != 0)
        return 3;
    ServerProcess server;
    server.setProgram(stand_in::serverPath());
    server.setArguments(stand_in::minimalArguments());
    server.setStorageLock(lock.get());
    QObject::connect(&server, &ServerProcess::ended, &app, [&] {
        struct stat after;
        const bool same = ::fstat(STDIN_FILENO, &after) == 0 && after.st_dev == before.st_dev
            && after.st_ino == before.st_ino;
        std::printf("EXIT %d STDIN %s\n", server.exitCode(), same ? "kept" : "changed");
        app.quit();
    });
    server.startServer();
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

// The children of this process that have ended and have not been reaped.
QList<qint64> zombieChildren()
{
    return stand_in::zombieChildrenOf(::getpid());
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

    // The child's setup runs on the small stack of Qt's vfork child: nothing of it may
    // reach into the panel's memory, however the functions it calls are bound.
    void firstStartOfAProcessLeavesThePanelsDescriptorsAlone()
    {
        QProcess panel;
        panel.setProcessEnvironment(
            stand_in::Settings(m_record).set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").set("KESTAL_STAND_IN_EXIT_CODE", "7").environment());
        // Where Qt waited on a descriptor that had become standard input, /dev/null would
        // say at once that the server had ended.
        panel.setStandardInputFile(QProcess::nullDevice());
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("firstStartOfAProcess")});
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        const QByteArray output = panel.readAllStandardOutput().trimmed();
        QVERIFY2(panel.exitStatus() == QProcess::NormalExit && panel.exitCode() == 0,
                 qPrintable(QStringLiteral("exit %1: %2").arg(panel.exitCode()).arg(QString::fromUtf8(panel.readAllStandardError().right(2000)))));
        QCOMPARE(output, QByteArray("EXIT 7 STDIN kept"));
        QCOMPARE(stand_in::records(m_record).size(), 1);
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

    // ended() means that nothing of the group runs: however many processes it has, and
    // however they fork and end on the way out.
    void endedComesOnceNothingOfTheGroupRuns_data()
    {
        QTest::addColumn<QString>("how");   // "crash": the server dies, else stopLater()
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("stubborn");  // the last workers, which ignore SIGTERM
        QTest::addColumn<bool>("handOff");  // a worker forks a flusher ignoring SIGTERM and ends
        QTest::newRow("the server crashes, 70 workers, the last 6 ignoring SIGTERM") << "crash" << 70 << 6 << false;
        QTest::newRow("stopped, 70 workers, the last 6 ignoring SIGTERM") << "stop" << 70 << 6 << false;
        QTest::newRow("the server crashes, a worker hands off on SIGTERM") << "crash" << 1 << 0 << true;
        QTest::newRow("stopped, a worker hands off on SIGTERM") << "stop" << 1 << 0 << true;
    }
    void endedComesOnceNothingOfTheGroupRuns()
    {
        QFETCH(QString, how);
        QFETCH(int, workers);
        QFETCH(int, stubborn);
        QFETCH(bool, handOff);
        ServerProcess server;
        stand_in::start(server, stand_in::Settings(m_record).workers(workers, stubborn, handOff));
        QVERIFY(server.waitForStarted(kLongWaitMs));
        const qint64 group = server.processId();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), workers + 1, kLongWaitMs);

        QList<qint64> runningAtTheEnd;
        int ends = 0;
        connect(&server, &ServerProcess::ended, this, [&] {
            ++ends;
            for (const stand_in::Record& record : stand_in::records(m_record)) {
                if (stand_in::isAlive(record.pid))
                    runningAtTheEnd << record.pid;
            }
        });
        QSignalSpy leftBehind(&server, &ServerProcess::leftBehind);
        if (how == QLatin1String("crash"))
            ::kill(pid_t(group), SIGSEGV);
        else
            server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, kLongWaitMs);
        QVERIFY2(runningAtTheEnd.isEmpty(),
                 qPrintable(QStringLiteral("still running when the server had ended: %1")
                                .arg(stand_in::pidList(runningAtTheEnd))));
        if (handOff)
            QCOMPARE(stand_in::records(m_record).size(), workers + 2);   // the flusher ran
        QCOMPARE(os_layer::liveMemberOfProcessGroup(group), 0);
        QCOMPARE(leftBehind.count(), 0);
        QCOMPARE(server.processGroup(), 0);
    }

    // A server that is stopped (SIGSTOP, as a debugger or a read from a terminal in the
    // background stops it) is woken with its SIGTERM and ends by its own handling within
    // its time, not by the kill that follows it.
    void stoppedServerTakesItsTerminateRequest()
    {
        ServerProcess server;
        const qint64 pid = startRecorded(server, stand_in::Settings(m_record).set("KESTAL_STAND_IN_STOP_SELF", "1"));
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processState(pid) == 'T', kLongWaitMs);
        server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, kLongWaitMs);
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QVERIFY2(server.readAllStandardOutput().contains("Stopping on request."), "the server took no SIGTERM");
    }

    // A worker that leaves the server's group (a session or a group of its own, or a
    // daemon's double fork) is the panel's child once its parent has ended: it is told to
    // end with the rest, and the server has ended only once it has too.
    void workerThatLeavesTheGroupIsEndedWithIt_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<QString>("how");   // "crash": the server dies, else stopLater()
        for (const char* detach : {"setsid", "setpgid", "daemon"}) {
            for (const char* how : {"crash", "stop"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(detach), QLatin1String(how))))
                    << QString::fromLatin1(detach) << QString::fromLatin1(how);
        }
    }
    void workerThatLeavesTheGroupIsEndedWithIt()
    {
        QFETCH(QString, detach);
        QFETCH(QString, how);
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        ServerProcess server;
        stand_in::start(server, stand_in::Settings(m_record)
                                    .workers(1)
                                    .set("KESTAL_STAND_IN_DETACH", detach.toUtf8())
                                    .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8()));
        QVERIFY(server.waitForStarted(kLongWaitMs));
        const qint64 group = server.processId();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const stand_in::Record worker = stand_in::records(m_record).at(1);
        QVERIFY2(worker.pgid != group, "the worker did not leave the group");
        const auto endStray = qScopeGuard([&worker] { ::kill(pid_t(worker.pid), SIGKILL); });

        bool workerAliveAtTheEnd = true;
        connect(&server, &ServerProcess::ended, this, [&] { workerAliveAtTheEnd = stand_in::isAlive(worker.pid); });
        QSignalSpy ends(&server, &ServerProcess::ended);
        if (how == QLatin1String("crash"))
            ::kill(pid_t(group), SIGSEGV);
        else
            server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QVERIFY2(!workerAliveAtTheEnd, "the server had ended while its worker still ran");
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray told = log.readAll();
        QVERIFY2(told.contains(QByteArray::number(worker.pid) + " SIGTERM\n"), told.constData());
        QCOMPARE(told.count(QByteArray::number(worker.pid) + " SIGTERM\n"), 1);
    }

    // A worker that ignores SIGTERM and forks its successor and ends, over and over (a
    // daemon that re-forks itself), in the server's group or in a session of its own:
    // each generation is the panel's child once its parent has ended. A stop that waits
    // on the GUI thread reaps them as it waits and follows the loop until none of it
    // runs: no zombie of it is left and nothing is given up, so the next server can meet
    // none of it.
    void workerThatKeepsForkingIsFollowedUntilItHasEnded_data()
    {
        QTest::addColumn<QString>("detach");   // empty: it stays in the group
        QTest::addColumn<bool>("stubbornLeader");   // the server ignores SIGTERM too
        QTest::newRow("in the group") << QString() << false;
        QTest::newRow("in a session of its own") << "setsid" << false;
        QTest::newRow("in a session of its own, the server ignoring SIGTERM") << "setsid" << true;
    }
    void workerThatKeepsForkingIsFollowedUntilItHasEnded()
    {
        QFETCH(QString, detach);
        QFETCH(bool, stubbornLeader);
        QVERIFY(os_layer::ChildReaper::global());
        stand_in::Settings settings(m_record);
        settings.workers(1, 1).set("KESTAL_STAND_IN_REFORK", "1");
        if (!detach.isEmpty())
            settings.set("KESTAL_STAND_IN_DETACH", detach.toUtf8());
        if (stubbornLeader)
            settings.set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        ServerProcess server;
        QSignalSpy ends(&server, &ServerProcess::ended);
        QSignalSpy leftBehind(&server, &ServerProcess::leftBehind);
        stand_in::start(server, settings);
        QVERIFY(server.waitForStarted(kLongWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const stand_in::Record worker = stand_in::records(m_record).at(1);
        // Whatever the test finds, the loop goes: all of its generations are in that group.
        const auto endLoop = qScopeGuard([&worker] { os_layer::signalProcessGroup(worker.pgid, SIGKILL); });
        // The loop runs: the worker has forked its successor and ended.
        QTRY_VERIFY_WITH_TIMEOUT(!stand_in::isAlive(worker.pid), kLongWaitMs);

        // While the stop waits, the zombies of the loop are looked at from another thread:
        // each generation is reaped at the stop's next look, so at no moment are more than
        // a few looks' worth of them there, however fast the loop goes. Unreaped, all of
        // those of the wait would be there at its end.
        std::atomic<bool> stopped{false};
        QSet<qint64> seen;
        qsizetype mostAtOnce = 0;
        std::thread watcher([&] {
            while (!stopped.load()) {
                const QList<qint64> now = zombieChildren();
                mostAtOnce = std::max(mostAtOnce, now.size());
                for (const qint64 zombie : now)
                    seen.insert(zombie);
            }
        });
        pelux_test::MessageCapture capture;
        server.stopAndWait();
        stopped = true;
        watcher.join();
        // No event loop has turned since: what is reaped now, the stop reaped.
        const QList<qint64> zombies = zombieChildren();
        // A generation lives too short a time to be found by its id; the group it is in
        // exists as long as any of it does, also a zombie.
        const bool loopLeft = ::kill(-pid_t(worker.pgid), 0) == 0;
        QVERIFY2(zombies.isEmpty(), qPrintable(QStringLiteral("%1 zombies").arg(zombies.size())));
        QVERIFY2(seen.size() >= 8, qPrintable(QStringLiteral("only %1 generations seen").arg(seen.size())));
        QVERIFY2(mostAtOnce * 4 <= seen.size(), qPrintable(QStringLiteral("%1 of the %2 zombies seen were there at once")
                                                                   .arg(mostAtOnce)
                                                                   .arg(seen.size())));
        QVERIFY2(!loopLeft, "something of the loop is left");
        QCOMPARE(ends.count(), 1);
        QCOMPARE(leftBehind.count(), 0);
        QVERIFY2(capture.messagesOfType(QtCriticalMsg).isEmpty(), qPrintable(capture.texts().join('\n')));
    }

    // A worker that leaves the group and leads one of its own (a setsid() worker, a
    // daemon that makes a group for its workers), ignores SIGTERM and has children in
    // its group: once it is the panel's child, its group is told with it, so that its
    // children take their SIGTERM and end by themselves before anything is killed.
    void groupThatAWorkerLeadsIsToldWithIt_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<bool>("wait");   // stopAndWait(), else stopLater()
        for (const char* detach : {"setsid", "daemon-group"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, stopped").arg(QLatin1String(detach)))) << detach << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, stopped and waited for").arg(QLatin1String(detach))))
                << detach << true;
        }
    }
    void groupThatAWorkerLeadsIsToldWithIt()
    {
        QFETCH(QString, detach);
        QFETCH(bool, wait);
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        ServerProcess server;
        stand_in::start(server, stand_in::Settings(m_record)
                                    .workers(1, 1)
                                    .set("KESTAL_STAND_IN_DETACH", detach.toUtf8())
                                    .set("KESTAL_STAND_IN_WORKER_CHILDREN", "2")
                                    .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8()));
        QVERIFY(server.waitForStarted(kLongWaitMs));
        // The server, its worker and the worker's two children.
        QTRY_VERIFY2_WITH_TIMEOUT(stand_in::records(m_record).size() >= 4,
                                  qPrintable(QStringLiteral("%1 records").arg(stand_in::records(m_record).size())),
                                  kLongWaitMs);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QCOMPARE(records.size(), 4);
        const stand_in::Record worker = records.at(1);
        QCOMPARE(worker.pgid, worker.pid);
        const auto endStrays = qScopeGuard([&worker] { os_layer::signalProcessGroup(worker.pgid, SIGKILL); });
        const QList<stand_in::Record> children = records.mid(2);
        for (const stand_in::Record& child : children)
            QCOMPARE(child.pgid, worker.pid);

        QSignalSpy ends(&server, &ServerProcess::ended);
        if (wait)
            server.stopAndWait();
        else
            server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray told = log.readAll();
        QCOMPARE(told.count(QByteArray::number(worker.pid) + " SIGTERM\n"), 1);
        for (const stand_in::Record& child : children) {
            QVERIFY2(told.contains(QByteArray::number(child.pid) + " SIGTERM\n")
                         && told.contains(QByteArray::number(child.pid) + " ENDED\n"),
                     qPrintable(QStringLiteral("child %1 of the worker; what was told:\n%2")
                                    .arg(child.pid)
                                    .arg(QString::fromUtf8(told))));
        }
    }

    // The kernel hands the server's orphans to the panel, which reaps each once it has
    // ended; children that Qt waits for are left to Qt, with their exit codes.
    void orphansAreReapedAndQtsChildrenKeepTheirExitCodes()
    {
        QVERIFY(os_layer::ChildReaper::global());
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < 20; ++i) {
            auto process = std::make_unique<QProcess>();
            // The shell ends at once and leaves its background child to this process.
            process->start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("sleep 0.%1 & echo $!; exit %2").arg(i % 5).arg(i % 7 + 1)});
            processes.push_back(std::move(process));
        }
        QList<qint64> orphans;
        for (size_t i = 0; i < processes.size(); ++i) {
            QVERIFY(processes[i]->waitForFinished(kLongWaitMs));
            QCOMPARE(processes[i]->exitStatus(), QProcess::NormalExit);
            QCOMPARE(processes[i]->exitCode(), int(i % 7 + 1));
            orphans << processes[i]->readAllStandardOutput().trimmed().toLongLong();
        }
        // Reaped: not even a zombie is left of them.
        const auto unreaped = [&orphans] {
            QList<qint64> left;
            for (const qint64 orphan : orphans) {
                os_layer::ProcessStatus status;
                if (os_layer::readProcessStat(orphan, &status))
                    left << orphan;
            }
            return left;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(unreaped().isEmpty(), qPrintable(stand_in::pidList(unreaped())), kLongWaitMs);
        QCOMPARE(zombieChildren().size(), 0);
        // A pin is waited for by its owner: it stays.
        QProcess leader;
        leader.setChildProcessModifier([] { ::setpgid(0, 0); });
        leader.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(leader.waitForStarted(kLongWaitMs));
        os_layer::ProcessGroupPin pin;
        QVERIFY(pin.pin(leader.processId()));
        leader.kill();
        QVERIFY(leader.waitForFinished(kLongWaitMs));
        // Through the reaper's own notifier: an orphan that ends now is reaped beside it.
        QProcess last;
        last.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.1 & echo $!")});
        QVERIFY(last.waitForFinished(kLongWaitMs));
        orphans = {last.readAllStandardOutput().trimmed().toLongLong()};
        QTRY_VERIFY2_WITH_TIMEOUT(unreaped().isEmpty(), qPrintable(stand_in::pidList(unreaped())), kLongWaitMs);
        QCOMPARE(zombieChildren().size(), 1);
        pin.release();
        QCOMPARE(zombieChildren().size(), 0);
    }

    // While the panel follows a group, its id stays taken, whatever of the group has
    // ended: no later process can get it, so no signal to the group reaches a stranger.
    // Once all of the group has ended and the id is free again, a watch kept from
    // before (a copy, as the exit handler keeps) knows a later process with that id by
    // its start time and signals nothing.
    void groupIdIsHeldUntilTheGroupHasEnded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a pin: the leader reaped, nothing of the group left") << "leader";
        QTest::newRow("a pin: a worker outlived the leader") << "worker";
        QTest::newRow("the server process's stop") << "stop";
    }
    void groupIdIsHeldUntilTheGroupHasEnded()
    {
        QFETCH(QString, how);
        if (::getuid() != 0)
            QSKIP("Needs root to ask for a new process with a chosen id");
        QVERIFY(os_layer::ChildReaper::global());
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
        const long long leaderStart = os_layer::processStartTime(group);
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), worker ? 2 : 1, kLongWaitMs);
        const pid_t workerPid = worker ? pid_t(stand_in::records(m_record).at(1).pid) : 0;

        os_layer::WatchedProcessGroup watch;
        os_layer::ProcessGroupPin pin;
        if (how == QLatin1String("stop")) {
            // The server ended by itself; its worker, ignoring SIGTERM, is being ended.
            QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, kLongWaitMs);
            QCOMPARE(qint64(server.processGroup()), qint64(group));
        } else {
            watch.watch(group);
            QCOMPARE(qint64(watch.id()), qint64(group));
            QVERIFY(pin.pin(group));
            leader.kill();
            QVERIFY(leader.waitForFinished(kLongWaitMs));
        }
        const os_layer::WatchedProcessGroup copy = watch;
        // From here on no event loop turns.
        errno = 0;
        QCOMPARE(startProcessWithId(group), 0);
        QCOMPARE(errno, EEXIST);
        if (workerPid) {
            QCOMPARE(watch.isWatched() ? watch.liveMember() : os_layer::liveMemberOfProcessGroup(group), workerPid);
            ::kill(workerPid, SIGKILL);
            QVERIFY(reaped(workerPid));
        }
        if (how == QLatin1String("stop")) {
            QSignalSpy ends(&server, &ServerProcess::ended);
            server.stopAndWait();
            QCOMPARE(ends.count(), 1);
            QCOMPARE(server.processGroup(), 0);
        } else {
            QCOMPARE(watch.liveMember(), 0);
            QVERIFY(!watch.isWatched());
            pin.release();
        }

        // A later process: one that started in a later clock tick than the leader (start
        // times count hundredths of a second; the pin is what keeps the id from going to
        // one sooner while the group is watched).
        pid_t stranger = 0;
        for (int tries = 0; tries < 1000 && !stranger; ++tries) {
            stranger = startProcessWithId(group);
            if (stranger && os_layer::processStartTime(stranger) == leaderStart) {
                ::kill(stranger, SIGKILL);
                ::waitpid(stranger, nullptr, 0);
                stranger = 0;
                ::usleep(1000);
            } else if (!stranger) {
                break;
            }
        }
        QVERIFY2(stranger == group, qPrintable(QStringLiteral("no process with id %1: %2").arg(group).arg(errno)));
        // Waited for through a pidfd, as every child this process starts itself is (Qt's
        // QProcess children, the pins): a child without one is taken for an orphan of the
        // server's tree.
        const int strangerPidfd = int(::syscall(SYS_pidfd_open, stranger, 0));
        QVERIFY(strangerPidfd >= 0);
        const auto endStranger = qScopeGuard([stranger, strangerPidfd] {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
            ::close(strangerPidfd);
        });
        for (int i = 0; i < 1000 && ::getpgid(stranger) != stranger; ++i)
            ::usleep(1000);
        QCOMPARE(::getpgid(stranger), stranger);
        if (how != QLatin1String("stop")) {
            os_layer::WatchedProcessGroup old = copy;
            QVERIFY(!old.signal(SIGKILL));
            QVERIFY(!old.isWatched());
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
    // The state letter of /proc/<pid>/stat ('T': stopped), or '?'.
    static char processState(qint64 pid)
    {
        os_layer::ProcessStatus status;
        return os_layer::readProcessStat(pid, &status) ? status.state : '?';
    }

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
