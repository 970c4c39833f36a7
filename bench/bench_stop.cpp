// What a stop costs with a server of many workers, and that its cost follows the server,
// not the machine.
//
// The stand-in server forks N workers (300 and 1000 by default), which either stay in its
// process group (the baseline: the group is told with one signal), leave by a daemon's
// double fork (they lead no group), or call setsid() (each leads a group and a session of
// its own). For each kind and each N, three ways of ending it, each run three times:
//   stop   the Stop button's way (stopLater on the event loop): the time until every
//          process has taken its SIGTERM (the stand-in's term log), the time until the
//          server has ended, and the longest stall of the event loop meanwhile
//   quit   the quit's way (stopAndWait): the time it blocks, workers that end on SIGTERM
//   net    the exit handler's and the stuck-loop net's way (endProcessGroupOfExitNow),
//          with workers that ignore SIGTERM: 2000 ms, then the kill
//   crash  the leader killed from outside: the time until the workers it left have taken
//          their SIGTERM, and the longest stall meanwhile
// Printed are the medians, and each kind's ratio to the baseline of the same N and way.
//
//   bench_stop [workers...]
//
// Exits with 1 when a target is missed: every worker told within 500 ms of a stop or a
// crash, no stall over 100 ms, a quit within 800 ms, the net within 2800 ms.

#include "kestal_server_gui/os_layer/child_reaper.h"
#include "kestal_server_gui/server/server_process.h"

#include "pelux_test/isolated_user_dirs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

constexpr qint64 kToldWithinMs = 500;
constexpr qint64 kLongestStallMs = 100;
constexpr qint64 kQuitWithinMs = 800;
constexpr qint64 kNetWithinMs = 2800;
constexpr int kRounds = 3;

struct Figures
{
    qint64 toldMs = -1;    // every process has taken its SIGTERM
    qint64 endedMs = -1;   // the server has ended, or the blocking call returned
    qint64 stallMs = 0;    // the event loop's longest stall
};

qint64 countLines(const QString& file, const QByteArray& word)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll().count(word) : 0;
}

// Turns the event loop until `done` or 60 s; the longest gap between two turns.
template <typename Done>
qint64 turnUntil(const Done& done)
{
    QElapsedTimer since;
    since.start();
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0;
    while (!done() && since.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest = std::max(longest, gap.restart());
    }
    return longest;
}

Figures runOnce(const QString& detach, int workers, const QString& how, const QString& dir, int round)
{
    const QString record = QStringLiteral("%1/record-%2-%3-%4-%5.jsonl").arg(dir, detach, how).arg(workers).arg(round);
    const QString termLog = QStringLiteral("%1/term-%2-%3-%4-%5.log").arg(dir, detach, how).arg(workers).arg(round);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTAL_STAND_IN_TICK_MS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("KESTAL_STAND_IN_RECORD"), record);
    environment.insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), termLog);
    environment.insert(QStringLiteral("KESTAL_STAND_IN_WORKERS"), QString::number(workers));
    if (how == QLatin1String("net"))
        environment.insert(QStringLiteral("KESTAL_STAND_IN_STUBBORN_WORKERS"), QString::number(workers));
    if (!detach.isEmpty())
        environment.insert(QStringLiteral("KESTAL_STAND_IN_DETACH"), detach);
    ServerProcess server;
    server.setProgram(QStringLiteral(KESTAL_STAND_IN_SERVER));
    server.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:7777"), QStringLiteral("--storage-dir"),
                         dir});
    server.setProcessEnvironment(environment);
    bool ended = false;
    QObject::connect(&server, &ServerProcess::ended, [&ended] { ended = true; });
    QObject::connect(&server, &ServerProcess::leftBehind, [&ended] { ended = true; });
    server.startServer();
    turnUntil([&] { return countLines(record, "\"pid\"") >= workers + 1; });
    const qint64 processes = countLines(record, "\"pid\"");
    if (processes < workers + 1) {
        std::fprintf(stderr, "only %lld of %d processes started\n", processes, workers + 1);
        return {};
    }
    const auto allTold = [&] { return countLines(termLog, " SIGTERM\n") >= (how == QLatin1String("crash") ? workers : workers + 1); };

    Figures figures;
    QElapsedTimer timer;
    timer.start();
    if (how == QLatin1String("stop") || how == QLatin1String("crash")) {
        if (how == QLatin1String("stop"))
            server.stopLater();
        else
            ::kill(pid_t(server.processId()), SIGKILL);
        figures.stallMs = turnUntil(allTold);
        figures.toldMs = timer.elapsed();
        figures.stallMs = std::max(figures.stallMs, turnUntil([&] { return ended; }));
        figures.endedMs = timer.elapsed();
    } else if (how == QLatin1String("quit")) {
        server.stopAndWait();
        figures.endedMs = timer.elapsed();
        figures.toldMs = allTold() ? figures.endedMs : -1;
    } else {
        os_layer::endProcessGroupOfExitNow();
        figures.endedMs = timer.elapsed();
        figures.toldMs = allTold() ? figures.endedMs : -1;
        server.stopAndWait();
    }
    turnUntil([&] { return ended; });
    return figures;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv)
{
    pelux_test::IsolatedUserDirs userDirs;
    QCoreApplication app(argc, argv);
    os_layer::ChildReaper::global();
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {300, 1000};
    bool missed = false;
    std::printf("%-10s %-8s %6s  %10s %10s %9s  %s\n", "way", "workers", "N", "told ms", "ended ms", "stall ms",
                "ratio to the group's (told, ended)");
    for (const int workers : counts) {
        for (const QString& how : {QStringLiteral("stop"), QStringLiteral("quit"), QStringLiteral("net"),
                                   QStringLiteral("crash")}) {
            qint64 baseTold = -1;
            qint64 baseEnded = -1;
            for (const QString& detach : {QString(), QStringLiteral("daemon"), QStringLiteral("setsid")}) {
                // A crash leaves a group of workers that stay in it with nothing to adopt.
                if (how == QLatin1String("crash") && detach.isEmpty())
                    continue;
                QList<qint64> told, ended, stall;
                for (int round = 0; round < kRounds; ++round) {
                    const Figures figures = runOnce(detach, workers, how, userDirs.tempDir(), round);
                    told << figures.toldMs;
                    ended << figures.endedMs;
                    stall << figures.stallMs;
                }
                const qint64 t = median(told);
                const qint64 e = median(ended);
                const qint64 s = *std::max_element(stall.begin(), stall.end());
                if (detach.isEmpty()) {
                    baseTold = t;
                    baseEnded = e;
                }
                const bool late = t < 0 || (how == QLatin1String("stop") && t > kToldWithinMs)
                    || (how == QLatin1String("crash") && t > kToldWithinMs) || s > kLongestStallMs
                    || (how == QLatin1String("quit") && e > kQuitWithinMs)
                    || (how == QLatin1String("net") && e > kNetWithinMs);
                missed = missed || late;
                std::printf("%-10s %-8s %6d  %10lld %10lld %9lld  %s%s\n", qPrintable(how),
                            detach.isEmpty() ? "group" : qPrintable(detach), workers, t, e, s,
                            baseTold > 0 && baseEnded > 0
                                ? qPrintable(QStringLiteral("%1, %2")
                                                 .arg(double(t) / double(baseTold), 0, 'f', 2)
                                                 .arg(double(e) / double(baseEnded), 0, 'f', 2))
                                : "-",
                            late ? "  MISSED" : "");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nreproduce: %s%s\n", argv[0], argc > 1 ? " <workers...>" : "");
    return missed ? 1 : 0;
}
