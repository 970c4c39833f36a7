/*
 * Turns a fault into the crash text and ends the process. onUnhandledException walks the faulting
 * thread's stack from the fault's machine context and joins it with the description and the
 * thread's name. It appends the text to the crash report file, then hands it to the crash
 * callback, or to the log when none is set, before terminateProcess. endReportDeadline sets the
 * shared flag that reportIsShown reads and disarms the report deadline.
 */
#include "execution_monitor/impl/execution_monitor_impl.h"

#include "execution_monitor/impl/stack_walker_impl_win.h"
#include "execution_monitor/os_layer/crash_deadline.h"
#include "execution_monitor/os_layer/fault_signals.h"
#include "execution_monitor/os_layer/process_exit.h"
#include "pelux_core/logger/crash_report_file.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTextStream>
#include <QThread>

#include <atomic>

namespace execution_monitor_impl {

namespace {
// Only ever stored as true here, so once the report is shown it stays shown.
std::atomic<bool> g_reportShown{false};
}  // namespace

ExecutionMonitorImpl::~ExecutionMonitorImpl() = default;

std::function<void(const QString&)>& crashCallback()
{
    // Built on first use; while empty, the crash text goes to the log instead.
    static std::function<void(const QString&)> callback;
    return callback;
}

QString crashText(const QString& description, const QString& threadName, const QString& callStack)
{
    QString text;
    QTextStream stream(&text);
    stream << "Unable to continue because of a hardware or system error:\n\n"
           << '"' << description << '"' << "\n\n"
           << "Thread: " << threadName << "\n\n"
           << "Call stack:\n" << callStack << "\n\n"
           << "Sorry, but this error is unrecoverable, application will be closed.";
    stream.flush();
    return text;
}

QString currentThreadName()
{
    // A fault before the application object exists, or after it is gone, has none to ask.
    const QCoreApplication* application = QCoreApplication::instance();
    const bool mainThread = application ? application->thread() == QThread::currentThread()
                                        : os_layer::isInitialThread();
    if (mainThread)
        return QStringLiteral("Main Thread");
    return QThread::currentThread()->objectName();
}

void ExecutionMonitorImpl::onUnhandledException(const QString& description, void* context)
{
    // Anything thrown while the text is built or handed on is swallowed, so terminateProcess is
    // still reached and the function never returns.
    try {
        QString callStack;
        {
            // Scoped so the walker frees its copy of the context before the text is built.
            StackWalkerImplWin walker(context);
            // No frames skipped, at most kMaxCallStackFrames; the walk starts at the fault's
            // context.
            callStack = walker.callStackText(0, kMaxCallStackFrames);
        }
        const QString text = crashText(description, currentThreadName(), callStack);
        // On disk before anything that may wait for another thread.
        application_logger_impl::continueCrashReport(text.toUtf8());
        const std::function<void(const QString&)>& callback = crashCallback();
        if (!callback)
            qCritical() << text;
        else
            callback(text);
    } catch (...) {
    }
    terminateProcess();
}

void ExecutionMonitorImpl::endReportDeadline()
{
    // Read atomically by reportIsShown, which may run in a signal handler.
    g_reportShown.store(true);
    os_layer::disarmCrashDeadline();
}

bool reportIsShown()
{
    return g_reportShown.load();
}

void terminateProcess()
{
    os_layer::exitProcessAtOnce(kFatalAppExitStatus);
}

}  // namespace execution_monitor_impl
