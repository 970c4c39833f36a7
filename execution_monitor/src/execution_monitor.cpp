#include "execution_monitor.h"

#include "impl/dbg_help_api.h"
#include "impl/execution_monitor_impl.h"
#include "impl/execution_monitor_impl_win.h"
#include "logger/crash_report_file.h"

#include <QDebug>
#include <QThreadStorage>

#include <exception>

int ExecutionMonitor::execute(const std::function<void()>& function)
{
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
