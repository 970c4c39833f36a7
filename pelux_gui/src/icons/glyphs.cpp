#include "pelux_gui/icons/glyphs.h"

#include <QtGlobal>

// Outside every namespace, as the resource registration requires.
static int registerGlyphResources()
{
    // The bundle also registers itself while the program starts; this covers a static
    // library whose start-up registration ran later than the first glyph request.
    Q_INIT_RESOURCE(pelux_glyphs);
    return 1;
}

int Glyphs::initResources()
{
    return registerGlyphResources();
}

SvgIcon Glyphs::glyph(const QString& name)
{
    static const int registered = initResources();
    Q_UNUSED(registered);
    return SvgIcon::fromFile(QStringLiteral(":/pelux_glyphs_impl/") + name + QStringLiteral(".svg"));
}

#define PELUX_GLYPH(accessor)                                                             \
    const SvgIcon& Glyphs::accessor()                                                     \
    {                                                                                     \
        static const SvgIcon icon = glyph(QStringLiteral(#accessor));                     \
        return icon;                                                                      \
    }

PELUX_GLYPH(arrowDown)
PELUX_GLYPH(arrowLeft)
PELUX_GLYPH(arrowRight)
PELUX_GLYPH(arrowUp)
PELUX_GLYPH(broom)
PELUX_GLYPH(browseFiles)
PELUX_GLYPH(information)
PELUX_GLYPH(paperClip)
PELUX_GLYPH(quit)
PELUX_GLYPH(saveFile)
PELUX_GLYPH(settings)
PELUX_GLYPH(windowClose)
PELUX_GLYPH(windowUndock)

#undef PELUX_GLYPH
