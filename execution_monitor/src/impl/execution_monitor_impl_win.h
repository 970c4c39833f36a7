#pragma once

#include "execution_monitor/impl/execution_monitor_impl.h"
#include "execution_monitor/os_layer/fault_signals.h"

#include <QString>

namespace execution_monitor_impl {

// What a fault hands over while it is handled: the record and the machine context.
struct ExceptionPointers
{
    os_layer::FaultRecord record;
    void* context = nullptr;   // the signal's ucontext_t
};

// The monitor of one thread, on this OS's fault signals. Monitors nest per thread,
// the newest in force.
class ExecutionMonitorImplWin final : public ExecutionMonitorImpl
{
public:
    // One per thread that runs code under the monitor; created on the thread's first
    // use and freed with the thread's storage, which also puts back the alternate
    // stack that was there before.
    struct ThreadRecord
    {
        ExecutionMonitorImplWin* monitor = nullptr;
        ExceptionPointers* exceptionPointers = nullptr;
        os_layer::ThreadFaultStack previousTranslator;   // this thread's alternate stack, and the one before
        ~ThreadRecord();
    };

    ExecutionMonitorImplWin();
    ~ExecutionMonitorImplWin() override;

    static ThreadRecord* threadRecord();
    // Runs in the fault's signal handler on the faulting thread. Returns only for a
    // thread that is not monitored, whose fault then takes its ordinary course.
    static void translateStructuredException(unsigned int code, ExceptionPointers* pointers);
    static QString exceptionDescription(unsigned int code);
    // The same text as plain ASCII, for the signal handler.
    static const char* exceptionDescriptionText(unsigned int code);

    // Once per process, ahead of any fault: the fault handlers, the report deadline's
    // watcher and the debug libraries.
    static void prepareProcess();

private:
    ExecutionMonitorImplWin* m_previous = nullptr;
};

}  // namespace execution_monitor_impl
