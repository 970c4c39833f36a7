#pragma once

#include <QProxyStyle>

class QColor;
class QPainter;

// The kit's application style: a proxy around the platform style that paints the
// kit's controls its own way and hands everything else to the style it wraps. Code
// outside the kit names the style through this class only; the painting lives in
// mstyle_impl::MStyleImpl.
class MStyle : public QProxyStyle
{
    Q_OBJECT

public:
    ~MStyle() override;

    // A new kit style wrapping `style` (usually the application's current style). Hand
    // the result to QApplication::setStyle, which owns it from then on.
    static MStyle* create(QStyle* style);

protected:
    explicit MStyle(QStyle* style);
};

// One-device-pixel frame lines along chosen edges of the painter's current viewport
// rectangle: bit 1 top, 2 left, 4 right, 8 bottom. To frame a rectangle other than
// the whole paint device, set the painter's viewport to it first (inside your own
// save and restore). A widget's painter starts with the widget's rectangle as its
// viewport; a painter on an image or pixmap whose device pixel ratio is not 1 starts
// with one in device pixels, so there set the viewport in logical pixels first.
void drawEdgeLines(const QColor& color, int edges, QPainter* painter);
// All four edges.
void drawEdgeLines(const QColor& color, QPainter* painter);
