// Window keeping under a real window manager: the preferences keeper's geometry
// survives real frames, and the show/hide repeater's re-showing stacks real windows.
// Screenshots of the stacking go to PELUX_SCREENSHOT_DIR.

#include "pelux_gui/window_state/widget_ui_prefs_keeper.h"
#include "pelux_gui/window_state/window_show_hide_repeater.h"

#include "window_test_support.h"

#include "pelux_test/window_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

using window_test_support::describe;
using window_test_support::grabScreen;

// A window that fills itself with one colour, so the screen shows which is on top.
class ColourWindow : public QWidget
{
public:
    ColourWindow(const QString& name, const QColor& colour)
        : m_colour(colour)
    {
        setObjectName(name);
        setWindowTitle(name);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

QString colourName(QRgb rgb)
{
    return QColor(rgb).name();
}

// Activation requests made while the windows were being mapped may reach the window
// manager late and move the focus again: a window counts as activated only once it
// has stayed active for a moment, asked again if the focus moved on.
bool activate(QWidget* window)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        window->raise();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window, 10000))
            return false;
        QTest::qWait(300);
        if (window->isActiveWindow())
            return true;
    }
    return false;
}

}  // namespace

class WindowKeepingTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        static int run = 0;
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Window Keeping Test %1").arg(++run));
    }

    // The stored rectangle is the client area: a window restored next time sits
    // exactly where it was on the screen, not moved by the size of its frame.
    void restoredGeometryDoesNotDriftByTheFrame()
    {
        const QRect wanted(220, 160, 420, 300);
        const QColor colour(0x3a, 0x7b, 0xd5);
        for (int runIndex = 0; runIndex < 2; ++runIndex) {
            ColourWindow window(QStringLiteral("kept"), colour);
            new WidgetUiPrefsKeeper(QString(), QStringLiteral("kept"), &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (runIndex == 0)
                window.setGeometry(wanted);
            QTRY_COMPARE_WITH_TIMEOUT(describe(window.geometry()), describe(wanted), 10000);
            if (runIndex == 1) {
                // On the screen: the client area fills the rectangle, the frame's
                // title bar lies above it.
                QImage screen;
                QTRY_COMPARE_WITH_TIMEOUT(colourName((screen = grabScreen()).pixel(wanted.topLeft() + QPoint(1, 1))),
                                          colour.name(), 10000);
                QCOMPARE(colourName(screen.pixel(wanted.bottomRight() - QPoint(1, 1))), colour.name());
                QVERIFY(colourName(screen.pixel(wanted.topLeft() + QPoint(1, -3))) != colour.name());
                QVERIFY(colourName(screen.pixel(wanted.bottomRight() + QPoint(2, 2))) != colour.name());
                screen.copy(wanted.adjusted(-40, -60, 40, 40))
                    .save(pelux_test::screenshotPath(QStringLiteral("window_keeping_restored.png")));
            }
            window.close();
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/kept/geometry")).toRect(), wanted);
        }
    }

    // A window first shown with nothing stored is centred, frame and all inside the
    // available area.
    void firstShowIsCentredOnTheAvailableArea()
    {
        ColourWindow window(QStringLiteral("centred"), QColor(0x9c, 0x3d, 0x54));
        window.resize(500, 360);
        new WidgetUiPrefsKeeper(QString(), QStringLiteral("centred"), QSize(500, 360), QSize(-1, -1), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry().size(), QSize(500, 360), 10000);
        const QPoint expected(area.left() + (area.width() - 500) / 2, area.top() + (area.height() - 360) / 2);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry().topLeft(), expected, 10000);
    }

    // The master hidden and shown again: the slaves return, the window the user
    // activated last on top and active.
    void reshowingStacksTheLastActivatedOnTop()
    {
        ColourWindow master(QStringLiteral("M"), QColor(0xd0, 0x30, 0x30));
        ColourWindow a(QStringLiteral("A"), QColor(0x30, 0xa0, 0x30));
        ColourWindow b(QStringLiteral("B"), QColor(0x30, 0x30, 0xd0));
        master.setGeometry(100, 100, 400, 300);
        a.setGeometry(420, 100, 400, 300);
        b.setGeometry(250, 250, 400, 300);
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(&master);
        repeater->addSlaveWindow(&a);
        repeater->addSlaveWindow(&b);
        for (QWidget* window : {static_cast<QWidget*>(&master), static_cast<QWidget*>(&a), static_cast<QWidget*>(&b)}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }

        QVERIFY(activate(&b));
        QVERIFY(activate(&master));
        QVERIFY(activate(&a));
        QStringList order;
        for (QWidget* window : repeater->windows())
            order.append(window->objectName());
        QCOMPARE(order, (QStringList{"B", "M", "A"}));

        master.hide();
        QTRY_VERIFY(!a.isVisible() && !b.isVisible());
        master.show();
        QTRY_VERIFY_WITH_TIMEOUT(a.isVisible() && b.isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(&a), 10000);

        // Points in all three windows, in A and B, and in B alone. Between M and B the
        // window manager has the last word: X11 activates a window only once it is
        // mapped, so B, mapped anew, may be raised by its activation after M.
        const QString green = QColor(0x30, 0xa0, 0x30).name();
        const QString blue = QColor(0x30, 0x30, 0xd0).name();
        QImage screen;
        QTRY_COMPARE_WITH_TIMEOUT(colourName((screen = grabScreen()).pixel(450, 300)), green, 10000);
        QCOMPARE(colourName(screen.pixel(600, 300)), green);
        QCOMPARE(colourName(screen.pixel(400, 500)), blue);
        screen.save(pelux_test::screenshotPath(QStringLiteral("window_keeping_reshown.png")));
    }

    // Minimizing through the window manager hides the master without hiding its
    // slaves; showing it again returns it.
    void minimizingTheMasterLeavesTheSlaves()
    {
        ColourWindow master(QStringLiteral("M"), QColor(0xd0, 0x30, 0x30));
        ColourWindow a(QStringLiteral("A"), QColor(0x30, 0xa0, 0x30));
        master.setGeometry(100, 100, 400, 300);
        a.setGeometry(600, 180, 300, 200);
        WindowShowHideRepeater::of(&master)->addSlaveWindow(&a);
        master.show();
        a.show();
        QVERIFY(QTest::qWaitForWindowExposed(&master));
        QVERIFY(QTest::qWaitForWindowExposed(&a));

        master.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(master.isMinimized(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!master.windowHandle()->isExposed(), 10000);
        QTest::qWait(200);
        QVERIFY(a.isVisible());

        master.hide();
        QVERIFY(a.isVisible());
    }
};

PELUX_TEST_MAIN_WITH_WINDOW_MANAGER(WindowKeepingTest)
#include "tst_window_keeping_x11.moc"
