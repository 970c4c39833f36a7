#pragma once

#include <cstddef>
#include <cstdint>

// Hardware faults as this OS delivers them: the synchronous signals SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGTRAP, in place of structured exceptions. One process-wide
// handler runs on the faulting thread, on that thread's alternate stack, and hands
// a record shaped like an exception record to the translator; when the translator
// returns, the disposition that was there before applies.
namespace os_layer {

// The exception codes the faults map to (the platform-neutral numbers the crash texts
// are keyed by).
enum FaultCode : unsigned int {
    kFaultUnknown = 0,
    kFaultDatatypeMisalignment = 0x80000002,
    kFaultBreakpoint = 0x80000003,
    kFaultSingleStep = 0x80000004,
    kFaultAccessViolation = 0xC0000005,
    kFaultInPageError = 0xC0000006,
    kFaultIllegalInstruction = 0xC000001D,
    kFaultArrayBoundsExceeded = 0xC000008C,
    kFaultFloatDivideByZero = 0xC000008E,
    kFaultFloatInexactResult = 0xC000008F,
    kFaultFloatInvalidOperation = 0xC0000090,
    kFaultFloatOverflow = 0xC0000091,
    kFaultFloatUnderflow = 0xC0000093,
    kFaultIntegerDivideByZero = 0xC0000094,
    kFaultIntegerOverflow = 0xC0000095,
    kFaultPrivilegedInstruction = 0xC0000096,
    kFaultStackOverflow = 0xC00000FD,
};

struct FaultRecord
{
    unsigned int code = kFaultUnknown;
    int signal = 0;
    int signalCode = 0;          // si_code
    uintptr_t address = 0;       // the data address of the fault (si_addr)
    bool isWrite = false;        // access violations: a write rather than a read
    uintptr_t instruction = 0;   // the program counter at the fault
};

// The code of a fault: signal and si_code, and for SIGSEGV whether the address lies
// in the thread's stack guard area [guardLow, guardHigh).
unsigned int faultCodeOf(int signal, int signalCode, uintptr_t address, uintptr_t guardLow,
                         uintptr_t guardHigh);

// `context` is the signal's ucontext_t. Runs in the signal handler: it may return
// (the fault then takes its ordinary course) or never return.
using FaultTranslator = void (*)(const FaultRecord& record, void* context);

// Runs in the signal handler after the translator returned and the handler that was
// there before ours has returned too (the program then goes on, or the fault happens
// again). Not called when the fault goes to the default action, which ends the process.
using PreviousHandlerReturned = void (*)();

// Installs the handler for the five signals once per process, keeping the dispositions
// that were there. Later calls change nothing. False when sigaction failed.
bool installFaultHandlers(FaultTranslator translator, PreviousHandlerReturned afterPreviousHandler);

// The calling thread's alternate signal stack (with a guard page below it, so that a
// handler that overflows it faults instead of writing over other memory) and its
// stack bounds for telling a stack overflow. `previous` receives the alternate stack
// that was in force, for removeThreadFaultStack.
struct ThreadFaultStack
{
    void* mapping = nullptr;
    size_t mappingSize = 0;
    void* previousBase = nullptr;
    size_t previousSize = 0;
    int previousFlags = 0;
};
bool installThreadFaultStack(ThreadFaultStack* stack);
void removeThreadFaultStack(ThreadFaultStack* stack);

// The size of each monitored thread's alternate stack: room for the crash report and
// its dialog's modal event loop.
inline constexpr size_t kFaultStackSize = size_t(8) << 20;

// Async-signal-safe: true on the process's initial thread.
bool isInitialThread();

// Async-signal-safe: sleeps for about a millisecond, for a handler that waits on
// another thread.
void sleepBriefly();

// Async-signal-safe: a clock that only goes forward, in milliseconds, for bounding
// such a wait.
int64_t monotonicMilliseconds();

}  // namespace os_layer
