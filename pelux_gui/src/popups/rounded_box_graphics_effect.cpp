/*
 * Rounds and outlines a widget by painting it into an offscreen image inside a graphics effect.
 * Each draw resets the caches when the widget's DpiScaler changes and sizes the image in device
 * pixels. It builds the rounded mask template once and renders only the part of the widget its
 * ancestors leave visible. It then cuts the corners with the template laid as a nine-patch,
 * strokes the outline and copies that part back. drawRoundedBox paints both the template and the
 * outline.
 */
#include "pelux_gui/popups/rounded_box_graphics_effect.h"

#include "pelux_gui/base/mpalette.h"

#include <QPainter>
#include <QRectF>
#include <QRegion>
#include <QWidget>
#include <qdrawutil.h>

namespace {

// 96-dpi units.
constexpr int kCornerRadius = 6;
// In device pixels.
constexpr double kOutlineDevicePixels = 1.5;

int cornerRadius(const DpiScaler& scaler)
{
    return scaler.scaled(kCornerRadius);
}

// The widget's rectangle less whatever of it its ancestors cut off.
QRegion visibleRegion(const QWidget* widget)
{
    QRegion visible(widget->rect());
    // Climbs until the window or a parentless widget, intersecting with each ancestor's rectangle
    // mapped into the widget's coordinates; a widget placed at x = -10 in its parent gets the
    // parent's origin at x = 10, so its left 10 pixels drop out.
    for (const QWidget* ancestor = widget; !ancestor->isWindow() && ancestor->parentWidget();) {
        ancestor = ancestor->parentWidget();
        visible &= QRect(widget->mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
    }
    return visible;
}

}  // namespace

RoundedBoxGraphicsEffect::RoundedBoxGraphicsEffect(QWidget* widget)
    : QGraphicsEffect(widget)
    , m_widget(widget)
{
    if (m_widget)
        m_widget->setGraphicsEffect(this);
}

const QImage& RoundedBoxGraphicsEffect::cachedImage() const
{
    return m_image;
}

const QPixmap& RoundedBoxGraphicsEffect::maskTemplate() const
{
    return m_maskPixmap;
}

void RoundedBoxGraphicsEffect::draw(QPainter* painter)
{
    if (!m_widget)
        return;
    const DpiScaler scaler(m_widget);
    // A change of scale or pixel ratio makes both caches stale; clearing them forces a new image
    // and template below.
    if (scaler != m_dpiScaler) {
        m_dpiScaler = scaler;
        m_image = QImage();
        m_maskPixmap = QPixmap();
    }

    const double ratio = m_dpiScaler.devicePixelRatio;
    const QSize size = deviceSize(QSizeF(m_widget->size()), ratio);
    if (size.isEmpty())
        return;
    // The image persists between draws and is only reallocated when the device size changes, so
    // old pixels survive into the next pass.
    if (m_image.size() != size)
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);

    if (m_maskPixmap.isNull())
        makeMaskTemplate();

    const QRegion visible = visibleRegion(m_widget);
    if (visible.isEmpty())
        return;
    renderWidget(visible);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect& rect : visible) {
        // The image holds device pixels, so each logical rectangle maps to a source rectangle
        // scaled by the ratio: at ratio 2, (3, 4, 10, 5) reads (6, 8, 20, 10).
        const QRectF source(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
        painter->drawImage(QRectF(rect), m_image, source);
    }
    painter->restore();
}

// A rounded square ten radii wide whose corners and edges the nine-patch stretches
// over the widget; only its inset by half an outline applies, as it has no outline.
void RoundedBoxGraphicsEffect::makeMaskTemplate()
{
    const double ratio = m_dpiScaler.devicePixelRatio;
    const int r = cornerRadius(m_dpiScaler);
    // Ten radii leave room for four corners and stretchable edges: a radius of 6 at ratio 1.5
    // gives a side of 90 device pixels.
    const int side = roundHalfAwayFromZero(10.0 * r * ratio);
    m_maskPixmap = QPixmap(side, side);
    m_maskPixmap.setDevicePixelRatio(ratio);
    m_maskPixmap.fill(Qt::transparent);

    QPainter painter(&m_maskPixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The invalid outline colour means no stroke, only the black fill, whose alpha DestinationIn
    // later keeps.
    drawRoundedBox(&painter, QRectF(0, 0, 10.0 * r, 10.0 * r), r, QColor(),
                   kOutlineDevicePixels / ratio, QColor(Qt::black));
}

void RoundedBoxGraphicsEffect::renderWidget(const QRegion& visible)
{
    const double ratio = m_dpiScaler.devicePixelRatio;
    const int r = cornerRadius(m_dpiScaler);

    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRegion(visible);
    // Only the visible region is wiped and redrawn, since only it is copied back to the screen.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QRect& rect : visible)
        painter.fillRect(rect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // The offset equals the region's top-left, so the region lands at its own coordinates in the
    // image; IgnoreMask keeps any widget mask from clipping the render.
    m_widget->render(&painter, visible.boundingRect().topLeft(), visible,
                     QWidget::DrawChildren | QWidget::IgnoreMask);

    // Only the corners of the template are not opaque: the widget's corners are cut
    // round, its edges and middle kept.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // Source margins are in template device pixels, target margins in logical pixels: a radius of
    // 6 at ratio 1.5 gives 11 and 7.
    const int sourceMargin = roundHalfAwayFromZero((r + 1) * ratio);
    qDrawBorderPixmap(&painter, m_widget->rect(), QMargins(r + 1, r + 1, r + 1, r + 1), m_maskPixmap,
                      m_maskPixmap.rect(), QMargins(sourceMargin, sourceMargin, sourceMargin, sourceMargin),
                      QTileRules(Qt::RepeatTile, Qt::RepeatTile));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QColor outline = MPalette::of(m_widget)->isDark() ? QColor(255, 255, 255, 96) : QColor(0, 0, 0, 128);
    drawRoundedBox(&painter, QRectF(0, 0, m_widget->width(), m_widget->height()), r, outline,
                   kOutlineDevicePixels / ratio, QColor());
}

void drawRoundedBox(QPainter* painter, const QRectF& rectangle, double radius,
                    const QColor& outlineColour, double outlineWidth, const QColor& fillColour)
{
    // The pen is centred on the path, so moving each side in by half its width keeps the stroke
    // inside the rectangle: a 1.5-wide outline insets by 0.75.
    const double inset = outlineWidth / 2.0;
    const QRectF rect = rectangle.adjusted(inset, inset, -inset, -inset);
    const QPen oldPen = painter->pen();
    const QBrush oldBrush = painter->brush();
    if (outlineColour.isValid())
        painter->setPen(QPen(outlineColour, outlineWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    else
        painter->setPen(Qt::NoPen);
    painter->setBrush(fillColour.isValid() ? QBrush(fillColour) : QBrush(Qt::NoBrush));
    painter->drawRoundedRect(rect, radius, radius, Qt::AbsoluteSize);
    painter->setPen(oldPen);
    painter->setBrush(oldBrush);
}
