// How the log view keeps up with a server that writes as fast as it can.
//
// The stand-in server writes a number of bytes of log lines (100 MB by default) to its
// standard output. The baseline is the time `cat` needs to copy that same stream into a
// pipe that this program drains; then the panel's process object and log view drain it
// in a shown window, until the view shows its last line. Each side runs three times;
// printed are the median times and their ratio, the longest stall of the event loop
// while the panel drains (until its view has settled), and the resident memory before,
// early in the flood (once the view holds its 1000 blocks), at its peak and after.
// Per-user files go to a temporary folder.
//
//   bench_log_flood [megabytes]
//
// Exits with 1 when a target is missed: at most twice the baseline, no stall over
// 50 ms, memory flat (peak and end less than 20 MB above the early figure, each round).

#include "log_view/process_viewer.h"
#include "server/server_process.h"

#include "pelux_test/isolated_user_dirs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

QProcessEnvironment floodEnvironment(qint64 bytes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTAL_STAND_IN_TICK_MS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("KESTAL_STAND_IN_FLOOD_BYTES"), QString::number(bytes));
    environment.insert(QStringLiteral("KESTAL_STAND_IN_EXIT_AFTER_MS"), QStringLiteral("0"));
    return environment;
}

QStringList serverArguments()
{
    return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:7777"), QStringLiteral("--storage-dir"),
            QStringLiteral("bench-storage")};
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The stand-in piped through cat into a pipe that is read and thrown away.
double baselineSeconds(qint64 bytes)
{
    QProcess pipeline;
    pipeline.setProcessEnvironment(floodEnvironment(bytes));
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | cat"),
                          QStringLiteral(KESTAL_STAND_IN_SERVER)};
    arguments += serverArguments();
    QElapsedTimer clock;
    clock.start();
    pipeline.start(QStringLiteral("/bin/sh"), arguments);
    while (pipeline.waitForReadyRead(-1) || pipeline.bytesAvailable() > 0)
        pipeline.readAll();
    pipeline.waitForFinished(-1);
    pipeline.readAll();
    return double(clock.nsecsElapsed()) / 1e9;
}

// How much the resident memory may grow from early in the flood (once the view holds
// its full 1000 blocks) to its peak and to the end: the flood must not pile up.
constexpr double kMaxGrowthMb = 20;

struct PanelFigures
{
    double seconds = 0;
    double longestStallMs = 0;
    double rssBefore = 0;
    double rssEarly = 0;
    double rssPeak = 0;
    double rssAfter = 0;
    int blocks = 0;

    double growthMb() const { return std::max(rssPeak, rssAfter) - rssEarly; }
};

PanelFigures panelDrain(qint64 bytes)
{
    PanelFigures figures;
    ProcessViewer viewer;
    viewer.resize(540, 300);
    viewer.show();
    ServerProcess server;
    server.setProgram(QStringLiteral(KESTAL_STAND_IN_SERVER));
    server.setArguments(serverArguments());
    server.setProcessEnvironment(floodEnvironment(bytes));
    viewer.setProcess(&server);
    QCoreApplication::processEvents();
    figures.rssBefore = residentMegabytes();

    // A fine timer: the longest gap between its ticks is the longest stall.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        figures.longestStallMs = std::max(figures.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
        const double resident = residentMegabytes();
        figures.rssPeak = std::max(figures.rssPeak, resident);
        if (figures.rssEarly == 0 && viewer.document()->blockCount() >= ProcessViewer::kMaxBlocks)
            figures.rssEarly = resident;
    });

    // Drained once the view shows its line about the end, which goes in behind all of
    // the server's output.
    QEventLoop loop;
    QElapsedTimer clock;
    bool shown = false;
    QObject::connect(viewer.document(), &QTextDocument::contentsChanged, &loop, [&] {
        if (shown || server.state() != QProcess::NotRunning)
            return;
        const QTextBlock last = viewer.document()->lastBlock();
        const QTextBlock lastLine = last.text().isEmpty() ? last.previous() : last;
        if (lastLine.text().contains(QLatin1String("Process finished."))) {
            figures.seconds = double(clock.nsecsElapsed()) / 1e9;
            shown = true;
            loop.quit();
        }
    });
    clock.start();
    sinceTick.start();
    ticker.start(2);
    server.start();
    loop.exec();
    if (figures.rssEarly == 0)
        figures.rssEarly = figures.rssBefore;
    // Whatever the view still does after its last line counts as stall too.
    QTimer settle;
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
    settle.start(200);
    loop.exec();
    ticker.stop();
    figures.rssAfter = residentMegabytes();
    figures.blocks = viewer.document()->blockCount();
    return figures;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv)
{
    pelux_test::IsolatedUserDirs userDirs;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI Bench"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const qint64 bytes = std::max<qint64>(1, megabytes) * 1000 * 1000;

    // A short run first, so that neither side pays for cold caches.
    baselineSeconds(bytes / 20);
    panelDrain(bytes / 20);

    QList<double> baselines;
    QList<double> panelTimes;
    PanelFigures panel;
    double worstGrowthMb = 0;
    for (int round = 0; round < 3; ++round) {
        baselines << baselineSeconds(bytes);
        const PanelFigures figures = panelDrain(bytes);
        panelTimes << figures.seconds;
        panel.longestStallMs = std::max(panel.longestStallMs, figures.longestStallMs);
        panel.rssPeak = std::max(panel.rssPeak, figures.rssPeak);
        panel.rssBefore = round == 0 ? figures.rssBefore : panel.rssBefore;
        panel.rssEarly = round == 0 ? figures.rssEarly : panel.rssEarly;
        panel.rssAfter = figures.rssAfter;
        panel.blocks = figures.blocks;
        worstGrowthMb = std::max(worstGrowthMb, figures.growthMb());
    }
    const double baseline = median(baselines);
    panel.seconds = median(panelTimes);
    std::printf("log flood of %lld MB of log lines from the stand-in server\n", static_cast<long long>(megabytes));
    std::printf("  baseline (stand-in | cat into a pipe): %.3f s (median of 3)\n", baseline);
    std::printf("  panel (process object and log view):   %.3f s (median of 3)\n", panel.seconds);
    std::printf("  ratio panel / baseline:                %.2f (target at most 2)\n", panel.seconds / baseline);
    std::printf("  longest event-loop stall:              %.1f ms (target at most 50; worst of 3)\n",
                panel.longestStallMs);
    std::printf("  resident memory before / early / peak / last: %.1f / %.1f / %.1f / %.1f MB\n", panel.rssBefore,
                panel.rssEarly, panel.rssPeak, panel.rssAfter);
    std::printf("  memory growth from early in the flood: %.1f MB (target under %.0f; worst of 3)\n", worstGrowthMb,
                kMaxGrowthMb);
    std::printf("  blocks in the view:                    %d\n", panel.blocks);
    std::printf("reproduce: cmake --build build/test-release --target bench_log_flood && "
                "build/test-release/bench/bench_log_flood %lld\n",
                static_cast<long long>(megabytes));
    const bool met = panel.seconds <= 2 * baseline && panel.longestStallMs <= 50 && worstGrowthMb < kMaxGrowthMb;
    return met ? 0 : 1;
}
