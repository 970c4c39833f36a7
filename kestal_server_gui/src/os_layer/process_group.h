#pragma once

#include "kestal_server_gui/os_layer/child_setup.h"

namespace os_layer {

// The server's processes as one: the server leads a process group of its own (see
// child_setup.h), and everything it starts without detaching belongs to that group.
//
// Windows ends the processes of a job object together; this OS signals the group
// (kill with a negative id) and learns who still belongs to it from /proc. A group's id
// stays taken while any of its processes lives, so signalling a group that still has
// members never reaches a stranger.

// What /proc/<pid>/stat says about a process that has not ended (a zombie has).
struct ProcessStatus
{
    long long startTime = -1;   // clock ticks since boot
    ProcessId group = 0;
    ProcessId session = 0;
};

// False when no process with that id runs.
bool readProcessStatus(ProcessId process, ProcessStatus* status);

// The start time of a running process in clock ticks since boot, or -1 when no process
// with that id runs (a zombie counts as ended). Tells a process from a later one that
// got the same id.
long long processStartTime(ProcessId process);

// A process of the group that has not ended, or 0 when there is none. With a session,
// only processes of that session count; 0 (also what a PID namespace shows for a
// session led from outside it) takes any.
ProcessId liveMemberOfProcessGroup(ProcessId group, ProcessId session = 0);

// Sends the signal to every process of the group; false when the group is gone.
bool signalProcessGroup(ProcessId group, int signal);

// Polls /proc until no process of the group runs or the time is up; true when none runs.
bool waitForProcessGroupEnd(ProcessId group, int timeoutMs);

// For the moments when no event loop runs: SIGTERM to the group, up to terminateWaitMs
// for all of it to end, then SIGKILL and up to killWaitMs more. True when it has ended.
bool endProcessGroupAndWait(ProcessId group, int terminateWaitMs, int killWaitMs);

// The group that must not outlive this process when it ends through exit() or
// quick_exit() with the group still there: Qt's X11 plugin calls exit() when the
// display connection breaks, and no destructor of ours runs then. The group is ended
// as above (2000 ms, then SIGKILL) by an exit handler. 0 forgets it.
void endProcessGroupAtExit(ProcessId group);

}  // namespace os_layer
