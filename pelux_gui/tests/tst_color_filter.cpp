/*
 * Tests ColorFilter, which applies a tint, a hue shift, a lightness change and a saturation change
 * to single pixels, QColors and whole QImages. The rows fix exact expected RGBA values, and the
 * order in which the four steps apply: tint, hue, lightness, saturation. Values outside ±100 (±180
 * for hue) act as the limit, alpha survives every step except the tint, and results are compared
 * through describe() so that a failure prints all four channels. The image tests check the output
 * format, size and device pixel ratio, and that the source is left untouched.
 */
#include "pelux_gui/base/color_filter.h"

#include "pelux_test/test_main.h"

#include <QImage>
#include <QTest>

namespace {

// Converting both sides to text lets QCOMPARE print readable channels instead of one large number.
QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel))
        .arg(qAlpha(pixel));
}

}  // namespace

class ColorFilterTest : public QObject
{
    Q_OBJECT

private slots:
    // The constructor keeps out-of-range values as given; the limits take effect only when
    // filtering. Even an all-zero filter reports isIdentity as false, and with no tint argument
    // the tint is invalid.
    void constructorKeepsValues()
    {
        const ColorFilter filter(400, 250, -250, QColor(Qt::red));
        QCOMPARE(filter.isIdentity, false);
        QCOMPARE(filter.hueShift, 400);
        QCOMPARE(filter.saturation, 250);
        QCOMPARE(filter.lightness, -250);
        QCOMPARE(filter.tint, QColor(Qt::red));

        const ColorFilter plain(0, 0, 0);
        QVERIFY(!plain.tint.isValid());
        QCOMPARE(plain.isIdentity, false);
    }

