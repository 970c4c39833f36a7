/*
 * Holds SVG documents as validated bytes and turns them into images, or into a QIcon through
 * SvgIconEngine. The engine keeps a renderer, the optional palette, a key and a monochrome verdict
 * in one IconData that every clone shares, so the verdict found on the first render holds for all
 * copies. Every pixmap path ends in renderPixmap. It renders at a logical size into an image of
 * device pixels and, for a grey-only document, recolours it with the palette's text colour for the
 * icon mode.
 */
#include "pelux_gui/icons/svg_icon.h"

#include "pelux_core/misc/file_util.h"
#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtDebug>


namespace {

// A transparent image of `size` with the document drawn over the whole of it.
QImage renderImage(const QByteArray& data, const QSize& size, Qt::AspectRatioMode mode)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(data);
    if (!renderer.isValid()) {
        qCritical() << "Cannot render svg. Blank QImage will be returned.";
        return image;
    }
    // A zero or negative size gives a null image, which is returned unpainted.
    if (image.isNull())
        return image;
    renderer.setAspectRatioMode(mode);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(image.rect()));
    return image;
}

// Whether QIcon::pixmap(size, ratio) hands an engine's scaledPixmap the size already
// multiplied by the ratio, as Qt 6.4 does (its own engines then return a pixmap of
// exactly that size), rather than in device-independent pixels. Multiplying such a size
// once more would render ratio x ratio times the pixels the caller asked for. The
// toolkit itself is asked, once.
bool toolkitPassesDeviceSizes()
{
    class SizeProbe : public QIconEngine
    {
    public:
        explicit SizeProbe(QSize* seen) : m_seen(seen) {}
        void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
        QIconEngine* clone() const override { return new SizeProbe(m_seen); }
        QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override
        {
            *m_seen = size;
            return QPixmap();
        }

    private:
        QSize* m_seen;
    };

    static const bool deviceSizes = [] {
        QSize seen;
        // At ratio 2, a 1x1 request that arrives as 2x2 means device pixels; one that arrives as
        // 1x1 means device-independent pixels.
        QIcon(new SizeProbe(&seen)).pixmap(QSize(1, 1), 2.0);
        return seen == QSize(2, 2);
    }();
    return deviceSizes;
}

}  // namespace

SvgIcon SvgIcon::fromData(const QByteArray& data)
{
    // An empty document is not parsed at all: it can only be invalid.
    if (!data.isEmpty()) {
        const QSvgRenderer renderer(data);
        if (renderer.isValid()) {
            SvgIcon icon;
            icon.data = data;
            return icon;
        }
    }
    // The misspelling stays: log readers match the text as it stands.
    qCritical() << "Invaid svg data";
    return SvgIcon();
}

SvgIcon SvgIcon::fromFile(const QString& path)
{
    QByteArray data;
    if (!FileUtil::readAll(path, &data)) {
        qCritical() << "Cannot read svg file:" << path;
        return SvgIcon();
    }
    return fromData(data);
}

bool SvgIcon::isNull() const
{
    return data.isEmpty();
}

bool SvgIcon::load(const QString& path)
{
    SvgIcon loaded = fromFile(path);
    // On failure the icon keeps its previous document.
    if (loaded.isNull())
        return false;
    data = loaded.data;
    return true;
}

bool SvgIcon::operator!=(const SvgIcon& other) const
{
    return data != other.data;
}

QIcon SvgIcon::toIcon(MPalette* palette) const
{
    if (isNull())
        return QIcon();
    // The QIcon owns the engine; a null palette is resolved only when a pixmap is drawn.
    return QIcon(new SvgIconEngine(*this, palette));
}

QImage SvgIcon::toImage(const QSize& size, Qt::AspectRatioMode mode) const
{
    return renderImage(data, size, mode);
}

QImage SvgIcon::toDeviceImage(const QSizeF& size, const DpiScaler& scaler,
                              Qt::AspectRatioMode mode) const
{
    // The image gets the scaled size in device pixels and carries the ratio, so it paints at the
    // scaled logical size.
    QImage image = renderImage(data, deviceSize(scaler.scaled(size), scaler.devicePixelRatio), mode);
    image.setDevicePixelRatio(scaler.devicePixelRatio);
    return image;
}

SvgIconEngine::IconData::~IconData()
{
    // IconData owns the renderer, so it is freed when the last engine sharing it is destroyed.
    delete renderer;
}

