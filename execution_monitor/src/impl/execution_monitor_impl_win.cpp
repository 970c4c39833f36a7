#include "execution_monitor/impl/execution_monitor_impl_win.h"

#include "execution_monitor/impl/dbg_help_api.h"
#include "execution_monitor/os_layer/crash_deadline.h"
#include "pelux_core/logger/crash_report_file.h"

#include <QCoreApplication>
#include <QThreadStorage>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace execution_monitor_impl {

namespace {

struct Description
{
    unsigned int code;
    const char* text;
};

constexpr Description kDescriptions[] = {
    {0x80000002, "The thread tried to read or write data that is misaligned on hardware that does not provide alignment."},
    {0x80000003, "A breakpoint was encountered."},
    {0x80000004, "A trace trap or other single-instruction mechanism signaled that one instruction has been executed."},
    {0xC0000005, "The thread tried to read from or write to a virtual address that it does not have appropriate access to."},
    {0xC0000006, "The thread tried to access a page that was not present and the system could not load the page."},
    {0xC000001D, "The thread tried to execute an invalid instruction."},
    {0xC0000025, "The thread tried to continue execution after a noncontinuable exception occurred."},
    {0xC0000026, "An exception handler returned an invalid disposition to the exception dispatcher."},
    {0xC000008C, "The thread tried to access an array element that is out of bounds."},
    {0xC000008D, "An operand in a floating-point operation is denormal."},
    {0xC000008E, "The thread tried to divide a floating-point value by a floating-point divisor of zero."},
    {0xC000008F, "The result of a floating-point operation cannot be represented exactly as a decimal fraction."},
    {0xC0000090, "Invalid floating-point operation."},
    {0xC0000091, "Floating-point operation overflow."},
    {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point operation."},
    {0xC0000093, "Floating-point operation underflow."},
    {0xC0000094, "The thread tried to divide an integer value by an integer divisor of zero."},
    {0xC0000095, "Integer operation overflow."},
    {0xC0000096, "The thread tried to execute an instruction whose operation is not allowed in the current machine mode."},
    {0xC00000FD, "The thread used up its stack."},
};
constexpr char kUnknownException[] = "Unknown exception.";

// The records own what they hold; the handler finds the calling thread's through a
// plain thread-local pointer, which is safe to read in a signal handler.
QThreadStorage<ExecutionMonitorImplWin::ThreadRecord*>& threadRecords()
{
    static QThreadStorage<ExecutionMonitorImplWin::ThreadRecord*> records;
    return records;
}
constinit thread_local ExecutionMonitorImplWin::ThreadRecord* t_record = nullptr;

// One report per process. Set by the first monitored fault; a fault after it never
// writes a report of its own.
std::atomic<bool> g_crashInProgress{false};
// Faults of threads without a monitor that are on their way to the disposition that was
// there before ours: the default action, which ends the process, or a handler of the
// program's own. A report waits for them, so that such a fault cannot end the process
// in the middle of it; but not for long, since a handler that recovers with siglongjmp
// never returns to take its fault off the count.
std::atomic<int> g_faultsPassedOn{0};
constexpr int kFaultsPassedOnWaitMs = 2000;
// Set on the thread that makes the report.
constinit thread_local bool t_inReport = false;

void onPreviousHandlerReturned()
{
    g_faultsPassedOn.fetch_sub(1);
}

void onFault(const os_layer::FaultRecord& record, void* context)
{
    ExceptionPointers pointers;
    pointers.record = record;
    pointers.context = context;
    ExecutionMonitorImplWin::translateStructuredException(record.code, &pointers);
}

// Async-signal-safe: the beginning of the crash text, as far as it is known without
// the Qt objects and the stack walk that the rest needs.
size_t crashTextStart(const char* description, char* buffer, size_t size)
{
    static constexpr char kHead[] = "Unable to continue because of a hardware or system error:\n\n\"";
    static constexpr char kTail[] = "\"\n\n";
    const size_t descriptionSize = std::strlen(description);
    const size_t total = sizeof kHead - 1 + descriptionSize + sizeof kTail - 1;
    if (total > size)
        return 0;
    std::memcpy(buffer, kHead, sizeof kHead - 1);
    std::memcpy(buffer + sizeof kHead - 1, description, descriptionSize);
    std::memcpy(buffer + sizeof kHead - 1 + descriptionSize, kTail, sizeof kTail - 1);
    return total;
}

// Async-signal-safe: waits until `done` holds or `waitMs` have passed; false on the latter.
template <typename Condition>
bool waitAtMost(int waitMs, Condition done)
{
    const int64_t end = os_layer::monotonicMilliseconds() + waitMs;
    while (!done()) {
        if (os_layer::monotonicMilliseconds() >= end)
            return false;
        os_layer::sleepBriefly();
    }
    return true;
}

// A fault while a report is being made ends the process at once where waiting would
// stop the report itself: on the thread that makes it, and on the application's thread
// when the report is made on another one, since the report goes on there (its system
// information, its file and its dialog). A fault on any other thread, with or without a
// monitor, waits while the report is built, but only until it is on disk and shown: a
// waiting thread may be one that the dialog needs (the X event reader, one that holds
// the allocator's or the logger's lock), so from then on the process ends. The wait is
// bounded by the report's deadline even where its watcher could not be started.
[[noreturn]] void faultDuringReport()
{
    if (t_inReport || (QCoreApplication::instance() && os_layer::isInitialThread()))
        terminateProcess();
    waitAtMost(kReportDeadlineMs, [] { return reportIsShown(); });
    terminateProcess();
}

}  // namespace

ExecutionMonitorImplWin::ThreadRecord::~ThreadRecord()
{
    if (t_record == this)
        t_record = nullptr;
    os_layer::removeThreadFaultStack(&previousTranslator);
}

ExecutionMonitorImplWin::ExecutionMonitorImplWin()
{
    prepareProcess();
    ThreadRecord* record = threadRecord();
    m_previous = record->monitor;
    record->monitor = this;
}

ExecutionMonitorImplWin::~ExecutionMonitorImplWin()
{
    // The record may have gone first when the thread's storage is torn down.
    if (t_record)
        t_record->monitor = m_previous;
}

ExecutionMonitorImplWin::ThreadRecord* ExecutionMonitorImplWin::threadRecord()
{
    if (t_record)
        return t_record;
    auto* record = new ThreadRecord;
    os_layer::installThreadFaultStack(&record->previousTranslator);
    threadRecords().setLocalData(record);
    t_record = record;
    return record;
}

void ExecutionMonitorImplWin::prepareProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        os_layer::startCrashDeadline(kReportDeadlineMs, kFatalAppExitStatus);
        // Loaded before any fault can need them, never in a fault, where the loader's lock
        // may be held: the handlers come only once the load has finished. Setting the crash
        // callback began it early in start-up, so it has finished by now as a rule.
        DbgHelpApi::loadAhead();
        DbgHelpApi::instance();
        os_layer::installFaultHandlers(&onFault, &onPreviousHandlerReturned);
    });
}

