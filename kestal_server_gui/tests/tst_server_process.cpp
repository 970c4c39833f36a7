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
#include <QThread>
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

// How many read() calls this process has made (the kernel's count, /proc/self/io).
qint64 readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// How many processes the machine runs, as /proc lists them.
qint64 processesOfTheMachine()
{
    qint64 count = 0;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        name.toLongLong(&number);
        count += number ? 1 : 0;
    }
    return count;
}

// Processes of someone else's that only wait: a child of this process in a group of its
// own and its children, there until the object goes.
class Strangers
{
public:
    explicit Strangers(int count)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_group = ::fork();
        if (m_group == 0) {
            ::setpgid(0, 0);
            for (int i = 0; i < count; ++i) {
                if (::fork() == 0) {
                    for (;;)
                        ::pause();
                }
            }
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_ready = m_group > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Strangers()
    {
        if (m_group <= 0)
            return;
        ::kill(-m_group, SIGKILL);
        // Those whose parent goes first are this process's to reap.
        while (::kill(-m_group, 0) == 0) {
            os_layer::ChildReaper::reapOrphans();
            ::waitpid(m_group, nullptr, WNOHANG);
            ::usleep(1000);
        }
    }
    bool isReady() const { return m_ready; }

private:
    pid_t m_group = 0;
    bool m_ready = false;
};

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
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        ServerProcess server;
        const qint64 pid = startRecorded(server, stand_in::Settings(m_record)
                                                     .set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1")
                                                     .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8()));
        QVERIFY(pid > 0);
        // A turn of the event loop after the server had taken its SIGTERM and before its
        // end: the loop went on during the wait (a stop that waits for the end turns none).
        bool turnedDuringTheWait = false;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            QFile log(termLog);
            if (server.state() == QProcess::Running && log.open(QIODevice::ReadOnly)
                && log.readAll().contains(QByteArray::number(pid) + " SIGTERM\n"))
                turnedDuringTheWait = true;
        });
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
        QVERIFY2(turnedDuringTheWait, "the event loop did not turn between the SIGTERM and the end");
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
        const auto endStrays = qScopeGuard([record = m_record] { stand_in::endProcessesRecordingTo(record); });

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
        // Whatever the test finds, the loop goes.
        const auto endStrays = qScopeGuard([record = m_record] { stand_in::endProcessesRecordingTo(record); });
        // The loop runs: the worker has forked its successor and ended.
        QTRY_VERIFY_WITH_TIMEOUT(!stand_in::isAlive(worker.pid), kLongWaitMs);

        // While the stop waits, the zombies of the loop are looked at from another thread:
        // one that was there at one look has gone at a later look that finds the loop still
        // running, so the stop reaped it as it waited (no event loop turns meanwhile, and
        // only this process reaps its children). Unreaped until the wait had ended, each
        // would still be there once the loop had been killed.
        std::atomic<bool> stopped{false};
        stand_in::ReapWatch reaps(::getpid(), worker.pgid, {server.processId()});
        std::thread watcher([&] {
            while (!stopped.load())
                reaps.look();
        });
        pelux_test::MessageCapture capture;
        server.stopAndWait();
        stopped = true;
        watcher.join();
        // No event loop has turned since: what is reaped now, the stop reaped.
        const QList<qint64> zombies = zombieChildren();
        // A generation lives too short a time to be found by its id, and the group's id may
        // have gone to another process by now: the loop is found by its environment.
        const bool loopLeft = !stand_in::processesRecordingTo(m_record).isEmpty();
        QVERIFY2(reaps.reapedWhileTheLoopRan(), "no zombie of the loop was reaped while the stop waited");
        QVERIFY2(zombies.isEmpty(), qPrintable(QStringLiteral("%1 zombies").arg(zombies.size())));
        QVERIFY2(!loopLeft, "something of the loop is left");
        QCOMPARE(ends.count(), 1);
        QCOMPARE(leftBehind.count(), 0);
        QVERIFY2(capture.messagesOfType(QtCriticalMsg).isEmpty(), qPrintable(capture.texts().join('\n')));
    }

    // A look of a stop costs what the server has, not what the machine runs: once the
    // leader has gone and its workers, each leading a group of its own, are the panel's,
    // the stop's first look reads a few files for each of them and /proc at most once,
    // however many other processes run; and each worker takes its SIGTERM and ends by it.
    void aLookCostsWhatTheServerHasNotWhatTheMachineRuns_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::newRow("setsid() workers") << "setsid";
        QTest::newRow("setpgid() workers") << "setpgid";
    }
    void aLookCostsWhatTheServerHasNotWhatTheMachineRuns()
    {
        QFETCH(QString, detach);
        constexpr int kWorkers = 100;
        QVERIFY(os_layer::ChildReaper::global());
        const Strangers strangers(1000);
        QVERIFY(strangers.isReady());
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        ServerProcess server;
        QSignalSpy ends(&server, &ServerProcess::ended);
        stand_in::start(server, stand_in::Settings(m_record)
                                    .workers(kWorkers)
                                    .set("KESTAL_STAND_IN_DETACH", detach.toUtf8())
                                    .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8()));
        QVERIFY(server.waitForStarted(kLongWaitMs));
        const qint64 leader = server.processId();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), kWorkers + 1, kLongWaitMs);
        const QList<stand_in::Record> workers = stand_in::records(m_record).mid(1);
        const auto endStrays = qScopeGuard([record = m_record] { stand_in::endProcessesRecordingTo(record); });

        // The leader crashes; no event loop turns until the stop has begun, by when its
        // workers are the panel's.
        ::kill(pid_t(leader), SIGKILL);
        const auto allAdopted = [&workers] {
            for (const stand_in::Record& worker : workers) {
                os_layer::ProcessStatus status;
                if (!os_layer::readProcessStatus(worker.pid, &status) || status.parent != ::getpid())
                    return false;
            }
            return true;
        };
        QElapsedTimer waited;
        waited.start();
        while (!allAdopted() && waited.elapsed() < kLongWaitMs)
            QThread::msleep(5);
        QVERIFY(allAdopted());
        const qint64 processes = processesOfTheMachine();
        const qint64 readsBefore = readCalls();
        server.stopLater();
        const qint64 reads = readCalls() - readsBefore;
        QVERIFY2(reads <= 16 * kWorkers + 4 * processes + 500,
                 qPrintable(QStringLiteral("%1 reads for %2 workers, with %3 processes on the machine")
                                .arg(reads)
                                .arg(kWorkers)
                                .arg(processes)));
        qInfo("the stop's first look: %lld reads for %d workers, with %lld processes on the machine", reads, kWorkers,
              processes);

        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString wrong = stand_in::toldOnceAndEndedByIt(log.readAll(), workers, {});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Every process of the server gets its SIGTERM and its time before anything is
    // killed, wherever it is in the server's tree: a worker that left the group and
    // leads one of its own (a setsid() worker, a daemon that makes a group for its
    // workers) or leads none (a daemon of the classic double fork, in the group of its
    // ended middle process), its children in its group, also under a parent that
    // ignores SIGTERM and so never hands them to the panel.
    void everyProcessOfTheServerIsToldBeforeTheKill_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<bool>("stubbornServer");
        QTest::addColumn<bool>("stubbornWorker");
        QTest::addColumn<int>("workerChildren");
        QTest::addColumn<bool>("wait");   // stopAndWait(), else stopLater()
        struct Case
        {
            const char* name;
            const char* detach;
            bool stubbornServer;
            bool stubbornWorker;
            int workerChildren;
        };
        for (const Case& c : {Case{"a setsid() worker ignoring SIGTERM, its children", "setsid", false, true, 2},
                              Case{"a daemon with a group of its own ignoring SIGTERM, its children", "daemon-group", false,
                                   true, 2},
                              Case{"a daemon leading no group ignoring SIGTERM, its children", "daemon", false, true, 2},
                              Case{"a setsid() worker under a server ignoring SIGTERM", "setsid", true, false, 0},
                              Case{"a setsid() worker ignoring SIGTERM under a server ignoring it, its children", "setsid",
                                   true, true, 2}}) {
            for (const bool wait : {false, true}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(c.name),
                                                                      wait ? QStringLiteral("stopped and waited for")
                                                                           : QStringLiteral("stopped"))))
                    << QString::fromLatin1(c.detach) << c.stubbornServer << c.stubbornWorker << c.workerChildren << wait;
            }
        }
    }
    void everyProcessOfTheServerIsToldBeforeTheKill()
    {
        QFETCH(QString, detach);
        QFETCH(bool, stubbornServer);
        QFETCH(bool, stubbornWorker);
        QFETCH(int, workerChildren);
        QFETCH(bool, wait);
        const stand_in::WorkerTree tree{detach, stubbornServer, stubbornWorker, workerChildren};
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        ServerProcess server;
        stand_in::start(server, tree.settings(m_record, termLog));
        QVERIFY(server.waitForStarted(kLongWaitMs));
        const int processes = tree.processes();
        QTRY_VERIFY2_WITH_TIMEOUT(stand_in::records(m_record).size() >= processes,
                                  qPrintable(QStringLiteral("%1 records").arg(stand_in::records(m_record).size())),
                                  kLongWaitMs);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QCOMPARE(records.size(), processes);
        const stand_in::Record worker = records.at(1);
        QVERIFY2(worker.pgid != records.at(0).pgid, "the worker did not leave the group");
        QCOMPARE(worker.pgid == worker.pid, detach != QLatin1String("daemon"));
        const auto endStrays = qScopeGuard([record = m_record] { stand_in::endProcessesRecordingTo(record); });
        for (const stand_in::Record& child : records.mid(2))
            QCOMPARE(child.pgid, worker.pgid);

        QSignalSpy ends(&server, &ServerProcess::ended);
        if (wait)
            server.stopAndWait();
        else
            server.stopLater();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QFile log(termLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString wrong = stand_in::toldOnceAndEndedByIt(log.readAll(), records, tree.stubborn(records));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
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
