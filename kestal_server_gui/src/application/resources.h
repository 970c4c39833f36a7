#pragma once

#include "svg_icon.h"

#include <QIcon>

// The process-wide holder of the panel's application icon: the embedded vector icon
// and the window icon rendered from it once, at every size a desktop asks for.
class Resources
{
public:
    static const Resources& global();

    SvgIcon svgIcon;
    // Null when the embedded icon is missing or cannot be rendered.
    QIcon icon;

    // The square pixel sizes of `icon`, in the order they are added.
    static const QList<int>& iconSizes();

    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

private:
    Resources();
};
