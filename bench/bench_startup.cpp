// How fast the panel shows its main window and how much memory it holds when idle,
// against a bare Qt window program built with the same flags, measured side by side in
// one run on an X server of the benchmark's own (Xvfb, no window manager, no tray).
//
// Targets: time from process start to the first frame of the main window at most 1.3
// times the bare window's; resident memory when idle at most the bare window's + 15 MB.
//
// Each round starts both programs once, in turns, with fresh per-user folders (the
// panel with default settings, so it does not start a server); a program's time is the
// best of its rounds (what it costs when nothing else on the machine gets in the way;
// the medians are shown too), its memory the median resident set after two idle seconds.
//
// Usage: bench_startup [rounds, default 7]; exits with 1 when a target is missed.

#include "pelux_test/private_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

struct Sample
{
    double startMs = -1;
    double residentMb = -1;
};

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

Sample measure(const pelux_test::PrivateDisplay& display, const QString& program)
{
    Sample sample;
    QTemporaryDir root;
    QProcessEnvironment environment = display.environment();
    pelux_test::isolateUserDirs(root.path(), &environment);
    const QString frameFile = root.filePath(QStringLiteral("frame"));
    environment.insert(QStringLiteral("PELUX_BENCH_FRAME_FILE"), frameFile);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 startNs = monotonicNs();
    process.start();
    if (!process.waitForStarted(10000))
        return sample;
    QByteArray frame;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000 && process.state() == QProcess::Running) {
        QFile file(frameFile);
        if (file.open(QIODevice::ReadOnly))
            frame = file.readAll();
        if (frame.endsWith('\n'))
            break;
        QThread::msleep(2);
    }
    if (frame.endsWith('\n'))
        sample.startMs = double(frame.trimmed().toLongLong() - startNs) / 1e6;
    QThread::sleep(2);
    sample.residentMb = residentMb(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return sample;
}

double best(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString bare = QStringLiteral(BENCH_BARE_WINDOW);
    const QString panel = QStringLiteral(BENCH_PANEL_WINDOW);

    pelux_test::PrivateDisplay display;
    if (!display.isRunning()) {
        std::fprintf(stderr, "bench_startup: no X server: %s\n", qPrintable(display.problem()));
        return 1;
    }

    std::vector<double> bareStart, panelStart, bareMemory, panelMemory;
    for (int round = 0; round < rounds; ++round) {
        const Sample b = measure(display, bare);
        const Sample p = measure(display, panel);
        if (b.startMs < 0 || p.startMs < 0) {
            std::fprintf(stderr, "bench_startup: round %d: a program showed no frame\n", round + 1);
            return 1;
        }
        bareStart.push_back(b.startMs);
        panelStart.push_back(p.startMs);
        bareMemory.push_back(b.residentMb);
        panelMemory.push_back(p.residentMb);
        std::printf("round %d: bare %.1f ms %.1f MB, panel %.1f ms %.1f MB\n", round + 1, b.startMs, b.residentMb,
                    p.startMs, p.residentMb);
    }

    const double bareMs = best(bareStart);
    const double panelMs = best(panelStart);
    const double bareMb = median(bareMemory);
    const double panelMb = median(panelMemory);
    const double ratio = panelMs / bareMs;
    const double extraMb = panelMb - bareMb;
    const bool startOk = ratio <= 1.3;
    const bool memoryOk = extraMb <= 15.0;
    std::printf("\nstart to first frame: bare window %.1f ms, panel %.1f ms, ratio %.2f (target <= 1.30) %s\n",
                bareMs, panelMs, ratio, startOk ? "ok" : "OVER");
    std::printf("  medians:            bare window %.1f ms, panel %.1f ms, ratio %.2f\n", median(bareStart),
                median(panelStart), median(panelStart) / median(bareStart));
    std::printf("resident when idle:   bare window %.1f MB, panel %.1f MB, +%.1f MB (target <= +15 MB) %s\n",
                bareMb, panelMb, extraMb, memoryOk ? "ok" : "OVER");
    std::printf("reproduce: cmake --build build/test-release --target bench_startup && "
                "build/test-release/bench/bench_startup %d\n",
                rounds);
    return startOk && memoryOk ? 0 : 1;
}
