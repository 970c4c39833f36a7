/*
 * Paints the kit's two-state figures into transparent images. Each image function picks colours
 * from the palette (the global one if none is set), greys them out when disabled, and passes a
 * painting callback to paintFigure. paintFigure sizes the image in device pixels and scales the
 * painter so the fixed design coordinates fill it. All figures use a 16 by 16 design square except
 * the toggle (32 by 16) and the up/down switch (18 by 10).
 */
#include "pelux_gui/style/switch_figure_painter.h"

#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <functional>

namespace {

QColor grey(int level)
{
    return QColor(level, level, level);
}

// A transparent image of the figure's device pixels with a painter whose units are
// the figure's design units.
QImage paintFigure(const SwitchFigurePainter& figure, const QSizeF& designSize,
                   const std::function<void(QPainter&)>& paint)
{
    // Zero-filling premultiplied ARGB gives fully transparent pixels. The ratio tag makes the
    // image paint at size logical pixels.
    QImage image(deviceSize(QSizeF(figure.size), figure.devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    image.setDevicePixelRatio(figure.devicePixelRatio);
    // If the image is null, it is returned blank without creating a painter on it.
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Design units are stretched to the logical size. For example, a size of 32 by 32 over a 16 by
    // 16 design gives a scale of 2, and the image's ratio then maps logical pixels to device
    // pixels.
    painter.scale(figure.size.width() / designSize.width(), figure.size.height() / designSize.height());
    paint(painter);
    return image;
}

QPen pen(const QColor& color, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(color), width, Qt::SolidLine, cap, join);
}

}  // namespace

void SwitchFigurePainter::adjustForDisabled(QColor& color) const
{
    if (enabled)
        return;
    const bool dark = palette && palette->isDark();
    // Dark and light palettes use different filters, so disabled figures fade toward each
    // background.
    const ColorFilter filter = dark ? ColorFilter(0, -50, -50) : ColorFilter(0, -20, 50);
    filter.apply(color);
}

QColor SwitchFigurePainter::mixColors(const QColor& from, const QColor& to, double t)
{
    // Each channel is truncated toward zero. For example, going from 128 to 255 at t 0.5 gives 128
    // + 63 = 191.
    const auto mix = [t](int a, int b) { return a + static_cast<int>((b - a) * t); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

QImage SwitchFigurePainter::checkBoxImage() const
{
    const MPalette* p = palette ? palette : MPalette::global();
    const bool dark = p->isDark();
    QColor fill;
    QColor outline;
    QColor mark;
    if (!enabled) {
        // A disabled box is filled with the average of two system greys whether or not it is
        // checked. Its outline is faded, and the check mark reuses the faded outline colour.
        fill = averageColor({p->systemColor(MPalette::Gray4), p->systemColor(MPalette::Gray5)});
        outline = dark ? grey(180) : grey(117);
        adjustForDisabled(outline);
        mark = outline;
    } else if (checked) {
        fill = outline = p->accent();
        mark = Qt::white;
    } else {
        fill = dark ? Qt::black : Qt::white;
        outline = dark ? grey(180) : grey(117);
    }
    const bool showMark = checked;
    return paintFigure(*this, QSizeF(16, 16), [&](QPainter& painter) {
        painter.setPen(pen(outline, 1, Qt::SquareCap, Qt::RoundJoin));
        painter.setBrush(fill);
        // The half-unit offset centres the 1-unit pen on pixel boundaries, so the stroke's outer
        // edge runs from 0 to 16 and fills the design square.
        painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2, Qt::AbsoluteSize);
        if (showMark) {
            painter.setPen(pen(mark, 2, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            const QPointF points[] = {{13, 5}, {6.5, 11.5}, {3.5, 8.5}};
            painter.drawPolyline(points, 3);
        }
    });
}

QImage SwitchFigurePainter::radioButtonImage() const
{
    const MPalette* p = palette ? palette : MPalette::global();
    QColor fill = checked ? p->accent() : (p->isDark() ? QColor(Qt::black) : QColor(Qt::white));
    QColor outline = checked ? p->accent() : grey(128);
    QColor dot(Qt::white);
    // All three colours are faded when disabled. The dot is only drawn when the button is checked.
    adjustForDisabled(fill);
    adjustForDisabled(outline);
    adjustForDisabled(dot);
    return paintFigure(*this, QSizeF(16, 16), [&](QPainter& painter) {
        painter.setPen(pen(outline, 1, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        if (checked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(4, 4, 8, 8));
        }
    });
}

QImage SwitchFigurePainter::rotarySwitchImage() const
{
    const MPalette* p = palette ? palette : MPalette::global();
    QColor fill = checked ? p->accent() : (p->isDark() ? QColor(Qt::black) : QColor(Qt::white));
    QColor outline = checked ? p->accent() : grey(128);
    adjustForDisabled(fill);
    adjustForDisabled(outline);
    // Pointing right when closed; the lower-right half of the square when open.
    const QPolygonF triangle = checked ? QPolygonF({{4, 12}, {12, 4}, {12, 12}})
                                       : QPolygonF({{5, 14}, {5, 2}, {11, 8}});
    return paintFigure(*this, QSizeF(16, 16), [&](QPainter& painter) {
        painter.setPen(pen(outline, 1, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(fill);
        painter.drawPolygon(triangle, Qt::OddEvenFill);
    });
}

QImage SwitchFigurePainter::toggleSwitchImage() const
{
    const MPalette* p = palette ? palette : MPalette::global();
    // At position 0 the track is mid grey and at position 1 it is the accent colour, so an
    // animation can pass fractional positions to blend between them.
    QColor track = mixColors(grey(128), p->accent(), position);
    QColor knob = p->isDark() ? QColor(Qt::black) : QColor(Qt::white);
    adjustForDisabled(track);
    adjustForDisabled(knob);
    return paintFigure(*this, QSizeF(32, 16), [&](QPainter& painter) {
        painter.setPen(pen(track, 1, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(track);
        painter.drawRoundedRect(QRectF(0.5, 2.5, 31, 11), 5.5, 5.5, Qt::AbsoluteSize);
        painter.setBrush(knob);
        // The knob's left edge moves from 0.5 to 16.5 as position goes from 0 to 1. At position 1
        // its right edge reaches 31.5, which stays inside the 32-unit design.
        painter.drawEllipse(QRectF(16 * position + 0.5, 0.5, 15, 15));
    });
}

QImage SwitchFigurePainter::upDownSwitchImage() const
{
    const MPalette* p = palette ? palette : MPalette::global();
    QColor color = p->isDark() ? QColor(Qt::white) : QColor(Qt::black);
    adjustForDisabled(color);
    const QPointF up[] = {{4, 8}, {9, 2}, {14, 8}};
    const QPointF down[] = {{4, 2}, {9, 8}, {14, 2}};
    return paintFigure(*this, QSizeF(18, 10), [&](QPainter& painter) {
        painter.setPen(QPen(color));
        painter.setBrush(Qt::NoBrush);
        // A checked switch shows the downward chevron, and an unchecked one shows the upward
        // chevron.
        painter.drawPolyline(checked ? down : up, 3);
    });
}
