/*
 * Scales 96-dpi lengths by a device's logical dpi and rounds results through
 * roundHalfAwayFromZero, which deviceSize also uses for ratio-scaled sizes. A scaler reads the
 * device once, at construction. Builds without the Windows conventions then replace both dpi
 * values with one taken from the application font.
 */
#include "pelux_gui/base/dpi_scaler.h"

#include "pelux_core/prime/build_conventions.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Builds without the Windows conventions take one dpi for both axes from the
// application font at 100 points: its height per point times 54, rounded up, at
// least 96.
int dpiFromApplicationFont()
{
    QFont font;
    font.setPointSize(100);
    const QFontMetricsF metrics(font);
    // For example, a 100-point font whose metrics report a height of 200 gives 2.0 * 54 = 108 dpi.
    const double dpi = std::ceil(metrics.height() / font.pointSizeF() * 54.0);
    return std::max(96, static_cast<int>(dpi));
}

}  // namespace

int roundHalfAwayFromZero(double v)
{
    const double rounded = std::round(v);
    // The comparison is negated so that NaN, which fails every comparison, also ends at the int
    // minimum; halves round outward, 2.5 to 3 and -2.5 to -3.
    if (!(rounded > std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (rounded >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

QSize deviceSize(const QSizeF& size, double ratio)
{
    return QSize(roundHalfAwayFromZero(size.width() * ratio),
                 roundHalfAwayFromZero(size.height() * ratio));
}

DpiScaler::DpiScaler(const QPaintDevice* device)
{
    if (!device) {
        qCritical() << "device argument is NULL";
        return;
    }
    logicalDpiX = device->logicalDpiX();
    logicalDpiY = device->logicalDpiY();
    devicePixelRatio = device->devicePixelRatio();
    // Only the dpi is replaced; the device pixel ratio read above stays.
    if constexpr (!prime::kWindowsConventions) {
        logicalDpiX = logicalDpiY = dpiFromApplicationFont();
    }
}

int DpiScaler::scaled(int v) const
{
    // At 144 dpi, a length of 3 becomes 4.5, rounded to 5.
    return roundHalfAwayFromZero(double(v) * logicalDpiY / 96.0);
}

QSize DpiScaler::scaled(const QSize& size) const
{
    return QSize(scaled(size.width()), scaled(size.height()));
}

QMargins DpiScaler::scaled(const QMargins& margins) const
{
    return QMargins(scaled(margins.left()), scaled(margins.top()), scaled(margins.right()),
                    scaled(margins.bottom()));
}

double DpiScaler::scaled(double v) const
{
    return v * logicalDpiX / 96.0;
}

QSizeF DpiScaler::scaled(const QSizeF& size) const
{
    return QSizeF(size.width() * logicalDpiX / 96.0, size.height() * logicalDpiY / 96.0);
}

QMargins DpiScaler::scaledMargins(int v) const
{
    const int s = scaled(v);
    return QMargins(s, s, s, s);
}

QSize DpiScaler::scaledSquare(int v) const
{
    const int s = scaled(v);
    return QSize(s, s);
}

int DpiScaler::unscaled(int v) const
{
    // A device without a dpi cannot be scaled back; keep the value.
    if (logicalDpiX == 0)
        return v;
    // The 64-bit product cannot overflow, and its quotient truncates toward zero.
    const qint64 result = qint64(v) * 96 / logicalDpiX;
    // At 144 dpi, 5 gives 480 / 144, truncated to 3. The clamp matters only for a dpi below 96,
    // where the quotient can leave the int range.
    return int(std::clamp<qint64>(result, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

bool DpiScaler::operator!=(const DpiScaler& other) const
{
    return logicalDpiX != other.logicalDpiX || logicalDpiY != other.logicalDpiY
        || !(devicePixelRatio == other.devicePixelRatio);
}
