/*
 * Draws a thin scroll bar that lies over its content. The free function handleGeometry places the
 * handle in a track that leaves the bar's thickness free at both ends. paintEvent then draws the
 * handle as a rounded bar narrower than that slot, thicker and more opaque while hovered. A style
 * sheet, rebuilt on every enter and leave, fixes the bar's thickness and keeps its background
 * transparent until hovered. When the parent is a scroll area, the bar filters the area's events
 * and, on each resize, pins the viewport to the area's inner size so the bars overlap the content.
 */
#include "pelux_gui/widgets/mscroll_bar.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>
#include <QtDebug>


namespace {

// 96-dpi units.
constexpr int kBarThickness = 14;
constexpr int kHandleThickness = 3;
constexpr int kHoveredHandleThickness = 8;
constexpr int kMinimumHandleLength = 24;
constexpr double kHoverOpacityRise = 0.2;

}  // namespace

namespace mscroll_bar_impl {

QRect handleGeometry(Qt::Orientation orientation, const QSize& barSize, int maximum,
                     int sliderPosition, int minimumLength)
{
    const bool horizontal = orientation == Qt::Horizontal;
    const int thickness = horizontal ? barSize.height() : barSize.width();
    const int length = horizontal ? barSize.width() : barSize.height();
    // The track is the bar's length minus a square of the bar's thickness at each end: a vertical
    // bar 14 wide and 200 tall has a track of 172.
    const double track = length - 2.0 * thickness;
    // The handle is empty when the bar is too thin, the track has no room, or there is nothing to
    // scroll (maximum below 1).
    if (thickness < 1 || track < 1 || maximum + track < 1 || maximum < 1)
        return {};

    // Worked out in fractions and rounded at both ends, so that at the maximum the
    // handle ends exactly where the track does.
    double handleLength = track * track / (maximum + track);
    // The start moves in proportion to the position. With track 172, maximum 100 and position 50,
    // the handle is 172*172/272 ≈ 108.76 long and starts at 14 + 50*108.76/172 ≈ 45.62. At
    // position 100 it starts at ≈ 77.23 and ends at 186, which is 14 + 172.
    double start = thickness + sliderPosition * handleLength / track;
    if (handleLength < minimumLength) {
        // A handle stretched to the minimum is pulled back by its extra length in proportion to
        // the position. It still starts at the track's start at 0 and ends at the track's end at
        // the maximum.
        start -= double(sliderPosition) / maximum * (minimumLength - handleLength);
        handleLength = minimumLength;
    }
    const int first = roundHalfAwayFromZero(start);
    const int size = roundHalfAwayFromZero(start + handleLength) - first;
    return horizontal ? QRect(first, 0, size, barSize.height())
                      : QRect(0, first, barSize.width(), size);
}

}  // namespace mscroll_bar_impl

// The filter is installed only when the parent is a scroll area. That area is remembered so
// eventFilter can recognise it after it stops being one.
MScrollBar::MScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    m_hovered = false;
    // The resting opacity is 0.2; hovering adds kHoverOpacityRise, making it 0.4.
    m_opacity = 0.2;
    updateStyleSheet();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) {
        area->installEventFilter(this);
        m_watchedArea = area;
    }
}

void MScrollBar::updateStyleSheet()
{
    const int thickness = DpiScaler(this).scaled(kBarThickness);
    QString sheet = QStringLiteral("* {");
    sheet += orientation() == Qt::Vertical ? QStringLiteral("width") : QStringLiteral("height");
    sheet += QStringLiteral(": ") + QString::number(thickness) + QStringLiteral("px;");
    // Leaving out the transparent background while hovered lets the bar's styled background show
    // behind the handle.
    if (!m_hovered)
        sheet += QStringLiteral(" background-color: transparent;");
    sheet += QStringLiteral("}");
    setStyleSheet(sheet);
}

QRect MScrollBar::handleGeometry() const
{
    return mscroll_bar_impl::handleGeometry(orientation(), size(), maximum(), sliderPosition(),
                                            DpiScaler(this).scaled(kMinimumHandleLength));
}

bool MScrollBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(watched);
    // While the area is being destroyed its events still arrive here but no longer cast. Those are
    // passed on quietly; any other object is logged.
    if (!area) {
        if (watched != m_watchedArea)
            qCritical() << "QScrollArea expected";
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize) {
        // The viewport keeps the area's whole inner size: the area's own layout would
        // shrink it for the bars, which lie over the content instead.
        const int frame = area->frameWidth();
        QSize target = area->size() - QSize(2 * frame, 2 * frame);
        // A table's horizontal header sits inside the frame above the viewport, so its height is
        // taken off the viewport's height.
        if (auto* table = qobject_cast<QTableView*>(area))
            target.rheight() -= table->horizontalHeader()->height();
        QWidget* viewport = area->viewport();
        if (viewport->size() != target)
            viewport->setFixedSize(target);
    }
    return QObject::eventFilter(watched, event);
}

void MScrollBar::enterEvent(QEnterEvent* event)
{
    QScrollBar::enterEvent(event);
    m_hovered = true;
    updateStyleSheet();
}

void MScrollBar::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    m_hovered = false;
    updateStyleSheet();
}

void MScrollBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::transparent);
    painter.setOpacity(m_hovered ? m_opacity + kHoverOpacityRise : m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);

    QColor color = m_handleColor;
    // With no colour set, the handle is white over a dark Base colour in the parent's palette, and
    // black over a light one or when there is no parent.
    if (!color.isValid()) {
        const QWidget* parent = parentWidget();
        const bool darkBase = parent && !isLightColor(parent->palette().color(QPalette::Base));
        color = darkBase ? QColor(Qt::white) : QColor(Qt::black);
    }
    painter.setBrush(color);

    const QRect handle = handleGeometry();
    if (handle.isEmpty())
        return;
    // The drawn thickness is 3 scaled pixels at rest and 8 while hovered.
    const int d = DpiScaler(this).scaled(m_hovered ? kHoveredHandleThickness : kHandleThickness);
    // The drawn bar is centred across the slot: in a vertical bar 14 wide with d = 3, it starts at
    // x = (14 - 3) / 2 = 5.
    const QRect drawn = orientation() == Qt::Vertical
        ? QRect((handle.width() - d) / 2, handle.y(), d, handle.height())
        : QRect(handle.x(), (handle.height() - d) / 2, handle.width(), d);
    // A radius of half the thickness rounds both ends fully.
    painter.drawRoundedRect(drawn, d / 2.0, d / 2.0, Qt::AbsoluteSize);
}
