// How fast the panel shows its main window and how much memory it holds when idle,
// against a bare Qt window program built with the same flags, measured side by side in
// one run on an X server of the benchmark's own (Xvfb, no window manager, no tray).
//
// Targets: time from process start to the first frame of the main window at most 1.6
// times the bare window's on the best round and 1.3 times on the medians; resident
// memory when idle at most the bare window's + 15 MB.
//
// Each round starts both programs once, in turns, with fresh per-user folders (the
// panel with default settings, so it does not start a server); a program's time is the
// best of its rounds (what it costs when nothing else on the machine gets in the way)
// and the median, its memory the median resident set after two idle seconds. The CPU
// time each used up to its first frame is shown beside: it does not grow with the load
// of the machine as the wall time does, so it shows where a slow round came from.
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

constexpr double kBestRatioTarget = 1.6;
constexpr double kMedianRatioTarget = 1.3;
constexpr double kExtraMemoryTargetMb = 15.0;

struct Sample
{
    double startMs = -1;
    double cpuMs = -1;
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
    // "<monotonic ns> <process CPU ns>"
    const QList<QByteArray> fields = frame.trimmed().split(' ');
    if (frame.endsWith('\n') && fields.size() == 2) {
        sample.startMs = double(fields[0].toLongLong() - startNs) / 1e6;
        sample.cpuMs = double(fields[1].toLongLong()) / 1e6;
    }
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

    std::vector<double> bareStart, panelStart, bareCpu, panelCpu, bareMemory, panelMemory;
    for (int round = 0; round < rounds; ++round) {
        const Sample b = measure(display, bare);
        const Sample p = measure(display, panel);
        if (b.startMs < 0 || p.startMs < 0) {
            std::fprintf(stderr, "bench_startup: round %d: a program showed no frame\n", round + 1);
            return 1;
        }
        bareStart.push_back(b.startMs);
        panelStart.push_back(p.startMs);
        bareCpu.push_back(b.cpuMs);
        panelCpu.push_back(p.cpuMs);
        bareMemory.push_back(b.residentMb);
        panelMemory.push_back(p.residentMb);
        std::printf("round %d: bare %.1f ms (CPU %.1f ms) %.1f MB, panel %.1f ms (CPU %.1f ms) %.1f MB\n", round + 1,
                    b.startMs, b.cpuMs, b.residentMb, p.startMs, p.cpuMs, p.residentMb);
    }

    const double bestRatio = best(panelStart) / best(bareStart);
    const double medianRatio = median(panelStart) / median(bareStart);
    const double bareMb = median(bareMemory);
    const double panelMb = median(panelMemory);
    const double extraMb = panelMb - bareMb;
    const bool bestOk = bestRatio <= kBestRatioTarget;
    const bool medianOk = medianRatio <= kMedianRatioTarget;
    const bool memoryOk = extraMb <= kExtraMemoryTargetMb;
    std::printf("\nstart to first frame, best:   bare window %.1f ms, panel %.1f ms, ratio %.2f (target <= %.2f) %s\n",
                best(bareStart), best(panelStart), bestRatio, kBestRatioTarget, bestOk ? "ok" : "OVER");
    std::printf("start to first frame, median: bare window %.1f ms, panel %.1f ms, ratio %.2f (target <= %.2f) %s\n",
                median(bareStart), median(panelStart), medianRatio, kMedianRatioTarget, medianOk ? "ok" : "OVER");
    std::printf("CPU to first frame, median:   bare window %.1f ms, panel %.1f ms, ratio %.2f\n", median(bareCpu),
                median(panelCpu), median(panelCpu) / median(bareCpu));
    std::printf("resident when idle, median:   bare window %.1f MB, panel %.1f MB, +%.1f MB (target <= +%.0f MB) %s\n",
                bareMb, panelMb, extraMb, kExtraMemoryTargetMb, memoryOk ? "ok" : "OVER");
    std::printf("reproduce: cmake --build build/test-release --target bench_startup && "
                "build/test-release/bench/bench_startup %d\n",
                rounds);
    return bestOk && medianOk && memoryOk ? 0 : 1;
}
