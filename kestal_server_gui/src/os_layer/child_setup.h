#pragma once

#include <cstdint>

namespace os_layer {

// What the panel does in its server's process between fork and exec, so that the
// server never outlives the panel and inherits none of its files. Everything here is
// async-signal-safe: it runs in the child of a multi-threaded process. Qt 6.4 runs it in
// a vfork child, on a 4 KB stack within the panel's own and sharing its memory: it keeps
// to a few small buffers, and it never calls through the lazy binder: that saves the
// vector registers on the stack at a function's first call through the PLT (about
// 2.7 KB with AVX-512), which ran past this stack into the panel's frame and over the
// descriptor Qt waits on the server with. This library and pelux_core, whose code runs
// here, are compiled with -fno-plt, so each call to another object goes through a GOT
// entry the loader fills as the program starts, however the program that embeds them
// is linked (-z lazy too); a link flag reaches only the programs this tree links. What
// runs here therefore lives in those two libraries and calls into the C library alone.
//
// Windows ties a child to its parent with a job object that kills on close; this OS
// asks the kernel for a signal at the parent's death (prctl PR_SET_PDEATHSIG), sent
// however the parent ends: quit, a signal, a crash.

using ProcessId = std::int64_t;

// This process's id, taken in the parent before the child is forked.
ProcessId currentProcessId();

// Run in the child: have the kernel send SIGKILL when the parent dies, and end the
// child at once when `parent` has already died (the request would then come too late).
void killChildWithParent(ProcessId parent);

// Run in the child: no signal blocked. A blocked mask survives exec, and the panel may
// have been started with one (a launcher that forgot to reset its own): a server with
// SIGTERM blocked would take no request to end.
void unblockAllSignals();

// Run in the child: makes it the leader of a process group of its own, so that the
// processes it starts without detaching can be signalled and found with it (see
// process_group.h), and a terminal's Ctrl+C reaches the panel, which ends the server
// in order, rather than the server itself.
void becomeProcessGroupLeader();

// Run in the parent as soon as the fork has returned, with the child's id: the same for
// a child that may not have got that far yet, so that its group is there from that
// moment, whichever of the two comes first. Once the child has executed its program
// the kernel refuses (EACCES), and the child did it itself before.
void makeChildProcessGroupLeader(ProcessId child);

// Run in the child: marks every descriptor from 3 up close-on-exec, so the program
// that is executed gets only standard input, output and error. Descriptors that are
// closed on exec anyway stay as they are; none is closed before exec.
void closeInheritedDescriptorsOnExec();

// Where a server's child that gives up before exec leaves why: a page shared with the
// children this process forks (fork copies all else, and a child's own copy would be
// lost with it). The child then ends with kChildGaveUpExitCode.
class ChildFailureReport
{
public:
    ChildFailureReport();
    ~ChildFailureReport();
    ChildFailureReport(const ChildFailureReport&) = delete;
    ChildFailureReport& operator=(const ChildFailureReport&) = delete;

    // Before each start.
    void clear();
    // The errno value a child left, or 0.
    int error() const;
    // Run in the child (async-signal-safe): leaves the errno value and ends the child.
    [[noreturn]] void giveUp(int error) const;

private:
    int* m_error = nullptr;
};

// The exit status of a server's child that gave up before it ran the server.
constexpr int kChildGaveUpExitCode = 125;

// Run in the child: grows the pipes behind standard output and error to 256 KiB where
// the system allows it (else they stay as they are), so that a server writing fast
// is read in fewer, larger pieces than 64 KiB ones. Larger pieces cost more than they
// save: each read lands in freshly allocated memory.
void enlargeOutputPipes();

}  // namespace os_layer
