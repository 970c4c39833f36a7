#pragma once

#include <QByteArray>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class DpiScaler;
class MPalette;
class QSvgRenderer;

// One SVG document that renders into images of any size. A null icon holds no data.
class SvgIcon
{
public:
    // A null icon (with a critical message) when the bytes are no valid SVG.
    static SvgIcon fromData(const QByteArray& data);
    // A null icon (with a critical message naming the path) when the file cannot be read
    // or holds no valid SVG.
    static SvgIcon fromFile(const QString& path);

    bool isNull() const;
    // Replaces the document by the file's; on failure the icon keeps what it had.
    bool load(const QString& path);

    bool operator!=(const SvgIcon& other) const;

    // A QIcon rendered at the requested size, tinted with the palette's text colours
    // when the document is grey only. A null palette means the application's palette.
    QIcon toIcon(MPalette* palette = nullptr) const;

    // Exactly `size`, ARGB32 premultiplied, transparent where the document draws nothing.
    QImage toImage(const QSize& size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio) const;
    // `size` in 96-dpi units, rendered at the scaler's device pixels and carrying its
    // device pixel ratio.
    QImage toDeviceImage(const QSizeF& size, const DpiScaler& scaler,
                         Qt::AspectRatioMode mode = Qt::KeepAspectRatio) const;

    QByteArray data;
};

// The icon engine behind SvgIcon::toIcon: renders at the exact device size and tints
// grey-only documents by icon mode. Clones share what the engine has learnt about the
// document.
class SvgIconEngine : public QIconEngine
{
public:
    struct IconData
    {
        IconData() = default;
        ~IconData();
        IconData(const IconData&) = delete;
        IconData& operator=(const IconData&) = delete;

        QSvgRenderer* renderer = nullptr;  // owned
        QPointer<MPalette> palette;
        QString key;
        // 0 not yet known, 1 the rendering has colours, 2 the rendering is grey only.
        int monochromeState = 0;
    };

    static constexpr int kMonochromeUnknown = 0;
    static constexpr int kColourful = 1;
    static constexpr int kMonochrome = 2;

    SvgIconEngine(const SvgIcon& icon, MPalette* palette);
    ~SvgIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override;
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;
    bool read(QDataStream& in) override;
    bool write(QDataStream& out) const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;
    // `size` as QIcon::pixmap hands it over: in device pixels where the toolkit has
    // already multiplied it by `scale`, else in device-independent pixels. Either way
    // the pixmap has exactly the device pixels asked for and `scale` as its ratio.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override;
    void virtual_hook(int id, void* data) override;

    // The data this engine shares with its clones.
    const IconData& iconData() const { return *m_data; }

private:
    explicit SvgIconEngine(std::shared_ptr<IconData> data);

    // The document rendered into an image of `pixels` device pixels that covers `size`
    // device-independent pixels, tinted by mode when it is grey only.
    QPixmap renderPixmap(const QSizeF& size, const QSize& pixels, QIcon::Mode mode, qreal scale);

    std::shared_ptr<IconData> m_data;
};
