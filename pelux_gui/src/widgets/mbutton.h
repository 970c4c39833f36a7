#pragma once

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/icons/svg_icon.h"

#include <QAction>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>

class MButtonStyleBase;
class QColor;
class QFont;

// The kit's push button. It paints itself: a rounded rectangle in the colours of its
// button style with one pre-rendered image of its icon and text centred on it. The
// image is rendered once per visual state and kept, so hover and press repaint by
// blitting. The button can mirror an action.
class MButton : public QPushButton
{
    Q_OBJECT

public:
    MButton(const SvgIcon& icon, const QString& text, QWidget* parent = nullptr);
    MButton(const SvgIcon& icon, QWidget* parent = nullptr);
    explicit MButton(QWidget* parent = nullptr);
    ~MButton() override;

    const SvgIcon& svgIcon() const;
    void setSvgIcon(const SvgIcon& icon);

    MButtonStyleBase* buttonStyle() const;
    // Not owned: styles are process-wide and outlive every button.
    void setButtonStyle(MButtonStyleBase* style);

    void setText(const QString& text);

    // Mirrors the action: its enabled, visible, checkable and checked states and its
    // tool tip, and with `useActionText` its text; a click triggers it. The button
    // owns nothing it did not own before; an action whose parent is the button ends
    // with it. Null unbinds.
    void setAction(QAction* action, bool useActionText = false);
    QAction* action() const;

    // Drops the rendered images and lays out and repaints afresh.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The visual state the content image depends on: enabled 1, checked 2, focused 4,
    // under the mouse 8, down 16, dark palette 32.
    int imageCacheKey() const;
    // Icon and text as one image at the widget's device pixel ratio; null when there is
    // neither.
    QImage contentImage() const;
    QImage cachedContentImage() const;
    QSize contentSizeHint() const;
    // The number of distinct images rendered since the cache was last cleared.
    int imageCacheSize() const;

public slots:
    void matchToAction();
    void onActionDestroyed();
    void onClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    struct ImageCacheEntry
    {
        QList<int> keys;
        QImage image;
    };

    SvgIcon effectiveSvgIcon() const;
    QImage iconImage() const;
    QImage findCachedImage() const;
    void storeCachedImage(const QImage& image) const;
    void clearImageCache();
    // Stops serving images made for another dpi or device pixel ratio.
    void dropImagesOfOtherScale() const;

    SvgIcon m_svgIcon;
    QPointer<QAction> m_action;
    bool m_useActionText = false;
    MButtonStyleBase* m_buttonStyle = nullptr;
    mutable QList<ImageCacheEntry> m_imageCache;
    mutable DpiScaler m_imageCacheScale;
};

// The text drawn in the font and colour at the device pixel ratio, its descent at the
// image's bottom edge; null for text without extent.
QImage textToImage(const QString& text, const QFont& font, const QColor& color, double devicePixelRatio);
