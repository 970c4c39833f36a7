/*
 * Checks ToolWidget, which carries a content widget either inside a ToolWidgetFrame on an overlay
 * over its host or in a separate ToolWindow, chosen by setOpenAsWindow, undocking or a missing
 * host. Each test starts from init(), which gives it a fresh, active host with a focused line edit
 * and its own QSettings application name. cleanup() deletes leftover tool windows and the host,
 * then runs deferred deletions. Tools, frames, overlays and windows often go through deferred
 * deletion, so tests call flushDeletes() before checking their QPointers for null. Descriptor
 * identity decides when a second popup() counts as a duplicate of an open tool.
 */
#include "pelux_gui/tools/tool_widget.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/tools/tool_widget_frame.h"
#include "pelux_gui/tools/tool_widget_title_bar.h"
#include "pelux_gui/tools/tool_window.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mlabel.h"
#include "pelux_gui/window_state/widget_ui_prefs_keeper.h"
#include "pelux_gui/window_state/window_show_hide_repeater.h"

#include "window_test_support.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using window_test_support::deleteTopLevelWindows;
using window_test_support::flushDeletes;

// Tool content: a titled panel with two line edits.
class Panel : public QWidget
{
public:
    // Content for most tests: its window title is what the tool, title bar and window are expected
    // to show, and its two edits give Tab something to cycle between.
    explicit Panel(const QString& title = QStringLiteral("Panel"))
    {
        setWindowTitle(title);
        auto* column = new QVBoxLayout(this);
        first = new QLineEdit(this);
        second = new QLineEdit(this);
        column->addWidget(first);
        column->addWidget(second);
    }
    // A fixed hint that replacingTheContentDeletesTheOldOneOnly expects the tool to report as its
    // own.
    QSize sizeHint() const override { return QSize(260, 140); }

    QLineEdit* first = nullptr;
    QLineEdit* second = nullptr;
    // When set, closeEvent ignores every close request, so a test can check that the tool and its
    // window stay open.
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (refuseClose)
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

// Only a key; profile and suffix stay null, so uiPrefsFullKey() is the bare key, as
// descriptorsAreEqualWhenAllThreeStringsAre checks.
ToolWidgetDescriptor descriptor(const QString& key)
{
    return ToolWidgetDescriptor{key, QString(), QString()};
}

// Walks tool, then frame, then overlay; returns null when the tool's parent is not a frame, as
// when it sits in a tool window.
OverlayWidget* overlayOf(const ToolWidget* tool)
{
    QWidget* frame = tool->parentWidget();
    if (!qobject_cast<ToolWidgetFrame*>(frame))
        return nullptr;
    return qobject_cast<OverlayWidget*>(frame->parentWidget());
}

// Names the focus widget for readable failures: its object name, else its class name, or "(none)"
// when nothing has focus.
QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("(none)");
    return focus->objectName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                         : focus->objectName();
}

}  // namespace

class ToolWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The counter gives each test run a distinct application name, so QSettings storage is per
        // test and allKeys() never sees another test's keys.
        static int run = 0;
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Tool Widget Test %1").arg(++run));

        m_host = std::make_unique<QWidget>();
        m_host->setObjectName(QStringLiteral("host"));
        m_host->resize(640, 480);
        m_hostEdit = new QLineEdit(m_host.get());
        m_hostEdit->setObjectName(QStringLiteral("hostEdit"));
        m_host->show();
        // The host must be the active window before its edit can take the keyboard focus checked
        // below.
        QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        m_hostEdit->setFocus();
        QCOMPARE(focusName(), QStringLiteral("hostEdit"));
    }
    void cleanup()
    {
        // Tool windows are top-level windows that resetting the host does not destroy, so they are
        // removed on their own first.
        deleteTopLevelWindows<ToolWindow>();
        m_host.reset();
        // Runs deferred deletions so nothing scheduled by this test survives into the next one.
        flushDeletes();
    }

    void descriptorIsEmptyOnlyWhenAllStringsAreNull_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("empty");
        // Emptiness means null, not zero length: a QStringLiteral("") in any one field makes the
        // descriptor non-empty.
        QTest::newRow("default") << QString() << QString() << QString() << true;
        QTest::newRow("empty key, not null") << QStringLiteral("") << QString() << QString() << false;
        QTest::newRow("empty profile, not null") << QString() << QStringLiteral("") << QString() << false;
        QTest::newRow("empty suffix, not null") << QString() << QString() << QStringLiteral("") << false;
        QTest::newRow("key") << QStringLiteral("settings") << QString() << QString() << false;
    }
    void descriptorIsEmptyOnlyWhenAllStringsAreNull()
    {
        QFETCH(QString, key);
        QFETCH(QString, profile);
        QFETCH(QString, suffix);
        QFETCH(bool, empty);
        QCOMPARE(ToolWidgetDescriptor({key, profile, suffix}).isEmpty(), empty);
        QCOMPARE(ToolWidgetDescriptor().isEmpty(), true);
    }

    void descriptorsAreEqualWhenAllThreeStringsAre()
    {
        const ToolWidgetDescriptor a{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")};
        QVERIFY(a == (ToolWidgetDescriptor{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")}));
        QVERIFY(a != (ToolWidgetDescriptor{QStringLiteral("x"), QStringLiteral("p"), QStringLiteral("s")}));
        QVERIFY(a != (ToolWidgetDescriptor{QStringLiteral("k"), QStringLiteral("x"), QStringLiteral("s")}));
        QVERIFY(a != (ToolWidgetDescriptor{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("x")}));
        // The suffix goes in brackets after the key and the profile is left out; a null suffix
        // adds no brackets.
        QCOMPARE(a.uiPrefsFullKey(), QStringLiteral("k[s]"));
        QCOMPARE(descriptor(QStringLiteral("k")).uiPrefsFullKey(), QStringLiteral("k"));
    }

    // The second tool of one descriptor brings the first forward, focuses it and goes
    // with its content, without taking the focus back from the original as it goes.
    void aDuplicateFocusesTheOriginalAndGoes_data()
    {
        QTest::addColumn<bool>("openAsWindow");
        QTest::newRow("overlay") << false;
        QTest::newRow("window") << true;
    }
    void aDuplicateFocusesTheOriginalAndGoes()
    {
        QFETCH(bool, openAsWindow);
        auto* firstPanel = new Panel;
        firstPanel->setObjectName(QStringLiteral("original"));
        QPointer<ToolWidget> original = new ToolWidget(firstPanel, m_host.get(), descriptor(QStringLiteral("k")));
        original->setOpenAsWindow(openAsWindow);
        original->popup();
        // popup() hands the focus to the content panel.
        QTRY_COMPARE(focusName(), QStringLiteral("original"));

        // Made while the host's edit has the focus (on the overlay; a tool window keeps
        // it), the duplicate would hand the focus back there as it goes.
        m_hostEdit->setFocus();
        QPointer<Panel> secondPanel = new Panel;
        QPointer<ToolWidget> duplicate = new ToolWidget(secondPanel, m_host.get(), descriptor(QStringLiteral("k")));
        duplicate->setOpenAsWindow(openAsWindow);
        duplicate->popup();
        // The duplicate goes by deferred deletion, so deletions are flushed before its pointers
        // are checked.
        flushDeletes();

        QVERIFY(duplicate.isNull());
        // The duplicate's content goes with it, while the original and its content stay.
        QVERIFY(secondPanel.isNull());
        QVERIFY(!original.isNull());
        QTRY_COMPARE(focusName(), QStringLiteral("original"));
        // The original's window is active again: its tool window in the window row, the host in
        // the overlay row.
        QCOMPARE(QApplication::activeWindow(), original->window());
    }

    void toolsWithoutADescriptorAreNeverDuplicates()
    {
        // Two tools with the default, empty descriptor are never compared, so both survive their
        // popups.
        QPointer<ToolWidget> first = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        first->popup();
        QPointer<ToolWidget> second = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        second->popup();
        flushDeletes();
        QVERIFY(!first.isNull());
        QVERIFY(!second.isNull());
    }

    // A blank descriptor is an identity of its own: it finds a tool with the same
    // blank descriptor, but never a tool that has none.
    void aBlankDescriptorTakesPartButNeverMatchesAnEmptyOne()
    {
        // A zero-length key makes this descriptor non-empty, unlike ToolWidgetDescriptor().
        const ToolWidgetDescriptor blank{QStringLiteral(""), QString(), QString()};
        QPointer<ToolWidget> withoutDescriptor = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        withoutDescriptor->popup();
        QPointer<ToolWidget> first = new ToolWidget(new Panel, m_host.get(), blank);
        first->popup();
        flushDeletes();
        // The blank-descriptor tool does not match the tool without a descriptor, so both stay.
        QVERIFY(!withoutDescriptor.isNull());
        QVERIFY(!first.isNull());

        QPointer<ToolWidget> second = new ToolWidget(new Panel, m_host.get(), blank);
        second->popup();
        flushDeletes();
        // A second tool with the same blank descriptor counts as a duplicate and is deleted.
        QVERIFY(second.isNull());
        QVERIFY(!first.isNull());
    }

    // The widget that had the focus when the tool was made gets it back when the tool
    // goes; without one, the host does.
    void theFocusReturnsWhenTheToolGoes_data()
    {
        QTest::addColumn<bool>("openAsWindow");
        QTest::newRow("overlay") << false;
        QTest::newRow("window") << true;
    }
    void theFocusReturnsWhenTheToolGoes()
    {
        QFETCH(bool, openAsWindow);
        auto* panel = new Panel;
        panel->setObjectName(QStringLiteral("content"));
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(openAsWindow);
        tool->popup();
        QTRY_COMPARE(focusName(), QStringLiteral("content"));

        // Closing the tool deletes it once deferred deletions run.
        tool->close();
        flushDeletes();
        QVERIFY(tool.isNull());
        // A closed tool window leaves no window active here: the edit is the host's
        // focus widget, to have the focus once the host is active again.
        QCOMPARE(m_host->focusWidget(), m_hostEdit);
        // Only in the overlay row does the host still hold the application focus at this point.
        if (!openAsWindow)
            QCOMPARE(focusName(), QStringLiteral("hostEdit"));
    }

    void theHostGetsTheFocusWhenNothingHadIt()
    {
        // With no focus widget at the tool's creation, the host, given a focus policy, is the
        // fallback.
        m_hostEdit->clearFocus();
        QCOMPARE(QApplication::focusWidget(), nullptr);
        m_host->setFocusPolicy(Qt::StrongFocus);
        QPointer<ToolWidget> tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        tool->popup();
        // A direct delete, with no close and no flush, still hands the focus back, as the check
        // that follows at once shows.
        delete tool.data();
        QCOMPARE(QApplication::focusWidget(), m_host.get());
    }

    void theToolShowsOnTheOverlayUnlessAskedForAWindow_data()
    {
        QTest::addColumn<bool>("openAsWindow");
        QTest::addColumn<bool>("hostGone");
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("overlay") << false << false << false;
        QTest::newRow("asked for a window") << true << false << true;
        QTest::newRow("host gone") << false << true << true;
    }
    void theToolShowsOnTheOverlayUnlessAskedForAWindow()
    {
        QFETCH(bool, openAsWindow);
        QFETCH(bool, hostGone);
        QFETCH(bool, inWindow);
        auto otherHost = std::make_unique<QWidget>();
        QWidget* host = hostGone ? otherHost.get() : m_host.get();
        QPointer<ToolWidget> tool = new ToolWidget(new Panel, host, ToolWidgetDescriptor());
        tool->setOpenAsWindow(openAsWindow);
        // Detaching the tool and destroying its only host leaves no widget to put an overlay on,
        // so popup() uses a window instead.
        if (hostGone) {
            tool->setParent(nullptr);
            otherHost.reset();
        }
        tool->popup();

        auto* window = qobject_cast<ToolWindow*>(tool->window());
        QCOMPARE(window != nullptr, inWindow);
        QCOMPARE(overlayOf(tool) != nullptr, !inWindow);
        if (inWindow) {
            QCOMPARE(window->toolWidget(), tool.data());
            QVERIFY(window->isVisible());
            // In both window rows no overlay is made on m_host.
            QCOMPARE(m_host->findChildren<OverlayWidget*>().size(), 0);
        } else {
            // The overlay is a child of the host the tool was made with.
            QCOMPARE(overlayOf(tool)->parentWidget(), m_host.get());
            QVERIFY(tool->isVisible());
        }
    }

    void theContentsTitleFollowsEverywhere()
    {
        auto* panel = new Panel(QStringLiteral("Settings"));
        auto* tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        // The tool copies the content's title at construction, before any popup.
        QCOMPARE(tool->windowTitle(), QStringLiteral("Settings"));
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QVERIFY(frame);
        QCOMPARE(frame->titleBar()->titleLabel()->text(), QStringLiteral("Settings"));
        // A later change of the content's title reaches both the tool and the title bar's label.
        panel->setWindowTitle(QStringLiteral("Options"));
        QCOMPARE(tool->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(frame->titleBar()->titleLabel()->text(), QStringLiteral("Options"));

        auto* other = new Panel(QStringLiteral("Log"));
        auto* windowTool = new ToolWidget(other, m_host.get(), ToolWidgetDescriptor());
        windowTool->setOpenAsWindow(true);
        windowTool->popup();
        // In a tool window the same title goes onto the window, and it follows changes there too.
        QCOMPARE(windowTool->window()->windowTitle(), QStringLiteral("Log"));
        other->setWindowTitle(QStringLiteral("Server log"));
        QCOMPARE(windowTool->window()->windowTitle(), QStringLiteral("Server log"));
    }

    void escapeClosesTheOverlayAndTheWindow_data()
    {
        QTest::addColumn<bool>("openAsWindow");
        QTest::newRow("overlay") << false;
        QTest::newRow("window") << true;
    }
    void escapeClosesTheOverlayAndTheWindow()
    {
        QFETCH(bool, openAsWindow);
        QPointer<Panel> panel = new Panel;
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(openAsWindow);
        tool->popup();
        // Holds the tool window or the overlay, whichever contains the tool, to show that it goes
        // with the tool.
        QPointer<QWidget> container = openAsWindow ? tool->window() : static_cast<QWidget*>(overlayOf(tool));
        QVERIFY(container);
        // The tool passes the focus to its content.
        QTRY_VERIFY(panel->hasFocus());

        // Escape pressed in the content deletes the content, the tool and its container together.
        QTest::keyClick(panel, Qt::Key_Escape);
        flushDeletes();
        QVERIFY(panel.isNull());
        QVERIFY(tool.isNull());
        QVERIFY(container.isNull());
    }

    void tabCyclesInsideTheToolWindow()
    {
        auto* panel = new Panel;
        auto* tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(true);
        tool->popup();
        // The window must be active for the key clicks to move the application focus.
        QVERIFY(QTest::qWaitForWindowActive(tool->window()));
        panel->second->setFocus();
        // Tab from the last edit wraps to the first instead of leaving the window, and Backtab
        // wraps in both directions.
        QTest::keyClick(panel->second, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), panel->first);
        QTest::keyClick(panel->first, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), panel->second);
        QTest::keyClick(panel->second, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), panel->first);
    }

    // Between the tool's end and the window's deferred deletion the window may still
    // get a close, an Escape or a Tab; none of them may reach the dead tool.
    void aWindowWhoseToolIsGoneIgnoresCloseEscapeAndTab()
    {
        auto* tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(true);
        tool->popup();
        QPointer<ToolWindow> window = qobject_cast<ToolWindow*>(tool->window());
        QVERIFY(window);
        // Deleting the tool leaves its window alive until its deferred deletion, with toolWidget()
        // already null.
        delete tool;
        QVERIFY(window);
        QCOMPARE(window->toolWidget(), nullptr);

        QCloseEvent close;
        // A direct close event, then Escape and both Tab keys, all go to the window after its tool
        // is gone.
        QCoreApplication::sendEvent(window, &close);
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Backtab);
        flushDeletes();
        // The window still goes once deferred deletions run.
        QVERIFY(window.isNull());
    }

    void theTitleBarOffersUndockOnlyForAnUndockableToolWithADescriptor_data()
    {
        QTest::addColumn<bool>("undockable");
        QTest::addColumn<bool>("withDescriptor");
        QTest::addColumn<bool>("undockVisible");
        QTest::newRow("undockable with descriptor") << true << true << true;
        QTest::newRow("undockable without descriptor") << true << false << false;
        QTest::newRow("not undockable with descriptor") << false << true << false;
        QTest::newRow("the settings tool") << false << false << false;
    }
    void theTitleBarOffersUndockOnlyForAnUndockableToolWithADescriptor()
    {
        QFETCH(bool, undockable);
        QFETCH(bool, withDescriptor);
        QFETCH(bool, undockVisible);
        auto* tool = new ToolWidget(new Panel, m_host.get(),
                                    withDescriptor ? descriptor(QStringLiteral("k")) : ToolWidgetDescriptor());
        tool->setUndockable(undockable);
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QVERIFY(frame);
        // The frame appears through the overlay; its buttons can only be visible once it is.
        QTRY_VERIFY(frame->isVisible());
        // Undock needs both conditions, while the close button and title show in all four rows.
        QCOMPARE(frame->titleBar()->undockButton()->isVisible(), undockVisible);
        QVERIFY(frame->titleBar()->closeButton()->isVisible());
        QVERIFY(frame->titleBar()->titleLabel()->isVisible());
    }

    void withoutTitleBarTheFrameShowsOnlyTheContent()
    {
        auto* tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        tool->setTitleBarVisible(false);
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QVERIFY(frame);
        QTRY_VERIFY(frame->isVisible());
        QVERIFY(!frame->titleBar()->isVisible());
        // With the title bar hidden the content fills the frame inside a one-pixel border: a 262 x
        // 142 frame puts the tool at (1, 1) with size 260 x 140.
        QCOMPARE(tool->geometry(), frame->rect().adjusted(1, 1, -1, -1));
    }

    // The outline is there while the frame is smaller than the overlay.
    void theFrameIsOutlinedOnlyWhenItDoesNotFillTheOverlay_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("centred") << false;
        QTest::newRow("maximized") << true;
    }
    void theFrameIsOutlinedOnlyWhenItDoesNotFillTheOverlay()
    {
        QFETCH(bool, maximized);
        auto* tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        tool->setMaximized(maximized);
        tool->popup();
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        OverlayWidget* overlay = overlayOf(tool);
        QVERIFY(frame && overlay);
        // A maximized frame fills the overlay; a centred one is smaller.
        QCOMPARE(frame->size() == overlay->size(), maximized);

        const QImage image = frame->grab().toImage();
        const MPalette* palette = MPalette::of(frame);
        // The expected outline is compositeColors of the palette's window colour and its frame
        // colour.
        const QColor outline = compositeColors({palette->palette().color(QPalette::Window), palette->frameColor()});
        // The corner pixels carry the outline colour in the centred row only; a maximized frame's
        // top-left corner must differ.
        const QColor corner = image.pixelColor(0, 0);
        const QColor bottomRight = image.pixelColor(image.width() - 1, image.height() - 1);
        if (maximized) {
            QVERIFY2(corner != outline, qPrintable(corner.name()));
        } else {
            QCOMPARE(corner.name(), outline.name());
            QCOMPARE(bottomRight.name(), outline.name());
        }
    }

    // Undocking moves the same tool and content into a window and closes the overlay.
    void undockingMovesTheToolIntoAWindow()
    {
        QPointer<Panel> panel = new Panel(QStringLiteral("Undock me"));
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), descriptor(QStringLiteral("k")));
        tool->popup();
        QPointer<ToolWidgetFrame> frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QPointer<OverlayWidget> overlay = overlayOf(tool);
        QVERIFY(frame && overlay);
        QTRY_VERIFY(frame->titleBar()->undockButton()->isVisible());
        // The window is expected at the point mapToGlobal gives for the tool's position, moved up
        // by 32, with the tool's size; for example (300, 200) gives (300, 168).
        const QPoint expectedTopLeft = tool->mapToGlobal(tool->pos()) - QPoint(0, 32);
        const QSize expectedSize = tool->size();

        QTest::mouseClick(frame->titleBar()->undockButton(), Qt::LeftButton);
        // Undocking deletes the frame and the overlay but keeps the tool and its content.
        flushDeletes();
        QVERIFY(frame.isNull());
        QVERIFY(overlay.isNull());
        QVERIFY(!tool.isNull());
        QVERIFY(!panel.isNull());
        auto* window = qobject_cast<ToolWindow*>(tool->window());
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Undock me"));
        QCOMPARE(window->geometry(), QRect(expectedTopLeft, expectedSize));
    }

    void theCloseButtonClosesTheTool()
    {
        QPointer<Panel> panel = new Panel;
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->popup();
        QPointer<OverlayWidget> overlay = overlayOf(tool);
        auto* frame = qobject_cast<ToolWidgetFrame*>(tool->parentWidget());
        QTRY_VERIFY(frame->titleBar()->closeButton()->isVisible());
        // The title bar's close button deletes the content, the tool and the overlay together.
        QTest::mouseClick(frame->titleBar()->closeButton(), Qt::LeftButton);
        flushDeletes();
        QVERIFY(panel.isNull());
        QVERIFY(tool.isNull());
        QVERIFY(overlay.isNull());
    }

    void contentThatRefusesToCloseKeepsEverythingOpen()
    {
        auto* panel = new Panel;
        panel->refuseClose = true;
        QPointer<ToolWidget> tool = new ToolWidget(panel, m_host.get(), ToolWidgetDescriptor());
        tool->setOpenAsWindow(true);
        tool->popup();
        QPointer<QWidget> window = tool->window();
        // Neither a close request on the window nor Escape gets past the content's refusal, so the
        // tool and its window stay, still visible.
        window->close();
        QTest::keyClick(window, Qt::Key_Escape);
        flushDeletes();
        QVERIFY(!tool.isNull());
        QVERIFY(!window.isNull());
        QVERIFY(window->isVisible());
    }

    // A tool window keeps its preferences only when asked to and when it has a
    // descriptor; the key carries the suffix in brackets.
    void aToolWindowKeepsItsPreferencesWhenAsked_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("withDescriptor");
        QTest::addColumn<QString>("group");
        // The group is "profile", then the profile "p1", then "UiPrefs", then the full key "k[2]"
        // built from the key and the suffix.
        QTest::newRow("kept") << true << true << "profile/p1/UiPrefs/k[2]";
        QTest::newRow("not asked") << false << true << "";
        QTest::newRow("no descriptor") << true << false << "";
    }
    void aToolWindowKeepsItsPreferencesWhenAsked()
    {
        QFETCH(bool, keep);
        QFETCH(bool, withDescriptor);
        QFETCH(QString, group);
        const ToolWidgetDescriptor tag = withDescriptor ? ToolWidgetDescriptor{QStringLiteral("k"), QStringLiteral("p1"), QStringLiteral("2")}
                                                        : ToolWidgetDescriptor();
        auto* tool = new ToolWidget(new Panel, m_host.get(), tag);
        tool->setKeepUiPrefs(keep);
        tool->setOpenAsWindow(true);
        QWidget* window = tool->openInToolWindow();
        // A prefs keeper exists only when preferences are kept, as a direct child of the window.
        QCOMPARE(window->findChildren<WidgetUiPrefsKeeper*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 group.isEmpty() ? 0 : 1);
        // Hiding the window is expected to write its geometry and window state under that group;
        // without a keeper nothing at all is written.
        window->hide();
        QStringList keys = QSettings().allKeys();
        keys.sort();
        const QStringList expected = group.isEmpty() ? QStringList()
                                                     : QStringList{group + QStringLiteral("/geometry"),
                                                                   group + QStringLiteral("/windowState")};
        QCOMPARE(keys, expected);
    }

    void aToolWindowShowsAndHidesWithItsHost()
    {
        // The host given here is the edit, yet the repeater found on the host window lists the
        // tool window.
        auto* tool = new ToolWidget(new Panel, m_hostEdit, ToolWidgetDescriptor());
        QWidget* window = tool->openInToolWindow();
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_host.get());
        QVERIFY(repeater->windows().contains(window));
        // Hiding the host hides the tool window at once; showing the host brings the window back,
        // possibly only after events are processed.
        m_host->hide();
        QVERIFY(!window->isVisible());
        m_host->show();
        QTRY_VERIFY(window->isVisible());
    }

    void theToolWindowHasExactlyTheWindowFlags()
    {
        auto* tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        QWidget* window = tool->openInToolWindow();
        // Compared with ==, so any flag added or left out fails the test.
        const Qt::WindowFlags expected = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                         | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                         | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
        QCOMPARE(window->windowFlags(), expected);
        // Delete-on-close is set on the tool, not on its window.
        QVERIFY(tool->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!window->hasHeightForWidth());
    }

    // Over the active window, or at the cursor without one, and moved onto the
    // available area of the screen.
    void theToolWindowIsPlacedOverTheActiveWindowOrTheCursor_data()
    {
        QTest::addColumn<bool>("activeWindow");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QString>("where");
        QTest::newRow("over the active window") << true << QPoint(5, 5) << "active";
        QTest::newRow("at the cursor") << false << QPoint(400, 300) << "cursor";
        QTest::newRow("cursor at the top-left corner") << false << QPoint(2, 3) << "top-left";
        QTest::newRow("cursor at the bottom-right corner") << false << QPoint(-1, -1) << "bottom-right";
    }
    void theToolWindowIsPlacedOverTheActiveWindowOrTheCursor()
    {
        QFETCH(bool, activeWindow);
        QFETCH(QPoint, cursor);
        QFETCH(QString, where);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The point (-1, -1) is a marker, replaced by a point two pixels in from the bottom-right
        // of the available area.
        if (cursor == QPoint(-1, -1))
            cursor = area.bottomRight() - QPoint(2, 2);
        QCursor::setPos(cursor);
        if (activeWindow) {
            m_host->setGeometry(100, 80, 500, 400);
            QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        } else {
            m_host->hide();
            // With the host hidden no window is active, so placement falls back to the cursor.
            QTRY_COMPARE(QApplication::activeWindow(), nullptr);
        }
        const QRect hostFrame = m_host->frameGeometry();

        auto* tool = new ToolWidget(new Panel, m_host.get(), ToolWidgetDescriptor());
        // The window places itself when constructed, so its frame geometry is read straight away.
        auto* window = new ToolWindow(tool);
        const QRect frame = window->frameGeometry();
        QPoint expected;
        // Over the host frame: a 500 x 400 frame at (100, 80) with a 300 x 200 window gives (200,
        // 180); at cursor (400, 300) it gives (250, 200); near a corner the window is pushed back
        // onto the available area, using right() and bottom(), which are inclusive, plus 1.
        if (where == QLatin1String("active"))
            expected = QPoint(hostFrame.left() + (hostFrame.width() - frame.width()) / 2,
                              hostFrame.top() + (hostFrame.height() - frame.height()) / 2);
        else if (where == QLatin1String("cursor"))
            expected = QPoint(cursor.x() - frame.width() / 2, cursor.y() - frame.height() / 2);
        else if (where == QLatin1String("top-left"))
            expected = area.topLeft();
        else
            expected = QPoint(area.right() - frame.width() + 1, area.bottom() - frame.height() + 1);
        QCOMPARE(frame.topLeft(), expected);
        delete window;
    }

    void replacingTheContentDeletesTheOldOneOnly()
    {
        QPointer<Panel> first = new Panel(QStringLiteral("First"));
        QPointer<ToolWidget> tool = new ToolWidget(first, m_host.get(), ToolWidgetDescriptor());
        auto* second = new Panel(QStringLiteral("Second"));
        // The old content is deleted later, so deletions are flushed before checking it.
        tool->setWidget(second);
        flushDeletes();
        QVERIFY(first.isNull());
        QVERIFY(!tool.isNull());
        QCOMPARE(tool->widget(), second);
        QCOMPARE(tool->windowTitle(), QStringLiteral("Second"));
        // The new content becomes the tool's focus proxy and title source, and its size hint
        // becomes the tool's.
        QCOMPARE(tool->focusProxy(), second);
        QCOMPARE(tool->sizeHint(), QSize(260, 140));
        QVERIFY(second->testAttribute(Qt::WA_DeleteOnClose));

        // Clearing the content leaves the tool alive with an empty title.
        tool->setWidget(nullptr);
        flushDeletes();
        QVERIFY(!tool.isNull());
        QCOMPARE(tool->windowTitle(), QString());
        delete tool.data();
    }

    void aToolGoesWithItsContentAndAScrollAreaWithItsInnerWidget()
    {
        auto* scrollArea = new QScrollArea;
        QPointer<Panel> inner = new Panel;
        scrollArea->setWidget(inner);
        QPointer<ToolWidget> tool = new ToolWidget(scrollArea, m_host.get(), ToolWidgetDescriptor());
        tool->popup();
        QPointer<OverlayWidget> overlay = overlayOf(tool);
        QVERIFY(overlay);
        // Deleting only the scroll area's inner widget, not the scroll area, is enough to end the
        // tool and its overlay.
        delete inner.data();
        flushDeletes();
        QVERIFY(tool.isNull());
        QVERIFY(overlay.isNull());
    }

    void theParentConstructorTakesTheParentsWindowAsHost()
    {
        // Given only a parent, the tool takes that parent's window as its host, reparents to it
        // and has an empty descriptor.
        auto* tool = new ToolWidget(m_hostEdit);
        QCOMPARE(tool->host(), m_host.get());
        QCOMPARE(tool->parentWidget(), m_host.get());
        QVERIFY(tool->descriptor().isEmpty());
        tool->setWidget(new Panel(QStringLiteral("Settings")));
        tool->setUndockable(false);
        tool->popup();
        QVERIFY(overlayOf(tool));
    }

private:
    std::unique_ptr<QWidget> m_host;
    QLineEdit* m_hostEdit = nullptr;
};

PELUX_TEST_MAIN(ToolWidgetTest)
#include "tst_tool_widget.moc"
