#include "execution_monitor/os_layer/crash_deadline.h"

#include "execution_monitor/os_layer/process_exit.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace os_layer {

namespace {

constexpr char kArm = 'A';
constexpr char kDisarm = 'D';
constexpr int kLookAgain = -1;
constexpr int kPipeGone = 0;

std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
int64_t g_timeoutNs = 0;
unsigned int g_exitStatus = 0;
std::atomic<bool> g_started{false};
// When the process ends, on the monotonic clock; 0 while disarmed. Fixed by the first
// arming, so that nothing that wakes the watcher (a signal, a second arming) moves it.
std::atomic<int64_t> g_endNs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "set in a signal handler");

int64_t monotonicNanoseconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Waits at most `timeoutMs` (-1: without a bound) for a byte. The byte, kPipeGone, or
// kLookAgain on a time-out or an interrupted wait: the caller looks at the clock.
int readByte(int timeoutMs)
{
    struct pollfd wait = {g_readFd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready <= 0)
        return kLookAgain;
    char byte = 0;
    const ssize_t got = ::read(g_readFd, &byte, 1);
    if (got == 1)
        return byte;
    return got < 0 && (errno == EINTR || errno == EAGAIN) ? kLookAgain : kPipeGone;
}

void* watch(void*)
{
    for (;;) {
        int byte = readByte(-1);
        if (byte == kPipeGone)
            return nullptr;
        // Armed, disarmed or woken: the time left is always counted from the end that
        // the arming fixed.
        for (int64_t end = g_endNs.load(); end != 0; end = g_endNs.load()) {
            const int64_t leftNs = end - monotonicNanoseconds();
            if (leftNs <= 0)
                exitProcessAtOnce(g_exitStatus);
            const int64_t leftMs = (leftNs + 999999) / 1000000;   // never wakes early
            byte = readByte(int(leftMs));
            if (byte == kPipeGone)
                return nullptr;
        }
    }
}

void writeByte(char byte)
{
    const int fd = g_writeFd.load();
    if (fd < 0)
        return;
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool startCrashDeadline(int timeoutMs, unsigned int exitStatus)
{
    bool expected = false;
    if (!g_started.compare_exchange_strong(expected, true))
        return g_writeFd.load() >= 0;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    g_readFd = fds[0];
    g_timeoutNs = int64_t(timeoutMs) * 1000000;
    g_exitStatus = exitStatus;
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, &watch, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    g_writeFd.store(fds[1]);
    return true;
}

void armCrashDeadline()
{
    if (g_writeFd.load() < 0)
        return;
    int64_t disarmed = 0;
    // At least 1: 0 stands for disarmed.
    g_endNs.compare_exchange_strong(disarmed, monotonicNanoseconds() + g_timeoutNs + 1);
    writeByte(kArm);
}

void disarmCrashDeadline()
{
    g_endNs.store(0);
    writeByte(kDisarm);
}

}  // namespace os_layer
