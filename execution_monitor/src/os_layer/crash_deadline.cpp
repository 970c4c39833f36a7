#include "execution_monitor/os_layer/crash_deadline.h"

#include "execution_monitor/os_layer/process_exit.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace os_layer {

namespace {

constexpr char kArm = 'A';
constexpr char kDisarm = 'D';

std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
int g_timeoutMs = 0;
unsigned int g_exitStatus = 0;
std::atomic<bool> g_started{false};

// -1 on a time-out, 0 when the pipe is gone, otherwise the byte.
int readByte(int timeoutMs)
{
    for (;;) {
        struct pollfd wait = {g_readFd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;   // a time-out shortened by a signal is still within the bound
        if (ready == 0)
            return -1;
        char byte = 0;
        const ssize_t got = ::read(g_readFd, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return 0;
    }
}

void* watch(void*)
{
    for (;;) {
        int byte = readByte(-1);
        if (byte == 0)
            return nullptr;
        if (byte != kArm)
            continue;
        do {
            byte = readByte(g_timeoutMs);
        } while (byte == kArm);
        if (byte == -1)
            exitProcessAtOnce(g_exitStatus);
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
    g_timeoutMs = timeoutMs;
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
    writeByte(kArm);
}

void disarmCrashDeadline()
{
    writeByte(kDisarm);
}

}  // namespace os_layer
