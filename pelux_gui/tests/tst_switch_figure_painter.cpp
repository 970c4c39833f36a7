/*
 * Qt Test suite for SwitchFigurePainter. Its public fields (size, devicePixelRatio, palette,
 * enabled, checked, position) decide how each of five switch images is drawn. draw maps a shape
 * name to the matching image method and designOf gives that shape's design size. probe turns a
 * point in design units into a device pixel of the image, so one table of colour expectations runs
 * at ratios 1, 1.5 and 2. The suite also checks mixColors' truncating interpolation and the
 * disabled colour filter.
 */
#include "pelux_gui/style/switch_figure_painter.h"

#include "paint_probes.h"
#include "pelux_gui/base/color_filter.h"
#include "pelux_gui/base/mpalette.h"

#include "pelux_test/test_main.h"

#include <QTest>

#include <cmath>

namespace {

using paint_probes::describe;
using paint_probes::near;

QColor grey(int level)
{
    return QColor(level, level, level);
}

// Disabled colours are expected to be the enabled colour passed through ColorFilter(0, -20, 50),
// the same filter that adjustForDisabled applies below.
QColor disabledLight(const QColor& color)
{
    return ColorFilter(0, -20, 50).filtered(color);
}

// The colour at a point given in the figure's design units (design size `design`).
QColor probe(const QImage& image, const SwitchFigurePainter& figure, const QSizeF& design, const QPointF& at)
{
    // Design units map to device pixels by figure size over design size times the ratio. A
    // 20-pixel check box with design 16 at ratio 1.5 gives 1.875 per unit, so the point (8, 8)
    // lands on pixel (15, 15) after truncation by int().
    const double sx = figure.size.width() / design.width() * figure.devicePixelRatio;
    const double sy = figure.size.height() / design.height() * figure.devicePixelRatio;
    return image.pixelColor(int(at.x() * sx), int(at.y() * sy));
}

// Any kind not matched above falls through to upDownSwitchImage, so "upDown" needs no explicit
// test.
QImage draw(const SwitchFigurePainter& figure, const QString& kind)
{
    if (kind == QLatin1String("checkBox"))
        return figure.checkBoxImage();
    if (kind == QLatin1String("radio"))
        return figure.radioButtonImage();
    if (kind == QLatin1String("rotary"))
        return figure.rotarySwitchImage();
    if (kind == QLatin1String("toggle"))
        return figure.toggleSwitchImage();
    return figure.upDownSwitchImage();
}

// These must match the coordinate spaces the painter draws in, or probe lands on the wrong pixel.
// Kinds other than toggle and upDown use 16 x 16.
QSizeF designOf(const QString& kind)
{
    if (kind == QLatin1String("toggle"))
        return QSizeF(32, 16);
    if (kind == QLatin1String("upDown"))
        return QSizeF(18, 10);
    return QSizeF(16, 16);
}

}  // namespace

class SwitchFigurePainterTest : public QObject
{
    Q_OBJECT

private slots:
    // A default painter draws a 16 x 16 image at ratio 1 with the global palette, enabled and
    // unchecked, and the centre of its unchecked check box is white.
    void defaults()
    {
        const SwitchFigurePainter figure;
        QCOMPARE(figure.size, QSize(16, 16));
        QCOMPARE(figure.devicePixelRatio, 1.0);
        QCOMPARE(figure.palette, MPalette::global());
        QVERIFY(figure.enabled);
        QVERIFY(!figure.checked);
        QCOMPARE(figure.position, 0.0);
        const QImage image = figure.checkBoxImage();
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(describe(image.pixelColor(8, 8)), describe(Qt::white));
    }

    void imageSizeFollowsTheRatio_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");

