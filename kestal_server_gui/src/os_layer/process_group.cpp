#include "kestal_server_gui/os_layer/process_group.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace os_layer {

namespace {

// Reads without allocating: this also runs in exit handlers.
bool readStat(ProcessId process, char* buffer, size_t size)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(process));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t got;
    do {
        got = ::read(fd, buffer, size - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return false;
    buffer[got] = '\0';
    return true;
}

void sleepMs(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool waitForProcessGroupEnd(ProcessId group, int timeoutMs)
{
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (!liveMemberOfProcessGroup(group))
            return true;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
        if (elapsed >= timeoutMs)
            return false;
        sleepMs(20);
    }
}

namespace {

std::atomic<ProcessId> g_groupToEndAtExit{0};

void endGroupAtExit()
{
    const ProcessId group = g_groupToEndAtExit.exchange(0);
    // Only a group of this session: the server's group never leaves it.
    if (group > 0 && liveMemberOfProcessGroup(group, ::getsid(0)))
        endProcessGroupAndWait(group, 2000, 5000);
}

}  // namespace

bool readProcessStatus(ProcessId process, ProcessStatus* status)
{
    if (process <= 0)
        return false;
    char stat[1024];
    if (!readStat(process, stat, sizeof stat))
        return false;
    // "pid (comm) state ppid pgrp session ..." where comm may hold blanks and
    // parentheses: fields count from the last ')'. The start time is field 22.
    const char* end = std::strrchr(stat, ')');
    if (!end || end[1] != ' ')
        return false;
    const char* field = end + 2;
    if (*field == 'Z' || *field == 'X')
        return false;
    long long values[20] = {};
    for (int index = 1; index < 20; ++index) {
        field = std::strchr(field, ' ');
        if (!field)
            return false;
        ++field;
        char* after = nullptr;
        values[index] = std::strtoll(field, &after, 10);
        if (after == field)
            return false;
    }
    // values[1] is the parent, [2] the group, [3] the session, [19] the start time.
    status->group = values[2];
    status->session = values[3];
    status->startTime = values[19];
    return true;
}

long long processStartTime(ProcessId process)
{
    ProcessStatus status;
    return readProcessStatus(process, &status) ? status.startTime : -1;
}

ProcessId liveMemberOfProcessGroup(ProcessId group, ProcessId session)
{
    if (group <= 0)
        return 0;
    // The leader is the likely one; ask it first.
    ProcessStatus status;
    if (readProcessStatus(group, &status) && status.group == group && (!session || status.session == session))
        return group;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    ProcessId found = 0;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long long process = std::strtoll(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || process <= 0)
            continue;
        if (readProcessStatus(process, &status) && status.group == group && (!session || status.session == session)) {
            found = process;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

bool signalProcessGroup(ProcessId group, int signal)
{
    if (group <= 1)
        return false;
    return ::kill(-pid_t(group), signal) == 0;
}

bool endProcessGroupAndWait(ProcessId group, int terminateWaitMs, int killWaitMs)
{
    if (!signalProcessGroup(group, SIGTERM))
        return true;
    if (waitForProcessGroupEnd(group, terminateWaitMs))
        return true;
    signalProcessGroup(group, SIGKILL);
    return waitForProcessGroupEnd(group, killWaitMs);
}

void endProcessGroupAtExit(ProcessId group)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&endGroupAtExit);
        std::at_quick_exit(&endGroupAtExit);
    });
    g_groupToEndAtExit = group;
}

}  // namespace os_layer
