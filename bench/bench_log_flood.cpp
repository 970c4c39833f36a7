// How the log view keeps up with a server that writes as fast as it can.
//
// The stand-in server writes a number of bytes of log lines (100 MB by default) to its
// standard output, and in further cases lines far longer than the view keeps: one line
// of 1 MB, 16 MB and 200 MB without a line end, and 10,000 lines of 10 KB. The baseline
// of each case is the time `cat` needs to copy that same stream into a pipe that this
// program drains; then the panel's process object and log view drain it in a shown
// window: the server time ends when the server has written everything and ended, the
// view time when the view shows its last line. Each side runs three times; printed are
// the median times and their ratios, the longest stall of the event loop while the
// panel drains (until its view has settled), and the resident memory before, early in
// the output (once the view holds its 1000 blocks or has cut the long line), at its peak
// and after. Per-user files go to a temporary folder.
//
//   bench_log_flood [megabytes of log lines [part of a case's name]]
//
// Exits with 1 when a target is missed in any case: the server time at most twice the
// baseline (for the log lines the view time too), no stall over 50 ms, memory flat
// (peak and end less than 20 MB above the early figure, each round).

#include "kestal_server_gui/log_view/process_viewer.h"
#include "kestal_server_gui/server/server_process.h"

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

// What the stand-in writes in one case: its variables.
struct Case
{
    QString name;
    QList<QPair<QString, QString>> variables;
    // The view has settled on what it keeps once it has cut a line (else: once it holds
    // its 1000 blocks).
    bool settlesAtCut = false;
    // The view, not only the server, must be done within the time target.
    bool viewInTime = false;
};

Case floodCase(qint64 bytes)
{
    return {QStringLiteral("%1 MB of log lines").arg(bytes / 1000000),
            {{QStringLiteral("KESTAL_STAND_IN_FLOOD_BYTES"), QString::number(bytes)}},
            false,
            true};
}

Case longLineCase(const QString& name, qint64 lineBytes, qint64 lines, const QString& lineEnd)
{
    Case result{name,
                {{QStringLiteral("KESTAL_STAND_IN_LONG_LINE_BYTES"), QString::number(lineBytes)},
                 {QStringLiteral("KESTAL_STAND_IN_LONG_LINES"), QString::number(lines)}},
                lines == 1,
                false};
    if (!lineEnd.isEmpty()) {
        result.variables.append({QStringLiteral("KESTAL_STAND_IN_LONG_LINE_END"),
                                 QString::fromLatin1(lineEnd.toLatin1().toPercentEncoding())});
    }
    return result;
}

// The same case with a twentieth of its output, for a warm-up run.
Case shortened(Case full)
{
    for (auto& variable : full.variables) {
        if (variable.first.endsWith(QLatin1String("_BYTES")))
            variable.second = QString::number(std::max<qint64>(1, variable.second.toLongLong() / 20));
    }
    return full;
}

