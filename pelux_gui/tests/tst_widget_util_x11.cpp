// Bringing a window to the front in a real X server, once without a window manager and
// once under one, which frames, stacks and focuses the windows itself: either way the
// window a second start asks for must end up on top of the others and hold the
// keyboard focus.

#include "window_front_checks.h"

#include "pelux_test/test_main.h"
#include "pelux_test/window_manager.h"

#include <memory>

class WidgetUtilX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("bare X server") << false;
        QTest::newRow("window manager") << true;
    }

    void init()
    {
        QFETCH_GLOBAL(bool, windowManager);
        if (!windowManager)
            return;
        m_windowManager = std::make_unique<pelux_test::WindowManager>();
        if (!m_windowManager->isRunning())
            QSKIP(qPrintable(QStringLiteral("no window manager: ") + m_windowManager->problem()));
    }

    void cleanup() { m_windowManager.reset(); }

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

private:
    std::unique_ptr<pelux_test::WindowManager> m_windowManager;
};

PELUX_TEST_MAIN(WidgetUtilX11Test)

#include "tst_widget_util_x11.moc"
