/*
 * Runs one pixel at a time through tint, hue shift, lightness and saturation on integer 0..255
 * channels. The QColor and QImage entry points only wrap filterPixel; the image path first
 * converts to straight ARGB32 so each scan line can be edited in place as QRgb values. The shared
 * desaturating filter is built once, on first use.
 */
#include "pelux_gui/base/color_filter.h"

#include <algorithm>

ColorFilter::ColorFilter(int hueShift, int saturation, int lightness, QColor tint)
    : hueShift(hueShift), saturation(saturation), lightness(lightness), tint(tint)
{
}

void ColorFilter::filterPixel(QRgb& pixel) const
{
    if (isIdentity)
        return;

    int r = qRed(pixel);
    int g = qGreen(pixel);
    int b = qBlue(pixel);
    int a = qAlpha(pixel);

    // A tint keeps only the pixel's alpha as a mask: with tint alpha 128, a pixel of alpha 200
    // ends at 200 * 128 / 256 = 100.
    if (tint.isValid()) {
        r = tint.red();
        g = tint.green();
        b = tint.blue();
        a = a * tint.alpha() / 256;
    }

    // Every coloured pixel goes through HSV, also for a zero shift: the round trip is
    // exact at 8 bits per channel.
    if (std::min({r, g, b}) < std::max({r, g, b})) {
        QColor color(r, g, b);
        float h = 0, s = 0, v = 0;
        color.getHsvF(&h, &s, &v);
        // Degrees become a fraction of a turn. A shift of 90 adds 0.25, so a hue of 0.9 reaches
        // 1.15 and wraps to 0.15; greys never get here, having no hue.
        float shifted = float(double(h) + std::clamp(hueShift, -180, 180) / 360.0);
        if (shifted < 0)
            shifted += 1;
        else if (shifted > 1)
            shifted -= 1;
        color.setHsvF(shifted, s, v, 1.0f);
        r = color.red();
        g = color.green();
        b = color.blue();
    }

    const int l = std::clamp(lightness, -100, 100);
    // Darkening scales toward 0 and lightening toward 255 by l percent of the distance left,
    // truncated, so channels stay in 0..255. At +50, 55 becomes 55 + 200 * 50 / 100 = 155.
    if (l < 0) {
        r += r * l / 100;
        g += g * l / 100;
        b += b * l / 100;
    } else if (l > 0) {
        r += (255 - r) * l / 100;
        g += (255 - g) * l / 100;
        b += (255 - b) * l / 100;
    }

    const int s = std::clamp(saturation, -100, 100);
    if (s < 0) {
        // Pulls each channel toward the mean by |s| percent; at -100 all three equal the mean,
        // which desaturatingFilter relies on.
        const int avg = (r + g + b) / 3;
        r += (r - avg) * s / 100;
        g += (g - avg) * s / 100;
        b += (b - avg) * s / 100;
    } else if (s > 0) {
        const int mx = std::max({r, g, b});
        const int mn = std::min({r, g, b});
        // The step is capped by the room below the minimum and above the maximum, so no channel
        // leaves 0..255. For (200, 100, 50) at +50, d = min(50, 55) * 50 / 100 = 25, giving (225,
        // 100, 25).
        const int d = std::min(mn, 255 - mx) * s / 100;
        if (mn == mx) {
            // grey: nothing to saturate
        } else if (r == g || g == b || r == b) {
            // Two channels equal: the lone one moves by d, the pair by d / 2 the other way.
            int* lone;
            int* pair1;
            int* pair2;
            if (r == g) {
                lone = &b, pair1 = &r, pair2 = &g;
            } else if (g == b) {
                lone = &r, pair1 = &g, pair2 = &b;
            } else {
                lone = &g, pair1 = &r, pair2 = &b;
            }
            // The lone channel moves away from the pair. For (100, 100, 200) at +100, d = 55, so
            // blue, the maximum, becomes 255 and red and green each drop by 27 to 73.
            const int sign = (*lone == mn) ? -1 : 1;
            *lone += sign * d;
            *pair1 -= sign * (d / 2);
            *pair2 -= sign * (d / 2);
        } else {
            int* channels[] = {&r, &g, &b};
            for (int* c : channels) {
                if (*c == mn)
                    *c = mn - d;
                else if (*c == mx)
                    *c = mx + d;
            }
        }
    }

    pixel = qRgba(r, g, b, a);
}

QColor ColorFilter::filtered(const QColor& color) const
{
    QRgb pixel = color.rgba();
    filterPixel(pixel);
    return QColor::fromRgba(pixel);
}

void ColorFilter::apply(QColor& color) const
{
    QRgb pixel = color.rgba();
    filterPixel(pixel);
    color.setRgba(pixel);
}

QImage ColorFilter::filtered(const QImage& image) const
{
    if (isIdentity)
        return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    result.setDevicePixelRatio(image.devicePixelRatio());
    const int width = result.width();
    for (int y = 0; y < result.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x)
            filterPixel(line[x]);
    }
    return result;
}

void ColorFilter::apply(QImage& image) const
{
    image = filtered(image);
}

const ColorFilter& desaturatingFilter()
{
    static const ColorFilter filter(0, -100, 0);
    return filter;
}
