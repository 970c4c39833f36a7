/*
 * Paints a popup panel's flat fill, background shade 3 on dark palettes and 0 otherwise; an
 * installed graphics effect rounds and outlines it.
 */
#include "pelux_gui/popups/popup_box_section.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/popups/rounded_box_graphics_effect.h"

#include <QPaintEvent>
#include <QPainter>

PopupBoxSection::PopupBoxSection(QWidget* parent)
    : QWidget(parent)
{
    new MPaletteWatcher(this);
    // The effect takes the section as its parent and installs itself on it, so it is deleted with
    // the section.
    new RoundedBoxGraphicsEffect(this);
}

void PopupBoxSection::paintEvent(QPaintEvent* event)
{
    // The rounded shape comes from the effect; this only fills.
    const MPalette* palette = MPalette::of(this);
    const QColor color = palette->background(palette->isDark() ? 3 : 0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRect& rect : event->region())
        painter.fillRect(rect, color);
}
