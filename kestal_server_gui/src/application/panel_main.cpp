#include "kestal_server_gui/application/panel_main.h"

#include "error_report/crash_report_dialog.h"
#include "execution_monitor/execution_monitor.h"
#include "kestal_server_gui/application/application.h"
#include "kestal_server_gui/main_window/main_window.h"
#include "kestal_server_gui/os_layer/quit_signals.h"
#include "pelux_core/logger/application_logger.h"
#include "pelux_core/os_layer/system_error.h"
#include "pelux_core/os_layer/thread_start.h"
#include "pelux_core/single_instance_app_guard/single_instance_app_guard.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/base/widget_util.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

constexpr int kExitUncaughtException = 1;
constexpr int kExitNoThread = 1;

// The toolkit waits for good on a thread that never starts (a parallel fill in its
// painter, its D-Bus connection), and the quit signals are then never read. So a start
// that cannot have one says why and ends before it takes the single-instance lock or
// builds a window. Empty when a thread could be started.
QString threadStartProblem()
{
    const int error = os_layer::tryStartThread();
    if (error == 0)
        return QString();
    bool known = false;
    QString reason = os_layer::systemErrorText(error, &known);
    if (!known)
        reason = QStringLiteral("error %1").arg(error);
    return QStringLiteral("No thread can be started (%1); the limit on the user's processes and threads, "
                          "RLIMIT_NPROC, is %2. The panel cannot run without threads and ends.")
        .arg(reason, os_layer::processLimitText());
}

}  // namespace

const char* panelApplicationName()
{
#ifdef NDEBUG
    return "Kestal Server GUI";
#else
    return "Kestal Server GUI Debug";
#endif
}

void quitOnSignal(int signal)
{
    qInfo() << "Quitting on signal" << os_layer::signalName(signal);
    // As the tray's Quit does: the server is stopped on the way out.
    QCoreApplication::exit(0);
}

void showAndActivateMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (dynamic_cast<MainWindow*>(widget)) {
            WidgetUtil::showAndActivate(widget);
            return;
        }
    }
}

int runMonitoredEventLoop()
{
    int exitCode = 0;
    const int monitorResult = ExecutionMonitor::execute([&exitCode] { exitCode = QApplication::exec(); });
    // The monitor has logged the exception; ending with 0 would report it as success.
    return monitorResult == 0 ? exitCode : kExitUncaughtException;
}

int runPanel(int argc, char** argv)
{
    // Before the first thread, which takes its mask from this one.
    os_layer::unblockHandledSignals();
    // Read while the logger, the application object and its style come up.
    Typography::startPreloading();
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QString::fromLatin1(panelApplicationName()));
    ApplicationLogger::global();
    if (const QString problem = threadStartProblem(); !problem.isEmpty()) {
        qCritical().noquote() << problem;
        return kExitNoThread;
    }
    ExecutionMonitor::setCrashCallback([](const QString& crashText) { CrashReportDialog::showCrashReport(crashText); });

    Application application(argc, argv);
    int exitCode = 0;
    SingleInstanceAppGuard* guard = SingleInstanceAppGuard::global();
    if (guard->isPrimaryInstance()) {
        QObject::connect(guard, &SingleInstanceAppGuard::activated, &application, &showAndActivateMainWindow);
        os_layer::QuitSignalNotifier quitSignals;
        QObject::connect(&quitSignals, &os_layer::QuitSignalNotifier::received, &application, &quitOnSignal);
        MainWindow mainWindow;
        exitCode = runMonitoredEventLoop();
    }
    return exitCode;
}
