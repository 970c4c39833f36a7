#pragma once

// The machine context that a fault hands over, in place of a CONTEXT record: the
// signal's ucontext_t, which the unwinder also takes as its own context. The stack
// walker keeps a copy of its own, since the walk advances it.
namespace os_layer {

// A zero-filled block of a machine context's size and alignment, with `source` (a
// machine context) copied in when it is not null. Null when no memory is left.
void* newMachineContext(const void* source);
void freeMachineContext(void* context);

}  // namespace os_layer
