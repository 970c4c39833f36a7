// How fast the application logger takes lines, against a bare write(2) of the same bytes
// measured in the same run. Lines go through Qt's message functions into the logger, as
// the panel logs them, with log files on (1 MiB files, ten kept) and console output off,
// so that each line costs one write to the log file, as in the baseline.
//
// Targets: with one thread, at most 1.3 times the bare write per line; four threads
// together deliver at least as many lines per second as one.
//
// Also shown, for reading the first ratio: Qt's message function feeding a handler that
// does nothing but the bare write, which is the least any handler can cost.
//
// Usage: bench_logger [lines per run, default 200000] [rounds, default 7]; each figure is
// the best of its rounds.

#include "pelux_core/logger/application_logger.h"

#include "pelux_test/isolated_user_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct RequestHandler
{
    // A typical line of the panel: a member function logging a short formatted text.
    void handled(int request)
    {
        qInfo("request %d handled for client %s in %d us", request, "alpha-7", request % 977);
    }
};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int openBaselineFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("open");
        std::exit(2);
    }
    return fd;
}

void writeOrDie(int fd, const QByteArray& line)
{
    if (::write(fd, line.constData(), size_t(line.size())) != line.size()) {
        std::perror("write");
        std::exit(2);
    }
}

double bareWrites(const QByteArray& path, const QByteArray& line, int count)
{
    const int fd = openBaselineFile(path);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        writeOrDie(fd, line);
    const double seconds = secondsSince(start);
    ::close(fd);
    ::unlink(path.constData());
    return seconds;
}

int g_writeOnlyFd = -1;
QByteArray g_writeOnlyLine;

void writeOnlyHandler(QtMsgType, const QMessageLogContext&, const QString&)
{
    writeOrDie(g_writeOnlyFd, g_writeOnlyLine);
}

double qtMessagesWithBareWrites(const QByteArray& path, const QByteArray& line, int count)
{
    g_writeOnlyFd = openBaselineFile(path);
    g_writeOnlyLine = line;
    const QtMessageHandler logger = qInstallMessageHandler(&writeOnlyHandler);
    RequestHandler handler;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        handler.handled(i);
    const double seconds = secondsSince(start);
    qInstallMessageHandler(logger);
    ::close(g_writeOnlyFd);
    ::unlink(path.constData());
    return seconds;
}

double loggedLines(int threads, int count)
{
    const int perThread = count / threads;
    const auto start = Clock::now();
    if (threads == 1) {
        RequestHandler handler;
        for (int i = 0; i < perThread; ++i)
            handler.handled(i);
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([perThread] {
                RequestHandler handler;
                for (int i = 0; i < perThread; ++i)
                    handler.handled(i);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    return secondsSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    // Never the real user's folders.
    pelux_test::IsolatedUserDirs userDirs;
    // Logging ends with it, as in the panel: before the folders go.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    ApplicationLogger* logger = ApplicationLogger::global();
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    logger->setSettings(settings);
    // Beside the logs, on the same file system.
    const QByteArray baselinePath = QFile::encodeName(userDirs.root() + QStringLiteral("/baseline.bin"));

    // One line exactly as the logger writes it, for the baselines.
    QByteArray sample;
    const QMetaObject::Connection grab = QObject::connect(
        logger, &ApplicationLogger::logEvent,
        [&sample](const LogEvent& event) { sample = event.formattedLine() + "\r\n"; });
    RequestHandler().handled(count / 2);
    QObject::disconnect(grab);
    loggedLines(1, count / 10);   // warm-up: files, caches

    const int fourCount = count / 4 * 4;
    double bare = 1e300, writeOnly = 1e300, one = 1e300, four = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bare = std::min(bare, bareWrites(baselinePath, sample, count));
        writeOnly = std::min(writeOnly, qtMessagesWithBareWrites(baselinePath, sample, count));
        one = std::min(one, loggedLines(1, count));
        four = std::min(four, loggedLines(4, fourCount));
    }

    const double bareNs = bare / count * 1e9;
    const double oneNs = one / count * 1e9;
    const double oneRate = count / one;
    const double fourRate = fourCount / four;
    const double perLineRatio = oneNs / bareNs;
    const double threadRatio = fourRate / oneRate;
    const bool met = perLineRatio <= 1.3 && threadRatio >= 1.0;

    double load[1] = {0};
    const int cores = QThread::idealThreadCount();
    std::printf("lines per run: %d of %d bytes; best of %d rounds\n", count, int(sample.size()), rounds);
    if (getloadavg(load, 1) == 1 && load[0] > cores)
        std::printf("warning: load average %.1f on %d cores: other work distorts the figures\n", load[0], cores);
    std::printf("bare write(2):                 %6.0f ns/line\n", bareNs);
    std::printf("Qt message + bare write(2):    %6.0f ns/line  (%.2f x bare write)\n",
                writeOnly / count * 1e9, writeOnly / bare);
    std::printf("logger, 1 thread:              %6.0f ns/line  %9.0f lines/s\n", oneNs, oneRate);
    std::printf("logger, 4 threads:             %6.0f ns/line  %9.0f lines/s\n", four / fourCount * 1e9, fourRate);
    std::printf("ratio logger 1 thread / bare write(2):  %.2f  (target <= 1.30)\n", perLineRatio);
    std::printf("ratio logger 4 threads / 1 thread rate: %.2f  (target >= 1.00)\n", threadRatio);
    std::printf("targets %s\n", met ? "met" : "missed");
    std::printf("reproduce: cmake -S . -B build/test-release -G Ninja -DCMAKE_BUILD_TYPE=Release && "
                "cmake --build build/test-release --target bench_logger && "
                "build/test-release/bench/bench_logger %d %d\n", count, rounds);
    return met ? 0 : 1;
}
