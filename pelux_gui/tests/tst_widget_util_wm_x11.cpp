// Bringing a window to the front under a real window manager, which frames, stacks
// and focuses the windows itself: the window a second start asks for must end up on
// top of the others and hold the keyboard focus.

#include "window_front_checks.h"

#include "pelux_test/window_manager.h"

class WidgetUtilWindowManagerTest : public QObject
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

PELUX_TEST_MAIN_WITH_WINDOW_MANAGER(WidgetUtilWindowManagerTest)

#include "tst_widget_util_wm_x11.moc"
