#pragma once

// Pixel measures shared by the gallery tests that look at screenshots of real windows.

#include "mpalette.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QtGlobal>

namespace gallery {

// Pixels close to a colour, counted over the image or a part of it.
inline int countNear(const QImage& image, const QColor& color, int tolerance = 6, QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    area &= image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - color.red()) <= tolerance && qAbs(qGreen(p) - color.green()) <= tolerance
                && qAbs(qBlue(p) - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

inline int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

inline QColor over(const QColor& background, const QColor& color)
{
    return compositeColors({background, color});
}

}  // namespace gallery
