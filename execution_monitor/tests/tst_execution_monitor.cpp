#include "execution_monitor.h"
#include "impl/execution_monitor_impl.h"
#include "impl/execution_monitor_impl_win.h"
#include "impl/stack_frame.h"
#include "impl/stack_walker_impl_win.h"
#include "os_layer/fault_signals.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QTest>

class ExecutionMonitorTest : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

PELUX_TEST_GUILESS_MAIN(ExecutionMonitorTest)
#include "tst_execution_monitor.moc"
