/*
 * Tests DpiScaler, a value holding horizontal and vertical logical dpi and a device pixel ratio,
 * filled from a paint device or set field by field. Lengths scale by dpi over 96. Integer results
 * round half away from zero and stop at the int range, double results stay unrounded, and unscaled
 * divides back by the horizontal dpi, truncating. The free helpers roundHalfAwayFromZero and
 * deviceSize are tested too, along with the default fallback for a null device and inequality over
 * all three fields.
 */
#include "pelux_gui/base/dpi_scaler.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QImage>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// An image whose logical dpi reads back as dpiX and dpiY.
QImage deviceWith(int dpiX, int dpiY, double ratio)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    // QImage stores resolution in dots per metre, and an inch is 0.0254 m. For example, 120 dpi
    // gives 4724 dots per metre, which reads back as logical dpi 120 once rounded.
    image.setDotsPerMeterX(qRound(dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(dpiY / 0.0254));
    image.setDevicePixelRatio(ratio);
    return image;
}

// Sets the fields directly without a device, so tests can pick unequal dpi pairs, a zero dpi or a
// NaN ratio.
DpiScaler scalerWith(int dpiX, int dpiY, double ratio = 1.0)
{
    DpiScaler scaler;
    scaler.logicalDpiX = dpiX;
    scaler.logicalDpiY = dpiY;
    scaler.devicePixelRatio = ratio;
    return scaler;
}

}  // namespace

// Registered so that whole scalers can be data columns in comparison_data.
Q_DECLARE_METATYPE(DpiScaler)

class DpiScalerTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultScalerChangesNothing()
    {
        const DpiScaler scaler;
        QCOMPARE(scaler.logicalDpiX, 96);
        QCOMPARE(scaler.logicalDpiY, 96);
        QCOMPARE(scaler.devicePixelRatio, 1.0);
        // At 96 dpi the factor is exactly 1, so every overload must return its input unchanged,
        // negatives included.
        QCOMPARE(scaler.scaled(10), 10);
        QCOMPARE(scaler.scaled(-7), -7);
        QCOMPARE(scaler.unscaled(10), 10);
        QCOMPARE(scaler.scaled(QSize(3, 5)), QSize(3, 5));
        QCOMPARE(scaler.scaled(QMargins(1, 2, 3, 4)), QMargins(1, 2, 3, 4));
        QCOMPARE(scaler.scaled(2.25), 2.25);
        QCOMPARE(scaler.scaled(QSizeF(1.5, 2.5)), QSizeF(1.5, 2.5));
        QCOMPARE(scaler.scaledMargins(3), QMargins(3, 3, 3, 3));
        QCOMPARE(scaler.scaledSquare(4), QSize(4, 4));
    }

    // Every operation at the usual desktop dpi values and device pixel ratios, read
    // from a real paint device. The ratio never changes a length, it is only carried.
    void scalesOnDevice_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<int>>("ints");         // scaled of 1, -1, 2, 10, 15
        QTest::addColumn<QSize>("size");              // scaled(QSize(3, 5))
        QTest::addColumn<QMargins>("margins");        // scaled(QMargins(1, 2, 3, -1))
        QTest::addColumn<double>("real");             // scaled(1.0)
        QTest::addColumn<QSizeF>("sizeF");            // scaled(QSizeF(1, 2))
        QTest::addColumn<QMargins>("allSides");       // scaledMargins(3)
        QTest::addColumn<QSize>("square");            // scaledSquare(1)
        QTest::addColumn<QList<int>>("backs");        // unscaled of 10, -10, 7

        struct Row
        {
            int dpi;
            QList<int> ints;
            QSize size;
            QMargins margins;
            double real;
            QSizeF sizeF;
            QMargins allSides;
            QSize square;
            QList<int> backs;
        };
        // Each expected value is input times dpi over 96, rounded for integer types. At 144 dpi,
        // scaled(15) is 22.5, which rounds to 23, scaledSquare(1) is 1.5, which rounds to 2, and
        // unscaled(7) is 7 * 96 / 144 = 4.67, which truncates to 4. At 120 dpi, unscaled(7) = 5.6
        // truncates to 5.
        const Row rows[] = {
            {96, {1, -1, 2, 10, 15}, {3, 5}, {1, 2, 3, -1}, 1.0, {1, 2}, {3, 3, 3, 3}, {1, 1},
             {10, -10, 7}},
            // 1.25: 12.5 -> 13 and 2.5 -> 3, half away from zero
            {120, {1, -1, 3, 13, 19}, {4, 6}, {1, 3, 4, -1}, 1.25, {1.25, 2.5}, {4, 4, 4, 4},
             {1, 1}, {8, -8, 5}},
            // 1.5: 1.5 -> 2 and -1.5 -> -2; unscaled(10) = 960 / 144 truncated
            {144, {2, -2, 3, 15, 23}, {5, 8}, {2, 3, 5, -2}, 1.5, {1.5, 3}, {5, 5, 5, 5},
             {2, 2}, {6, -6, 4}},
            {192, {2, -2, 4, 20, 30}, {6, 10}, {2, 4, 6, -2}, 2.0, {2, 4}, {6, 6, 6, 6}, {2, 2},
             {5, -5, 3}},
        };
        for (const Row& row : rows) {
            // The expected columns do not depend on the ratio, so each dpi row is added three
            // times unchanged, giving twelve rows.
            for (double ratio : {1.0, 1.5, 2.0}) {
                QTest::addRow("%d dpi, ratio %g", row.dpi, ratio)
                    << row.dpi << ratio << row.ints << row.size << row.margins << row.real
                    << row.sizeF << row.allSides << row.square << row.backs;
            }
        }
    }

    void scalesOnDevice()
    {
        QFETCH(int, dpi);
        QFETCH(double, ratio);
        QFETCH(QList<int>, ints);
        QFETCH(QSize, size);
        QFETCH(QMargins, margins);
        QFETCH(double, real);
        QFETCH(QSizeF, sizeF);
        QFETCH(QMargins, allSides);
        QFETCH(QSize, square);
        QFETCH(QList<int>, backs);

        const QImage device = deviceWith(dpi, dpi, ratio);
        // The values read from the device are checked first, so a failure points either at reading
        // the device or at the arithmetic.
        const DpiScaler scaler(&device);
        QCOMPARE(scaler.logicalDpiX, dpi);
        QCOMPARE(scaler.logicalDpiY, dpi);
        QCOMPARE(scaler.devicePixelRatio, ratio);

        const int inputs[] = {1, -1, 2, 10, 15};
        // ints holds its expected values in the same order as inputs, five entries.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(scaler.scaled(inputs[i]), ints[i]);
        QCOMPARE(scaler.scaled(QSize(3, 5)), size);
        QCOMPARE(scaler.scaled(QMargins(1, 2, 3, -1)), margins);
        QCOMPARE(scaler.scaled(1.0), real);
        QCOMPARE(scaler.scaled(QSizeF(1, 2)), sizeF);
        QCOMPARE(scaler.scaledMargins(3), allSides);
        QCOMPARE(scaler.scaledSquare(1), square);
        QCOMPARE(scaler.unscaled(10), backs[0]);
        QCOMPARE(scaler.unscaled(-10), backs[1]);
        QCOMPARE(scaler.unscaled(7), backs[2]);
    }

    // Integer, size and margin results follow the vertical dpi; the double, the
    // horizontal part of QSizeF and unscaled follow the horizontal one.
    void axesAreChosenPerValueType()
    {
        // Horizontal 96 and vertical 192 dpi. For example, scaled(3) = 3 * 192 / 96 = 6 follows
        // the vertical axis, while scaled(1.5) and unscaled(10) keep their values because the
        // horizontal factor is 1.
        const QImage device = deviceWith(96, 192, 1.0);
        const DpiScaler scaler(&device);
        QCOMPARE(scaler.logicalDpiX, 96);
        QCOMPARE(scaler.logicalDpiY, 192);
        QCOMPARE(scaler.scaled(3), 6);
        QCOMPARE(scaler.scaled(QSize(3, 5)), QSize(6, 10));
        QCOMPARE(scaler.scaled(QMargins(1, 2, 3, 4)), QMargins(2, 4, 6, 8));
        QCOMPARE(scaler.scaledMargins(2), QMargins(4, 4, 4, 4));
        QCOMPARE(scaler.scaledSquare(3), QSize(6, 6));
        QCOMPARE(scaler.scaled(1.5), 1.5);
        QCOMPARE(scaler.unscaled(10), 10);
        QCOMPARE(scaler.scaled(QSizeF(1, 1)), QSizeF(1, 2));

        // With the axes swapped the roles flip. scaled(1.5) = 1.5 * 192 / 96 = 3.0, and
        // unscaled(10) = 10 * 96 / 192 = 5.
        const DpiScaler swapped = scalerWith(192, 96);
        QCOMPARE(swapped.scaled(3), 3);
        QCOMPARE(swapped.scaled(1.5), 3.0);
        QCOMPARE(swapped.unscaled(10), 5);
        QCOMPARE(swapped.scaled(QSizeF(1, 1)), QSizeF(2, 1));
    }

    void doubleResultsAreNotRounded()
    {
        // 120 dpi gives a factor of 1.25, so for example -0.5 becomes -0.625 and 0.1 becomes
        // 0.125; QCOMPARE on floating-point values allows fuzzy equality.
        const DpiScaler scaler = scalerWith(120, 120);
        QCOMPARE(scaler.scaled(1.0), 1.25);
        QCOMPARE(scaler.scaled(-0.5), -0.625);
        QCOMPARE(scaler.scaled(QSizeF(0.1, 3)), QSizeF(0.125, 3.75));
    }

    void unscaledWithoutDpiKeepsTheValue_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("positive") << 10;
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -37;
    }

    void unscaledWithoutDpiKeepsTheValue()
    {
        QFETCH(int, value);
        // A horizontal dpi of zero would make unscaled divide by zero; instead each value, zero
        // and negatives included, must come back as it was.
        const DpiScaler scaler = scalerWith(0, 96);
        QCOMPARE(scaler.unscaled(value), value);
    }

    void extremeValuesStayInRange()
    {
        // At 192 dpi, doubling either int end overflows, so the result must stop at that end
        // instead of wrapping. unscaled(max) halves it to 1073741823.
        const DpiScaler doubling = scalerWith(192, 192);
        QCOMPARE(doubling.scaled(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
        QCOMPARE(doubling.scaled(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
        QCOMPARE(doubling.unscaled(std::numeric_limits<int>::max()),
                 std::numeric_limits<int>::max() / 2);
        const DpiScaler plain;
        QCOMPARE(plain.unscaled(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
        QCOMPARE(plain.unscaled(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
        // At 48 dpi, unscaled multiplies by two, so max must again stop at max.
        const DpiScaler shrinking = scalerWith(48, 48);
        QCOMPARE(shrinking.unscaled(std::numeric_limits<int>::max()),
                 std::numeric_limits<int>::max());
    }

    // The kit's one rounding: halves go away from zero on both sides, and values
    // beyond the int range stop at its ends instead of wrapping.
    void roundingGoesHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.5") << 0.5 << 1;
        QTest::newRow("-0.5") << -0.5 << -1;
        QTest::newRow("2.5") << 2.5 << 3;
        QTest::newRow("-2.5") << -2.5 << -3;
        QTest::newRow("2.49") << 2.49 << 2;
        QTest::newRow("-2.49") << -2.49 << -2;
        // Values far outside int clamp to its ends, matching the overflow cases in
        // extremeValuesStayInRange.
        QTest::newRow("above int") << 1e12 << std::numeric_limits<int>::max();
        QTest::newRow("below int") << -1e12 << std::numeric_limits<int>::min();
    }
    void roundingGoesHalfAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(roundHalfAwayFromZero(value), expected);
    }

    void deviceSizeRoundsEachSide_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("ratio 1") << QSizeF(16, 9) << 1.0 << QSize(16, 9);
        // Each side is multiplied by the ratio and rounded on its own. For example, 11 * 1.5 =
        // 16.5 rounds to 17 and 3 * 1.5 = 4.5 rounds to 5. At ratio 1.25, 10 and 6 give 12.5 and
        // 7.5, which round to 13 and 8; at ratio 2, 10.2 and 0.3 give 20.4 and 0.6, which round to
        // 20 and 1.
        QTest::newRow("ratio 1.5, halves up") << QSizeF(11, 3) << 1.5 << QSize(17, 5);
        QTest::newRow("ratio 1.25") << QSizeF(10, 6) << 1.25 << QSize(13, 8);
        QTest::newRow("fractional size") << QSizeF(10.2, 0.3) << 2.0 << QSize(20, 1);
    }
    void deviceSizeRoundsEachSide()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, ratio);
        QFETCH(QSize, expected);
        QCOMPARE(deviceSize(size, ratio), expected);
    }

    void nullDeviceGivesDefaultScaler()
    {
        // Exactly one critical message is expected while the capture is alive; other message types
        // are not counted.
        pelux_test::MessageCapture capture;
        // The cast gives the null literal the paint-device pointer type, so the device constructor
        // is the one called.
        const DpiScaler scaler(static_cast<const QPaintDevice*>(nullptr));
        QCOMPARE(scaler.logicalDpiX, 96);
        QCOMPARE(scaler.logicalDpiY, 96);
        QCOMPARE(scaler.devicePixelRatio, 1.0);
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 1);
    }

    void comparison_data()
    {
        QTest::addColumn<DpiScaler>("a");
        QTest::addColumn<DpiScaler>("b");
        QTest::addColumn<bool>("different");

        const QImage device = deviceWith(144, 144, 1.5);
        QTest::newRow("same device") << DpiScaler(&device) << DpiScaler(&device) << false;
        QTest::newRow("defaults") << DpiScaler() << DpiScaler() << false;
        QTest::newRow("ratio only") << scalerWith(96, 96, 1.0) << scalerWith(96, 96, 2.0) << true;
        QTest::newRow("horizontal dpi") << scalerWith(96, 96) << scalerWith(120, 96) << true;
        QTest::newRow("vertical dpi") << scalerWith(96, 96) << scalerWith(96, 120) << true;
        // NaN never equals itself, so two scalers with NaN ratios must count as different; this
        // pins != to plain double comparison of the fields.
        const double nan = std::nan("");
        QTest::newRow("NaN ratio") << scalerWith(96, 96, nan) << scalerWith(96, 96, nan) << true;
    }

    void comparison()
    {
        QFETCH(DpiScaler, a);
        QFETCH(DpiScaler, b);
        QFETCH(bool, different);
        // Both operand orders are checked, so != must be symmetric.
        QCOMPARE(a != b, different);
        QCOMPARE(b != a, different);
    }
};

PELUX_TEST_GUI_MAIN(DpiScalerTest)

#include "tst_dpi_scaler.moc"
