/*
 * MStyle is a QProxyStyle over a given style, and create() builds it as an MStyleImpl.
 * drawEdgeLines paints one-device-pixel hairlines on chosen edges of the painter's viewport.
 */
#include "pelux_gui/style/mstyle.h"

#include "pelux_gui/style/mstyle_impl.h"

#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

MStyle::MStyle(QStyle* style)
    : QProxyStyle(style)
{
}

MStyle::~MStyle() = default;

MStyle* MStyle::create(QStyle* style)
{
    return new mstyle_impl::MStyleImpl(style);
}

void drawEdgeLines(const QColor& color, int edges, QPainter* painter)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The viewport's values are taken as plain coordinates, whatever window the
    // painter maps onto it.
    painter->setViewTransformEnabled(false);

    // A painter without a device is treated as ratio 1. At ratio 2 the pen is 0.5 wide.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const qreal w = 1.0 / ratio;
    painter->setPen(QPen(QBrush(color), w));

    const QRectF viewport = painter->viewport();
    const qreal left = viewport.x();
    // The right and bottom lines are pulled in by one line width so they stay inside the viewport.
    // A viewport at x 0 and width 100 at ratio 1 puts the right line at 99.
    const qreal right = viewport.x() + viewport.width() - w;
    const qreal top = viewport.y();
    const qreal bottom = viewport.y() + viewport.height() - w;

    // The edge bits are 1 for top, 2 for left, 4 for right and 8 for bottom; the two-argument
    // overload passes 15 for all four.
    if (edges & 1)
        painter->drawLine(QLineF(left, top, right, top));
    if (edges & 2)
        painter->drawLine(QLineF(left, top, left, bottom));
    if (edges & 4)
        painter->drawLine(QLineF(right, top, right, bottom));
    if (edges & 8)
        painter->drawLine(QLineF(left, bottom, right, bottom));

    painter->restore();
}

void drawEdgeLines(const QColor& color, QPainter* painter)
{
    drawEdgeLines(color, 15, painter);
}
