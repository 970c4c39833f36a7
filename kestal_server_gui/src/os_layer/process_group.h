#pragma once

#include "kestal_server_gui/os_layer/child_setup.h"
#include "kestal_server_gui/os_layer/page_array.h"

namespace os_layer {

// The server's processes as one: the server leads a process group of its own (see
// child_setup.h), and everything it starts without detaching belongs to that group.
//
// Windows ends the processes of a job object together and tells when the last has
// gone; this OS signals the group (kill with a negative id) and learns who still
// belongs to it from /proc. Two guarantees of the kernel make that exact rather than a
// guess:
// - A group's id stays taken while any process of the group exists, a zombie too. The
//   panel keeps one of its own in the group, ended and unreaped (ProcessGroupPin),
//   from the server's start until it has seen the group end: meanwhile no other
//   process can get that id, so every process found with it is the server's, and a
//   signal to it reaches no one else.
// - The panel is a child subreaper (child_reaper.h): every process of the server's
//   tree whose parent ends becomes the panel's child. A process that hands its work to
//   a child and ends while /proc is read leaves that child to the panel, where the
//   look at the panel's own children that follows every reading of /proc finds it.
// The panel starts no child but the server and its pins, so each process it adopts
// since the server started is the server's, whatever group or session it moved to (a
// worker that called setsid() or setpgid(), a daemon's double fork). So is every
// descendant of the server or of such a process: the server's processes are the tree
// below them, found through the kernel's lists of each process's children
// (/proc/<pid>/task/<tid>/children), and a look costs what the server has, not what
// the machine runs. Only a process with the group's id that joined it from outside
// that tree is found by a walk of /proc, made once a look, when the tree holds none.
//
// Everything here but the pin reads /proc without allocating, so it also serves exit
// handlers and children between fork and exec.

// What /proc/<pid>/stat says about a process.
struct ProcessStatus
{
    long long startTime = -1;   // clock ticks since boot
    ProcessId group = 0;
    ProcessId session = 0;
    char state = '?';           // 'R', 'S', 'D' (uninterruptible sleep), 'Z', ...
    // A zombie whose threads have all ended. One whose main thread alone has ended
    // still runs its other threads.
    bool ended = false;
    ProcessId parent = 0;
    int threads = 0;
};

// A process with that id exists, ended (a zombie not yet reaped) or not.
bool readProcessStat(ProcessId process, ProcessStatus* status);

// False when no process with that id runs.
bool readProcessStatus(ProcessId process, ProcessStatus* status);

// This process's own status, read through /proc/self, and its id as /proc numbers it:
// in a PID namespace whose /proc is not its own, getpid() would name another process
// there. 0, or the errno value of what failed (async-signal-safe).
int readOwnProcessStatus(ProcessId* process, ProcessStatus* status);

// The start time of a running process in clock ticks since boot, or -1 when no process
// with that id runs. Tells a process from a later one that got the same id.
long long processStartTime(ProcessId process);

// A process of the group that has not ended, or 0 when there is none. With a session,
// only processes of that session count; 0 (also what a PID namespace shows for a
// session led from outside it) takes any.
ProcessId liveMemberOfProcessGroup(ProcessId group, ProcessId session = 0);

// A child of this process in the group that has not ended, or 0.
ProcessId liveChildInProcessGroup(ProcessId group);

// Sends the signal to every process of the group that may be signalled. False only
// when no process has the group's id; a group whose processes this one may not signal
// is still there.
bool signalProcessGroup(ProcessId group, int signal);

// Why a process may outlive a SIGKILL: the errno value of signalling it (EPERM: this
// process may not), else 0.
int signalError(ProcessId process);

// Holds the id of a process group: a child of this process that joins the group and
// ends at once, left unreaped until release(). Its pidfd tells the orphan reaper that
// it is waited for. Made and released on the thread that runs the reaper. Like every
// child forked here, it shares this process's descriptors, and so its locks, for the
// moment it runs: a panel killed then leaves them taken until that child has ended.
class ProcessGroupPin
{
public:
    ProcessGroupPin() = default;
    ~ProcessGroupPin() { release(); }
    ProcessGroupPin(const ProcessGroupPin&) = delete;
    ProcessGroupPin& operator=(const ProcessGroupPin&) = delete;

    // Pins the group that `leader`, a child of this process that has not been reaped
    // (it holds the id meanwhile), leads. False when that could not be done (no process
    // to spare); the group is then known only by its leader's start time, as a record
    // in a lock file is.
    bool pin(ProcessId leader);
    void release();
    bool isPinned() const { return m_pidfd >= 0; }

private:
    int m_pidfd = -1;
};

// Processes by id and start time (a later process with a reused id is another one),
// each with the moment (in the clock ticks of a start time) it was put in, kept in pages
// of their own (PageArray), so that signal and exit handlers may use it too. Sorted: a
// stop of a server with thousands of processes looks each up at every look.
class ProcessSet
{
public:
    // False when it was there already. One that finds no memory to be kept in counts
    // as new every time.
    bool insert(ProcessId process, long long startTime, long long since = 0);
    // When it was put in, or -1 when it is not there.
    long long since(ProcessId process, long long startTime) const;
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        ProcessId process;
        long long startTime;
        long long since;
    };
    // The index of the first entry not before (process, startTime).
    std::size_t lowerBound(ProcessId process, long long startTime) const;