    void filtersPixel_data()
    {
        QTest::addColumn<int>("hue");
        QTest::addColumn<int>("saturation");
        QTest::addColumn<int>("lightness");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<uint>("input");
        QTest::addColumn<uint>("expected");

        const QRgb orange = qRgba(200, 100, 50, 255);
        const QColor none;
        const QColor red(Qt::red);

        // Lightness adds c × l / 100 when darkening and (255 − c) × l / 100 when lightening: red
        // 200 + 55 × 50 / 100 = 227, and 200 − 200 × 50 / 100 = 100.
        QTest::newRow("nothing") << 0 << 0 << 0 << none << uint(orange) << uint(orange);
        QTest::newRow("lightness +50") << 0 << 0 << 50 << none << uint(orange)
                                       << uint(qRgba(227, 177, 152, 255));
        QTest::newRow("lightness -50") << 0 << 0 << -50 << none << uint(orange)
                                       << uint(qRgba(100, 50, 25, 255));
        // -6600 / 100 and -1650 / 100 truncate toward zero
        QTest::newRow("lightness -33 truncates") << 0 << 0 << -33 << none << uint(orange)
                                                 << uint(qRgba(134, 67, 34, 255));
        QTest::newRow("lightness +100 is white") << 0 << 0 << 100 << none << uint(orange)
                                                 << uint(qRgba(255, 255, 255, 255));
        // Lightness is capped at ±100 rather than scaled: −250 gives the same black as −100.
        QTest::newRow("lightness -250 acts as -100") << 0 << 0 << -250 << none << uint(orange)
                                                     << uint(qRgba(0, 0, 0, 255));
        QTest::newRow("lightness keeps alpha") << 0 << 0 << 100 << none
                                               << uint(qRgba(10, 20, 30, 77))
                                               << uint(qRgba(255, 255, 255, 77));

        QTest::newRow("saturation -40") << 0 << -40 << 0 << none << uint(orange)
                                        << uint(qRgba(167, 106, 76, 255));
        // (200 + 100 + 50) / 3 is 116 in integer division, the grey every channel takes.
        QTest::newRow("saturation -100 is the average grey")
            << 0 << -100 << 0 << none << uint(orange) << uint(qRgba(116, 116, 116, 255));
        QTest::newRow("saturation -250 acts as -100")
            << 0 << -250 << 0 << none << uint(orange) << uint(qRgba(116, 116, 116, 255));
        QTest::newRow("saturation +50, all different")
            << 0 << 50 << 0 << none << uint(orange) << uint(qRgba(225, 100, 25, 255));
        QTest::newRow("saturation +100") << 0 << 100 << 0 << none << uint(orange)
                                         << uint(qRgba(250, 100, 0, 255));
        QTest::newRow("saturation +250 acts as +100")
            << 0 << 250 << 0 << none << uint(orange) << uint(qRgba(250, 100, 0, 255));
        // d = 25: the lone smallest channel goes down by 25, the pair up by 12
        QTest::newRow("saturation +50, lone smallest")
            << 0 << 50 << 0 << none << uint(qRgba(100, 100, 50, 255))
            << uint(qRgba(112, 112, 25, 255));
        // d = 27: the lone largest channel goes up by 27, the pair down by 13
        QTest::newRow("saturation +50, lone largest")
            << 0 << 50 << 0 << none << uint(qRgba(200, 100, 100, 255))
            << uint(qRgba(227, 87, 87, 255));
        QTest::newRow("saturation +50, lone green")
            << 0 << 50 << 0 << none << uint(qRgba(100, 200, 100, 255))
            << uint(qRgba(87, 227, 87, 255));
        QTest::newRow("saturation +50 on grey") << 0 << 50 << 0 << none
                                                << uint(qRgba(90, 90, 90, 255))
                                                << uint(qRgba(90, 90, 90, 255));
        QTest::newRow("saturation +100 at the edges")
            << 0 << 100 << 0 << none << uint(qRgba(0, 128, 255, 255))
            << uint(qRgba(0, 128, 255, 255));

        // The expected alphas agree with pixel alpha × tint alpha / 256, truncated: 255 × 255 /
        // 256 gives 254, 255 × 128 / 256 gives 127 and 100 × 255 / 256 gives 99.
        QTest::newRow("red tint") << 0 << 0 << 0 << red << uint(qRgba(10, 20, 30, 255))
                                  << uint(qRgba(255, 0, 0, 254));
        QTest::newRow("red tint, transparent pixel")
            << 0 << 0 << 0 << red << uint(qRgba(10, 20, 30, 0)) << uint(qRgba(255, 0, 0, 0));
        QTest::newRow("half transparent tint")
            << 0 << 0 << 0 << QColor(0, 0, 255, 128) << uint(qRgba(10, 20, 30, 255))
            << uint(qRgba(0, 0, 255, 127));
        QTest::newRow("tint on half transparent pixel")
            << 0 << 0 << 0 << QColor(0, 255, 0) << uint(qRgba(10, 20, 30, 100))
            << uint(qRgba(0, 255, 0, 99));

        QTest::newRow("hue +120 on red") << 120 << 0 << 0 << none << uint(qRgba(255, 0, 0, 255))
                                         << uint(qRgba(0, 255, 0, 255));
        QTest::newRow("hue -120 on red") << -120 << 0 << 0 << none
                                         << uint(qRgba(255, 0, 0, 255))
                                         << uint(qRgba(0, 0, 255, 255));
        QTest::newRow("hue 180") << 180 << 0 << 0 << none << uint(orange)
                                 << uint(qRgba(50, 150, 200, 255));
        // The shift is capped at ±180 rather than taken modulo 360: 400 acts as 180, not as 40.
        QTest::newRow("hue 400 acts as 180") << 400 << 0 << 0 << none << uint(orange)
                                             << uint(qRgba(50, 150, 200, 255));
        QTest::newRow("hue -400 acts as -180") << -400 << 0 << 0 << none << uint(orange)
                                               << uint(qRgba(50, 150, 200, 255));
        QTest::newRow("hue keeps alpha") << 120 << 0 << 0 << none << uint(qRgba(255, 0, 0, 40))
                                         << uint(qRgba(0, 255, 0, 40));
        // 240 + 180 degrees comes back round to 60: blue turns yellow.
        QTest::newRow("hue wraps past a full turn")
            << 180 << 0 << 0 << none << uint(qRgba(0, 0, 255, 255))
            << uint(qRgba(255, 255, 0, 255));
        QTest::newRow("hue on grey") << 90 << 0 << 0 << none << uint(qRgba(128, 128, 128, 255))
                                     << uint(qRgba(128, 128, 128, 255));

        // The order is tint, hue, lightness, saturation.
        QTest::newRow("tint before lightness") << 0 << 0 << 50 << red
                                               << uint(qRgba(1, 2, 3, 255))
                                               << uint(qRgba(255, 127, 127, 254));
        QTest::newRow("tint before hue") << 120 << 0 << 0 << red << uint(qRgba(1, 2, 3, 255))
                                         << uint(qRgba(0, 255, 0, 254));
        QTest::newRow("lightness before saturation")
            << 0 << 50 << 50 << none << uint(orange) << uint(qRgba(241, 177, 138, 255));
        // The hue shift turns red into (0, 255, 0); then −50 lightness takes off 255 × 50 / 100,
        // which is 127 after truncation toward zero, leaving 128.
        QTest::newRow("hue before lightness") << 120 << 0 << -50 << none
                                              << uint(qRgba(255, 0, 0, 255))
                                              << uint(qRgba(0, 128, 0, 255));
    }

