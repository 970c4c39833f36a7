#include "pelux_gui/tools/tool_widget_frame.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/tools/tool_widget_title_bar.h"

#include <QPainter>
#include <QVBoxLayout>

ToolWidgetFrame::ToolWidgetFrame(QWidget* tool, QWidget* parent)
    : QWidget(parent)
    , m_toolWidget(tool)
    , m_titleBar(new ToolWidgetTitleBar(tool, this))
{
    connect(tool, &QObject::destroyed, this, &QObject::deleteLater);
    connect(m_titleBar, &ToolWidgetTitleBar::undockRequested, this, &ToolWidgetFrame::onUndockRequested);
    connect(m_titleBar, &ToolWidgetTitleBar::closeRequested, this, &ToolWidgetFrame::onCloseRequested);
    setFocusProxy(tool);
    setPalette(tool->palette());

    // Device pixels: the outline is one pixel wide at every scale.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(m_titleBar);
    column->addWidget(tool);
}

ToolWidgetTitleBar* ToolWidgetFrame::titleBar() const
{
    return m_titleBar;
}

void ToolWidgetFrame::onCloseRequested()
{
    if (!m_toolWidget)
        return;
    m_toolWidget->setAttribute(Qt::WA_DeleteOnClose);
    m_toolWidget->close();
}

void ToolWidgetFrame::onUndockRequested()
{
    auto* tool = qobject_cast<ToolWidget*>(m_toolWidget.data());
    if (!tool)
        return;
    // The position below the title bar, mapped from the tool's own coordinates, less
    // the title bar's height: the content stays about where it was on the screen.
    QRect target(tool->mapToGlobal(tool->pos()), tool->size());
    target.translate(0, -DpiScaler(this).scaled(32));
    QWidget* window = tool->openInToolWindow();
    window->setGeometry(target);
    deleteLater();
}

void ToolWidgetFrame::paintEvent(QPaintEvent*)
{
    const MPalette* palette = MPalette::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette->palette().brush(this->palette().currentColorGroup(), QPalette::Window));
    // An outline only while the frame does not fill the whole overlay.
    if (parentWidget() && parentWidget()->size() != size()) {
        painter.setPen(palette->frameColor());
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
