// Synchronous fault signals in place of structured exceptions.
//
// Why this shape: a fault is delivered to the thread that caused it, so the handler
// can report on that thread before anything unwinds, as the translator does elsewhere.
// SA_ONSTACK with a per-thread alternate stack lets a stack overflow be reported too;
// SA_NODEFER with an empty mask keeps a second fault inside the report deliverable
// (a blocked synchronous signal would kill the process at once with no say of ours),
// so the translator can decide what a fault during a report does.
#include "execution_monitor/os_layer/fault_signals.h"

#include "pelux_core/os_layer/signal_disposition.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace os_layer {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// The kernel keeps this much unmapped below a growing main-thread stack; a frame that
// lands there is an overflow as much as one in a guard page.
constexpr uintptr_t kStackGuardGap = uintptr_t(1) << 20;

std::atomic<FaultTranslator> g_translator{nullptr};
std::atomic<PreviousHandlerReturned> g_afterPreviousHandler{nullptr};
struct sigaction g_previous[NSIG] = {};
std::atomic<bool> g_installed{false};

constinit thread_local uintptr_t t_guardLow = 0;
constinit thread_local uintptr_t t_guardHigh = 0;

void clearAlignmentCheck()
{
#if defined(__x86_64__)
    // A fault with the alignment check on would fault again in the first library call.
    asm volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#endif
}

uintptr_t instructionOf(void* context)
{
#if defined(__x86_64__)
    return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

bool isWriteFault(int signal, void* context)
{
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code is set for writes.
    return signal == SIGSEGV && (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)signal;
    (void)context;
    return false;
#endif
}

// What would have happened without us: the previous handler, or the default action.
// True when a previous handler ran and returned.
bool applyPreviousDisposition(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previous[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, context);
        return true;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return true;
    }
    // An ignored fault cannot be ignored (the kernel would force the default action),
    // so both end as the default action: restore it and let the fault happen again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // A trap continues after the instruction and a sent signal is not repeated:
    // raise those again.
    if (signal == SIGTRAP || info->si_code <= 0)
        ::raise(signal);
    return false;
}

void onFaultSignal(int signal, siginfo_t* info, void* context)
{
    clearAlignmentCheck();
    const int savedErrno = errno;
    FaultRecord record;
    record.signal = signal;
    record.signalCode = info->si_code;
    record.address = uintptr_t(info->si_addr);
    record.isWrite = isWriteFault(signal, context);
    record.instruction = instructionOf(context);
    // A signal someone sent is no fault of the code that ran: no address, no code.
    record.code = info->si_code > 0
        ? faultCodeOf(signal, info->si_code, record.address, t_guardLow, t_guardHigh)
        : kFaultUnknown;
    if (const FaultTranslator translator = g_translator.load())
        translator(record, context);
    if (applyPreviousDisposition(signal, info, context)) {
        if (const PreviousHandlerReturned after = g_afterPreviousHandler.load())
            after();
    }
    errno = savedErrno;
}

}  // namespace

unsigned int faultCodeOf(int signal, int signalCode, uintptr_t address, uintptr_t guardLow,
                         uintptr_t guardHigh)
{
    switch (signal) {
    case SIGSEGV:
        if (guardLow < guardHigh && address >= guardLow && address < guardHigh)
            return kFaultStackOverflow;
        return kFaultAccessViolation;
    case SIGBUS:
        switch (signalCode) {
        case BUS_ADRALN: return kFaultDatatypeMisalignment;
        case BUS_ADRERR:
        case BUS_OBJERR:
        case BUS_MCEERR_AR:
        case BUS_MCEERR_AO: return kFaultInPageError;
        default: return kFaultAccessViolation;
        }
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kFaultIntegerDivideByZero;
        case FPE_INTOVF: return kFaultIntegerOverflow;
        case FPE_FLTDIV: return kFaultFloatDivideByZero;
        case FPE_FLTOVF: return kFaultFloatOverflow;
        case FPE_FLTUND: return kFaultFloatUnderflow;
        case FPE_FLTRES: return kFaultFloatInexactResult;
        case FPE_FLTINV: return kFaultFloatInvalidOperation;
        case FPE_FLTSUB: return kFaultArrayBoundsExceeded;
        default: return kFaultUnknown;
        }
    case SIGILL:
        switch (signalCode) {
        case ILL_PRVOPC:
        case ILL_PRVREG: return kFaultPrivilegedInstruction;
        default: return kFaultIllegalInstruction;
        }
    case SIGTRAP:
        switch (signalCode) {
        case TRAP_TRACE:
        case TRAP_BRANCH:
        case TRAP_HWBKPT: return kFaultSingleStep;
        default: return kFaultBreakpoint;   // TRAP_BRKPT, and SI_KERNEL for int3
        }
    default:
        return kFaultUnknown;
    }
}

bool installFaultHandlers(FaultTranslator translator, PreviousHandlerReturned afterPreviousHandler)
{
    g_afterPreviousHandler.store(afterPreviousHandler);
    g_translator.store(translator);
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true))
        return true;
    struct sigaction action = {};
    action.sa_sigaction = &onFaultSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (const int signal : kSignals) {
        if (changeSignalDisposition(signal, &action, &g_previous[signal]) != 0)
            ok = false;
    }
    return ok;
}

bool installThreadFaultStack(ThreadFaultStack* stack)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        size_t guard = 0;
        ::pthread_attr_getstack(&attributes, &low, &size);
        ::pthread_attr_getguardsize(&attributes, &guard);
        ::pthread_attr_destroy(&attributes);
        const uintptr_t lowEnd = uintptr_t(low);
        const uintptr_t below = guard > kStackGuardGap ? guard : kStackGuardGap;
        t_guardLow = lowEnd > below ? lowEnd - below : 0;
        t_guardHigh = lowEnd + page;
    }

    const size_t mappingSize = kFaultStackSize + page;
    void* mapping = ::mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    // The lowest page stays inaccessible: the guard of the alternate stack itself.
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        ::munmap(mapping, mappingSize);
        return false;
    }
    stack_t alternate = {};
    alternate.ss_sp = static_cast<char*>(mapping) + page;
    alternate.ss_size = kFaultStackSize;
    stack_t previous = {};
    if (::sigaltstack(&alternate, &previous) != 0) {
        ::munmap(mapping, mappingSize);
        return false;
    }
    stack->mapping = mapping;
    stack->mappingSize = mappingSize;
    stack->previousBase = previous.ss_sp;
    stack->previousSize = previous.ss_size;
    stack->previousFlags = previous.ss_flags;
    return true;
}

void removeThreadFaultStack(ThreadFaultStack* stack)
{
    if (!stack->mapping)
        return;
    stack_t previous = {};
    previous.ss_sp = stack->previousBase;
    previous.ss_size = stack->previousSize;
    previous.ss_flags = stack->previousFlags & SS_DISABLE;
    if (::sigaltstack(&previous, nullptr) == 0)
        ::munmap(stack->mapping, stack->mappingSize);
    // Otherwise the mapping stays: the thread may still be running on it.
    stack->mapping = nullptr;
    t_guardLow = 0;
    t_guardHigh = 0;
}

bool isInitialThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

void sleepBriefly()
{
    struct timespec pause = {0, 1000000};
    ::nanosleep(&pause, nullptr);
}

int64_t monotonicMilliseconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace os_layer
