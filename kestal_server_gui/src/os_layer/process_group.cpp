#include "kestal_server_gui/os_layer/process_group.h"

#include "kestal_server_gui/os_layer/proc_files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os_layer {

namespace {

// waitid's id type for a pidfd (Linux 5.4), which glibc's headers do not name.
constexpr idtype_t kPidfdId = idtype_t(3);

int waitForPidfd(int pidfd, siginfo_t* info, int options)
{
    int result;
    do {
        result = ::waitid(kPidfdId, id_t(pidfd), info, options);
    } while (result != 0 && errno == EINTR);
    return result;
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

// Parses "pid (comm) state ppid pgrp session ..." of `process` (0: this one) into
// *status and *id. The start time is field 22.
int readStat(ProcessId process, ProcessId* id, ProcessStatus* status)
{
    char stat[1024];
    if (!readProcFile(process, "stat", stat, sizeof stat))
        return errno;
    const char* start = stat;
    long long pid = 0;
    const char* field = statFieldsAfterName(stat);
    if (!parseNumber(&start, &pid) || !field)
        return EINVAL;
    status->state = *field;
    long long values[20] = {};
    for (int index = 1; index < 20; ++index) {
        field = std::strchr(field, ' ');
        if (!field)
            return EINVAL;
        ++field;
        if (!parseNumber(&field, &values[index]))
            return EINVAL;
    }
    // values[1] is the parent, [2] the group, [3] the session, [19] the start time.
    status->group = values[2];
    status->session = values[3];
    status->startTime = values[19];
    status->ended = status->state == 'X' || (status->state == 'Z' && !hasLiveThreads(pid));
    *id = pid;
    return 0;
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

bool readProcessStat(ProcessId process, ProcessStatus* status)
{
    ProcessId id = 0;
    return process > 0 && readStat(process, &id, status) == 0;
}

bool readProcessStatus(ProcessId process, ProcessStatus* status)
{
    return readProcessStat(process, status) && !status->ended;
}

int readOwnProcessStatus(ProcessId* process, ProcessStatus* status)
{
    return readStat(0, process, status);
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
    const auto isMember = [group, session](ProcessId process) {
        ProcessStatus status;
        return readProcessStatus(process, &status) && status.group == group && (!session || status.session == session);
    };
    // The leader is the likely one; ask it first.
    if (isMember(group))
        return group;
    ProcessId found = 0;
    auto visit = [&](ProcessId process) {
        if (isMember(process))
            found = process;
        return found == 0;
    };
    forEachProcess(visit);
    return found;
}

ProcessId liveChildInProcessGroup(ProcessId group)
{
    if (group <= 0)
        return 0;
    ProcessId found = 0;
    auto visit = [&](ProcessId child) {
        ProcessStatus status;
        if (readProcessStatus(child, &status) && status.group == group)
            found = child;
        return found == 0;
    };
    forEachChild(visit);
    return found;
}

bool signalProcessGroup(ProcessId group, int signal)
{
    if (group <= 1)
        return false;
    return ::kill(-pid_t(group), signal) == 0 || errno == EPERM;
}

int signalError(ProcessId process)
{
    return process > 0 && ::kill(pid_t(process), 0) != 0 ? errno : 0;
}

bool ProcessGroupPin::pin(ProcessId leader)
{
    release();
    if (leader <= 1)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only what is safe in the child of a threaded process. The name is what `ps`
        // shows of the zombie.
        if (::setpgid(0, pid_t(leader)) != 0)
            ::_exit(1);
        ::prctl(PR_SET_NAME, "group-id-holder");
        ::_exit(0);
    }
    // An unreaped child's id cannot go to another process: opening it by id is safe.
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    siginfo_t info{};
    if (pidfd < 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    // It ends at once; once it has, it is in the group or it failed to join.
    if (waitForPidfd(pidfd, &info, WEXITED | WNOWAIT) != 0 || info.si_code != CLD_EXITED || info.si_status != 0) {
        waitForPidfd(pidfd, &info, WEXITED);
        ::close(pidfd);
        return false;
    }
    m_pidfd = pidfd;
    return true;
}

void ProcessGroupPin::release()
{
    if (m_pidfd < 0)
        return;
    siginfo_t info{};
    waitForPidfd(m_pidfd, &info, WEXITED);
    ::close(m_pidfd);
    m_pidfd = -1;
}

void WatchedProcessGroup::watch(ProcessId leader)
{
    forget();
    // Asked of the kernel rather than /proc: a leader that has already ended, unreaped,
    // still tells its group and session, and what it left in the group is still ours.
    if (leader <= 1 || ::getpgid(pid_t(leader)) != pid_t(leader))
        return;
    const pid_t session = ::getsid(pid_t(leader));
    ProcessStatus status;
    if (session < 0 || !readProcessStat(leader, &status))
        return;
    m_group = leader;
    m_session = session;
    m_leaderStartTime = status.startTime;
}

void WatchedProcessGroup::forget()
{
    m_group = 0;
    m_session = 0;
    m_leaderStartTime = -1;
}

ProcessId WatchedProcessGroup::liveMember()
{
    if (!m_group)
        return 0;
    ProcessStatus leader;
    if (readProcessStat(m_group, &leader)) {
        if (leader.startTime != m_leaderStartTime) {
            // The id went to another process, so it was free: all of the group had ended.
            forget();
            return 0;
        }
        if (!leader.ended && leader.group == m_group)
            return m_group;
    }
    // /proc first, then the children: what a process of the group forked just before it
    // ended while /proc was read is this process's child by then.
    ProcessId found = liveMemberOfProcessGroup(m_group, m_session);
    if (!found)
        found = liveChildInProcessGroup(m_group);
    if (!found)
        forget();
    return found;
}

bool WatchedProcessGroup::signal(int signal)
{
    return refresh() && signalProcessGroup(m_group, signal);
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
