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
    // values[1] is the parent, [2] the group, [3] the session, [6] the flags, [19] the
    // start time.
    constexpr long long kExitingFlag = 0x4;   // PF_EXITING
    status->group = values[2];
    status->session = values[3];
    status->startTime = values[19];
    status->exiting = (values[6] & kExitingFlag) != 0;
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

// Sends `send` to a process whose id is its own until this process reaps it (a child,
// or the child of one that is ending), once with `told`. A group it leads (a daemon's,
// a setsid() worker's) is its own too, as only it can have made it: the signal goes to
// all of that group, the workers it started there with it. Their members are marked
// told first; one forked after the signal was not told.
template <typename Send>
void signalProcessOrItsGroup(ProcessId process, const ProcessStatus& status, ProcessSet* told, const Send& send);

// Marks every live process of the group as told, so that one adopted later (once its
// parent has ended) is not told again.
void markGroupTold(ProcessId group, ProcessSet* told)
{
    auto mark = [&](ProcessId process) {
        ProcessStatus status;
        ProcessId id = 0;
        if (readStat(process, &id, &status) == 0 && !status.ended && status.group == group)
            told->insert(process, status.startTime);
        return true;
    };
    forEachProcess(mark);
}

template <typename Send>
void signalProcessOrItsGroup(ProcessId process, const ProcessStatus& status, ProcessSet* told, const Send& send)
{
    if (told && !told->insert(process, status.startTime))
        return;
    if (status.group != process) {
        send(pid_t(process));
        return;
    }
    if (told)
        markGroupTold(process, told);
    send(-pid_t(process));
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

ProcessSet::~ProcessSet()
{
    if (m_entries)
        ::munmap(m_entries, m_capacity * sizeof(Entry));
}

bool ProcessSet::insert(ProcessId process, long long startTime)
{
    for (std::size_t i = 0; i < m_size; ++i) {
        if (m_entries[i].process == process && m_entries[i].startTime == startTime)
            return false;
    }
    if (m_size == m_capacity) {
        // mmap and munmap take no lock of the C library's, unlike malloc.
        const std::size_t capacity = m_capacity ? m_capacity * 2 : 4096 / sizeof(Entry);
        void* pages = ::mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return true;
        auto* entries = static_cast<Entry*>(pages);
        for (std::size_t i = 0; i < m_size; ++i)
            entries[i] = m_entries[i];
        if (m_entries)
            ::munmap(m_entries, m_capacity * sizeof(Entry));
        m_entries = entries;
        m_capacity = capacity;
    }
    m_entries[m_size++] = {process, startTime};
    return true;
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

ProcessId WatchedProcessGroup::liveGroupMember()
{
    if (m_groupEnded)
        return 0;
    ProcessStatus leader;
    if (readProcessStat(m_group, &leader)) {
        if (leader.startTime != m_leaderStartTime) {
            // The id went to another process, so it was free: all of the group had ended.
            m_groupEnded = true;
            return 0;
        }
        if (!leader.ended && leader.group == m_group)
            return m_group;
    }
    // /proc first, then the children: what a process of the group forked just before it
    // ended while /proc was read is this process's child by then.
    const ProcessId found = liveMemberOfProcessGroup(m_group, m_session);
    return found ? found : liveChildInProcessGroup(m_group);
}

void WatchedProcessGroup::forEachAdopted(bool (*visit)(ProcessId, void*), void* context) const
{
    if (!m_group)
        return;
    // Gathered on the stack, and the pidfds then listed once, after the children (a
    // pidfd is made with its child): a generation of a worker that forks its successor
    // is signalled while it still runs. Those that do not fit are asked of one by one.
    constexpr int kBatch = 128;
    ProcessId found[kBatch];
    bool waitedFor[kBatch] = {};
    int count = 0;
    bool going = true;
    auto visitChild = [&](ProcessId child) {
        ProcessStatus status;
        if (!readProcessStatus(child, &status) || status.startTime < m_leaderStartTime)
            return true;
        // One still in the group goes with it.
        if (status.group == m_group && !m_groupEnded)
            return true;
        if (count < kBatch)
            found[count++] = child;
        else if (!isWaitedForThroughAPidfd(child))
            going = visit(child, context);
        return going;
    };
    forEachChild(visitChild);
    if (!going || count == 0)
        return;
    // Where that cannot be told, each counts as waited for.
    if (!markWaitedForThroughAPidfd(found, count, waitedFor))
        return;
    for (int i = 0; i < count && going; ++i) {
        if (!waitedFor[i])
            going = visit(found[i], context);
    }
}

ProcessId WatchedProcessGroup::liveMember()
{
    if (!m_group)
        return 0;
    ProcessId found = liveGroupMember();
    if (!found) {
        auto first = [&found](ProcessId process) {
            found = process;
            return false;
        };
        forEachAdopted(first);
    }
    if (!found)
        forget();
    return found;
}

bool WatchedProcessGroup::signal(int signal, ProcessSet* told)
{
    if (!m_group)
        return false;
    const auto send = [signal](pid_t target) {
        ::kill(target, signal);
        if (signal == SIGTERM)
            ::kill(target, SIGCONT);
    };
    bool found = false;
    // What left the group first, before the long look at /proc for the group: a process
    // that forks its successor and ends, over and over, is caught only by a signal that
    // comes before its next fork.
    auto signalAdopted = [&](ProcessId process) {
        found = true;
        ProcessStatus status;
        if (!readProcessStatus(process, &status))
            return true;
        signalProcessOrItsGroup(process, status, told, send);
        // One that is ending, with no other thread left, reaps none of its children: they
        // are this process's once it has gone, their ids their own until then, and they
        // get the signal now (the successor that a process forked just before it ended
        // is caught before it forks its own).
        if (status.exiting && !hasLiveThreads(process)) {
            auto signalChild = [&](ProcessId child) {
                ProcessStatus childStatus;
                if (readProcessStatus(child, &childStatus))
                    signalProcessOrItsGroup(child, childStatus, told, send);
                return true;
            };
            forEachChildOf(process, signalChild);
        }
        return true;
    };
    forEachAdopted(signalAdopted);
    // The group as a whole is told once too; its entry is its negative id.
    if (liveGroupMember()) {
        found = true;
        if (!m_groupEnded && (!told || told->insert(-m_group, m_leaderStartTime)))
            send(-pid_t(m_group));
    }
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
        if (!group->signal(signal, told))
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
