#pragma once

#include "kestal_server_gui/os_layer/child_setup.h"

namespace os_layer {

// The server's processes as one: the server leads a process group of its own (see
// child_setup.h), and everything it starts without detaching belongs to that group.
//
// Windows ends the processes of a job object together; this OS signals the group
// (kill with a negative id) and learns who still belongs to it from /proc. A group's id
// stays taken while any of its processes lives; once all of them have ended, a later
// process may get that id and lead a group of its own. WatchedProcessGroup tells the
// two apart, so the panel never signals a stranger's group.
//
// Everything here reads /proc without allocating, so it also serves exit handlers and
// children between fork and exec.

// What /proc/<pid>/stat says about a process that has not ended. A zombie has ended,
// unless only its main thread has: its other threads still run.
struct ProcessStatus
{
    long long startTime = -1;   // clock ticks since boot
    ProcessId group = 0;
    ProcessId session = 0;
};

// False when no process with that id runs.
bool readProcessStatus(ProcessId process, ProcessStatus* status);

// The start time of a running process in clock ticks since boot, or -1 when no process
// with that id runs. Tells a process from a later one that got the same id.
long long processStartTime(ProcessId process);

// A process of the group that has not ended, or 0 when there is none. With a session,
// only processes of that session count; 0 (also what a PID namespace shows for a
// session led from outside it) takes any.
ProcessId liveMemberOfProcessGroup(ProcessId group, ProcessId session = 0);

// Sends the signal to every process of the group that may be signalled. False only
// when no process has the group's id; a group whose processes this one may not signal
// is still there.
bool signalProcessGroup(ProcessId group, int signal);

// One process group as this process has known it since its leader was started. It is
// still that group while a process seen in it at the last look still runs (the id
// then never became free); a group that got the same id later has none of those. The
// leader, a child of this process, holds the id until it is reaped; the first look is
// taken at once after. A group whose processes all end between two looks while a new
// one forks is taken for ended: the panel then rather spares a process than signal a
// stranger's. Copyable and without allocation.
class WatchedProcessGroup
{
public:
    // Starts watching the group that `leader`, a child of this process that has not
    // been reaped, leads: while that is so, its id cannot go to anyone else.
    void watch(ProcessId leader);
    // The leader has been reaped: from now on the group is known only through /proc.
    void leaderReaped();
    void forget();

    bool isWatched() const { return m_group > 0; }
    ProcessId id() const { return m_group; }

    // Looks at /proc: true while a process of the group runs, and then the processes
    // seen are brought up to date; when none does, or only a later group's, the group
    // is forgotten.
    bool refresh();
    // Sends the signal to the group if it is still there (refresh()); false otherwise.
    bool signal(int signal);

private:
    static constexpr int kSeenLimit = 64;
    struct Seen
    {
        ProcessId process = 0;
        long long startTime = -1;
    };

    ProcessId m_group = 0;
    ProcessId m_session = 0;
    bool m_leaderHeld = false;
    int m_seenCount = 0;
    Seen m_seen[kSeenLimit];
};

// For the moments when no event loop runs: SIGTERM to the group, up to terminateWaitMs
// for all of it to end, then SIGKILL and up to killWaitMs more. True when it has ended.
bool endProcessGroupAndWait(WatchedProcessGroup* group, int terminateWaitMs, int killWaitMs);

// Polls /proc until no process of the group runs or the time is up; true when none runs.
bool waitForProcessGroupEnd(WatchedProcessGroup* group, int timeoutMs);

// The group that must not outlive this process when it ends through exit() or
// quick_exit() with the group still there: Qt's X11 plugin calls exit() when the
// display connection breaks, and no destructor of ours runs then. The group is ended
// as above (2000 ms, then SIGKILL and a short wait) by an exit handler. A group that
// is not watched forgets it.
void endProcessGroupAtExit(const WatchedProcessGroup& group);

}  // namespace os_layer
