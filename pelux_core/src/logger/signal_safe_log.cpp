/*
 * Keeps the current log descriptor and a local-time offset in atomics that a signal handler can
 * read. It formats a critical line by hand in a stack buffer and writes it to standard error and,
 * when a descriptor is published, to that file too. The offset is taken at publish time, and the
 * handler only adds it.
 */
#include "pelux_core/logger/signal_safe_log.h"

#include "pelux_core/os_layer/signal_safe_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace application_logger_impl {

namespace {

std::atomic<int> g_logFile{-1};
std::atomic<long> g_localOffsetSeconds{0};

long localOffsetNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If localtime_r fails, the offset is 0, so handler lines then show UTC.
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

// Writes exactly `width` digits, right to left, padding with zeros; higher digits that do not fit
// are dropped.
char* appendDigits(char* out, long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

void publishLogFileForSignalHandlers(int fd)
{
    g_localOffsetSeconds.store(localOffsetNow());
    g_logFile.store(fd);
}

void logCriticalFromSignalHandler(const char* message)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Local seconds into the day; for example, 3725 prints as 01:02:05.
    const long long seconds = (now.tv_sec + g_localOffsetSeconds.load()) % 86400;
    char line[512];
    char* out = line;
    out = appendDigits(out, long(seconds / 3600), 2);
    *out++ = ':';
    out = appendDigits(out, long(seconds / 60 % 60), 2);
    *out++ = ':';
    out = appendDigits(out, long(seconds % 60), 2);
    *out++ = ':';
    out = appendDigits(out, now.tv_nsec / 1000000, 3);
    static const char kLevel[] = " CRITICAL :0 - ";
    std::memcpy(out, kLevel, sizeof kLevel - 1);
    out += sizeof kLevel - 1;
    // Two bytes are held back for CR LF. After the 27-byte prefix, that leaves 483 bytes, and a
    // longer message is cut to fit.
    const std::size_t room = sizeof line - std::size_t(out - line) - 2;
    const std::size_t length = std::min(std::strlen(message), room);
    std::memcpy(out, message, length);
    out += length;
    *out++ = '\r';
    *out++ = '\n';
    const std::size_t size = std::size_t(out - line);
    os_layer::writeAll(STDERR_FILENO, line, size);
    if (const int fd = g_logFile.load(); fd >= 0)
        os_layer::writeAll(fd, line, size);
}

}  // namespace application_logger_impl
