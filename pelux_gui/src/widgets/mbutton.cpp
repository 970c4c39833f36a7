/*
 * MButton paints a rounded frame, then one content image of icon and text centred on it.
 * contentImage builds that image. m_imageCache keeps it under the imageCacheKey of the current
 * state, and states whose images are pixel-equal share one entry. The cache is cleared when text,
 * icon, style or palette change, and when the scale changes. Size hints come from the same image
 * plus the style's margins. With setAction the button mirrors a QAction through an event filter,
 * and a click triggers the action unless an MAction receiver cancels it.
 */
#include "pelux_gui/widgets/mbutton.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/widgets/maction.h"
#include "pelux_gui/widgets/mbutton_style.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QtDebug>

#include <algorithm>

MButton::MButton(const SvgIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(parent)
    , m_buttonStyle(MButtonStyleBase::global())
{
    m_svgIcon = icon;
    clearImageCache();
    QAbstractButton::setText(text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    // Colours come from the palette as well as its dark flag, so any palette change drops every
    // image.
    connect(MPalette::of(this), &MPalette::changed, this, &MButton::clearImageCache);
    connect(m_buttonStyle, &MButtonStyleBase::changed, this, qOverload<>(&QWidget::update));
    // Outside Windows conventions the macOS focus rectangle is switched off; focus is shown by the
    // highlighted border in paintEvent instead.
    if constexpr (!prime::kWindowsConventions) {
        setAttribute(Qt::WA_LayoutUsesWidgetRect);
        setAttribute(Qt::WA_MacShowFocusRect, false);
    }
}

MButton::MButton(const SvgIcon& icon, QWidget* parent) : MButton(icon, QString(), parent)
{
}

MButton::MButton(QWidget* parent) : MButton(SvgIcon(), QString(), parent)
{
}

MButton::~MButton()
{
    // An action the button owns goes first, while the button can still let go of it.
    if (m_action && m_action->parent() == this) {
        QAction* action = m_action;
        // Disconnecting first keeps the destroyed signal from reaching onActionDestroyed on a
        // button that is already being torn down; m_action is nulled before the delete for the
        // same reason.
        disconnect(action, nullptr, this, nullptr);
        action->removeEventFilter(this);
        m_action = nullptr;
        delete action;
    }
}

const SvgIcon& MButton::svgIcon() const
{
    return m_svgIcon;
}

void MButton::setSvgIcon(const SvgIcon& icon)
{
    m_svgIcon = icon;
    clearImageCache();
    updateGeometry();
    update();
}

MButtonStyleBase* MButton::buttonStyle() const
{
    return m_buttonStyle;
}

void MButton::setButtonStyle(MButtonStyleBase* style)
{
    if (!style) {
        qCritical() << "style argument is NULL";
        return;
    }
    // Only the old style's connections to this button are dropped.
    disconnect(m_buttonStyle, &MButtonStyleBase::changed, this, nullptr);
    m_buttonStyle = style;
    connect(m_buttonStyle, &MButtonStyleBase::changed, this, &MButton::refresh);
    refresh();
}

void MButton::setText(const QString& text)
{
    clearImageCache();
    QAbstractButton::setText(text);
}

void MButton::setAction(QAction* action, bool useActionText)
{
    if (m_action) {
        m_action->removeEventFilter(this);
        disconnect(m_action, nullptr, this, nullptr);
    }
    // Disconnecting before connecting again keeps a repeated setAction from calling onClicked
    // twice per click.
    disconnect(this, &QAbstractButton::clicked, this, &MButton::onClicked);
    m_action = action;
    m_useActionText = action && useActionText;
    if (!action) {
        refresh();
        return;
    }
    action->installEventFilter(this);
    // The QPointer nulls itself on destruction; this slot also stops the button from using the
    // action's text.
    connect(action, &QObject::destroyed, this, &MButton::onActionDestroyed);
    connect(this, &QAbstractButton::clicked, this, &MButton::onClicked);
    matchToAction();
}

QAction* MButton::action() const
{
    return m_action;
}

void MButton::refresh()
{
    clearImageCache();
    updateGeometry();
    update();
}

QSize MButton::sizeHint() const
{
    return contentSizeHint();
}

QSize MButton::minimumSizeHint() const
{
    return contentSizeHint();
}

// Example: an enabled, hovered button on a dark palette gets 1 + 8 + 32 = 41.
int MButton::imageCacheKey() const
{
    int key = 0;
    if (!testAttribute(Qt::WA_Disabled))
        key |= 1;
    if (isChecked())
        key |= 2;
    if (hasFocus())
        key |= 4;
    if (testAttribute(Qt::WA_UnderMouse))
        key |= 8;
    if (isDown())
        key |= 16;
    if (MPalette::of(this)->isDark())
        key |= 32;
    return key;
}

SvgIcon MButton::effectiveSvgIcon() const
{
    // The button's own icon wins over the action's icon.
    if (!m_svgIcon.isNull())
        return m_svgIcon;
    return MAction::svgIconOf(m_action);
}

QImage MButton::iconImage() const
{
    const SvgIcon icon = effectiveSvgIcon();
    if (icon.isNull())
        return QImage();
    // The icon is rendered in device pixels. Setting its ratio to 1 below lets it be composed
    // pixel for pixel with the text image, whose ratio is also set to 1.
    QImage image = icon.toDeviceImage(QSizeF(m_buttonStyle->iconSize()), DpiScaler(this));
    // Monochrome glyphs take the text colour.
    if (image.isGrayscale())
        image = ColorFilter(0, 0, 0, m_buttonStyle->textColor(this)).filtered(image);
    // The base style returns an invalid colour, which keeps the colours as they are.
    const QColor iconColor = m_buttonStyle->iconColor(this);
    if (iconColor.isValid())
        image = ColorFilter(0, 0, 0, iconColor).filtered(image);
    image.setDevicePixelRatio(1);
    return image;
}

QImage MButton::contentImage() const
{
    const double ratio = devicePixelRatioF();
    QImage textImage = textToImage(text(), m_buttonStyle->font(this), m_buttonStyle->textColor(this), ratio);
    textImage.setDevicePixelRatio(1);
    const QImage icon = iconImage();

    const bool iconAbove = m_buttonStyle->isIconAboveText();
    // Example: with text 30 px high, the spacing is 15 beside the icon, or 15 / 4 = 3 with the
    // icon above.
    int spacing = icon.width() != 0 ? textImage.height() / 2 : 0;
    if (iconAbove)
        spacing /= 4;

    int width = 0;
    int height = 0;
    if (iconAbove) {
        width = std::max(icon.width(), textImage.width());
        height = icon.height() + textImage.height() + spacing;
    } else {
        width = icon.width() + textImage.width() + spacing;
        height = std::max(icon.height(), textImage.height());
    }
    // With neither icon nor text, a null image is returned.
    if (width < 1 || height < 1)
        return QImage();

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        if (!icon.isNull()) {
            // An icon without text is centred on both axes.
            if (textImage.isNull())
                painter.drawImage((width - icon.width()) / 2, (height - icon.height()) / 2, icon);
            else if (iconAbove)
                painter.drawImage((width - icon.width()) / 2, 0, icon);
            else
                painter.drawImage(0, (height - icon.height()) / 2, icon);
        }
        if (!textImage.isNull()) {
            if (iconAbove) {
                painter.drawImage(0, icon.height() + spacing, textImage);
            } else {
                // The text sits slightly higher than centred. Example: height 40 and text 30 give
                // (40 - 33) / 2 = 3.5, truncated to 3.
                const int y = static_cast<int>((height - 1.1 * textImage.height()) / 2);
                painter.drawImage(icon.width() + spacing, y, textImage);
            }
        }
    }
    // Consumers divide by this ratio to get logical sizes.
    image.setDevicePixelRatio(ratio);
    return image;
}

QImage MButton::findCachedImage() const
{
    const int key = imageCacheKey();
    // A linear search returns the first entry that lists the current key.
    for (const ImageCacheEntry& entry : m_imageCache) {
        if (entry.keys.contains(key))
            return entry.image;
    }
    return QImage();
}

void MButton::storeCachedImage(const QImage& image) const
{
    const int key = imageCacheKey();
    // A key already known has its image replaced.
    for (ImageCacheEntry& entry : m_imageCache) {
        if (entry.keys.contains(key)) {
            entry.image = image;
            return;
        }
    }
    // States that render alike share one image.
    for (ImageCacheEntry& entry : m_imageCache) {
        // QImage equality compares pixel data.
        if (entry.image == image) {
            entry.keys.append(key);
            return;
        }
    }
    m_imageCache.append(ImageCacheEntry{{key}, image});
}

void MButton::dropImagesOfOtherScale() const
{
    const DpiScaler scale(this);
    if (scale != m_imageCacheScale) {
        m_imageCache.clear();
        m_imageCacheScale = scale;
    }
}

QImage MButton::cachedContentImage() const
{
    // Running this before the lookup means images of another scale are never served.
    dropImagesOfOtherScale();
    QImage image = findCachedImage();
    if (image.isNull()) {
        image = contentImage();
        storeCachedImage(image);
    }
    return image;
}

void MButton::clearImageCache()
{
    m_imageCache.clear();
}

int MButton::imageCacheSize() const
{
    return int(m_imageCache.size());
}

QSize MButton::contentSizeHint() const
{
    const DpiScaler scaler(this);
    const QImage image = cachedContentImage();
    int w = 0;
    int h = 0;
    if (!image.isNull()) {
        // Example: a 100 px wide image at ratio 2 is 50 logical pixels.
        w = roundHalfAwayFromZero(image.width() / image.devicePixelRatio());
        h = roundHalfAwayFromZero(image.height() / image.devicePixelRatio());
    }
    const QMargins m = scaler.scaled(m_buttonStyle->contentsMargins());
    const QSize n = scaler.scaled(m_buttonStyle->minimumSize());
    // Example with the base style unscaled: content 10x16 plus margins 14,2,14,2 gives 38x20,
    // raised to the minimum of 48x28.
    return QSize(std::max(n.width(), w + m.left() + m.right()), std::max(n.height(), h + m.top() + m.bottom()));
}

void MButton::matchToAction()
{
    if (!m_action) {
        qCritical() << "m_action == nullptr";
        return;
    }
    QAction* action = m_action;
    setEnabled(action->isEnabled());
    setVisible(action->isVisible());
    setCheckable(action->isCheckable());
    // setChecked follows setCheckable because a button that cannot be checked ignores setChecked.
    setChecked(action->isChecked());
    setToolTip(action->toolTip());
    if (m_useActionText) {
        // The text is part of the cached image, so the images are dropped before the text changes.
        clearImageCache();
        QAbstractButton::setText(action->text());
    }
    refresh();
}

void MButton::onActionDestroyed()
{
    m_useActionText = false;
    refresh();
}

void MButton::onClicked()
{
    if (!m_action)
        return;
    // An MAction's receivers get a chance to cancel the trigger.
    if (auto* action = qobject_cast<MAction*>(m_action.data())) {
        bool cancel = false;
        emit action->clicked(&cancel);
        if (cancel) {
            // A receiver may have deleted the action, so it is checked again. The button has
            // already toggled itself on click, so it takes back the action's checked state.
            if (m_action)
                setChecked(m_action->isChecked());
            return;
        }
    }
    // trigger toggles a checkable action; the ActionChanged that follows brings the button back in
    // step through matchToAction.
    if (m_action)
        m_action->trigger();
}

bool MButton::eventFilter(QObject* watched, QEvent* event)
{
    // The action receives ActionChanged itself when its text or states change.
    if (watched == m_action && event->type() == QEvent::ActionChanged)
        matchToAction();
    // The event still reaches the action.
    return false;
}

void MButton::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
}

void MButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // The button alone decides about Return and Enter: the push button's own handling
    // would click once more, and a modified Return would click too.
    const bool clicks = (key == Qt::Key_Return && event->modifiers() == Qt::NoModifier)
        || (key == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
    if (!clicks) {
        // Unhandled Return and Enter presses skip QPushButton's handler.
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key is one press, as with Space.
    if (!event->isAutoRepeat())
        click();
}

void MButton::enterEvent(QEnterEvent* event)
{
    // Borderless buttons behave like links.
    if (m_buttonStyle->borderWidth() == 0)
        setCursor(Qt::PointingHandCursor);
    // Hover is part of the cache key and of the style colours, so the button repaints.
    update();
    QPushButton::enterEvent(event);
}

void MButton::leaveEvent(QEvent* event)
{
    if (m_buttonStyle->borderWidth() == 0)
        setCursor(Qt::ArrowCursor);
    update();
    QPushButton::leaveEvent(event);
}

void MButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DpiScaler scaler(this);

    double borderWidth = m_buttonStyle->borderWidth();
    double penWidth = scaler.scaled(borderWidth);
    const bool focused = hasFocus();
    // A focused button with a border draws at least a 2 px scaled pen, and hands a width of 2 to
    // cornerRadius.
    if (focused && penWidth > 0) {
        penWidth = std::max(scaler.scaled(2.0), penWidth);
        borderWidth = 2;
    }
    const double cornerRadius = scaler.scaled(m_buttonStyle->cornerRadius(borderWidth));
    // The frame is inset by half the pen width so the stroke stays inside the widget.
    const QRectF frame(penWidth / 2, penWidth / 2, width() - penWidth, height() - penWidth);

    if (penWidth > 0) {
        const QColor color = focused ? palette().color(QPalette::Highlight) : m_buttonStyle->borderColor(this);
        painter.setPen(QPen(QBrush(color), penWidth));
    } else {
        painter.setPen(QPen(Qt::transparent));
    }
    painter.setBrush(QBrush(m_buttonStyle->backgroundColor(this)));
    // The radius is clamped to half the shorter side. Example: a 24x24 frame with no pen allows at
    // most 12.
    const double radius = std::max(0.0, std::min(cornerRadius, std::min(frame.width(), frame.height()) / 2));
    painter.drawRoundedRect(frame, radius, radius, Qt::AbsoluteSize);
    painter.setBrush(Qt::NoBrush);

    const QImage image = cachedContentImage();
    if (image.isNull())
        return;
    const double ratio = image.devicePixelRatio();
    // The centring is done in logical pixels, so the image's device width is divided by its ratio.
    const int x = static_cast<int>((width() - image.width() / ratio) / 2);
    const int y = static_cast<int>((height() - image.height() / ratio) / 2);
    painter.drawImage(QPoint(x, y), image);
}

void MButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    // Without an action there is nothing to mirror, and nothing to complain about.
    if (m_action) {
        // This undoes the blocking applied by hideEvent.
        m_action->blockSignals(false);
        matchToAction();
    }
}

void MButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    // While the button is hidden, an action it owns emits no signals.
    if (m_action && m_action->parent() == this)
        m_action->blockSignals(true);
}

bool MButton::hitButton(const QPoint& pos) const
{
    // Rounded corners still react.
    return rect().contains(pos);
}

QImage textToImage(const QString& text, const QFont& font, const QColor& color, double devicePixelRatio)
{
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(text);
    const double r = devicePixelRatio;
    // The negated comparisons also reject NaN extents.
    if (!(bounds.width() * r > 0) || !(bounds.height() * r > 0))
        return QImage();

    // A quarter of the average character width is added as slack on the right; adding 0.5 rounds
    // to the nearest pixel.
    const int width = static_cast<int>(metrics.averageCharWidth() * 0.25 + bounds.width() * r + 0.5);
    const int height = static_cast<int>(bounds.height() * r + 0.5);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    image.setDevicePixelRatio(r);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QPen(color));
    // The baseline sits at the logical height minus the descent, so the descent ends at the bottom
    // edge.
    painter.drawText(QPointF(0, height / r - metrics.descent()), text);
    return image;
}
