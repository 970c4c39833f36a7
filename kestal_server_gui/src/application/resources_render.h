#pragma once

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/icons/svg_icon.h"

#include <QImage>
#include <QList>

// How the application icon becomes pixels at one of its sizes. Shared by the build step
// that renders the icon's pixmaps ahead of time and by the panel, which renders them
// itself only when the prerendered ones are missing: both must give the same pixels.
namespace resources_impl {

// The square pixel sizes of the application icon, in the order they are added.
inline const QList<int>& appIconSizes()
{
    static const QList<int> sizes = {16, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

// A null image when the document does not render.
inline QImage renderAppIconImage(const SvgIcon& svgIcon, int size)
{
    QImage image = svgIcon.toImage(QSize(size, size), Qt::IgnoreAspectRatio);
    if (image.isNull())
        return image;
    if constexpr (!prime::kWindowsConventions)
        image = ColorFilter(180, 0, 0).filtered(image);
    return image;
}

// The prerendered form: every size in order, each as straight (not premultiplied) ARGB
// in 32-bit words of the machine's byte order, the layout of QImage::Format_ARGB32 and
// of the X window icon property, so that neither the panel nor the toolkit has to
// convert them.
inline qsizetype appIconPixelBytes()
{
    qsizetype bytes = 0;
    for (const int size : appIconSizes())
        bytes += qsizetype(size) * size * 4;
    return bytes;
}

}  // namespace resources_impl