    PageArray<Entry> m_entries;
};

// A time in clock ticks since boot, as /proc gives start times: a process whose start
// time is less had started before it.
long long clockTicksSinceBoot();

// One process group as this process has known it since its leader was started: its
// id, session and the leader's start time. Copyable and without allocation, for exit
// handlers. While the group is pinned, every process with its id is of it. Unpinned,
// a process that has the leader's id with another start time tells that the group has
// ended (the id was free again), as in a lock's record; start times count clock ticks
// (hundredths of a second), so one that got the id within the tick its leader started
// in is not told apart.
class WatchedProcessGroup
{
public:
    // Starts watching the group that `leader`, a child of this process that has not
    // been reaped, leads: while that is so, its id cannot go to anyone else.
    void watch(ProcessId leader);
    void forget();

    bool isWatched() const { return m_group > 0; }
    ProcessId id() const { return m_group; }

    // A process of the server's that has not ended: the leader, one of the tree below
    // it and below the processes this process adopted since the leader started, or one
    // with the group's id found in /proc; 0 when none is left, and the group is then
    // forgotten.
    ProcessId liveMember();
    bool refresh() { return liveMember() != 0; }
    // Sends the signal to the group as a whole, and to each process of the server's
    // tree outside it (a setsid() worker, a daemon and their workers, under a parent that
    // ignores the signal or not), through a pidfd that was checked to refer to a child of
    // the parent that listed it, once that parent was checked to be still the one that
    // did, so that a reused id is never hit (without a descriptor to spare, such a
    // process waits for a later look, or for its parent's end); after SIGTERM,
    // SIGCONT too, so that a stopped process takes it (as service managers do). With
    // `told`, only to what it does not hold yet, which it then does: a SIGTERM reaches
    // each process once, also one found later (a process that joined the group since
    // the group had it is told on its own). Gives up on the rest once `timeLeftMs` (-1:
    // no limit) has passed. False when nothing of the server is left.
    bool signal(int signal, ProcessSet* told = nullptr, int timeLeftMs = -1);

    // Calls `visit(process)` with every process this process adopted from the server's
    // tree that is no longer in its group: a live child started no earlier than the
    // leader, which no pidfd here waits for (Qt's QProcess children have one).
    template <typename Visit>
    void forEachAdopted(Visit& visit) const
    {
        forEachAdopted([](ProcessId process, void* context) { return (*static_cast<Visit*>(context))(process); },
                       &visit);
    }

    // A live process of the server's tree, as the walk of it found it.
    struct TreeProcess
    {
        ProcessId process;
        long long startTime;
        ProcessId group;
        int threads;
    };

private:
    void forEachAdopted(bool (*visit)(ProcessId, void*), void* context) const;
    // Visits the leader and every adopted process, then the children of each visited
    // one, with the pidfd the child was checked through (negative for this process's own
    // children and where no descriptor was left); false when it stopped because
    // `deadlineMs` (monotonic, -1: none) had passed or `visit` returned false.
    bool walkTree(bool (*visit)(const TreeProcess&, int, void*), void* context, long long deadlineMs) const;
    template <typename Visit>
    bool walkTree(Visit& visit, long long deadlineMs) const
    {
        return walkTree([](const TreeProcess& process, int pidfd,
                           void* context) { return (*static_cast<Visit*>(context))(process, pidfd); },
                        &visit, deadlineMs);
    }
    // A live process of the group, which the tree holds none of: one that joined it from
    // outside the tree; 0 when there is none, and the group is then taken as ended.
    ProcessId liveMemberOutsideTheTree();
    // Finds out whether the leader's id went to another process (unpinned).
    void checkGroupId();

    friend struct WatchedProcessGroupSlots;

    ProcessId m_group = 0;
    ProcessId m_session = 0;
    long long m_leaderStartTime = -1;
    // No process of the group is left, or its id went to another process: the group is
    // not signalled as a whole any more, and one found later with its id (a process of
    // the tree) is told on its own.
    bool m_groupEnded = false;
};

// How often what is left of a group is looked at once it has had its SIGKILL: a
// process that forks its successor and ends, over and over, is caught only by a look
// that comes before its next fork, and the kill's wait is short.
constexpr int kKilledGroupPollMs = 2;

// For the moments when no event loop runs: SIGTERM to the group and what of the server
// left it, up to terminateWaitMs for all of it to end (what is found meanwhile gets its
// SIGTERM then), then SIGKILL and up to killWaitMs more. True when it has ended. What
// ends meanwhile is reaped (ChildReaper::reapOrphans), here in a signal handler too.
bool endProcessGroupAndWait(WatchedProcessGroup* group, int terminateWaitMs, int killWaitMs);

// The group that must not outlive this process when it ends through exit() or
// quick_exit() with the group still there: Qt's X11 plugin calls exit() when the
// display connection breaks, and no destructor of ours runs then. The group is ended
// as above (2000 ms, then SIGKILL and a short wait) by an exit handler. A group that
// is not watched forgets it.
void endProcessGroupAtExit(const WatchedProcessGroup& group);

// The same end for the group given to endProcessGroupAtExit, now, from a signal handler
// that is about to end this process (async-signal-safe); on any thread, also while the
// thread it interrupted was giving a group there.
void endProcessGroupOfExitNow();

}  // namespace os_layer