SvgIconEngine::SvgIconEngine(const SvgIcon& icon, MPalette* palette)
    : m_data(std::make_shared<IconData>())
{
    m_data->renderer = new QSvgRenderer(icon.data);
    m_data->palette = palette;
    if (m_data->renderer->isValid()) {
        m_data->renderer->setAspectRatioMode(Qt::KeepAspectRatio);
        // The key is the MD5 digest of the bytes, so identical documents get the same key; every
        // invalid document shares the key NULL.
        m_data->key = QString::fromLatin1(QCryptographicHash::hash(icon.data, QCryptographicHash::Md5));
    } else {
        m_data->key = QStringLiteral("NULL");
    }
}

SvgIconEngine::SvgIconEngine(std::shared_ptr<IconData> data)
    : m_data(std::move(data))
{
}

SvgIconEngine::~SvgIconEngine() = default;

void SvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // Without a paint device the ratio is 1.
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap pixmap = renderPixmap(rect.size(), deviceSize(rect.size(), scale), mode, scale);
    painter->drawPixmap(QRectF(rect), pixmap, QRectF(pixmap.rect()));
}

QSize SvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (!m_data->renderer->isValid())
        return size;
    // Example: a 24x16 document asked for 48x48 gives 48x32; an invalid one returns the requested
    // size unchanged.
    return m_data->renderer->defaultSize().scaled(size, Qt::KeepAspectRatio);
}

QPixmap SvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    // Device-independent and pixel sizes match here, so no ratio applies.
    return renderPixmap(size, size, mode, 1.0);
}

void SvgIconEngine::addPixmap(const QPixmap&, QIcon::Mode, QIcon::State)
{
    qCritical() << "SvgIconEngine::addPixmap is not supported";
}

void SvgIconEngine::addFile(const QString&, const QSize&, QIcon::Mode, QIcon::State)
{
    qCritical() << "SvgIconEngine::addFile is not supported";
}

QString SvgIconEngine::key() const
{
    return m_data->key;
}

QIconEngine* SvgIconEngine::clone() const
{
    // The clone shares the IconData, so it reuses the same renderer and monochrome verdict.
    return new SvgIconEngine(m_data);
}

bool SvgIconEngine::read(QDataStream&)
{
    qCritical() << "SvgIconEngine::read is not supported";
    return false;
}

bool SvgIconEngine::write(QDataStream&) const
{
    qCritical() << "SvgIconEngine::write is not supported";
    return false;
}

QList<QSize> SvgIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {};
}

QString SvgIconEngine::iconName()
{
    return QString();
}

bool SvgIconEngine::isNull()
{
    return !m_data->renderer->isValid();
}

QPixmap SvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale)
{
    // Example at ratio 2: when the toolkit passes 48x48, the engine renders 24x24 logical into
    // 48x48 pixels. Otherwise 24x24 is the logical size and deviceSize gives the pixel size.
    if (scale > 0 && toolkitPassesDeviceSizes())
        return renderPixmap(QSizeF(size) / scale, size, mode, scale);
    return renderPixmap(size, deviceSize(size, scale), mode, scale);
}

void SvgIconEngine::virtual_hook(int id, void* data)
{
    QIconEngine::virtual_hook(id, data);
}

QPixmap SvgIconEngine::renderPixmap(const QSizeF& size, const QSize& pixels, QIcon::Mode mode, qreal scale)
{
    if (!m_data->renderer->isValid())
        return QPixmap();

    MPalette* palette = m_data->palette;
    // Without its own palette, the icon follows the palette installed on the application object,
    // else the global one.
    if (!palette)
        palette = MPalette::of(QCoreApplication::instance());

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0, 0));
    // The ratio makes the painter map logical coordinates onto pixels: a size of 24x24 at ratio 2
    // fills a 48x48 image.
    image.setDevicePixelRatio(scale);
    if (image.isNull()) {
        // Nothing was drawn, so nothing is learnt about the document's colours.
        return QPixmap::fromImage(image);
    }

    {
        QPainter painter(&image);
        m_data->renderer->render(&painter, QRectF(QPointF(0, 0), size));
    }

    // Decided on the first render and shared by clones. An image whose pixels all have equal red,
    // green and blue, transparent ones included, counts as monochrome.
    if (m_data->monochromeState == kMonochromeUnknown)
        m_data->monochromeState = image.isGrayscale() ? kMonochrome : kColourful;

    if (m_data->monochromeState == kMonochrome) {
        QColor tint;
        // Disabled glyphs use the lower-contrast text level 2; selected glyphs take the toolkit
        // palette's highlighted-text colour.
        switch (mode) {
        case QIcon::Normal:
        case QIcon::Active:
            tint = palette->text(0);
            break;
        case QIcon::Disabled:
            tint = palette->text(2);
            break;
        case QIcon::Selected:
            tint = palette->palette().color(QPalette::HighlightedText);
            break;
        }
        image = ColorFilter(0, 0, 0, tint).filtered(image);
    }
    return QPixmap::fromImage(image);
}
