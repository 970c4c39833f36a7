/*
 * Builds and paints the title bar a tool shows on the overlay: an elided title label that follows
 * the tool's window title, an undock button and a close button whose clicks are passed on as the
 * bar's own signals. Which buttons show is decided once, at construction, from the tool when it is
 * a ToolWidget. The row is rebuilt only when the hosted widget's maximized state changes, and only
 * non-desktop builds lay it out differently then. The free painting function is also used by the
 * tool window's title bar.
 */
#include "pelux_gui/tools/tool_widget_title_bar.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/tools/tool_widget_platform.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mbutton_style.h"
#include "pelux_gui/widgets/mlabel.h"

#include <QHBoxLayout>
#include <QPainter>

using tool_widget_impl::kDesktopToolWindows;

ToolWidgetTitleBar::ToolWidgetTitleBar(QWidget* tool, QWidget* parent)
    : QWidget(parent)
    , m_titleLabel(new MLabel(this))
    , m_undockButton(new MButton(Glyphs::windowUndock(), this))
    , m_closeButton(new MButton(this))
{
    scaleWidgetFont(1.25, m_titleLabel);
    m_titleLabel->setElideEnabled(true);
    m_titleLabel->setText(tool->windowTitle());
    // An ignored horizontal policy lets a long title shrink to any width and elide, instead of
    // widening the bar.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, m_titleLabel->sizePolicy().verticalPolicy());

    m_undockButton->setButtonStyle(MButtonStyleTitleBar::global());
    m_closeButton->setButtonStyle(MButtonStyleTitleBar::global());
    const auto* toolWidget = qobject_cast<const ToolWidget*>(tool);
    // A tool that is not a ToolWidget always gets a close button; only a ToolWidget can say it is
    // not closable.
    m_closeButton->setVisible(!toolWidget || toolWidget->isClosable());
    // All four conditions must hold, so a plain QWidget tool or a tool with a default-constructed
    // descriptor never shows the button.
    m_undockButton->setVisible(kDesktopToolWindows && toolWidget && toolWidget->isUndockable()
                               && !toolWidget->descriptor().isEmpty());

    connect(tool, &QWidget::windowTitleChanged, m_titleLabel, &MLabel::setText);
    connect(m_undockButton, &QAbstractButton::clicked, this, &ToolWidgetTitleBar::undockRequested);
    connect(m_closeButton, &QAbstractButton::clicked, this, &ToolWidgetTitleBar::closeRequested);

    // Maximum vertically: the bar never grows taller than its hint, and the tool below takes any
    // extra height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    updateLayout();
}

MLabel* ToolWidgetTitleBar::titleLabel() const
{
    return m_titleLabel;
}

MButton* ToolWidgetTitleBar::undockButton() const
{
    return m_undockButton;
}

MButton* ToolWidgetTitleBar::closeButton() const
{
    return m_closeButton;
}

void ToolWidgetTitleBar::setHostedWidgetMaximized(bool maximized)
{
    // An unchanged state skips the rebuild.
    if (maximized == m_hostedWidgetMaximized)
        return;
    m_hostedWidgetMaximized = maximized;
    updateLayout();
}

void ToolWidgetTitleBar::updateLayout()
{
    // A widget takes only one layout, so the old one goes before the new row is made; the label
    // and buttons stay children of the bar and are added again below.
    delete layout();
    const DpiScaler scaler(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaler.scaled(6));
    // In desktop builds the maximized flag never changes the row.
    if (kDesktopToolWindows || !m_hostedWidgetMaximized) {
        m_closeButton->setSvgIcon(Glyphs::windowClose());
        row->addSpacing(scaler.scaled(10));
        row->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
        row->addWidget(m_undockButton);
        row->addWidget(m_closeButton);
    } else {
        // Maximized on a non-desktop build, the close button becomes a back arrow at the left and
        // the leading spacing is dropped.
        m_closeButton->setSvgIcon(Glyphs::arrowLeft());
        row->addWidget(m_closeButton);
        row->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
        row->addWidget(m_undockButton);
    }
}

void ToolWidgetTitleBar::paintEvent(QPaintEvent*)
{
    paintTitleBarBackground(this);
}

void paintTitleBarBackground(QWidget* titleBar)
{
    const MPalette* palette = MPalette::of(titleBar);
    QPainter painter(titleBar);
    // The widget's own palette knows the current group (disabled, active or inactive).
    const QPalette::ColorGroup group = titleBar->palette().currentColorGroup();
    // Base, where the frame around the tool fills with Window, so the bar stands apart from the
    // content.
    painter.fillRect(titleBar->rect(), palette->palette().brush(group, QPalette::Base));
    drawEdgeLines(palette->hairline(), 8, &painter);
}