void ExecutionMonitorImplWin::translateStructuredException(unsigned int code, ExceptionPointers* pointers)
{
    ThreadRecord* record = t_record;
    if (!record || !record->monitor) {
        // Counted before looking, as the report claims before counting: of two faults at
        // once, at least one sees the other.
        g_faultsPassedOn.fetch_add(1);
        if (g_crashInProgress.load()) {
            g_faultsPassedOn.fetch_sub(1);
            faultDuringReport();
        }
        return;
    }
    bool expected = false;
    if (!g_crashInProgress.compare_exchange_strong(expected, true))
        faultDuringReport();
    t_inReport = true;
    record->exceptionPointers = pointers;
    os_layer::armCrashDeadline();
    // A fault passed on just before this one: its default action ends the process before
    // a report is begun, or its handler returns (or has long not) and the report goes ahead.
    waitAtMost(kFaultsPassedOnWaitMs, [] { return g_faultsPassedOn.load() <= 0; });

    // The first write, with calls that are safe here whatever state the process is in.
    char start[512];
    const size_t startSize = crashTextStart(exceptionDescriptionText(code), start, sizeof start);
    application_logger_impl::beginCrashReport(start, startSize);

    onUnhandledException(exceptionDescription(code), pointers->context);
}

const char* ExecutionMonitorImplWin::exceptionDescriptionText(unsigned int code)
{
    for (const Description& description : kDescriptions) {
        if (description.code == code)
            return description.text;
    }
    return kUnknownException;
}

QString ExecutionMonitorImplWin::exceptionDescription(unsigned int code)
{
    return QString::fromLatin1(exceptionDescriptionText(code));
}

}  // namespace execution_monitor_impl