QProcessEnvironment floodEnvironment(const Case& what)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTAL_STAND_IN_TICK_MS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("KESTAL_STAND_IN_EXIT_AFTER_MS"), QStringLiteral("0"));
    for (const auto& variable : what.variables)
        environment.insert(variable.first, variable.second);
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
double baselineSeconds(const Case& what)
{
    QProcess pipeline;
    pipeline.setProcessEnvironment(floodEnvironment(what));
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

// How much the resident memory may grow from early in the output (once the view holds
// its full 1000 blocks or has cut a long line) to its peak and to the end: the output
// must not pile up.
constexpr double kMaxGrowthMb = 20;

struct PanelFigures
{
    double serverSeconds = 0;
    double seconds = 0;
    double longestStallMs = 0;
    double rssBefore = 0;
    double rssEarly = 0;
    double rssPeak = 0;
    double rssAfter = 0;
    int blocks = 0;

    double growthMb() const { return std::max(rssPeak, rssAfter) - rssEarly; }
};

PanelFigures panelDrain(const Case& what)
{
    PanelFigures figures;
    ProcessViewer viewer;
    viewer.resize(540, 300);
    viewer.show();
    ServerProcess server;
    server.setProgram(QStringLiteral(KESTAL_STAND_IN_SERVER));
    server.setArguments(serverArguments());
    server.setProcessEnvironment(floodEnvironment(what));
    viewer.setProcess(&server);
    QCoreApplication::processEvents();
    figures.rssBefore = residentMegabytes();

    const auto holdsWhatItKeeps = [&] {
        return what.settlesAtCut
            ? viewer.document()->lastBlock().text().endsWith(QString::fromUtf8(ProcessViewer::kCutMark))
            : viewer.document()->blockCount() >= ProcessViewer::kMaxBlocks;
    };

    // A fine timer: the longest gap between its ticks is the longest stall.
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        figures.longestStallMs = std::max(figures.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
        const double resident = residentMegabytes();
        figures.rssPeak = std::max(figures.rssPeak, resident);
        if (figures.rssEarly == 0 && holdsWhatItKeeps())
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
    // The server has written everything and ended; the view may still be laying out.
    QObject::connect(&server, &QProcess::finished, &loop,
                     [&] { figures.serverSeconds = double(clock.nsecsElapsed()) / 1e9; });
    clock.start();
    sinceTick.start();
    ticker.start(2);
    server.start();
    loop.exec();
    // A view that fills only with its last slice holds what it keeps right now.
    if (figures.rssEarly == 0)
        figures.rssEarly = holdsWhatItKeeps() ? residentMegabytes() : figures.rssBefore;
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

struct CaseFigures
{
    double baseline = 0;
    PanelFigures panel;
    double worstGrowthMb = 0;

    bool viewInTime = false;

    double serverRatio() const { return panel.serverSeconds / baseline; }
    double viewRatio() const { return panel.seconds / baseline; }
    bool met() const
    {
        return serverRatio() <= 2 && (!viewInTime || viewRatio() <= 2) && panel.longestStallMs <= 50
            && worstGrowthMb < kMaxGrowthMb;
    }
};

CaseFigures measure(const Case& what)
{
    // A short run first, so that neither side pays for cold caches.
    baselineSeconds(shortened(what));
    panelDrain(shortened(what));

    CaseFigures result;
    result.viewInTime = what.viewInTime;
    QList<double> baselines;
    QList<double> serverTimes;
    QList<double> panelTimes;
    PanelFigures& panel = result.panel;
    for (int round = 0; round < 3; ++round) {
        baselines << baselineSeconds(what);
        const PanelFigures figures = panelDrain(what);
        if (qEnvironmentVariableIsSet("FLOOD_ROUNDS"))
            std::fprintf(stderr, "round %d: server %.3f view %.3f stall %.1f rss %.1f/%.1f/%.1f/%.1f\n", round,
                         figures.serverSeconds, figures.seconds, figures.longestStallMs, figures.rssBefore,
                         figures.rssEarly, figures.rssPeak, figures.rssAfter);
        panelTimes << figures.seconds;
        serverTimes << figures.serverSeconds;
        panel.longestStallMs = std::max(panel.longestStallMs, figures.longestStallMs);
        panel.rssPeak = std::max(panel.rssPeak, figures.rssPeak);
        panel.rssBefore = round == 0 ? figures.rssBefore : panel.rssBefore;
        panel.rssEarly = round == 0 ? figures.rssEarly : panel.rssEarly;
        panel.rssAfter = figures.rssAfter;
        panel.blocks = figures.blocks;
        result.worstGrowthMb = std::max(result.worstGrowthMb, figures.growthMb());
    }
    result.baseline = median(baselines);
    panel.seconds = median(panelTimes);
    panel.serverSeconds = median(serverTimes);
    return result;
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

    const QList<Case> cases{
        floodCase(bytes),
        longLineCase(QStringLiteral("one line of 1 MB, no line end"), 1 << 20, 1, QString()),
        longLineCase(QStringLiteral("one line of 16 MB, no line end"), 16 << 20, 1, QString()),
        longLineCase(QStringLiteral("one line of 200 MB, no line end"), 200 << 20, 1, QString()),
        longLineCase(QStringLiteral("10,000 lines of 10 KB"), 10 * 1024, 10000, QStringLiteral("\r\n")),
    };
    std::printf("the stand-in server's output drained by the panel, against stand-in | cat into a pipe.\n"
                "server: until the server has written all and ended; view: until the view shows its last line.\n"
                "Times are medians of 3, stalls and memory growth the worst of 3. Targets: server / cat at most 2\n"
                "(for the log lines, view / cat too), stall at most 50 ms, growth under %.0f MB.\n\n",
                kMaxGrowthMb);
    std::printf("%-32s %7s %8s %6s %7s %6s %8s %31s %7s %6s\n", "case", "cat s", "server s", "ratio", "view s",
                "ratio", "stall ms", "RSS before/early/peak/last MB", "growth", "blocks");
    bool met = true;
    // A second argument picks the cases whose name contains it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const Case& what : cases) {
        if (!what.name.contains(only))
            continue;
        const CaseFigures figures = measure(what);
        const PanelFigures& panel = figures.panel;
        std::printf("%-32s %7.3f %8.3f %6.2f %7.3f %6.2f %8.1f %7.1f/%7.1f/%7.1f/%7.1f %7.1f %6d%s\n",
                    qPrintable(what.name), figures.baseline, panel.serverSeconds, figures.serverRatio(),
                    panel.seconds, figures.viewRatio(), panel.longestStallMs, panel.rssBefore, panel.rssEarly,
                    panel.rssPeak, panel.rssAfter, figures.worstGrowthMb, panel.blocks,
                    figures.met() ? "" : "  MISSED");
        std::fflush(stdout);
        met = met && figures.met();
    }
    std::printf("reproduce: cmake --build build/test-release --target bench_log_flood && "
                "build/test-release/bench/bench_log_flood %lld\n",
                static_cast<long long>(megabytes));
    return met ? 0 : 1;
}
