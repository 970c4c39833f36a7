// Build step: renders the application icon at every size it offers into one file of
// straight ARGB words (resources_render.h), which the panel embeds. Rasterising the SVG
// at eight sizes, up to 512 pixels, at every start cost the panel's first frame more
// than anything else it draws; the build does it once.
//
// Usage: render_icon_pixmaps <icon.svg> <output>; runs on the machine the panel is
// built for, whose byte order the words take.

#include "kestal_server_gui/application/resources_render.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_icon_pixmaps <icon.svg> <output>\n");
        return 2;
    }
    // Painting needs a GUI application object; no display is needed for it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const SvgIcon svgIcon = SvgIcon::fromFile(QString::fromLocal8Bit(argv[1]));
    if (svgIcon.isNull()) {
        std::fprintf(stderr, "render_icon_pixmaps: cannot load %s\n", argv[1]);
        return 1;
    }
    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "render_icon_pixmaps: cannot write %s\n", argv[2]);
        return 1;
    }
    for (const int size : resources_impl::appIconSizes()) {
        const QImage image = resources_impl::renderAppIconImage(svgIcon, size).convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.size() != QSize(size, size)) {
            std::fprintf(stderr, "render_icon_pixmaps: %s does not render at %d pixels\n", argv[1], size);
            return 1;
        }
        for (int y = 0; y < size; ++y)
            output.write(reinterpret_cast<const char*>(image.constScanLine(y)), qint64(size) * 4);
    }
    if (!output.commit()) {
        std::fprintf(stderr, "render_icon_pixmaps: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
