#include "execution_monitor/impl/stack_walker_impl_win.h"

#include "execution_monitor/impl/dbg_help_api.h"
#include "execution_monitor/os_layer/machine_context.h"

namespace execution_monitor_impl {

StackWalkerImplWin::StackWalkerImplWin(void* context)
    : m_context(os_layer::newMachineContext(context)), m_hasContext(context != nullptr)
{
}

StackWalkerImplWin::~StackWalkerImplWin()
{
    os_layer::freeMachineContext(m_context);
}

QList<StackFrame> StackWalkerImplWin::walk(int skipFrames, int maxFrames)
{
    QList<StackFrame> frames;
    // A context is a fault's: this runs in the fault handler, which must not wait for the
    // load (the fault may hold the loader's lock). The handlers come only after the load,
    // so the libraries are there.
    DbgHelpApi* api = m_hasContext ? DbgHelpApi::loaded() : DbgHelpApi::instance();
    if (!m_context || !api || !api->canWalk())
        return frames;
    // This thread can read its own registers: no helper thread to suspend it is needed.
    const bool fromFault = m_hasContext;
    if (!m_hasContext && api->contextCapture()(m_context) != 0)
        return frames;
    os_layer::UnwindCursor cursor;
    if (!api->beginWalk(&cursor, m_context, fromFault))
        return frames;
    api->refreshModules();

    for (int i = 0; i < maxFrames; ++i) {
        if (i > 0 && !api->stackWalk(&cursor))
            break;
        quint64 address = 0;
        if (!api->programCounter(&cursor, &address) || address == 0)
            break;
        if (i < skipFrames)
            continue;
        // Above the fault each address is a return address, just past its call: look up
        // the call itself.
        const quint64 lookup = (i == 0 && fromFault) ? address : address - 1;
        QString module;
        QString function;
        QString file;
        int line = 0;
        api->getModuleInfo(lookup, &module);
        api->symFromAddr(lookup, &function);
        if (!api->getLineFromAddr(lookup, &file, &line)) {
            file.clear();
            line = 0;
        }
        frames.append(StackFrame(address, function, module, file, line));
    }
    m_hasContext = false;
    return frames;
}

}  // namespace execution_monitor_impl
