#include "kestal_server_gui/application/resources.h"

#include "kestal_server_gui/application/resources_render.h"

#include <QDebug>
#include <QImage>
#include <QPixmap>
#include <QResource>

// Outside every namespace, as the resource registration requires.
static void registerIconResources()
{
    // The bundles register themselves while the program starts; this covers a static
    // library whose start-up registration ran later than the first request.
    Q_INIT_RESOURCE(kestal_server_gui);
    Q_INIT_RESOURCE(kestal_server_gui_icon_pixmaps);
}

namespace {

const QString kPrerenderedPath = QStringLiteral(":/kestal_server_gui_impl/kestal_server_gui_icon.argb");

// The icon's sizes from the pixels the build rendered (resources_render.h), as images
// over the embedded bytes themselves: nothing is rendered, unpacked or copied, here or
// when the toolkit copies the icon into a window's properties. Empty when the bytes are
// missing or do not fit the sizes, as after a change of the sizes without a rebuild.
QList<QImage> prerenderedImages()
{
    const QResource resource(kPrerenderedPath);
    const uchar* bytes = resource.data();
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression
        || resource.size() != resources_impl::appIconPixelBytes()
        || reinterpret_cast<quintptr>(bytes) % alignof(quint32) != 0)
        return {};
    QList<QImage> images;
    for (const int size : resources_impl::appIconSizes()) {
        images << QImage(bytes, size, size, size * 4, QImage::Format_ARGB32);
        bytes += qsizetype(size) * size * 4;
    }
    return images;
}

}  // namespace

const QList<int>& Resources::iconSizes()
{
    return resources_impl::appIconSizes();
}

const Resources& Resources::global()
{
    static const Resources resources;
    return resources;
}

QImage Resources::renderIconImage(const SvgIcon& svgIcon, int size)
{
    return resources_impl::renderAppIconImage(svgIcon, size);
}

Resources::Resources()
{
    registerIconResources();
    svgIcon = SvgIcon::fromFile(QStringLiteral(":/kestal_server_gui/kestal_server_gui_icon.svg"));
    if (svgIcon.isNull()) {
        qCritical() << "Application svg icon is NULL";
        return;
    }
    const QList<QImage> prerendered = prerenderedImages();
    if (!prerendered.isEmpty()) {
        // Kept as they are, straight ARGB: the icon is only ever handed on, not painted on.
        for (const QImage& image : prerendered)
            icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion), QIcon::Normal, QIcon::Off);
        return;
    }
    for (const int size : iconSizes()) {
        const QImage image = renderIconImage(svgIcon, size);
        if (image.isNull()) {
            qCritical() << "Invalid svgIcon";
            return;
        }
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    }
}
