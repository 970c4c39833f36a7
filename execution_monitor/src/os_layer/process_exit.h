#pragma once

// Ending the process at once, in place of a fast fail or TerminateProcess: this OS has
// neither, and _exit is the call that runs no exit handlers, no destructors and no
// buffered-stream flushes. Async-signal-safe.
namespace os_layer {

// Exit statuses are one byte here: the status's low byte is what the parent sees.
[[noreturn]] void exitProcessAtOnce(unsigned int status);

}  // namespace os_layer
