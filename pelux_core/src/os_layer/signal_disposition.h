#pragma once

#include <csignal>

namespace os_layer {

// Makes a write to a pipe or terminal whose reader has gone fail with EPIPE instead of
// ending the process, as such a write simply fails on Windows: sets SIGPIPE to be
// ignored. A disposition that someone set on purpose is left alone, as Qt's own process
// and socket classes do.
void ignoreBrokenPipeSignal();

// Makes a write beyond the process's file size limit fail with EFBIG instead of ending
// the process, as such a write simply fails on Windows: sets SIGXFSZ to be ignored,
// under the same rule as above.
void ignoreFileSizeSignal();

// Every change this process makes to a signal's disposition goes through here
// (sigaction's arguments and result), so that what the signal did when the process
// started is known: a child is given that back before it runs another program, and a
// signal ignored by whoever started the process (nohup, a background job) can stay so.
int changeSignalDisposition(int signal, const struct sigaction* action, struct sigaction* previous);

// Whether the signal was ignored when the process started: before its first change
// through changeSignalDisposition, or now when it has not been changed.
bool wasIgnoredAtStart(int signal);

// Run in a child between fork and exec (async-signal-safe): every signal changed
// through changeSignalDisposition goes back to what it was at the start, ignored or
// the default. None of this process's handlers can then run in the child, and the
// program it executes inherits no ignored signal the panel set.
void restoreStartDispositionsInChild();

}  // namespace os_layer
