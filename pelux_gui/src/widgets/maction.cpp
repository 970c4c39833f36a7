/*
 * MAction stores an SvgIcon and turns it into the QAction icon, using the palette of
 * MPalette::of(this). It does this again whenever that palette signals a change. Static helpers
 * let code that handles any QAction read the SVG icon, the red-text flag or an icon image, with
 * fallbacks for plain QActions.
 */
#include "pelux_gui/widgets/maction.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"

#include <QIcon>
#include <QPixmap>


MAction::MAction(const SvgIcon& icon, const QString& text, QObject* parent)
    : QAction(text, parent)
{
    // A null icon leaves the QAction's own icon untouched.
    if (!icon.isNull()) {
        m_svgIcon = icon;
        refreshIcon();
    }
    // The connection is made for every action, so an icon set later with setSvgIcon is also
    // re-tinted.
    connect(MPalette::of(this), &MPalette::changed, this, &MAction::refreshIcon);
}

MAction::MAction(const QString& text, QObject* parent)
    : MAction(SvgIcon(), text, parent)
{
}

MAction::MAction(QObject* parent)
    : MAction(SvgIcon(), QString(), parent)
{
}

const SvgIcon& MAction::svgIcon() const
{
    return m_svgIcon;
}

void MAction::setSvgIcon(const SvgIcon& icon)
{
    // An equal icon skips the re-rendering.
    if (icon != m_svgIcon) {
        m_svgIcon = icon;
        refreshIcon();
    }
}

void MAction::refreshIcon()
{
    setIcon(m_svgIcon.toIcon(MPalette::of(this)));
}

const SvgIcon& MAction::svgIconOf(const QAction* action)
{
    // The static makes the returned reference stay valid after the call.
    static const SvgIcon nullIcon;
    if (const auto* mAction = qobject_cast<const MAction*>(action))
        return mAction->m_svgIcon;
    return nullIcon;
}

bool MAction::isRedText(const QAction* action)
{
    if (const auto* mAction = qobject_cast<const MAction*>(action))
        return mAction->m_redText;
    return false;
}

QImage MAction::iconImageOf(const QAction* action, const QSize& size, qreal dpr)
{
    const QSize pixels = deviceSize(size, dpr);
    const SvgIcon& svgIcon = svgIconOf(action);
    QImage image;
    if (svgIcon.isNull()) {
        if (action) {
            // A plain QIcon may hand back a pixmap of another size, so the result is scaled to
            // exactly the requested pixels.
            const QPixmap pixmap = action->icon().pixmap(pixels, QIcon::Normal, QIcon::Off);
            if (!pixmap.isNull()) {
                image = pixmap.toImage().scaled(pixels, Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);
            }
        }
    } else {
        image = svgIcon.toImage(pixels, Qt::IgnoreAspectRatio);
    }
    // With the ratio set, a painter draws the image at its logical size.
    if (!image.isNull())
        image.setDevicePixelRatio(dpr);
    return image;
}
