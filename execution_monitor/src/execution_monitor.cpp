/*
 * Connects the public monitor to its implementation: execute gives each calling thread its own
 * platform monitor before running the function, setCrashCallback stores the callback and starts
 * the debug libraries' load, and endReportDeadline passes straight through.
 */
#include "execution_monitor/execution_monitor.h"

#include "execution_monitor/impl/dbg_help_api.h"
#include "execution_monitor/impl/execution_monitor_impl.h"
#include "execution_monitor/impl/execution_monitor_impl_win.h"
#include "pelux_core/logger/crash_report_file.h"

#include <QDebug>
#include <QThreadStorage>

#include <exception>

int ExecutionMonitor::execute(const std::function<void()>& function)
{
    // One monitor per thread, created on that thread's first execute and kept for its later calls.
    static QThreadStorage<execution_monitor_impl::ExecutionMonitorImpl*> monitors;
    application_logger_impl::refreshCrashReportHeader();
    if (!monitors.hasLocalData())
        monitors.setLocalData(new execution_monitor_impl::ExecutionMonitorImplWin);
    try {
        function();
        return 0;
    } catch (const std::exception& exception) {
        qCritical() << "std::exception: " << exception.what();
    } catch (...) {
        qCritical() << "Unexpected exception";
    }
    // Reached only after an exception was caught and logged.
    return 1;
}

void ExecutionMonitor::setCrashCallback(const std::function<void(const QString&)>& callback)
{
    execution_monitor_impl::crashCallback() = callback;
    // Start-up goes on while the stack walker's libraries load.
    execution_monitor_impl::DbgHelpApi::loadAhead();
}

void ExecutionMonitor::endReportDeadline()
{
    execution_monitor_impl::ExecutionMonitorImpl::endReportDeadline();
}
