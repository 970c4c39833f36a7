#pragma once

#include <QString>

#include <functional>

namespace execution_monitor_impl {

// STATUS_FATAL_APP_EXIT: the process's status after a crash (its low byte, 0x15, is
// what a parent sees on this OS).
inline constexpr unsigned int kFatalAppExitStatus = 0x40000015;
inline constexpr int kMaxCallStackFrames = 150;
// From the fault until the report is ready to be shown.
inline constexpr int kReportDeadlineMs = 10000;

class ExecutionMonitorImpl
{
public:
    virtual ~ExecutionMonitorImpl();

    // Builds the crash text of the calling thread from the fault's machine context,
    // puts it into the begun crash report file, hands it to the crash callback (or the
    // log) and ends the process.
    [[noreturn]] static void onUnhandledException(const QString& description, void* context);

    // The report is built, on disk and about to be shown: from here on the user takes
    // the time they need, so the deadline that bounds building it ends, and a fault on
    // any other thread ends the process at once.
    static void endReportDeadline();
};

// Async-signal-safe: whether endReportDeadline has been called.
bool reportIsShown();

// The crash text: the fault, the thread and its call stack.
QString crashText(const QString& description, const QString& threadName, const QString& callStack);

// "Main Thread" on the application object's thread (or, without one, on the process's
// first thread); otherwise the QThread's object name.
QString currentThreadName();

std::function<void(const QString&)>& crashCallback();

// Ends the process at once with kFatalAppExitStatus; nothing else runs.
[[noreturn]] void terminateProcess();

}  // namespace execution_monitor_impl
