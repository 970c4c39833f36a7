// How fast the application logger takes lines, compared with a bare write(2) of the same
// bytes in the same run. Lines go through Qt's message functions into the logger, as
// the panel logs them, with log files on (1 MiB files, ten kept) and console output off,
// so that each line is one write to the log file, as in the baseline.
//
// Targets: one thread no slower than 1.3 times the bare write per line; four threads
// together deliver at least as many lines per second as one.

#include "logger/application_logger.h"

#include "pelux_test/isolated_user_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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

double bareWrites(const QString& path, const QByteArray& line, int count)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("open");
        std::exit(2);
    }
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (::write(fd, line.constData(), size_t(line.size())) != line.size()) {
            std::perror("write");
            std::exit(2);
        }
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    ::unlink(name.constData());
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
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    ApplicationLogger* logger = ApplicationLogger::global();
    LoggerSettings settings = logger->settings();
    settings.m_consoleOutput = false;
    logger->setSettings(settings);
    const QString logsDir = logger->logsDir().absolutePath();

    // One line exactly as the logger writes it, for the baseline.
    QByteArray sample;
    const QMetaObject::Connection grab = QObject::connect(
        logger, &ApplicationLogger::logEvent,
        [&sample](const LogEvent& event) { sample = event.formattedLine() + "\r\n"; });
    RequestHandler().handled(count / 2);
    QObject::disconnect(grab);
    loggedLines(1, count / 10);   // warm-up: files, caches

    double bare = 1e300, one = 1e300, four = 1e300;
    for (int round = 0; round < rounds; ++round) {
        bare = std::min(bare, bareWrites(logsDir + QStringLiteral("/../baseline.bin"), sample, count));
        one = std::min(one, loggedLines(1, count));
        four = std::min(four, loggedLines(4, count));
    }

    const double bareNs = bare / count * 1e9;
    const double oneNs = one / count * 1e9;
    const double oneRate = count / one;
    const double fourRate = (count / 4 * 4) / four;
    const double perLineRatio = oneNs / bareNs;
    const double threadRatio = fourRate / oneRate;
    const bool met = perLineRatio <= 1.3 && threadRatio >= 1.0;

    std::printf("lines per run: %d, %d bytes each; best of %d rounds\n", count, int(sample.size()), rounds);
    std::printf("bare write(2):        %8.0f ns/line\n", bareNs);
    std::printf("logger, 1 thread:     %8.0f ns/line  %10.0f lines/s\n", oneNs, oneRate);
    std::printf("logger, 4 threads:    %8.0f ns/line  %10.0f lines/s\n", four / (count / 4 * 4) * 1e9, fourRate);
    std::printf("ratio 1 thread / bare write:      %.2f (target <= 1.30)\n", perLineRatio);
    std::printf("ratio 4 threads / 1 thread rate:  %.2f (target >= 1.00)\n", threadRatio);
    std::printf("targets %s\n", met ? "met" : "MISSED");
    std::printf("reproduce: cmake --build build/release --target bench_logger && "
                "build/release/bench/bench_logger %d %d\n", count, rounds);
    return met ? 0 : 1;
}
