#pragma once

#include <QString>

#include <functional>

// Runs a piece of the application so that nothing escapes it silently: a thrown
// exception is logged and turned into a failure result; a hardware fault on a thread
// running under the monitor becomes a crash text (the fault, the thread, its call
// stack) for the crash callback, and the process then ends at once.
class ExecutionMonitor
{
public:
    // 0 when the function returns, 1 when an exception left it. The first call of the
    // process also prepares the crash path (the report deadline; the debug libraries,
    // whose load, begun by setCrashCallback or here, it waits for; then the fault
    // handlers), and each call brings the crash report header up to date with the
    // application's name and version.
    static int execute(const std::function<void()>& function);

    // Set once at start-up, before anything runs under the monitor: the callback is
    // read without a lock when a fault happens. Also starts loading the debug libraries
    // on a thread of their own, so that they are there long before the first fault.
    static void setCrashCallback(const std::function<void(const QString&)>& callback);

    // For the crash callback: the report is built, on disk and about to be shown, so the
    // deadline that bounds building it ends; from here on the user takes the time they
    // need, and a fault on any other thread ends the process at once.
    static void endReportDeadline();
};
