// Tools under a real window manager: a tool on the dimming overlay of its host, a tool
// window with a real frame placed on the screen, undocking, Escape and the focus coming
// back to the host. Screenshots go to PELUX_SCREENSHOT_DIR.

#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/tools/tool_widget_frame.h"
#include "pelux_gui/tools/tool_widget_title_bar.h"
#include "pelux_gui/tools/tool_window.h"
#include "pelux_gui/widgets/mbutton.h"

#include "window_test_support.h"

#include "pelux_test/window_manager.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using window_test_support::describe;
using window_test_support::deleteTopLevelWindows;
using window_test_support::flushDeletes;
using window_test_support::grabScreen;

// Something like the panel's settings: a few check boxes and a line edit.
class SettingsLikePanel : public QWidget
{
public:
    explicit SettingsLikePanel(const QString& title)
    {
        setWindowTitle(title);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 16);
        column->addWidget(new QCheckBox(QStringLiteral("Start at login")));
        column->addWidget(new QCheckBox(QStringLiteral("Start minimized")));
        auto* closeToTray = new QCheckBox(QStringLiteral("Close to tray"));
        closeToTray->setChecked(true);
        column->addWidget(closeToTray);
        edit = new QLineEdit(QStringLiteral("127.0.0.1"));
        column->addWidget(edit);
    }
    QSize sizeHint() const override { return QSize(320, 200); }

    QLineEdit* edit = nullptr;
};

// The window manager's frame around the client area, once it has settled.
bool hasSettledFrame(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return frame.top() < window->geometry().top() && frame.contains(window->geometry());
}

}  // namespace

class ToolWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    // Tests after this one find the pointer where it was.
    void initTestCase() { m_cursorAtStart = QCursor::pos(); }
    void cleanupTestCase() { QCursor::setPos(m_cursorAtStart); }

    void init()
    {
        m_host = std::make_unique<QWidget>();
        m_host->setWindowTitle(QStringLiteral("Kestal Server GUI"));
        m_host->setGeometry(120, 100, 720, 520);
        auto* column = new QVBoxLayout(m_host.get());
        column->addWidget(new QLabel(QStringLiteral("The panel's own content, dimmed under a tool.")));
        m_hostEdit = new QLineEdit(QStringLiteral("host"));
        column->addWidget(m_hostEdit);
        column->addStretch();
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        m_host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_host.get(), 10000));
        m_hostEdit->setFocus();
    }
    void cleanup()
    {
        deleteTopLevelWindows<ToolWindow>();
        m_host.reset();
        flushDeletes();
    }

    void aToolOnTheOverlayDimsItsHost()
    {
        auto* tool = new ToolWidget(new SettingsLikePanel(QStringLiteral("Settings")), m_host.get(),
                                    ToolWidgetDescriptor{QStringLiteral("settings"), QString(), QString()});
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QVERIFY(frame);
        QTRY_VERIFY(frame->isVisible());
        QTest::qWait(100);
        const QImage image = m_host->grab().toImage();
        image.save(pelux_test::screenshotPath(QStringLiteral("tool_on_overlay.png")));
        // The cover darkens the host around the frame; the frame is opaque.
        const QColor cover = image.pixelColor(5, image.height() - 5);
        const QColor plain = m_host->palette().color(QPalette::Window);
        QVERIFY2(cover.lightness() < plain.lightness() - 40, qPrintable(cover.name() + QLatin1Char(' ') + plain.name()));
        const QPoint inside = frame->geometry().center();
        QVERIFY(image.pixelColor(inside).lightness() > cover.lightness());
        QVERIFY(frame->titleBar()->undockButton()->isVisible());
    }

    // A tool window made from the active host is centred on the host's frame and shown
    // with a real frame of its own, inside the available area.
    void aToolWindowIsCentredOnTheActiveWindowWithARealFrame()
    {
        const QRect hostFrame = m_host->frameGeometry();
        auto* tool = new ToolWidget(new SettingsLikePanel(QStringLiteral("Settings")), m_host.get(),
                                    ToolWidgetDescriptor());
        tool->setOpenAsWindow(true);
        tool->popup();
        QWidget* window = tool->window();
        QVERIFY(qobject_cast<ToolWindow*>(window));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(hasSettledFrame(window), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 10000);
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));

        const QPoint hostCentre = hostFrame.center();
        const QPoint windowCentre = window->frameGeometry().center();
        // The frame's decorations, unknown until shown, may move the centre a little.
        QVERIFY2((hostCentre - windowCentre).manhattanLength() < 60,
                 qPrintable(describe(hostFrame) + describe(window->frameGeometry())));
        QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
        QTest::qWait(100);
        grabScreen().save(pelux_test::screenshotPath(QStringLiteral("tool_window.png")));
    }

    // Escape closes the tool window; the host's line edit gets the focus back.
    void escapeClosesTheToolWindowAndTheFocusReturns()
    {
        auto* panel = new SettingsLikePanel(QStringLiteral("Settings"));
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(true);
        tool->popup();
        QPointer<QWidget> window = tool->window();
        QVERIFY(QTest::qWaitForWindowActive(window, 10000));
        QTRY_VERIFY(panel->edit->hasFocus() || panel->focusWidget());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        flushDeletes();
        QVERIFY(window.isNull());
        QVERIFY(tool.isNull());
        m_host->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m_host->isActiveWindow(), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_hostEdit));
    }

    // Undocking puts the content into a window about where it was on the overlay.
    void undockingKeepsTheContentInPlace()
    {
        auto* panel = new SettingsLikePanel(QStringLiteral("Settings"));
        auto* tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor{QStringLiteral("settings"), QString(), QString()});
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QTRY_VERIFY(frame && frame->titleBar()->undockButton()->isVisible());
        QTest::qWait(50);
        const QRect before(tool->mapToGlobal(QPoint(0, 0)), tool->size());

        QTest::mouseClick(frame->titleBar()->undockButton(), Qt::LeftButton);
        flushDeletes();
        QWidget* window = tool->window();
        QVERIFY(qobject_cast<ToolWindow*>(window));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(hasSettledFrame(window), 10000);
        QTest::qWait(100);
        QCOMPARE(window->size(), before.size());
        QVERIFY2((window->geometry().topLeft() - before.topLeft()).manhattanLength() <= 40,
                 qPrintable(describe(before) + describe(window->geometry())));
        QCOMPARE(m_host->findChildren<OverlayWidget*>().size(), 0);
        grabScreen().save(pelux_test::screenshotPath(QStringLiteral("tool_undocked.png")));
    }

    // With no active window the tool window is centred on the cursor and kept on the
    // screen: near the bottom-right corner its frame ends at the corner of the
    // available area.
    void aToolWindowAtTheScreensCornerStaysOnTheScreen()
    {
        m_host->hide();
        QTRY_COMPARE(QApplication::activeWindow(), nullptr);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCursor::setPos(area.bottomRight() - QPoint(3, 3));
        QTRY_COMPARE(QCursor::pos(), area.bottomRight() - QPoint(3, 3));

        auto* tool = new ToolWidget(new SettingsLikePanel(QStringLiteral("Corner")), m_host.get(), ToolWidgetDescriptor());
        QWidget* window = tool->openInToolWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(hasSettledFrame(window), 10000);
        // The whole frame, known only once shown, ends inside the area, at its corner.
        QTRY_VERIFY2_WITH_TIMEOUT(area.contains(window->frameGeometry()),
                                  qPrintable(describe(area) + describe(window->frameGeometry())), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().bottomRight(), area.bottomRight(), 10000);
        QTest::qWait(100);
        grabScreen().save(pelux_test::screenshotPath(QStringLiteral("tool_window_corner.png")));
    }

private:
    std::unique_ptr<QWidget> m_host;
    QLineEdit* m_hostEdit = nullptr;
    QPoint m_cursorAtStart;
};

PELUX_TEST_MAIN_WITH_WINDOW_MANAGER(ToolWindowsTest)
#include "tst_tool_windows_x11.moc"
