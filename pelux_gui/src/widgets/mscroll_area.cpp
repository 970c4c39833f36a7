/*
 * Builds the kit's scroll area: a frameless, widget-resizable QScrollArea with the kit's scroll
 * bars and, outside Windows conventions, touch flicking without overshoot. Its window title
 * mirrors its content's title, and its size hints and height-for-width are the content's own, so
 * whoever places the area sizes it to its content.
 */
#include "pelux_gui/widgets/mscroll_area.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/widgets/mscroll_bar.h"

#include <QEvent>
#include <QScroller>
#include <QScrollerProperties>
#include <QVariant>

namespace {

// Touch scrolling belongs to the touch-first builds; the Windows conventions have none.
constexpr bool kTouchScrolling = !prime::kWindowsConventions;

const QVariant& overshootAlwaysOff()
{
    // Built once and reused for both overshoot axes.
    static const QVariant value = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    return value;
}

}  // namespace

MScrollArea::MScrollArea(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
{
    setContentWidget(content);
    setFrameStyle(QFrame::NoFrame | QFrame::Plain);
    setVerticalScrollBar(new MScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new MScrollBar(Qt::Horizontal, this));
    setWidgetResizable(true);

    // if constexpr removes this whole block from builds with Windows conventions.
    if constexpr (kTouchScrolling) {
        viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
        // Touch drags on the viewport now scroll it kinetically.
        QScroller::grabGesture(viewport(), QScroller::TouchGesture);
        QScroller* scroller = QScroller::scroller(viewport());
        QScrollerProperties properties = scroller->scrollerProperties();
        properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, overshootAlwaysOff());
        properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, overshootAlwaysOff());
        scroller->setScrollerProperties(properties);
    }
}

void MScrollArea::setContentWidget(QWidget* content)
{
    // The old content's title link is cut and the title cleared first; setWidget then deletes the
    // old content.
    if (QWidget* previous = widget()) {
        disconnect(previous, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
        setWindowTitle(QString());
    }
    setWidget(content);
    if (content) {
        // The area's title follows any later change of the content's title.
        connect(content, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
        setWindowTitle(content->windowTitle());
    }
}

QSize MScrollArea::sizeHint() const
{
    if (const QWidget* content = widget())
        return content->sizeHint();
    return QScrollArea::sizeHint();
}

QSize MScrollArea::minimumSizeHint() const
{
    if (const QWidget* content = widget())
        return content->minimumSizeHint();
    // With no content, (-1, -1) reports no minimum size.
    return QSize(-1, -1);
}

int MScrollArea::heightForWidth(int width) const
{
    if (const QWidget* content = widget())
        return content->heightForWidth(width);
    return QWidget::heightForWidth(width);
}

bool MScrollArea::hasHeightForWidth() const
{
    if (const QWidget* content = widget())
        return content->hasHeightForWidth();
    return QWidget::hasHeightForWidth();
}

bool MScrollArea::viewportEvent(QEvent* event)
{
    // Whoever places the area (an overlay) hears of the content's new size hints.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::viewportEvent(event);
}
