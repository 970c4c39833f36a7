#pragma once

#include <QColor>
#include <QImage>
#include <QRgb>

// Changes a colour, or every pixel of an image, in a fixed chain of integer steps:
// tint, hue shift, lightness, saturation. The fields keep what the constructor was
// given; the ranges are clamped each time the filter is applied.
class ColorFilter
{
public:
    ColorFilter(int hueShift, int saturation, int lightness, QColor tint = QColor());

    void filterPixel(QRgb& pixel) const;

    QColor filtered(const QColor& color) const;
    void apply(QColor& color) const;

    // Always a non-premultiplied 32-bit ARGB image with the source's device pixel ratio
    // (a plain copy for an identity filter).
    QImage filtered(const QImage& image) const;
    void apply(QImage& image) const;

    bool isIdentity = false;
    int hueShift = 0;    // degrees, used clamped to -180..180
    int saturation = 0;  // percent, used clamped to -100..100
    int lightness = 0;   // percent, used clamped to -100..100
    QColor tint;         // when valid, replaces red, green and blue and scales alpha
};

// The filter that takes all saturation away (a grey of the channels' mean), shared by
// everything the kit greys out.
const ColorFilter& desaturatingFilter();
