#pragma once

#include "kestal_server_gui/os_layer/child_setup.h"

#include <cstddef>

namespace os_layer {

// Reading /proc without allocating, for the process-group code, which also runs in
// exit handlers. Private to this folder.

// The whole of /proc/<process>/<leaf> (or /proc/self/<leaf> for process 0) into
// `buffer`, terminated; false, with errno set, when it cannot be read.
bool readProcFile(ProcessId process, const char* leaf, char* buffer, std::size_t size);

// Writes `value` in decimal at `out`; returns the end. For buffers on the stack,
// where printf may allocate.
char* appendNumber(char* out, long long value);

// A decimal number, possibly negative, at *text; moves past it. False when there is none.
bool parseNumber(const char** text, long long* value);

// The fields of a /proc/<pid>/stat text that follow the command's name, which may hold
// blanks and parentheses, so they count from its last ')': a pointer to the state, the
// third field; null when the text is no such line.
const char* statFieldsAfterName(const char* stat);

// Calls `visit(number, context)` with every numbered entry of a folder (/proc: the
// processes, /proc/self/fd: the descriptors) until it returns false; getdents64 rather
// than readdir, which allocates. False when the folder could not be read.
bool forEachNumberedEntry(const char* folder, bool (*visit)(ProcessId, void*), void* context);

// forEachNumberedEntry of /proc.
void forEachProcess(bool (*visit)(ProcessId, void*), void* context);

// Calls `visit(child, context)` with every child of this process until it returns
// false: the children of each of its threads (/proc/self/task/<tid>/children), or, on
// a kernel without those files, the processes whose parent it is.
void forEachChild(bool (*visit)(ProcessId, void*), void* context);

// The same for the children of another process; `threads` is how many threads it has
// (0: not known). A thread it starts meanwhile is not looked at.
void forEachChildOf(ProcessId parent, bool (*visit)(ProcessId, void*), void* context, int threads = 0);

// Calls `visit(process, context)` with the process that each pidfd of this process
// refers to (/proc/self/fdinfo says "Pid:"; Qt's QProcess children and the group pins
// have one) until it returns false. False when that could not be told of every
// descriptor (no descriptor to spare for reading /proc).
bool forEachPidfdProcess(bool (*visit)(ProcessId, void*), void* context);

// Whether a pidfd of this process refers to `process`: someone here waits for it. Where
// that cannot be told, true.
bool isWaitedForThroughAPidfd(ProcessId process);

// The same for `count` processes at once, with one look at the descriptors: sets
// waitedFor[i] where a pidfd refers to processes[i], and leaves the others alone. False
// when that could not be told of every descriptor: what it set then tells nothing.
bool markWaitedForThroughAPidfd(const ProcessId* processes, int count, bool* waitedFor);

template <typename Visit>
bool forEachNumberedEntry(const char* folder, Visit& visit)
{
    return forEachNumberedEntry(
        folder, [](ProcessId number, void* context) { return (*static_cast<Visit*>(context))(number); }, &visit);
}

template <typename Visit>
void forEachProcess(Visit& visit)
{
    forEachProcess([](ProcessId process, void* context) { return (*static_cast<Visit*>(context))(process); },
                   &visit);
}

template <typename Visit>
bool forEachPidfdProcess(Visit& visit)
{
    return forEachPidfdProcess([](ProcessId process, void* context) { return (*static_cast<Visit*>(context))(process); },
                               &visit);
}

template <typename Visit>
void forEachChild(Visit& visit)
{
    forEachChild([](ProcessId process, void* context) { return (*static_cast<Visit*>(context))(process); }, &visit);
}

template <typename Visit>
void forEachChildOf(ProcessId parent, Visit& visit, int threads = 0)
{
    forEachChildOf(parent, [](ProcessId process, void* context) { return (*static_cast<Visit*>(context))(process); },
                   &visit, threads);
}

}  // namespace os_layer