    // Each row is checked twice, in place on a QRgb and through filtered(QColor), and both paths
    // must give the same value.
    void filtersPixel()
    {
        QFETCH(int, hue);
        QFETCH(int, saturation);
        QFETCH(int, lightness);
        QFETCH(QColor, tint);
        QFETCH(uint, input);
        QFETCH(uint, expected);

        const ColorFilter filter(hue, saturation, lightness, tint);
        QRgb pixel = input;
        filter.filterPixel(pixel);
        QCOMPARE(describe(pixel), describe(expected));

        QCOMPARE(describe(filter.filtered(QColor::fromRgba(input)).rgba()), describe(expected));
    }

    void identityChangesNothing()
    {
        // Setting isIdentity by hand overrides four non-zero adjustments, for pixels and for
        // images alike.
        ColorFilter filter(120, -100, 50, QColor(Qt::red));
        filter.isIdentity = true;
        QRgb pixel = qRgba(200, 100, 50, 128);
        filter.filterPixel(pixel);
        QCOMPARE(describe(pixel), describe(qRgba(200, 100, 50, 128)));

        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        image.setDevicePixelRatio(2.0);
        const QImage copy = filter.filtered(image);
        // Unlike a filtering run, which produces ARGB32, the identity result keeps the source's
        // format, RGB32 here.
        QCOMPARE(copy.format(), QImage::Format_RGB32);
        QCOMPARE(copy, image);
    }

    // An HSV round trip is exact at 8 bits per channel, so a zero shift keeps every
    // coloured pixel.
    void zeroHueShiftKeepsColours()
    {
        const ColorFilter filter(0, 0, 0);
        int changed = 0;
        // Steps of 3, 5 and 7 give 86 × 52 × 37 samples, and the alpha of 200 must survive too.
        for (int r = 0; r < 256; r += 3) {
            for (int g = 0; g < 256; g += 5) {
                for (int b = 0; b < 256; b += 7) {
                    QRgb pixel = qRgba(r, g, b, 200);
                    filter.filterPixel(pixel);
                    if (pixel != qRgba(r, g, b, 200))
                        ++changed;
                }
            }
        }
        QCOMPARE(changed, 0);
    }

    // Saturating never leaves 0..255 and keeps the channel sum within the loss of d / 2.
    void positiveSaturationStaysInRange()
    {
        // Each loop reaches both 0 and 255, since 255 is 17 × 15, 15 × 17 and 5 × 51.
        for (int s : {1, 33, 50, 99, 100}) {
            const ColorFilter filter(0, s, 0);
            for (int r = 0; r < 256; r += 15) {
                for (int g = 0; g < 256; g += 17) {
                    for (int b = 0; b < 256; b += 51) {
                        QRgb pixel = qRgb(r, g, b);
                        filter.filterPixel(pixel);
                        const int sum = qRed(pixel) + qGreen(pixel) + qBlue(pixel);
                        QVERIFY2(qAbs(sum - (r + g + b)) <= 1,
                                 qPrintable(describe(qRgb(r, g, b)) + " -> " + describe(pixel)));
                    }
                }
            }
        }
    }

    void invalidColourReadsAsOpaqueBlack()
    {
        // An invalid QColor is filtered as opaque black: +100 lightness turns it white, and a zero
        // filter gives black.
        const QColor result = ColorFilter(0, 0, 100).filtered(QColor());
        QVERIFY(result.isValid());
        QCOMPARE(result, QColor(255, 255, 255));
        QCOMPARE(ColorFilter(0, 0, 0).filtered(QColor()), QColor(0, 0, 0));
    }

