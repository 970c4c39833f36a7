#pragma once

#include <QMargins>
#include <QSize>
#include <QSizeF>

class QPaintDevice;

// Half away from zero, kept inside the int range; the kit's one rounding of lengths
// and colour channels.
int roundHalfAwayFromZero(double v);
// A size in device-independent pixels as whole device pixels at `ratio`, each side
// rounded half away from zero.
QSize deviceSize(const QSizeF& size, double ratio);

// Turns lengths written in 96-dpi units into device-independent pixels of a paint
// device. Integer, size and margin results follow the vertical dpi and are rounded
// half away from zero; floating-point results are not rounded.
class DpiScaler
{
public:
    // 96 x 96 dpi, ratio 1.0: every operation returns its input.
    DpiScaler() = default;
    // The device's logical dpi and device pixel ratio. A null device gives the
    // default scaler (with a critical message).
    explicit DpiScaler(const QPaintDevice* device);

    int scaled(int v) const;
    QSize scaled(const QSize& size) const;
    QMargins scaled(const QMargins& margins) const;
    double scaled(double v) const;
    QSizeF scaled(const QSizeF& size) const;

    QMargins scaledMargins(int v) const;
    QSize scaledSquare(int v) const;

    // Back to 96-dpi units through the horizontal dpi, truncated toward zero. A device
    // without a dpi (0) leaves the value as it is.
    int unscaled(int v) const;

    bool operator!=(const DpiScaler& other) const;

    int logicalDpiX = 96;
    int logicalDpiY = 96;
    double devicePixelRatio = 1.0;
};
