#pragma once

#include "pelux_gui/base/mpalette.h"

#include <QColor>
#include <QImage>
#include <QSize>

// Draws the kit's two-state figures (check box, radio button, rotary, toggle and
// up/down switches) at any size and device pixel ratio from a handful of fixed shapes
// and the palette's colours. Fill the fields, then ask for an image.
struct SwitchFigurePainter
{
    // Each a new transparent image of `size` x `devicePixelRatio` device pixels,
    // carrying that ratio.
    QImage checkBoxImage() const;
    QImage radioButtonImage() const;
    QImage rotarySwitchImage() const;
    QImage toggleSwitchImage() const;
    QImage upDownSwitchImage() const;

    // Greys a colour out when the figure is disabled; nothing otherwise.
    void adjustForDisabled(QColor& color) const;
    // Each channel, alpha included, moves the fraction t of the way from `from` to `to`.
    static QColor mixColors(const QColor& from, const QColor& to, double t);

    QSize size = QSize(16, 16);  // device-independent pixels
    double devicePixelRatio = 1.0;
    MPalette* palette = MPalette::global();
    bool enabled = true;
    bool checked = false;
    double position = 0.0;  // the toggle switch's knob: 0 off, 1 on
};
