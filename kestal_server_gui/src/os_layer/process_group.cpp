#include "kestal_server_gui/os_layer/process_group.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace os_layer {

namespace {

// "/proc/<pid>/<leaf>" without printf, which may allocate.
void procPath(char* path, ProcessId process, const char* leaf)
{
    char digits[24];
    int count = 0;
    for (unsigned long long value = static_cast<unsigned long long>(process); count == 0 || value > 0; value /= 10)
        digits[count++] = char('0' + value % 10);
    char* out = path;
    for (const char* c = "/proc/"; *c; ++c)
        *out++ = *c;
    while (count > 0)
        *out++ = digits[--count];
    *out++ = '/';
    for (const char* c = leaf; *c; ++c)
        *out++ = *c;
    *out = '\0';
}

bool readProcFile(ProcessId process, const char* leaf, char* buffer, size_t size)
{
    char path[48];
    procPath(path, process, leaf);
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

// A decimal number, possibly negative, at *text; moves past it. False when there is none.
bool parseNumber(const char** text, long long* value)
{
    const char* c = *text;
    const bool negative = *c == '-';
    if (negative)
        ++c;
    if (*c < '0' || *c > '9')
        return false;
    long long result = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        result = result * 10 + (*c - '0');
    *value = negative ? -result : result;
    *text = c;
    return true;
}

// A zombie whose main thread alone has ended still counts its other threads.
bool hasLiveThreads(ProcessId process)
{
    char status[4096];
    if (!readProcFile(process, "status", status, sizeof status))
        return false;
    const char* field = std::strstr(status, "\nThreads:");
    if (!field)
        return false;
    field += 9;
    while (*field == ' ' || *field == '\t')
        ++field;
    long long threads = 0;
    return parseNumber(&field, &threads) && threads > 1;
}

// Calls `visit` with every process id in /proc until it returns false; getdents64
// rather than readdir, which allocates.
template <typename Visit>
void forEachProcess(Visit visit)
{
    const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char entries[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            struct Entry
            {
                unsigned long long inode;
                long long next;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(entries + offset);
            offset += entry->length;
            const char* name = entry->name;
            long long process = 0;
            if (parseNumber(&name, &process) && *name == '\0' && process > 0 && !visit(ProcessId(process))) {
                ::close(fd);
                return;
            }
        }
    }
    ::close(fd);
}

void sleepMs(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000LL;
}

}  // namespace

bool readProcessStatus(ProcessId process, ProcessStatus* status)
{
    if (process <= 0)
        return false;
    char stat[1024];
    if (!readProcFile(process, "stat", stat, sizeof stat))
        return false;
    // "pid (comm) state ppid pgrp session ..." where comm may hold blanks and
    // parentheses: fields count from the last ')'. The start time is field 22.
    const char* end = std::strrchr(stat, ')');
    if (!end || end[1] != ' ')
        return false;
    const char* field = end + 2;
    if (*field == 'X' || (*field == 'Z' && !hasLiveThreads(process)))
        return false;
    long long values[20] = {};
    for (int index = 1; index < 20; ++index) {
        field = std::strchr(field, ' ');
        if (!field)
            return false;
        ++field;
        if (!parseNumber(&field, &values[index]))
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
    ProcessId found = 0;
    forEachProcess([&](ProcessId process) {
        if (readProcessStatus(process, &status) && status.group == group && (!session || status.session == session))
            found = process;
        return found == 0;
    });
    return found;
}

bool signalProcessGroup(ProcessId group, int signal)
{
    if (group <= 1)
        return false;
    return ::kill(-pid_t(group), signal) == 0 || errno == EPERM;
}

void WatchedProcessGroup::watch(ProcessId leader)
{
    forget();
    // Asked of the kernel rather than /proc: a leader that has already ended, unreaped,
    // still tells its group and session, and what it left in the group is still ours.
    if (leader <= 1 || ::getpgid(pid_t(leader)) != pid_t(leader))
        return;
    const pid_t session = ::getsid(pid_t(leader));
    if (session < 0)
        return;
    m_group = leader;
    m_session = session;
    m_leaderHeld = true;
    ProcessStatus status;
    if (readProcessStatus(leader, &status))
        m_seen[m_seenCount++] = {leader, status.startTime};
}

void WatchedProcessGroup::leaderReaped()
{
    if (!m_leaderHeld)
        return;
    // Until a moment ago the unreaped leader held the id: all that is in the group now
    // is of it.
    const bool left = refresh();
    m_leaderHeld = false;
    if (!left)
        forget();
}

void WatchedProcessGroup::forget()
{
    m_group = 0;
    m_session = 0;
    m_leaderHeld = false;
    m_seenCount = 0;
}

bool WatchedProcessGroup::refresh()
{
    if (!m_group)
        return false;
    Seen members[kSeenLimit];
    int memberCount = 0;
    bool same = m_leaderHeld;
    forEachProcess([&](ProcessId process) {
        ProcessStatus status;
        if (!readProcessStatus(process, &status) || status.group != m_group || status.session != m_session)
            return true;
        for (int i = 0; !same && i < m_seenCount; ++i)
            same = m_seen[i].process == process && m_seen[i].startTime == status.startTime;
        if (memberCount < kSeenLimit)
            members[memberCount++] = {process, status.startTime};
        return true;
    });
    if (!same || memberCount == 0) {
        // An unreaped leader still holds the id: the group is forgotten once it is reaped.
        if (!m_leaderHeld)
            forget();
        return false;
    }
    // One of those seen before still runs, so the id never became free: all that has
    // it now is of the group.
    std::memcpy(m_seen, members, sizeof(Seen) * size_t(memberCount));
    m_seenCount = memberCount;
    return true;
}

bool WatchedProcessGroup::signal(int signal)
{
    if (!m_leaderHeld && !refresh())
        return false;
    return signalProcessGroup(m_group, signal);
}

bool waitForProcessGroupEnd(WatchedProcessGroup* group, int timeoutMs)
{
    const long long start = monotonicMs();
    for (;;) {
        if (!group->refresh())
            return true;
        if (monotonicMs() - start >= timeoutMs)
            return false;
        sleepMs(20);
    }
}

bool endProcessGroupAndWait(WatchedProcessGroup* group, int terminateWaitMs, int killWaitMs)
{
    if (!group->signal(SIGTERM))
        return true;
    if (waitForProcessGroupEnd(group, terminateWaitMs))
        return true;
    group->signal(SIGKILL);
    return waitForProcessGroupEnd(group, killWaitMs);
}

namespace {

std::mutex g_atExitMutex;
WatchedProcessGroup g_groupAtExit;

void endGroupAtExit()
{
    WatchedProcessGroup group;
    {
        const std::lock_guard<std::mutex> lock(g_atExitMutex);
        group = g_groupAtExit;
        g_groupAtExit.forget();
    }
    if (group.isWatched())
        endProcessGroupAndWait(&group, 2000, 500);
}

}  // namespace

void endProcessGroupAtExit(const WatchedProcessGroup& group)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&endGroupAtExit);
        std::at_quick_exit(&endGroupAtExit);
    });
    const std::lock_guard<std::mutex> lock(g_atExitMutex);
    g_groupAtExit = group;
}

}  // namespace os_layer
