#pragma once

// A deadline for a crash report: once armed, the process ends with a given status
// unless the deadline is disarmed in time. A fault can leave a lock held or the heap
// broken, so building the report may never finish; the deadline keeps a crash from
// hanging.
//
// Mechanism: a watcher thread, started ahead of any fault, waits on a pipe. Arming and
// disarming write one byte each, which is safe in a signal handler; arming also fixes
// the end on the monotonic clock. The watcher then waits with poll for the disarming
// byte and ends the process at that end: whatever wakes it early (a signal handled on
// its thread, another arming) only makes it wait for the time that is left.
namespace os_layer {

// Starts the watcher once per process; later calls change nothing. False when the
// pipe or the thread could not be made (arming then does nothing).
bool startCrashDeadline(int timeoutMs, unsigned int exitStatus);

// Async-signal-safe. The first arming after a start or a disarming fixes the end;
// arming again does not move it.
void armCrashDeadline();
void disarmCrashDeadline();

}  // namespace os_layer
