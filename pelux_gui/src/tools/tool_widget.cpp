/*
 * Wraps a content widget as a tool that pops up either in an overlay over its host window or in
 * its own tool window. The content is reparented into a zero-margin layout and lends its title and
 * focus to the tool. The content's destruction schedules the tool's deletion, and closing the tool
 * closes the content. A tool whose descriptor matches an open one brings that one forward instead
 * of showing itself. The focus widget current at construction gets the focus back when the tool is
 * destroyed.
 */
#include "pelux_gui/tools/tool_widget.h"

#include "pelux_gui/base/widget_util.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/tools/tool_widget_frame.h"
#include "pelux_gui/tools/tool_widget_platform.h"
#include "pelux_gui/tools/tool_widget_title_bar.h"
#include "pelux_gui/tools/tool_window.h"
#include "pelux_gui/window_state/widget_ui_prefs_keeper.h"
#include "pelux_gui/window_state/window_show_hide_repeater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using tool_widget_impl::kDesktopToolWindows;

ToolWidget::ToolWidget(QWidget* content, QWidget* host, const ToolWidgetDescriptor& descriptor)
    : QWidget(host)
    , m_host(host)
    , m_descriptor(descriptor)
{
    if (content)
        setWidget(content);

    // The widget that had the focus (or the host) gets it back when the tool goes.
    QWidget* focusOwner = QApplication::focusWidget();
    if (!focusOwner)
        focusOwner = host;
    if (focusOwner) {
        // The connection is kept so that popup can drop it when this tool is discarded in favour
        // of a duplicate.
        m_focusReturn = connect(this, &QObject::destroyed, focusOwner,
                                [focusOwner]() { focusOwner->setFocus(Qt::OtherFocusReason); });
    }
}

// The host is the window containing the parent, and it also becomes the tool's QWidget parent.
ToolWidget::ToolWidget(QWidget* parent)
    : ToolWidget(nullptr, WidgetUtil::windowOf(parent), ToolWidgetDescriptor())
{
}

void ToolWidget::setWidget(QWidget* content)
{
    if (m_widget) {
        // The link is cut before deleting, so removing old content does not also schedule this
        // tool's deletion.
        disconnect(m_widget, &QObject::destroyed, this, &QObject::deleteLater);
        delete m_widget;
    }
    m_widget = content;
    if (!content) {
        setWindowTitle(QString());
        return;
    }

    content->setParent(this);
    content->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the content deletes it, and its destruction then deletes the tool on a later
    // event-loop pass.
    connect(content, &QObject::destroyed, this, &QObject::deleteLater);
    if (auto* scrollArea = qobject_cast<QScrollArea*>(content)) {
        // When a scroll area's inner widget is destroyed, the scroll area is deleted too, which in
        // turn removes the tool.
        if (QWidget* inner = scrollArea->widget())
            connect(inner, &QObject::destroyed, scrollArea, &QObject::deleteLater);
    }
    connect(content, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    setWindowTitle(content->windowTitle());
    setFocusProxy(content);

    // A widget can hold only one layout, so any earlier one is deleted before the new column is
    // created on this widget.
    delete layout();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, 0);
}

QWidget* ToolWidget::widget() const
{
    return m_widget;
}

QWidget* ToolWidget::host() const
{
    return m_host;
}

const ToolWidgetDescriptor& ToolWidget::descriptor() const
{
    return m_descriptor;
}

// An open tool of the same descriptor. Tools without a descriptor have no identity
// and are never one.
ToolWidget* ToolWidget::openDuplicate() const
{
    // This scans every widget in the application, so the cost grows with the size of the whole
    // widget tree.
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        auto* tool = qobject_cast<ToolWidget*>(widget);
        if (tool && tool != this && !tool->m_descriptor.isEmpty() && tool->m_descriptor == m_descriptor)
            return tool;
    }
    return nullptr;
}

