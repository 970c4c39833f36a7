/*
 * MButtonStyleBase is the default look: colours come from the button's MPalette and its state, and
 * metrics are constants in unscaled units that MButton scales with DpiScaler. MButtonStyleLight is
 * borderless and transparent unless the button is checked or pressed. InfoButtonStyle and
 * MButtonStyleTitleBar change margins, icon size and corner radius on top of it. Each class hands
 * out one function-local static instance from global(). MButton queries these methods on each
 * paint and render.
 */
#include "pelux_gui/widgets/mbutton_style.h"

#include "pelux_core/prime/build_conventions.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/widgets/mbutton.h"

namespace {

bool isDisabled(const MButton* button)
{
    // Qt also sets WA_Disabled on a widget whose ancestor is disabled.
    return button->testAttribute(Qt::WA_Disabled);
}

bool isHovered(const MButton* button)
{
    return button->testAttribute(Qt::WA_UnderMouse);
}

}  // namespace

MButtonStyleBase::MButtonStyleBase(QObject* parent) : QObject(parent)
{
}

MButtonStyleBase* MButtonStyleBase::global()
{
    // The instance has no parent and lives until the program ends.
    static MButtonStyleBase instance(nullptr);
    return &instance;
}

QColor MButtonStyleBase::iconColor(const MButton*) const
{
    return QColor();
}

bool MButtonStyleBase::isIconAboveText() const
{
    return false;
}

QFont MButtonStyleBase::font(const MButton*) const
{
    return Typography::global()->buttonFont();
}

QColor MButtonStyleBase::textColor(const MButton* button) const
{
    const MPalette* palette = MPalette::of(button);
    if (isDisabled(button))
        return palette->text(5);
    return palette->text(isHovered(button) ? 0 : 1);
}

QColor MButtonStyleBase::borderColor(const MButton* button) const
{
    QColor color = textColor(button);
    // An enabled border takes half the text colour's alpha, for example 255 becomes 127; a
    // disabled one keeps the full alpha.
    if (!isDisabled(button))
        color.setAlpha(color.alpha() / 2);
    return color;
}

QColor MButtonStyleBase::backgroundColor(const MButton* button) const
{
    const MPalette* palette = MPalette::of(button);
    const bool dark = palette->isDark();
    if (isDisabled(button))
        return palette->background(dark ? 2 : 1);
    // One light or dark layer per state that holds.
    const QColor overlay = dark ? QColor(255, 255, 255, 16) : QColor(0, 0, 0, 16);
    QColor color = palette->background(dark ? 3 : 2);
    for (const bool state : {button->isChecked(), isHovered(button), button->isDown()}) {
        if (state)
            color = compositeColors({color, overlay});
    }
    return color;
}

QSize MButtonStyleBase::iconSize() const
{
    // The icon size is 20 outside Windows conventions and 16 under them.
    if constexpr (!prime::kWindowsConventions)
        return QSize(20, 20);
    return QSize(16, 16);
}

QSize MButtonStyleBase::minimumSize() const
{
    return QSize(48, 28);
}

QMargins MButtonStyleBase::contentsMargins() const
{
    return QMargins(14, 2, 14, 2);
}

double MButtonStyleBase::borderWidth() const
{
    // MButton scales this width, and focus raises the pen to at least 2 scaled pixels.
    return 2.0 / 3.0;
}

double MButtonStyleBase::cornerRadius(double) const
{
    return 6;
}

MButtonStyleLight::MButtonStyleLight(QObject* parent) : MButtonStyleBase(parent)
{
}

MButtonStyleLight* MButtonStyleLight::global()
{
    static MButtonStyleLight instance(nullptr);
    return &instance;
}

QFont MButtonStyleLight::font(const MButton*) const
{
    return Typography::global()->lightButtonFont();
}

QColor MButtonStyleLight::textColor(const MButton* button) const
{
    const MPalette* palette = MPalette::of(button);
    if (isDisabled(button))
        return palette->text(5);
    // Checked buttons draw white text on the accent background.
    if (button->isChecked())
        return QColor(Qt::white);
    if constexpr (!prime::kWindowsConventions)
        return palette->text(1);
    return palette->text(isHovered(button) ? 0 : 1);
}

QColor MButtonStyleLight::backgroundColor(const MButton* button) const
{
    const MPalette* palette = MPalette::of(button);
    // Pressing an enabled button takes precedence over the checked state.
    if (!isDisabled(button) && button->isDown())
        return palette->text(5);
    // An unchecked, unpressed button has a fully transparent background.
    if (!button->isChecked())
        return QColor(0, 0, 0, 0);
    if (isHovered(button))
        return palette->accent().lighter(110);
    return palette->accent();
}

QSize MButtonStyleLight::minimumSize() const
{
    // With the icon size as the minimum, the size hint is usually the content plus the margins.
    return iconSize();
}

QMargins MButtonStyleLight::contentsMargins() const
{
    if constexpr (!prime::kWindowsConventions)
        return QMargins(8, 8, 8, 8);
    return QMargins(4, 4, 4, 4);
}

double MButtonStyleLight::borderWidth() const
{
    // A zero border gives no stroke and makes MButton show a pointing-hand cursor.
    return 0;
}

double MButtonStyleLight::cornerRadius(double) const
{
    return 6;
}

InfoButtonStyle::InfoButtonStyle(QObject* parent) : MButtonStyleLight(parent)
{
}

InfoButtonStyle* InfoButtonStyle::global()
{
    static InfoButtonStyle instance(nullptr);
    return &instance;
}

QMargins InfoButtonStyle::contentsMargins() const
{
    return QMargins(2, 2, 2, 2);
}

double InfoButtonStyle::cornerRadius(double) const
{
    // Example: a 20 px icon with margins of 2 gives a 24x24 button; paintEvent clamps the radius
    // of 20 to 12, so the button is a circle.
    return iconSize().width();
}

MButtonStyleTitleBar::MButtonStyleTitleBar(QObject* parent) : MButtonStyleLight(parent)
{
}

MButtonStyleTitleBar* MButtonStyleTitleBar::global()
{
    static MButtonStyleTitleBar instance(nullptr);
    return &instance;
}

QSize MButtonStyleTitleBar::iconSize() const
{
    // This size holds under both conventions.
    return QSize(24, 24);
}

QMargins MButtonStyleTitleBar::contentsMargins() const
{
    return QMargins(4, 4, 4, 4);
}

double MButtonStyleTitleBar::cornerRadius(double) const
{
    // Title bar buttons have square corners.
    return 0;
}
