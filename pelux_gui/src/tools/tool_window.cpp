#include "pelux_gui/tools/tool_window.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/base/widget_util.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/tools/tool_widget_platform.h"
#include "pelux_gui/tools/tool_widget_title_bar.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mbutton_style.h"
#include "pelux_gui/widgets/mlabel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using tool_widget_impl::kDesktopToolWindows;

namespace {

// Phones put the close button first; the panel has no such build.
constexpr bool kCloseButtonFirst = false;

}  // namespace

ToolWindowTitleBar::ToolWindowTitleBar(QWidget* tool, QWidget* window)
    : QWidget(window)
    , m_titleLabel(new MLabel(this))
    , m_closeButton(new MButton(Glyphs::windowClose(), this))
{
    scaleWidgetFont(1.25, m_titleLabel);
    m_titleLabel->setElideEnabled(true);
    m_titleLabel->setText(tool->windowTitle());
    connect(tool, &QWidget::windowTitleChanged, m_titleLabel, &MLabel::setText);
    m_closeButton->setButtonStyle(MButtonStyleTitleBar::global());
    connect(m_closeButton, &QAbstractButton::clicked, window, &QObject::deleteLater);

    const int spacing = DpiScaler(this).scaled(6);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (kCloseButtonFirst) {
        row->addWidget(m_closeButton);
        row->addStretch();
        row->addSpacing(spacing);
        row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
        row->addSpacing(spacing);
        row->addStretch();
    } else {
        row->addSpacing(spacing);
        row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
        row->addSpacing(spacing);
        row->addStretch();
        row->addWidget(m_closeButton);
    }
}

void ToolWindowTitleBar::paintEvent(QPaintEvent*)
{
    paintTitleBarBackground(this);
}

ToolWindow::ToolWindow(ToolWidget* tool, QWidget* parent)
    : QWidget(parent)
    , m_toolWidget(tool)
{
    if (QWidget* active = QApplication::activeWindow())
        m_activeWindowGeometry = active->frameGeometry();

    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                            | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint;
    if constexpr (!kDesktopToolWindows)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);

    tool->setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tool->windowTitle());
    if constexpr (!kDesktopToolWindows)
        m_titleBar = new ToolWindowTitleBar(tool, this);
    new MPaletteWatcher(this);
    connect(tool, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    connect(tool, &QObject::destroyed, this, &QObject::deleteLater);

    delete layout();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_titleBar)
        column->addWidget(m_titleBar, 0, Qt::AlignTop);
    column->addWidget(tool);
    column->setSizeConstraint(QLayout::SetNoConstraint);

    adjustSize();
    placeOnScreen();
}

ToolWidget* ToolWindow::toolWidget() const
{
    return m_toolWidget;
}

namespace {

// The frame's position that keeps it inside the area; the left and top edges win when
// it is larger.
QPoint clampedInto(const QPoint& position, const QSize& frameSize, const QRect& area)
{
    return QPoint(std::max(area.left(), std::min(position.x(), area.right() - frameSize.width() + 1)),
                  std::max(area.top(), std::min(position.y(), area.bottom() - frameSize.height() + 1)));
}

}  // namespace

// Centred over the window that was active, or on the mouse cursor when none was, and
// kept inside the available area of the screen there.
void ToolWindow::placeOnScreen()
{
    const QRect frame = frameGeometry();
    QPoint position;
    QPoint reference;
    if (m_activeWindowGeometry.isNull()) {
        reference = QCursor::pos();
        position = QPoint(reference.x() - frame.width() / 2, reference.y() - frame.height() / 2);
    } else {
        const QRect& active = m_activeWindowGeometry;
        position = QPoint(active.left() + (active.width() - frame.width()) / 2,
                          active.top() + (active.height() - frame.height()) / 2);
        reference = active.center();
    }
    m_placementScreen = placementScreen(reference);
    if (m_placementScreen)
        position = clampedInto(position, frame.size(), m_placementScreen->availableGeometry());
    move(position);
}

QScreen* ToolWindow::placementScreen(const QPoint& reference) const
{
    if (QScreen* screen = QGuiApplication::screenAt(reference))
        return screen;
    return parentWidget() ? parentWidget()->screen() : screen();
}

// A window manager adds its frame only once the window is shown, so the placement
// above reckons without it; when the frame first shows up, it is brought inside the
// available area as well. Later moves are the user's.
void ToolWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_frameKnown || !isVisible())
        return;
    const QRect frame = frameGeometry();
    if (frame == geometry() || !frame.contains(geometry()))
        return;  // no frame yet, or a passing value while the window is reparented
    m_frameKnown = true;
    keepFrameOnScreen();
}

void ToolWindow::keepFrameOnScreen()
{
    if (!m_placementScreen)
        return;
    const QRect frame = frameGeometry();
    const QPoint position = clampedInto(frame.topLeft(), frame.size(), m_placementScreen->availableGeometry());
    if (position != frame.topLeft())
        move(position);
}

bool ToolWindow::hasHeightForWidth() const
{
    return false;
}

void ToolWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window goes when its tool does; a window whose tool is already gone only waits
// for its own deletion.
void ToolWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (m_toolWidget)
        m_toolWidget->close();
}

// Tab and Backtab cycle inside the tool and never leave the window.
bool ToolWindow::focusNextPrevChild(bool next)
{
    if (m_toolWidget) {
        if (QWidget* child = WidgetUtil::focusableChild(m_toolWidget, nullptr, next, true))
            child->setFocus(Qt::TabFocusReason);
    }
    return true;
}