void ToolWidget::popup()
{
    if (!m_descriptor.isEmpty()) {
        if (ToolWidget* original = openDuplicate()) {
            WidgetUtil::showAndActivate(original->window());
            original->setFocus(Qt::PopupFocusReason);
            // This one goes unseen: giving the focus back as it goes would take it
            // from the original.
            disconnect(m_focusReturn);
            deleteLater();
            return;
        }
    }

    // Tools without a host always open in a window. Tools with a host open in a window only when
    // desktop tool windows are enabled and the tool asked for one.
    if (!m_host || (kDesktopToolWindows && m_openAsWindow)) {
        openInToolWindow();
    } else {
        auto* overlay = new OverlayWidget(m_host);
        auto* frame = new ToolWidgetFrame(this);
        ToolWidgetTitleBar* titleBar = frame->titleBar();
        titleBar->setVisible(m_titleBarVisible);
        // Connected before the frame is placed, so the title bar hears of every
        // maximized state the overlay gives it, the first one included.
        connect(overlay, &OverlayWidget::hostedWidgetCurrentlyMaximizedChanged, titleBar,
                &ToolWidgetTitleBar::setHostedWidgetMaximized);
        // The frame is placed only after the title bar's connection is made, so the overlay's
        // first maximized-state notification reaches it.
        overlay->setWidget(frame, QPoint(0, 0));
        overlay->setForceMaximized(m_maximized);
        overlay->setCloseButtonVisible(m_closable);
        overlay->setCloseOnEscape(m_closable);
    }
    setFocus(Qt::PopupFocusReason);
}

QWidget* ToolWidget::openInToolWindow()
{
    auto* window = new ToolWindow(this);
    // The prefs keeper is parented to the window, so it lives exactly as long as the window does.
    if (!m_descriptor.isEmpty() && m_keepUiPrefs)
        new WidgetUiPrefsKeeper(m_descriptor.uiPrefsProfile, m_descriptor.uiPrefsFullKey(), window);
    // Registering the window with the host window's show and hide repeater makes it follow the
    // host window as it is shown and hidden.
    if (kDesktopToolWindows && m_host)
        WindowShowHideRepeater::of(m_host->window())->addSlaveWindow(window);
    WidgetUtil::showAndActivate(window);
    return window;
}

void ToolWidget::setTitleBarVisible(bool visible)
{
    m_titleBarVisible = visible;
}

void ToolWidget::setKeepUiPrefs(bool keep)
{
    m_keepUiPrefs = keep;
}

void ToolWidget::setUndockable(bool undockable)
{
    m_undockable = undockable;
}

void ToolWidget::setOpenAsWindow(bool openAsWindow)
{
    m_openAsWindow = openAsWindow;
}

void ToolWidget::setMaximized(bool maximized)
{
    m_maximized = maximized;
}

bool ToolWidget::isTitleBarVisible() const
{
    return m_titleBarVisible;
}

bool ToolWidget::keepsUiPrefs() const
{
    return m_keepUiPrefs;
}

bool ToolWidget::isUndockable() const
{
    return m_undockable;
}

bool ToolWidget::opensAsWindow() const
{
    return m_openAsWindow;
}

bool ToolWidget::opensMaximized() const
{
    return m_maximized;
}

bool ToolWidget::isClosable() const
{
    return m_closable;
}

QSize ToolWidget::sizeHint() const
{
    return m_widget ? m_widget->sizeHint() : QWidget::sizeHint();
}

QSize ToolWidget::minimumSizeHint() const
{
    return m_widget ? m_widget->minimumSizeHint() : QWidget::minimumSizeHint();
}

// Closing the content deletes it (it deletes on close), which takes the tool, and
// with it the frame or window, along later.
void ToolWidget::closeEvent(QCloseEvent* event)
{
    // The close is ignored here, and the content's own close, with its delete-on-close, drives the
    // teardown instead.
    if (m_widget) {
        event->ignore();
        m_widget->close();
        return;
    }
    QWidget::closeEvent(event);
}
