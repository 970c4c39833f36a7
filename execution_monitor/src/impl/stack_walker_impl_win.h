#pragma once

#include "execution_monitor/impl/stack_walker_impl.h"

namespace execution_monitor_impl {

// Walks this process's stack from a machine context (a signal's ucontext_t) with the
// unwinder, and names each frame through the debug-information library (DbgHelpApi).
// Without a context it walks the calling thread from the call to walk.
class StackWalkerImplWin final : public StackWalkerImpl
{
public:
    // Copies the context; a null one leaves the copy all zero and the walk starts at
    // the caller.
    explicit StackWalkerImplWin(void* context);
    ~StackWalkerImplWin() override;

    // A walker serves for one walk.
    QList<StackFrame> walk(int skipFrames, int maxFrames) override;

private:
    void* m_context = nullptr;
    bool m_hasContext = false;
};

}  // namespace execution_monitor_impl