        QTest::newRow("check box 20 at 1") << "checkBox" << QSize(20, 20) << 1.0 << QSize(20, 20);
        QTest::newRow("check box 20 at 1.5") << "checkBox" << QSize(20, 20) << 1.5 << QSize(30, 30);
        QTest::newRow("radio 20 at 2") << "radio" << QSize(20, 20) << 2.0 << QSize(40, 40);
        // 17 * 1.5 = 25.5, which becomes 26.
        QTest::newRow("rotary 17 at 1.5 rounds half up") << "rotary" << QSize(17, 17) << 1.5 << QSize(26, 26);
        QTest::newRow("toggle 40x20 at 1.5") << "toggle" << QSize(40, 20) << 1.5 << QSize(60, 30);
        QTest::newRow("up/down 18x10 at 1.5") << "upDown" << QSize(18, 10) << 1.5 << QSize(27, 15);
        QTest::newRow("empty") << "checkBox" << QSize(0, 0) << 2.0 << QSize(0, 0);
    }

    // The image has size times ratio in device pixels and carries that ratio; an empty size gives
    // a null image with nothing further to check. Only the shapes other than the check box are
    // required to leave the corner pixel transparent.
    void imageSizeFollowsTheRatio()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);

        SwitchFigurePainter figure;
        figure.size = size;
        figure.devicePixelRatio = ratio;
        const QImage image = draw(figure, kind);
        QCOMPARE(image.size(), pixels);
        if (image.isNull())
            return;
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Transparent where no shape reaches.
        if (kind != QLatin1String("checkBox"))
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    // Colours at points of each shape, at three device pixel ratios.
    void pixels_data()
    {
        // Each row is added once per ratio, and the ratio is encoded only in the tag suffix,
        // because there is no ratio column; pixels() parses it back from the tag.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<double>("position");
        QTest::addColumn<QPointF>("at");  // design units
        QTest::addColumn<QColor>("expected");

        const MPalette* p = MPalette::global();
        const QColor accent = p->accent();
        const QColor white(Qt::white);
        const QColor none(0, 0, 0, 0);
        const QColor disabledFill(219, 219, 224);
        const QPointF checkMark(9.75, 8.25);  // on the mark's long stroke
        struct Row
        {
            const char* name;
            const char* kind;
            bool enabled;
            bool checked;
            double position;
            QPointF at;
            QColor expected;
        };
        const Row rows[] = {
            {"check box off: white inside", "checkBox", true, false, 0, {8, 8}, white},
            {"check box off: grey 117 frame", "checkBox", true, false, 0, {0.5, 8}, grey(117)},
            {"check box on: accent inside", "checkBox", true, true, 0, {8, 3}, accent},
            {"check box on: white mark", "checkBox", true, true, 0, checkMark, white},
            {"check box disabled off: grey-blue fill", "checkBox", false, false, 0, {8, 8}, disabledFill},
            {"check box disabled on: same fill", "checkBox", false, true, 0, {8, 3}, disabledFill},
            {"check box disabled on: mark in the greyed frame colour", "checkBox", false, true, 0, checkMark,
             disabledLight(grey(117))},
            {"radio off: white inside", "radio", true, false, 0, {8, 8}, white},
            {"radio off: grey 128 ring", "radio", true, false, 0, {0.5, 8}, grey(128)},
            {"radio on: white dot", "radio", true, true, 0, {8, 8}, white},
            {"radio on: accent between dot and ring", "radio", true, true, 0, {8, 2.2}, accent},
            {"radio disabled on: greyed accent", "radio", false, true, 0, {8, 2.2}, disabledLight(accent)},
            {"radio outside the circle", "radio", true, true, 0, {0.6, 0.6}, none},
            {"rotary off: white inside, pointing right", "rotary", true, false, 0, {6.5, 8}, white},
            {"rotary off: empty right of the tip", "rotary", true, false, 0, {13, 8}, none},
            {"rotary on: accent lower right", "rotary", true, true, 0, {10.5, 10.5}, accent},
            {"rotary on: empty upper left", "rotary", true, true, 0, {5, 5}, none},
            {"rotary disabled off: greyed white", "rotary", false, false, 0, {6.5, 8}, disabledLight(white)},
            {"toggle off: knob at the left", "toggle", true, false, 0, {8, 8}, white},
            {"toggle off: grey track on the right", "toggle", true, false, 0, {26, 8}, grey(128)},
            {"toggle on: knob at the right", "toggle", true, true, 1, {24, 8}, white},
            {"toggle on: accent track on the left", "toggle", true, true, 1, {5, 8}, accent},
            {"toggle halfway: mixed track", "toggle", true, true, 0.5, {3, 8},
             SwitchFigurePainter::mixColors(grey(128), accent, 0.5)},
            {"toggle disabled on: greyed accent", "toggle", false, true, 1, {5, 8}, disabledLight(accent)},
            {"up/down off: apex at the top", "upDown", true, false, 0, {9, 2.3}, Qt::black},
            {"up/down off: nothing below", "upDown", true, false, 0, {9, 8}, none},
            {"up/down on: apex at the bottom", "upDown", true, true, 0, {9, 7.7}, Qt::black},
        };
        for (const double ratio : {1.0, 1.5, 2.0}) {
            for (const Row& row : rows) {
                QTest::addRow("%s, ratio %.1f", row.name, ratio)
                    << row.kind << row.enabled << row.checked << row.position << row.at << row.expected;
            }
        }
    }

    void pixels()
    {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(double, position);
        QFETCH(QPointF, at);
        QFETCH(QColor, expected);

        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Tags end in "ratio 1.0", "ratio 1.5" or "ratio 2.0", so the suffix alone selects the
        // ratio.
        const double ratio = tag.endsWith(QLatin1String("2.0")) ? 2.0 : tag.endsWith(QLatin1String("1.5")) ? 1.5 : 1.0;
        const QSizeF design = designOf(kind);
        SwitchFigurePainter figure;
        // The figure sizes the check boxes use: 20, 40 x 20, 18 x 10.
        figure.size = (design * 1.25).toSize();
        // 18 x 10 * 1.25 would be 22.5 x 12.5, so up/down keeps its design size and scales by the
        // ratio alone.
        if (kind == QLatin1String("upDown"))
            figure.size = QSize(18, 10);
        figure.devicePixelRatio = ratio;
        figure.enabled = enabled;
        figure.checked = checked;
        figure.position = position;
        const QImage image = draw(figure, kind);
        const QColor actual = probe(image, figure, design, at);
        // Strokes and round edges are antialiased: their colour shows, at some coverage.
        const QString name = tag.section(QLatin1Char(','), 0, 0);
        const bool edge = name.contains(QLatin1String("frame")) || name.contains(QLatin1String("ring"))
            || (kind == QLatin1String("upDown") && expected.alpha() == 255);
        if (edge) {
            QVERIFY2(actual.alpha() > 100, qPrintable(describe(actual)));
            QVERIFY2(near(QColor(actual.red(), actual.green(), actual.blue()), expected, 3), qPrintable(describe(actual)));
        } else {
            QVERIFY2(near(actual, expected), qPrintable(describe(actual) + QStringLiteral(" expected ") + describe(expected)));
        }
    }

    void mixColors_data()
    {
        QTest::addColumn<QColor>("from");
        QTest::addColumn<QColor>("to");
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("expected");

        // Each channel is from + trunc((to - from) * t), so t = 0 and t = 1 return the end colours
        // exactly.
        QTest::newRow("start") << grey(128) << QColor(0x419FD9) << 0.0 << grey(128);
        QTest::newRow("end") << grey(128) << QColor(0x419FD9) << 1.0 << QColor(0x419FD9);
        // 128 + trunc(-31.5) = 97, 128 + trunc(15.5) = 143, 128 + trunc(44.5) = 172.
        QTest::newRow("halfway truncates toward zero") << grey(128) << QColor(0x419FD9) << 0.5 << QColor(97, 143, 172);
        // Alpha is mixed the same way: 0 + trunc(255 * 0.25) = trunc(63.75) = 63.
        QTest::newRow("alpha too") << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 255) << 0.25 << QColor(0, 0, 0, 63);
    }

    void mixColors()
    {
        QFETCH(QColor, from);
        QFETCH(QColor, to);
        QFETCH(double, t);
        QFETCH(QColor, expected);
        QCOMPARE(describe(SwitchFigurePainter::mixColors(from, to, t)), describe(expected));
    }

    // adjustForDisabled changes the colour in place, and only while enabled is false; an enabled
    // painter leaves it untouched.
    void adjustForDisabled()
    {
        SwitchFigurePainter figure;
        QColor color = MPalette::global()->accent();
        figure.adjustForDisabled(color);
        QCOMPARE(describe(color), describe(MPalette::global()->accent()));
        figure.enabled = false;
        figure.adjustForDisabled(color);
        QCOMPARE(describe(color), describe(ColorFilter(0, -20, 50).filtered(MPalette::global()->accent())));
        QVERIFY(color != MPalette::global()->accent());
    }

    // With a local palette assigned and the figure checked, the radio's accent band at (8, 2) must
    // show that palette's accent. This shows the figure reads its palette field rather than the
    // global palette.
    void palettesColoursAreUsed()
    {
        MPalette palette;
        palette.setBaseColor(QColor(0x707070));
        SwitchFigurePainter figure;
        figure.palette = &palette;
        figure.checked = true;
        QCOMPARE(describe(figure.radioButtonImage().pixelColor(8, 2)), describe(palette.accent()));
    }
};

PELUX_TEST_MAIN(SwitchFigurePainterTest)

#include "tst_switch_figure_painter.moc"
