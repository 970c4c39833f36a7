#include "kestal_server_gui/os_layer/process_group.h"

#include "kestal_server_gui/os_layer/child_reaper.h"
#include "kestal_server_gui/os_layer/proc_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os_layer {

namespace {

// /proc counts start times from the boot clock in these ticks; read before main, as
// signal handlers use it.
const long g_ticksPerSecond = ::sysconf(_SC_CLK_TCK);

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
    // values[1] is the parent, [2] the group, [3] the session, [17] the number of
    // threads, [19] the start time.
    status->parent = values[1];
    status->group = values[2];
    status->session = values[3];
    status->threads = int(values[17]);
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

// What the walk of the tree gives for the pidfd of a child of this process, whose id is
// its own until this process reaps it, and of a process for which no descriptor was left:
// that one is not signalled by its id, which may be another's by then, and is tried
// again at the next look.
constexpr int kOwnChild = -1;
constexpr int kNoPidfd = -2;

// Sends the signal, and SIGCONT after SIGTERM, through the pidfd the walk of the tree
// checked the process with, or by its id to a child of this process.
void sendTo(const WatchedProcessGroup::TreeProcess& process, int pidfd, int signal)
{
    for (const int sent : {signal, signal == SIGTERM ? SIGCONT : 0}) {
        if (!sent)
            break;
        if (pidfd >= 0)
            ::syscall(SYS_pidfd_send_signal, pidfd, sent, nullptr, 0U);
        else
            ::kill(pid_t(process.process), sent);
    }
}

long long deadlineAfter(int timeLeftMs)
{
    return timeLeftMs < 0 ? -1 : monotonicMs() + timeLeftMs;
}

bool hasPassed(long long deadlineMs)
{
    return deadlineMs >= 0 && monotonicMs() >= deadlineMs;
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

std::size_t ProcessSet::lowerBound(ProcessId process, long long startTime) const
{
    std::size_t low = 0;
    std::size_t high = m_entries.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const Entry& entry = m_entries[middle];
        if (entry.process < process || (entry.process == process && entry.startTime < startTime))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool ProcessSet::insert(ProcessId process, long long startTime, long long since)
{
    const std::size_t at = lowerBound(process, startTime);
    if (at < m_entries.size() && m_entries[at].process == process && m_entries[at].startTime == startTime)
        return false;
    m_entries.insert(at, {process, startTime, since});
    return true;
}

long long ProcessSet::since(ProcessId process, long long startTime) const
{
    const std::size_t at = lowerBound(process, startTime);
    if (at < m_entries.size() && m_entries[at].process == process && m_entries[at].startTime == startTime)
        return m_entries[at].since;
    return -1;
}

long long clockTicksSinceBoot()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec * g_ticksPerSecond + now.tv_nsec / (1000000000L / g_ticksPerSecond);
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
    m_groupEnded = false;
}

void WatchedProcessGroup::forget()
{
    m_group = 0;
    m_session = 0;
    m_leaderStartTime = -1;
    m_groupEnded = false;
}

void WatchedProcessGroup::checkGroupId()
{
    ProcessStatus leader;
    if (!m_groupEnded && readProcessStat(m_group, &leader) && leader.startTime != m_leaderStartTime) {
        // The id went to another process, so it was free: all of the group had ended.
        m_groupEnded = true;
    }
}

ProcessId WatchedProcessGroup::liveMemberOutsideTheTree()
{
    if (m_groupEnded)
        return 0;
    // /proc first, then the children: what a process of the group forked just before it
    // ended while /proc was read is this process's child by then.
    ProcessId found = liveMemberOfProcessGroup(m_group, m_session);
    if (!found)
        found = liveChildInProcessGroup(m_group);
    // Only a process of the group can fork one into it, and none is left.
    if (!found)
        m_groupEnded = true;
    return found;
}

namespace {

// Gathers this process's live children started no earlier than `since` into `into`,
// then drops those that a pidfd here waits for (listed after the children: a pidfd is
// made with its child). Where that cannot be told, none is kept.
void collectAdoptedChildren(long long since, PageArray<WatchedProcessGroup::TreeProcess>* into)
{
    const std::size_t first = into->size();
    auto visitChild = [&](ProcessId child) {
        ProcessStatus status;
        if (readProcessStatus(child, &status) && status.startTime >= since)
            into->append({child, status.startTime, status.group, status.threads});
        return true;
    };
    forEachChild(visitChild);
    if (into->size() == first)
        return;
    PageArray<bool> waitedFor;
    for (std::size_t i = first; i < into->size(); ++i)
        waitedFor.append(false);
    auto mark = [&](ProcessId waited) {
        for (std::size_t i = first; i < into->size(); ++i) {
            if ((*into)[i].process == waited && i - first < waitedFor.size())
                waitedFor[i - first] = true;
        }
        return true;
    };
    if (!forEachPidfdProcess(mark) || waitedFor.size() != into->size() - first) {
        into->truncate(first);
        return;
    }
    std::size_t kept = first;
    for (std::size_t i = first; i < into->size(); ++i) {
        if (!waitedFor[i - first])
            (*into)[kept++] = (*into)[i];
    }
    into->truncate(kept);
}

}  // namespace

void WatchedProcessGroup::forEachAdopted(bool (*visit)(ProcessId, void*), void* context) const
{
    if (!m_group)
        return;
    PageArray<TreeProcess> adopted;
    collectAdoptedChildren(m_leaderStartTime, &adopted);
    for (std::size_t i = 0; i < adopted.size(); ++i) {
        // One still in the group goes with it.
        if (adopted[i].group == m_group && !m_groupEnded)
            continue;
        if (!visit(adopted[i].process, context))
            return;
    }
}

bool WatchedProcessGroup::walkTree(bool (*visit)(const TreeProcess&, int, void*), void* context,
                                   long long deadlineMs) const
{
    if (!m_group)
        return true;
    // Breadth first, in pages of its own: a chain of workers thousands deep costs no stack.
    // Visited first, then looked into: what a process forks after its visit is found at
    // the next look.
    PageArray<TreeProcess> found;
    ProcessStatus leader;
    if (readProcessStat(m_group, &leader) && leader.startTime == m_leaderStartTime) {
        found.append({m_group, leader.startTime, leader.group, leader.threads});
        // Ended, unreaped, it still holds its id; what it left is this process's by now.
        if (!leader.ended && !visit(found[0], kOwnChild, context))
            return false;
    }
    const std::size_t firstAdopted = found.size();
    collectAdoptedChildren(m_leaderStartTime, &found);
    for (std::size_t i = firstAdopted; i < found.size(); ++i) {
        if (!visit(found[i], kOwnChild, context))
            return false;
    }
    for (std::size_t next = 0; next < found.size(); ++next) {
        if (hasPassed(deadlineMs))
            return false;
        const TreeProcess parent = found[next];
        const std::size_t firstChild = found.size();
        auto listChild = [&](ProcessId child) {
            found.append({child, -1, 0, 0});
            return true;
        };
        // A thread it starts after its status was read is looked at at the next look.
        forEachChildOf(parent.process, listChild, parent.threads);
        if (found.size() == firstChild)
            continue;
        // The list was the parent's if it is still the process it was (a process that got
        // its id since would have another start time)...
        ProcessStatus now;
        if (!readProcessStat(parent.process, &now) || now.startTime != parent.startTime) {
            found.truncate(firstChild);
            continue;
        }
        // ... and a child is one of the tree while it is that parent's child, checked
        // once its pidfd is open, so that what the pidfd refers to is what was checked.
        // One handed on since is this process's, found at the next look.
        std::size_t kept = firstChild;
        for (std::size_t i = firstChild; i < found.size(); ++i) {
            if (hasPassed(deadlineMs))
                return false;
            const ProcessId child = found[i].process;
            int pidfd = int(::syscall(SYS_pidfd_open, pid_t(child), 0));
            if (pidfd < 0 && errno == ESRCH)
                continue;
            if (pidfd < 0)
                pidfd = kNoPidfd;
            ProcessStatus status;
            bool going = true;
            if (readProcessStatus(child, &status) && status.parent == parent.process
                && status.startTime >= parent.startTime) {
                found[kept] = {child, status.startTime, status.group, status.threads};
                going = visit(found[kept++], pidfd, context);
            }
            if (pidfd >= 0)
                ::close(pidfd);
            if (!going)
                return false;
        }
        found.truncate(kept);
    }
    return true;
}

ProcessId WatchedProcessGroup::liveMember()
{
    if (!m_group)
        return 0;
    checkGroupId();
    ProcessId found = 0;
    auto first = [&found](const TreeProcess& process, int) {
        found = process.process;
        return false;
    };
    walkTree(first, -1);
    if (!found)
        found = liveMemberOutsideTheTree();
    if (!found)
        forget();
    return found;
}

bool WatchedProcessGroup::signal(int signal, ProcessSet* told, int timeLeftMs)
{
    if (!m_group)
        return false;
    const long long deadline = deadlineAfter(timeLeftMs);
    checkGroupId();
    const auto sendToGroup = [this, signal] {
        ::kill(-pid_t(m_group), signal);
        if (signal == SIGTERM)
            ::kill(-pid_t(m_group), SIGCONT);
    };
    // Without `told` (SIGKILL), the group as a whole first: a process of it that forks its
    // successor and ends, over and over, is caught only by a signal that comes before its
    // next fork. With it, the group's entry is its negative id, put in when the group had
    // the signal.
    if (!told && !m_groupEnded)
        sendToGroup();
    const long long groupToldAt = told ? told->since(-m_group, m_leaderStartTime) : -1;
    const bool groupToldNow = told && !m_groupEnded && groupToldAt < 0;
    bool found = false;
    bool groupFound = false;
    auto visit = [&](const TreeProcess& process, int pidfd) {
        found = true;
        if (process.group == m_group && !m_groupEnded) {
            groupFound = true;
            // The group's signal reaches it: the group gets it after this walk, got it
            // after this one had started, or (SIGKILL) got it as this look began.
            if (!told || groupToldNow || (groupToldAt >= 0 && process.startTime < groupToldAt)) {
                if (told)
                    told->insert(process.process, process.startTime);
                return true;
            }
        }
        if (pidfd == kNoPidfd || (told && !told->insert(process.process, process.startTime)))
            return true;
        sendTo(process, pidfd, signal);
        return true;
    };
    const bool walked = walkTree(visit, deadline);
    // The group may hold a process outside the tree (one that joined it from elsewhere),
    // or one the walk did not come to before the time was up.
    if (!groupFound && !m_groupEnded)
        groupFound = !walked || liveMemberOutsideTheTree() != 0;
    if (groupToldNow && groupFound) {
        found = true;
        // After the walk, so that what the group held before it is known to have had it;
        // a process forked into it later is told on its own at the next look.
        told->insert(-m_group, m_leaderStartTime, clockTicksSinceBoot());
        sendToGroup();
    }
    // When the time is up, what was not looked at may still run.
    found = found || groupFound || !walked;
    if (!found)
        forget();
    return found;
}

namespace {

// Polls until nothing of the server is left or the time is up, giving what is found
// meanwhile (a process adopted once its parent ended) the signal too, each process once.
bool signalAndWait(WatchedProcessGroup* group, int signal, ProcessSet* told, int timeoutMs)
{
    const long long start = monotonicMs();
    for (;;) {
        // What has ended goes first, or it would stay a zombie until the panel ends.
        ChildReaper::reapOrphans();
        const long long left = timeoutMs - (monotonicMs() - start);
        if (!group->signal(signal, told, int(left > 0 ? left : 0)))
            return true;
        if (monotonicMs() - start >= timeoutMs)
            return false;
        sleepMs(signal == SIGKILL ? kKilledGroupPollMs : 20);
    }
}

}  // namespace

bool endProcessGroupAndWait(WatchedProcessGroup* group, int terminateWaitMs, int killWaitMs)
{
    ProcessSet terminated;
    if (signalAndWait(group, SIGTERM, &terminated, terminateWaitMs))
        return true;
    return signalAndWait(group, SIGKILL, nullptr, killWaitMs);
}

namespace {

// The group the exit handlers end, in two slots: a change fills the one not in use and
// then makes it current, so that a signal handler reading the current one meanwhile, on
// this thread or another, finds it whole. Each slot's count is odd while it is filled.
struct GroupSlot
{
    std::atomic<unsigned> changes{0};
    std::atomic<long long> group{0};
    std::atomic<long long> session{0};
    std::atomic<long long> leaderStartTime{-1};
    std::atomic<bool> groupEnded{false};
};

std::mutex g_atExitMutex;
GroupSlot g_slots[2];
std::atomic<int> g_currentSlot{0};

}  // namespace

// Moves a watched group to and from a slot (a friend of WatchedProcessGroup).
struct WatchedProcessGroupSlots
{
    static void store(GroupSlot* slot, const WatchedProcessGroup& group)
    {
        slot->changes.fetch_add(1);
        slot->group.store(group.m_group);
        slot->session.store(group.m_session);
        slot->leaderStartTime.store(group.m_leaderStartTime);
        slot->groupEnded.store(group.m_groupEnded);
        slot->changes.fetch_add(1);
    }
    static bool load(const GroupSlot& slot, WatchedProcessGroup* group)
    {
        const unsigned before = slot.changes.load();
        group->m_group = slot.group.load();
        group->m_session = slot.session.load();
        group->m_leaderStartTime = slot.leaderStartTime.load();
        group->m_groupEnded = slot.groupEnded.load();
        return before % 2 == 0 && slot.changes.load() == before;
    }
};

namespace {

// The group given last; when it is being given on another thread right now, up to a few
// tries. Not watched when there is none.
WatchedProcessGroup groupOfExit()
{
    WatchedProcessGroup group;
    for (int tries = 0; tries < 1000; ++tries) {
        if (WatchedProcessGroupSlots::load(g_slots[g_currentSlot.load()], &group))
            return group;
    }
    return WatchedProcessGroup();
}

void giveGroupOfExit(const WatchedProcessGroup& group)
{
    const int next = 1 - g_currentSlot.load();
    WatchedProcessGroupSlots::store(&g_slots[next], group);
    g_currentSlot.store(next);
}

void endGroupAtExit()
{
    WatchedProcessGroup group;
    {
        const std::lock_guard<std::mutex> lock(g_atExitMutex);
        group = groupOfExit();
        giveGroupOfExit(WatchedProcessGroup());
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
    giveGroupOfExit(group);
}

void endProcessGroupOfExitNow()
{
    WatchedProcessGroup group = groupOfExit();
    if (group.isWatched())
        endProcessGroupAndWait(&group, 2000, 500);
}

}  // namespace os_layer
