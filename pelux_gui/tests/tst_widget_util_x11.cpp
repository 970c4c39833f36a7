// Bringing a window to the front in a real X server without a window manager: the
// window a second start asks for must end up on top of the others and hold the
// keyboard focus.

#include "window_front_checks.h"

#include "pelux_test/test_main.h"

class WidgetUtilX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void showAndActivateRaisesAndFocusesTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("covered") << "covered";
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("minimized") << "minimized";
    }

    void showAndActivateRaisesAndFocusesTheWindow()
    {
        QFETCH(QString, how);
        window_front_checks::showAndActivateBringsForward(how);
    }

    void toggleVisibilityHidesACoveredWindowAndBringsItBack()
    {
        window_front_checks::toggleVisibilityHidesACoveredWindowAndBringsItBack();
    }
};

PELUX_TEST_MAIN(WidgetUtilX11Test)

#include "tst_widget_util_x11.moc"