    void applyToColourMakesRgbSpec()
    {
        // The source colour is built in HSV, so the test can see apply() leave it in the RGB spec.
        QColor color = QColor::fromHsv(0, 255, 255);
        QCOMPARE(color.spec(), QColor::Hsv);
        ColorFilter(120, 0, 0).apply(color);
        QCOMPARE(color.spec(), QColor::Rgb);
        QCOMPARE(color, QColor(0, 255, 0));
    }

    void filtersImage_data()
    {
        QTest::addColumn<QImage>("source");
        QTest::addColumn<int>("lightness");
        QTest::addColumn<QColor>("tint");
        QTest::addColumn<QList<uint>>("expected");  // pixels (0, 0) and (1, 0)

        // The colour table's second entry is fully transparent black: +50 lightness makes it 0 +
        // 255 × 50 / 100 = 127 in each channel while alpha stays 0.
        QImage indexed(2, 1, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(200, 100, 50), qRgba(0, 0, 0, 0)});
        indexed.setPixel(0, 0, 0);
        indexed.setPixel(1, 0, 1);
        indexed.setDevicePixelRatio(2.0);
        QTest::newRow("indexed") << indexed << 50 << QColor()
                                 << QList<uint>{qRgba(227, 177, 152, 255), qRgba(127, 127, 127, 0)};

        QImage premultiplied(2, 1, QImage::Format_ARGB32_Premultiplied);
        premultiplied.setPixelColor(0, 0, QColor(10, 20, 30, 128));
        premultiplied.setPixelColor(1, 0, QColor(10, 20, 30, 255));
        premultiplied.setDevicePixelRatio(1.5);
        // The premultiplied pixel at alpha 128 comes out at 128 × 255 / 256 = 127 under the opaque
        // red tint, so alpha is read back correctly from premultiplied storage.
        QTest::newRow("premultiplied") << premultiplied << 0 << QColor(Qt::red)
                                       << QList<uint>{qRgba(255, 0, 0, 127), qRgba(255, 0, 0, 254)};

        QImage rgb(2, 1, QImage::Format_RGB32);
        rgb.setPixel(0, 0, qRgb(200, 100, 50));
        rgb.setPixel(1, 0, qRgb(0, 0, 0));
        QTest::newRow("rgb32") << rgb << -50 << QColor()
                               << QList<uint>{qRgba(100, 50, 25, 255), qRgba(0, 0, 0, 255)};
    }

    void filtersImage()
    {
        QFETCH(QImage, source);
        QFETCH(int, lightness);
        QFETCH(QColor, tint);
        QFETCH(QList<uint>, expected);

        const ColorFilter filter(0, 0, lightness, tint);
        const QImage result = filter.filtered(source);
        // Whatever the source format (indexed, premultiplied or RGB32), the result is ARGB32 with
        // the source's size and device pixel ratio.
        QCOMPARE(result.format(), QImage::Format_ARGB32);
        QCOMPARE(result.size(), source.size());
        QCOMPARE(result.devicePixelRatio(), source.devicePixelRatio());
        QCOMPARE(describe(result.pixel(0, 0)), describe(expected[0]));
        QCOMPARE(describe(result.pixel(1, 0)), describe(expected[1]));

        // apply() on a copy of the source must give exactly what filtered() returned.
        QImage inPlace = source;
        filter.apply(inPlace);
        QCOMPARE(inPlace, result);
    }

    // Rows wider than a multiple of four bytes and several lines: every pixel is
    // filtered once, and the source is left as it was.
    void filtersEveryPixelOnce()
    {
        QImage source(7, 5, QImage::Format_ARGB32);
        source.fill(QColor(200, 100, 50));
        // copy() makes a deep copy, so writes made through data the two images shared would show
        // as a difference.
        const QImage original = source.copy();
        const QImage result = ColorFilter(0, -40, 0).filtered(source);
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                QCOMPARE(describe(result.pixel(x, y)), describe(qRgba(167, 106, 76, 255)));
        QCOMPARE(source, original);
    }

    void nullImageStaysNull()
    {
        // A null image comes back null rather than as an empty image of some format.
        QVERIFY(ColorFilter(0, 0, 50).filtered(QImage()).isNull());
    }
};

PELUX_TEST_GUI_MAIN(ColorFilterTest)

#include "tst_color_filter.moc"
