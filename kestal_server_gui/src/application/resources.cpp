#include "application/resources.h"

#include "color_filter.h"
#include "prime/build_conventions.h"

#include <QDebug>
#include <QImage>
#include <QPixmap>

// Outside every namespace, as the resource registration requires.
static void registerIconResource()
{
    // The bundle registers itself while the program starts; this covers a static
    // library whose start-up registration ran later than the first request.
    Q_INIT_RESOURCE(kestal_server_gui);
}

const QList<int>& Resources::iconSizes()
{
    static const QList<int> sizes = {16, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

const Resources& Resources::global()
{
    static const Resources resources;
    return resources;
}

Resources::Resources()
{
    registerIconResource();
    svgIcon = SvgIcon::fromFile(QStringLiteral(":/kestal_server_gui/kestal_server_gui_icon.svg"));
    if (svgIcon.isNull()) {
        qCritical() << "Application svg icon is NULL";
        return;
    }
    for (const int size : iconSizes()) {
        QImage image = svgIcon.toImage(QSize(size, size), Qt::IgnoreAspectRatio);
        if (image.isNull()) {
            qCritical() << "Invalid svgIcon";
            return;
        }
        if constexpr (!prime::kWindowsConventions)
            image = ColorFilter(180, 0, 0).filtered(image);
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    }
}
