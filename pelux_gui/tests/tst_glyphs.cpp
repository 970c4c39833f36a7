/*
 * Tests the glyph set. Each accessor must return one shared SvgIcon whose SVG has a 16 by 16 view
 * box, draws only black on transparent inside it, turns white in the selected icon mode and covers
 * fixed reference geometry. Glyphs::glyph looks up the same data by name, gives a null icon plus a
 * read error for unknown names, tolerates repeated initResources calls, and works in a child
 * process before any application object exists. A last test paints every glyph onto a screenshot
 * sheet for inspection.
 */
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

using GlyphAccessor = const SvgIcon& (*)();
// Registered so that function pointers can be a data column.
Q_DECLARE_METATYPE(GlyphAccessor)

namespace {

struct NamedGlyph
{
    const char* name;
    GlyphAccessor accessor;
};

// Each glyph paired with its name; the data functions and the sheet walk this array in order, with
// one sheet row per entry.
const NamedGlyph kGlyphs[] = {
    {"arrowDown", &Glyphs::arrowDown},
    {"arrowLeft", &Glyphs::arrowLeft},
    {"arrowRight", &Glyphs::arrowRight},
    {"arrowUp", &Glyphs::arrowUp},
    {"broom", &Glyphs::broom},
    {"browseFiles", &Glyphs::browseFiles},
    {"information", &Glyphs::information},
    {"paperClip", &Glyphs::paperClip},
    {"quit", &Glyphs::quit},
    {"saveFile", &Glyphs::saveFile},
    {"settings", &Glyphs::settings},
    {"windowClose", &Glyphs::windowClose},
    {"windowUndock", &Glyphs::windowUndock},
};

}  // namespace

// Before any application object: the embedded bundle must already be reachable.
PELUX_SCENARIO(glyphBeforeApplication)
{
    // Exit codes tell the failures apart: 3 means an application object already exists, 1 means
    // the accessor failed and 2 means the lookup by name failed. The parent accepts only 0.
    if (QCoreApplication::instance())
        return 3;
    const SvgIcon& icon = Glyphs::broom();
    if (icon.isNull())
        return 1;
    if (Glyphs::glyph(QStringLiteral("settings")).isNull())
        return 2;
    return 0;
}

class GlyphsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyGlyph_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<GlyphAccessor>("accessor");
        for (const NamedGlyph& glyph : kGlyphs)
            QTest::newRow(glyph.name) << QString::fromLatin1(glyph.name) << glyph.accessor;
    }

    // Each glyph: loaded once, a 16 x 16 view box, black only on transparent at every
    // size, so the icon engine treats it as monochrome and tints it.
    void everyGlyph()
    {
        QFETCH(QString, name);
        QFETCH(GlyphAccessor, accessor);
        pelux_test::MessageCapture capture;
        const SvgIcon& icon = accessor();
        QVERIFY(!icon.isNull());
        // A second call must return the same object, not a fresh load.
        QCOMPARE(&accessor(), &icon);
        // The lookup by name must give the same SVG data as the accessor.
        QCOMPARE(Glyphs::glyph(name).data, icon.data);
        // Loading must not emit any Qt message.
        QVERIFY(capture.messages().isEmpty());

        QSvgRenderer renderer(icon.data);
        QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 16, 16));

        for (const int size : {16, 32, 48}) {
            const QImage image = icon.toImage(QSize(size, size), Qt::KeepAspectRatio);
            QVERIFY(image.isGrayscale());
            int transparent = 0;
            int solid = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // Premultiplied black is zero in every colour channel.
                    QCOMPARE(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
                    // Counts fully transparent and mostly opaque pixels. More than a third must be
                    // transparent (more than 85 of 256 at 16 px), and at least one must reach
                    // alpha 192.
                    transparent += qAlpha(pixel) == 0;
                    solid += qAlpha(pixel) >= 192;
                }
            }
            QVERIFY2(transparent > size * size / 3, qPrintable(QString::number(transparent)));
            QVERIFY(solid > 0);
        }

        const QIcon qicon = icon.toIcon(MPalette::global());
        // Converting to ARGB32 makes pixel() return unpremultiplied colour. Masking off alpha,
        // every visible pixel of the selected-mode pixmap must be pure white.
        const QImage selected = qicon.pixmap(QSize(16, 16), 1.0, QIcon::Selected).toImage().convertToFormat(QImage::Format_ARGB32);
        bool sawWhite = false;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (qAlpha(selected.pixel(x, y)) > 0) {
                    QCOMPARE(selected.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu);
                    sawWhite = true;
                }
            }
        }
        QVERIFY(sawWhite);
    }

    // Nothing is drawn outside the view box: rendered into the middle of a larger image
    // (the renderer does not clip), the border around it stays transparent.
    void staysInsideViewBox_data() { everyGlyph_data(); }

    void staysInsideViewBox()
    {
        QFETCH(GlyphAccessor, accessor);
        QSvgRenderer renderer(accessor().data);
        // A 48 px image leaves a 16 px border around the 16 px target square on every side.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter is scoped so painting ends before the pixels are read.
            QPainter painter(&image);
            renderer.render(&painter, QRectF(16, 16, 16, 16));
        }
        const QRect inside(16, 16, 16, 16);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!inside.contains(x, y))
                    QVERIFY2(qAlpha(image.pixel(x, y)) == 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }

    // Where the shape is fixed, the pixels at 16 px show it.
    void givenGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("inked");
        QTest::addColumn<QPoint>("empty");
        // In each row the inked point needs alpha of at least 96, allowing for antialiased partial
        // coverage, and the empty point must have alpha 0. For the down arrow, the tip at (8, 10)
        // is inked and (8, 5) inside the V is empty.
        QTest::newRow("arrowDown tip") << QStringLiteral("arrowDown") << QPoint(8, 10) << QPoint(8, 5);
        QTest::newRow("arrowUp tip") << QStringLiteral("arrowUp") << QPoint(8, 5) << QPoint(8, 10);
        QTest::newRow("arrowLeft tip") << QStringLiteral("arrowLeft") << QPoint(5, 8) << QPoint(10, 8);
        QTest::newRow("arrowRight tip") << QStringLiteral("arrowRight") << QPoint(10, 8) << QPoint(5, 8);
        QTest::newRow("windowClose corner") << QStringLiteral("windowClose") << QPoint(4, 4) << QPoint(8, 3);
        QTest::newRow("windowUndock base") << QStringLiteral("windowUndock") << QPoint(8, 13) << QPoint(8, 12);
        QTest::newRow("information ring") << QStringLiteral("information") << QPoint(0, 8) << QPoint(2, 8);
        QTest::newRow("quit line end") << QStringLiteral("quit") << QPoint(14, 14) << QPoint(1, 14);
        QTest::newRow("browseFiles handle") << QStringLiteral("browseFiles") << QPoint(15, 15) << QPoint(9, 9);
    }

    void givenGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, inked);
        QFETCH(QPoint, empty);
        const QImage image = Glyphs::glyph(name).toImage(QSize(16, 16), Qt::KeepAspectRatio);
        QVERIFY2(qAlpha(image.pixel(inked)) >= 96, qPrintable(QString::number(qAlpha(image.pixel(inked)))));
        QCOMPARE(qAlpha(image.pixel(empty)), 0);
    }

    // The glyphs whose shape is fixed hold exactly that geometry. The reference strokes
    // it with butt caps and bevel joins, the least ink any cap or join can give, so at
    // 48 px every reference pixel is at least as inked in the glyph. The down arrow's
    // caps and joins are fixed as well, and it is nothing but its polyline.
    void holdsGivenGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<bool>("exact");
        // Only the down arrow is compared exactly, since its reference repeats its own round caps
        // and joins; the others only need at least the reference's ink.
        QTest::newRow("arrowDown")
            << QStringLiteral("arrowDown")
            << QByteArray("<polyline points=\"14,5 8,11 2,5\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
            << true;
        QTest::newRow("arrowLeft") << QStringLiteral("arrowLeft") << QByteArray("<polyline points=\"11,14 5,8 11,2\"/>")
                                   << false;
        QTest::newRow("arrowRight") << QStringLiteral("arrowRight") << QByteArray("<polyline points=\"5,2 11,8 5,14\"/>")
                                    << false;
        QTest::newRow("arrowUp") << QStringLiteral("arrowUp") << QByteArray("<polyline points=\"2,11 8,5 14,11\"/>")
                                 << false;
        QTest::newRow("browseFiles")
            << QStringLiteral("browseFiles")
            << QByteArray("<circle cx=\"9.5\" cy=\"9.5\" r=\"4\"/><path d=\"M12.5,12.5 L15.5,15.5\"/>") << false;
        QTest::newRow("information") << QStringLiteral("information")
                                     << QByteArray("<circle cx=\"8\" cy=\"8\" r=\"7.5\"/>") << false;
        QTest::newRow("quit") << QStringLiteral("quit") << QByteArray("<path d=\"M10.5,10.5 L14.5,14.5\"/>") << false;
        QTest::newRow("windowClose") << QStringLiteral("windowClose")
                                     << QByteArray("<path d=\"M3,3 L13,13 M13,3 L3,13\"/>") << false;
        QTest::newRow("windowUndock") << QStringLiteral("windowUndock")
                                      << QByteArray("<path d=\"M2.5,13.5 L13.5,13.5\"/>") << false;
    }

    void holdsGivenGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reference);
        QFETCH(bool, exact);
        // Wraps the reference in a 16 by 16 SVG stroked one unit wide in black with no fill.
        // Attributes set on an element, as in the down arrow's reference, override the group's
        // butt caps and bevel joins.
        const QByteArray document =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
            "<g fill=\"none\" stroke=\"#000000\" stroke-width=\"1\" stroke-linecap=\"butt\" stroke-linejoin=\"bevel\">"
            + reference + "</g></svg>";
        SvgIcon expected;
        expected.data = document;
        const QSize size(48, 48);
        // At 48 px each view-box unit spans three pixels.
        const QImage want = expected.toImage(size, Qt::KeepAspectRatio);
        const QImage glyph = Glyphs::glyph(name).toImage(size, Qt::KeepAspectRatio);
        int inked = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int wanted = qAlpha(want.pixel(x, y));
                const int got = qAlpha(glyph.pixel(x, y));
                // Counts the pixels the reference inks, so a reference that renders nothing cannot
                // pass without comparing anything.
                inked += wanted > 0;
                if (exact) {
                    QVERIFY2(got == wanted, qPrintable(QStringLiteral("%1,%2: %3, not %4").arg(x).arg(y).arg(got).arg(wanted)));
                } else {
                    // A little slack for the rasteriser's rounding of shared edges.
                    QVERIFY2(got >= wanted - 3,
                             qPrintable(QStringLiteral("%1,%2: %3, less than %4").arg(x).arg(y).arg(got).arg(wanted)));
                }
            }
        }
        QVERIFY(inked > 0);
    }

    void unknownNameIsNull()
    {
        pelux_test::MessageCapture capture;
        QVERIFY(Glyphs::glyph(QStringLiteral("noSuchGlyph")).isNull());
        // The failed load must report this exact text, naming the resource path built from the
        // glyph name; all captured texts are printed if it is missing.
        QVERIFY2(capture.texts().contains(QStringLiteral("Cannot read svg file: \":/pelux_glyphs_impl/noSuchGlyph.svg\"")),
                 qPrintable(capture.texts().join('\n')));
    }

    void initResourcesIsRepeatable()
    {
        // Both calls must return 1, and glyphs must still load afterwards.
        QCOMPARE(Glyphs::initResources(), 1);
        QCOMPARE(Glyphs::initResources(), 1);
        QVERIFY(!Glyphs::glyph(QStringLiteral("quit")).isNull());
    }

    void glyphBeforeApplicationObject()
    {
        // Runs the named scenario in a separate process, where no application object exists yet;
        // any exit other than 0 fails with the child's description.
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("glyphBeforeApplication"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    // A sheet of every glyph at 16, 32 and 48 px, normal and disabled, to look at.
    void sheet()
    {
        const int sizes[] = {16, 32, 48};
        const int cell = 56;
        // Six columns: three sizes in normal and disabled mode. A 56 px cell fits the 48 px size,
        // and there is one row per glyph.
        QImage sheet(cell * 6, cell * int(std::size(kGlyphs)), QImage::Format_ARGB32);
        sheet.fill(QColor(0xF0, 0xF0, 0xF0));
        QPainter painter(&sheet);
        int row = 0;
        for (const NamedGlyph& glyph : kGlyphs) {
            const QIcon icon = glyph.accessor().toIcon(MPalette::global());
            int x = 4;
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                for (const int size : sizes) {
                    // Each icon is centred vertically in its row, 20 px down for 16 px. x moves on
                    // by size plus 8, so the three sizes take 4 + 24 + 40 + 56 = 124 px for one
                    // mode and 244 px for both, inside the 336 px width.
                    icon.paint(&painter, QRect(x, row * cell + (cell - size) / 2, size, size), Qt::AlignCenter, mode);
                    x += size + 8;
                }
            }
            ++row;
        }
        // Painting ends before saving, so every drawn icon is in the image.
        painter.end();
        QVERIFY(sheet.save(pelux_test::screenshotPath(QStringLiteral("glyph_sheet.png"))));
    }
};

PELUX_TEST_GUI_MAIN(GlyphsTest)
#include "tst_glyphs.moc"
