#pragma once

#include "pelux_gui/icons/svg_icon.h"

#include <QIcon>

// The process-wide holder of the panel's application icon: the embedded vector icon
// and the window icon at every size a desktop asks for, rendered from it by the build
// (or, when that is missing, once here).
class Resources
{
public:
    static const Resources& global();

    SvgIcon svgIcon;
    // Null when the embedded icon is missing or cannot be rendered.
    QIcon icon;

    // The square pixel sizes of `icon`, in the order they are added.
    static const QList<int>& iconSizes();

    // One size of `icon` rendered from `svgIcon` now, as the build renders it; null
    // when the document does not render.
    static QImage renderIconImage(const SvgIcon& svgIcon, int size);

    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

private:
    Resources();
};
