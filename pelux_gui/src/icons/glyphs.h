#pragma once

#include "pelux_gui/icons/svg_icon.h"

#include <QString>

// The kit's named line icons: black-only SVG documents embedded under
// ":/pelux_glyphs_impl/", which the icon engine tints with the text colours.
class Glyphs
{
public:
    // Each is loaded on first use and lives until the process ends.
    static const SvgIcon& arrowDown();
    static const SvgIcon& arrowLeft();
    static const SvgIcon& arrowRight();
    static const SvgIcon& arrowUp();
    static const SvgIcon& broom();
    static const SvgIcon& browseFiles();
    static const SvgIcon& information();
    static const SvgIcon& paperClip();
    static const SvgIcon& quit();
    static const SvgIcon& saveFile();
    static const SvgIcon& settings();
    static const SvgIcon& windowClose();
    static const SvgIcon& windowUndock();

    // The glyph of that name; a null icon (with a critical message) for a name the set
    // lacks. Works before the application object exists.
    static SvgIcon glyph(const QString& name);

    // Registers the embedded glyph resources; repeated calls are harmless. Returns 1.
    static int initResources();
};
