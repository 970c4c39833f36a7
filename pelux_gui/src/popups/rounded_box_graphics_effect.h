#pragma once

#include "pelux_gui/base/dpi_scaler.h"

#include <QColor>
#include <QGraphicsEffect>
#include <QImage>
#include <QPixmap>

class QRectF;

// Rounds a widget's corners and outlines it thinly. The widget is rendered into a
// cached image, masked by a cached rounded template laid as a nine-patch, and drawn
// back; its children and layout are untouched. The caches are kept while the widget's
// scaler stays the same; the image is remade on a size change.
class RoundedBoxGraphicsEffect : public QGraphicsEffect
{
public:
    // Installs itself on the widget, which owns it.
    explicit RoundedBoxGraphicsEffect(QWidget* widget);

    // The caches, as the last draw left them.
    const QImage& cachedImage() const;
    const QPixmap& maskTemplate() const;

protected:
    void draw(QPainter* painter) override;

private:
    void makeMaskTemplate();
    void renderWidget(const QRegion& visible);

    QWidget* m_widget = nullptr;
    DpiScaler m_dpiScaler;
    QImage m_image;
    QPixmap m_maskPixmap;
};

// A rounded rectangle inset by half the outline width, outlined and filled; an invalid
// colour draws no outline or no fill. The painter's pen and brush are kept.
void drawRoundedBox(QPainter* painter, const QRectF& rectangle, double radius,
                    const QColor& outlineColour, double outlineWidth, const QColor& fillColour);
