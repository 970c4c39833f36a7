#include "pelux_test/test_main.h"
#include <QTest>
class CrashReportsTest : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};
PELUX_TEST_GUILESS_MAIN(CrashReportsTest)
#include "tst_crash_reports.moc"
