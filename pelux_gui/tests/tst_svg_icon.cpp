/*
 * Qt Test suite for SvgIcon and SvgIconEngine. It covers loading SVG bytes from data or files,
 * rendering them into images at requested and device sizes, and wrapping a document in a QIcon
 * whose engine tints grey-only glyphs according to the icon mode. Every test builds on the shared
 * fixture documents made with svg(). iconOf stores raw bytes without validation, so invalid
 * documents can also reach the engine. Where a test inspects log output, a MessageCapture is
 * created before the call under test. The engine's monochromeState is learned from its first
 * non-empty rendering and is shared with its clones through iconData().
 */
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/svg_icon.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets the data-driven rows carry QIcon::Mode values through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(QIcon::Mode)

namespace {

// Splices the view box and body into the markup unescaped, so callers must pass text that is
// already valid XML.
QByteArray svg(const QByteArray& viewBox, const QByteArray& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + viewBox + "\">" + body + "</svg>";
}

// Black only, with fully covered, partly covered and empty pixels at 16 x 16.
const QByteArray kBlackShape = svg("0 0 16 16",
    "<rect x=\"2\" y=\"2\" width=\"8.5\" height=\"8\" fill=\"#000000\"/>"
    "<circle cx=\"12\" cy=\"12\" r=\"3\" fill=\"#000000\"/>");
// Grey, not black, still grey only.
const QByteArray kGreyShape = svg("0 0 16 16", "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"#808080\"/>");
const QByteArray kColourful = svg("0 0 16 16",
    "<rect x=\"0\" y=\"0\" width=\"8\" height=\"16\" fill=\"#ff0000\"/>"
    "<rect x=\"8\" y=\"0\" width=\"8\" height=\"16\" fill=\"#0000ff\" fill-opacity=\"0.5\"/>");
// Twice as wide as tall, covering its whole view box.
const QByteArray kWide = svg("0 0 32 16", "<rect x=\"0\" y=\"0\" width=\"32\" height=\"16\" fill=\"#000000\"/>");
// Half a unit wide at the left edge: one full device column at ratio 2.
const QByteArray kThinColumn = svg("0 0 16 16", "<rect x=\"0\" y=\"0\" width=\"0.5\" height=\"16\" fill=\"#000000\"/>");

// Assigns data directly instead of going through fromData, so no validation or logging happens;
// engineKey relies on this to build an engine from bytes that are not SVG.
SvgIcon iconOf(const QByteArray& data)
{
    SvgIcon icon;
    icon.data = data;
    return icon;
}

// Converts to non-premultiplied ARGB32 so that qAlpha and the colour channels read straight
// values, directly comparable with the coverage of an untinted toImage rendering.
QImage argb(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// True only when the file opened and every byte was written; an empty array still succeeds and
// leaves an empty file, which emptyFileIsNull needs.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

class SvgIconTest : public QObject
{
    Q_OBJECT

private slots:
    // Empty bytes, plain text and truncated XML must all be rejected; only a complete SVG document
    // counts as valid.
    void fromData_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::newRow("svg") << kBlackShape << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not svg") << QByteArray("hello, world") << false;
        QTest::newRow("broken xml") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect") << false;
    }

    // Valid data is kept byte for byte and logs nothing. Invalid data gives a null icon with empty
    // data and exactly one critical message in the default category.
    void fromData()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        // Must exist before fromData runs, so that it records the message logged during parsing.
        pelux_test::MessageCapture capture;
        const SvgIcon icon = SvgIcon::fromData(data);
        QCOMPARE(icon.isNull(), !valid);
        QCOMPARE(icon.data, valid ? data : QByteArray());
        const auto critical = capture.messagesOfType(QtCriticalMsg);
        if (valid) {
            QVERIFY(critical.isEmpty());
        } else {
            QCOMPARE(critical.size(), 1);
            QCOMPARE(critical.first().text, QStringLiteral("Invaid svg data"));
            QCOMPARE(critical.first().category, QStringLiteral("default"));
        }
    }

    void fromFile()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.svg"));
        QVERIFY(writeFile(good, kBlackShape));
        const SvgIcon icon = SvgIcon::fromFile(good);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.data, kBlackShape);
    }

    // The empty file is read without error but then fails validation as SVG, so the data message
    // appears rather than the read message. A null palette is passed to toIcon and the QIcon is
    // still null.
    void emptyFileIsNull()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty.svg"));
        QVERIFY(writeFile(empty, QByteArray()));
        pelux_test::MessageCapture capture;
        const SvgIcon icon = SvgIcon::fromFile(empty);
        QVERIFY(icon.isNull());
        QVERIFY(icon.toIcon(nullptr).isNull());
        QVERIFY(capture.texts().contains(QStringLiteral("Invaid svg data")));
    }

    // The expected text quotes the path the way QString debug output does. The loop checks type,
    // category and source context only on the matching message, because other messages may also be
    // captured.
    void missingFileNamesThePath()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.svg"));
        pelux_test::MessageCapture capture;
        QVERIFY(SvgIcon::fromFile(missing).isNull());
        const QString expected = QStringLiteral("Cannot read svg file: \"%1\"").arg(missing);
        QVERIFY2(capture.texts().contains(expected), qPrintable(capture.texts().join('\n')));
        for (const auto& message : capture.messages()) {
            if (message.text != expected)
                continue;
            QCOMPARE(message.type, QtCriticalMsg);
            QCOMPARE(message.category, QStringLiteral("default"));
            QVERIFY2(message.file.endsWith(QLatin1String("svg_icon.cpp")), qPrintable(message.file));
            QVERIFY2(message.function.contains(QLatin1String("SvgIcon::fromFile(const QString&)")),
                     qPrintable(message.function));
        }
    }

    // A missing file and an unparsable file both make load return false and leave the current
    // bytes untouched. The two failures run first, so the original document is proven to survive
    // before the good load replaces it.
    void loadKeepsDocumentOnFailure()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.svg"));
        const QString bad = dir.filePath(QStringLiteral("bad.svg"));
        QVERIFY(writeFile(good, kGreyShape));
        QVERIFY(writeFile(bad, "no svg here"));

        SvgIcon icon = iconOf(kBlackShape);
        pelux_test::MessageCapture capture;
        QVERIFY(!icon.load(dir.filePath(QStringLiteral("missing.svg"))));
        QCOMPARE(icon.data, kBlackShape);
        QVERIFY(!icon.load(bad));
        QCOMPARE(icon.data, kBlackShape);
        QVERIFY(icon.load(good));
        QCOMPARE(icon.data, kGreyShape);
    }

    // Only operator!= is exercised. Icons with identical bytes compare equal, and so do two
    // default icons.
    void inequality()
    {
        QVERIFY(!(iconOf(kBlackShape) != iconOf(kBlackShape)));
        QVERIFY(iconOf(kBlackShape) != iconOf(kGreyShape));
        QVERIFY(iconOf(kBlackShape) != SvgIcon());
        QVERIFY(!(SvgIcon() != SvgIcon()));
    }

    void toImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("16") << QSize(16, 16);
        QTest::newRow("48") << QSize(48, 48);
        QTest::newRow("wide") << QSize(40, 10);
        QTest::newRow("empty") << QSize(0, 0);
    }

    // IgnoreAspectRatio stretches the square document to every requested size, including 40 x 10.
    // An empty size returns an empty image and logs nothing; only non-empty images have a format
    // and pixels to check.
    void toImage()
    {
        QFETCH(QSize, size);
        pelux_test::MessageCapture capture;
        const QImage image = iconOf(kColourful).toImage(size, Qt::IgnoreAspectRatio);
        QCOMPARE(image.size(), size);
        QVERIFY(capture.messages().isEmpty());
        if (size.isEmpty())
            return;
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Stretched over the whole image: red on the left half, half-transparent blue on
        // the right.
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 0, 0));
        // The bottom-right pixel lies in the blue rect with fill-opacity 0.5, so its alpha is
        // about 128; one step of tolerance allows for rounding.
        const QColor right = image.pixelColor(size.width() - 1, size.height() - 1);
        QCOMPARE(right.blue(), 255);
        QVERIFY(qAbs(right.alpha() - 128) <= 1);
    }

    // A default SvgIcon has no document. It still yields an image of the requested size and
    // premultiplied format, fully transparent, and logs exactly one critical message.
    void toImageOfInvalidDocument()
    {
        pelux_test::MessageCapture capture;
        const QImage image = SvgIcon().toImage(QSize(8, 6), Qt::KeepAspectRatio);
        QCOMPARE(image.size(), QSize(8, 6));
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("Cannot render svg. Blank QImage will be returned.")});
        QCOMPARE(capture.messages().first().type, QtCriticalMsg);
    }

    void toImageKeepsAspectRatio()
    {
        // kWide is 32 x 16, so at KeepAspectRatio inside 16 x 16 it becomes 16 x 8, filling rows 4
        // to 11. Rows 3 and 12 are probed as the empty margins above and below, and columns 0 and
        // 15 confirm the full width.
        const QImage image = iconOf(kWide).toImage(QSize(16, 16), Qt::KeepAspectRatio);
        // 16 x 8, centred vertically.
        QCOMPARE(qAlpha(image.pixel(8, 3)), 0);
        QCOMPARE(qAlpha(image.pixel(8, 4)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 11)), 255);
        QCOMPARE(qAlpha(image.pixel(15, 11)), 255);
        QCOMPARE(qAlpha(image.pixel(8, 12)), 0);
    }

    // The engine centres a wide document in a square request just as the image does
    // (tinted with opaque black, which scales alpha by 255 / 256).
    void iconKeepsAspectRatio()
    {
        const SvgIcon wide = iconOf(kWide);
        const QImage plain = wide.toImage(QSize(16, 16), Qt::KeepAspectRatio);
        // 255 coverage becomes 255 * 255 / 256 = 254 in integer arithmetic, so even fully covered
        // pixels are one step short of opaque in the icon.
        const QImage image = argb(wide.toIcon(MPalette::global()).pixmap(QSize(16, 16), 1.0));
        QCOMPARE(image.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), qAlpha(plain.pixel(x, y)) * 255 / 256);
        }
    }

    // The expected device size is the logical size times dpi / 96 times the ratio, rounded to
    // nearest. For example, 16 at 144 dpi and ratio 2 gives 16 * 1.5 * 2 = 48, and 10 x 6 at 120
    // dpi and ratio 1.5 gives 18.75 x 11.25, which rounds to 19 x 11.
    void toDeviceImage_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QSize>("deviceSize");
        QTest::newRow("96 x1") << 96 << 1.0 << QSizeF(16, 16) << QSize(16, 16);
        QTest::newRow("120 x1") << 120 << 1.0 << QSizeF(16, 16) << QSize(20, 20);
        QTest::newRow("144 x2") << 144 << 2.0 << QSizeF(16, 16) << QSize(48, 48);
        QTest::newRow("192 x1.5") << 192 << 1.5 << QSizeF(16, 16) << QSize(48, 48);
        QTest::newRow("96 x1.5 odd") << 96 << 1.5 << QSizeF(5, 3) << QSize(8, 5);  // 7.5, 4.5 away from zero
        QTest::newRow("120 x1.5") << 120 << 1.5 << QSizeF(10, 6) << QSize(19, 11);  // 18.75, 11.25
    }

    void toDeviceImage()
    {
        QFETCH(int, dpi);
        QFETCH(double, ratio);
        QFETCH(QSizeF, size);
        QFETCH(QSize, deviceSize);
        DpiScaler scaler;
        scaler.logicalDpiX = dpi;
        scaler.logicalDpiY = dpi;
        scaler.devicePixelRatio = ratio;
        // The result must carry the scaler's ratio, so that painting it takes the logical size
        // again.
        const QImage image = iconOf(kBlackShape).toDeviceImage(size, scaler, Qt::KeepAspectRatio);
        QCOMPARE(image.size(), deviceSize);
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    }

    // A null SvgIcon gives a null QIcon even when a palette is supplied, while a valid one does
    // not.
    void toIconOfNullIsNull()
    {
        QVERIFY(SvgIcon().toIcon(MPalette::global()).isNull());
        QVERIFY(!iconOf(kBlackShape).toIcon(MPalette::global()).isNull());
    }

    // The key is the MD5 digest of the raw bytes read as 16 Latin-1 characters. It ignores the
    // palette, so the first and second engines match. An unparsable document reports "NULL",
    // renders a null pixmap, and returns the requested size unchanged from actualSize.
    void engineKey()
    {
        SvgIconEngine first(iconOf(kBlackShape), nullptr);
        SvgIconEngine second(iconOf(kBlackShape), MPalette::global());
        SvgIconEngine other(iconOf(kGreyShape), nullptr);
        QCOMPARE(first.key(), second.key());
        QVERIFY(first.key() != other.key());
        QCOMPARE(first.key().size(), 16);
        QCOMPARE(first.key(), QString::fromLatin1(QCryptographicHash::hash(kBlackShape, QCryptographicHash::Md5)));
        QVERIFY(!first.isNull());

        SvgIconEngine invalid(iconOf("not an svg"), nullptr);
        QCOMPARE(invalid.key(), QStringLiteral("NULL"));
        QVERIFY(invalid.isNull());
        QVERIFY(invalid.scaledPixmap(QSize(16, 16), QIcon::Normal, QIcon::Off, 1.0).isNull());
        QCOMPARE(invalid.actualSize(QSize(7, 9), QIcon::Normal, QIcon::Off), QSize(7, 9));
    }

    // actualSize fits the document's 2:1 aspect into the request: 16 x 16 gives 16 x 8, and 64 x
    // 64 gives 64 x 32. The engine lists no fixed sizes and has no icon name.
    void engineActualSize()
    {
        SvgIconEngine engine(iconOf(kWide), nullptr);
        QCOMPARE(engine.actualSize(QSize(16, 16), QIcon::Normal, QIcon::Off), QSize(16, 8));
        QCOMPARE(engine.actualSize(QSize(64, 64), QIcon::Normal, QIcon::Off), QSize(64, 32));
        QVERIFY(engine.availableSizes(QIcon::Normal, QIcon::Off).isEmpty());
        QVERIFY(engine.iconName().isEmpty());
    }

    // Each of the four operations logs one critical message naming itself, in call order. write
    // and read also return false, and read is given the empty stream that write left.
    void unsupportedOperations()
    {
        SvgIconEngine engine(iconOf(kBlackShape), nullptr);
        pelux_test::MessageCapture capture;
        engine.addPixmap(QPixmap(4, 4), QIcon::Normal, QIcon::Off);
        engine.addFile(QStringLiteral("x.png"), QSize(), QIcon::Normal, QIcon::Off);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        QVERIFY(!engine.write(out));
        QDataStream in(&bytes, QIODevice::ReadOnly);
        QVERIFY(!engine.read(in));
        QCOMPARE(capture.texts(), (QStringList{QStringLiteral("SvgIconEngine::addPixmap is not supported"),
                                               QStringLiteral("SvgIconEngine::addFile is not supported"),
                                               QStringLiteral("SvgIconEngine::write is not supported"),
                                               QStringLiteral("SvgIconEngine::read is not supported")}));
        for (const auto& message : capture.messages())
            QCOMPARE(message.type, QtCriticalMsg);
    }

    // Device size is size times scale, with halves rounded up: 5 * 1.5 = 7.5 becomes 8, 3 * 1.5 =
    // 4.5 becomes 5, and 20 x 10 at 1.25 gives 25 x 12.5, which becomes 25 x 13.
    void scaledPixmapSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("deviceSize");
        QTest::newRow("16 x1") << QSize(16, 16) << 1.0 << QSize(16, 16);
        QTest::newRow("16 x1.25") << QSize(16, 16) << 1.25 << QSize(20, 20);
        QTest::newRow("16 x1.5") << QSize(16, 16) << 1.5 << QSize(24, 24);
        QTest::newRow("16 x2") << QSize(16, 16) << 2.0 << QSize(32, 32);
        QTest::newRow("5x3 x1.5") << QSize(5, 3) << 1.5 << QSize(8, 5);
        QTest::newRow("20x10 x1.25") << QSize(20, 10) << 1.25 << QSize(25, 13);
    }

    // Asked for as widgets and styles ask, through QIcon::pixmap(size, ratio): the
    // pixmap holds exactly the device pixels of the size at that ratio. (Qt 6.4 hands
    // the engine the size already multiplied by the ratio.)
    void scaledPixmapSize()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        QFETCH(QSize, deviceSize);
        const QIcon icon = iconOf(kBlackShape).toIcon(nullptr);
        const QPixmap pixmap = icon.pixmap(size, scale);
        QCOMPARE(pixmap.size(), deviceSize);
        QCOMPARE(pixmap.devicePixelRatio(), scale);
    }

    // At ratio 2 the document is rendered once at 32 x 32 device pixels, not at 64 x 64
    // and shrunk: the half-unit column fills exactly the first device column, tinted.
    void pixmapAtRatioTwoIsRenderedAtDevicePixels()
    {
        // The untinted 32 x 32 rendering is the reference. The Disabled tint has alpha 113, so
        // every pixel's coverage is scaled by 113 / 256. The last two checks prove that the
        // half-unit column fully covers device column 0 and leaves column 1 empty.
        const SvgIcon thin = iconOf(kThinColumn);
        const QImage plain = thin.toImage(QSize(32, 32), Qt::KeepAspectRatio);
        const QPixmap pixmap = thin.toIcon(MPalette::global()).pixmap(QSize(16, 16), 2.0, QIcon::Disabled);
        QCOMPARE(pixmap.size(), QSize(32, 32));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
        const QImage image = argb(pixmap);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), qAlpha(plain.pixel(x, y)) * 113 / 256);
        }
        QVERIFY(qAlpha(plain.pixel(0, 16)) >= 254);
        QCOMPARE(qAlpha(plain.pixel(1, 16)), 0);
    }

    void tintByMode_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::addColumn<QColor>("tint");
        const QColor black(0, 0, 0);
        const QColor disabled(0, 0, 0, 113);
        const QColor white(255, 255, 255);
        QTest::newRow("black normal") << kBlackShape << QIcon::Normal << black;
        QTest::newRow("black active") << kBlackShape << QIcon::Active << black;
        QTest::newRow("black disabled") << kBlackShape << QIcon::Disabled << disabled;
        QTest::newRow("black selected") << kBlackShape << QIcon::Selected << white;
        QTest::newRow("grey normal") << kGreyShape << QIcon::Normal << black;
        QTest::newRow("grey disabled") << kGreyShape << QIcon::Disabled << disabled;
        QTest::newRow("grey selected") << kGreyShape << QIcon::Selected << white;
    }

    // Every pixel takes the tint's colour and keeps the document's coverage, scaled by
    // the tint's alpha / 256.
    void tintByMode()
    {
        QFETCH(QByteArray, document);
        QFETCH(QIcon::Mode, mode);
        QFETCH(QColor, tint);
        // Checks the palette assumptions first: the Disabled tint is text(2), and the Selected
        // tint is HighlightedText. The expected colours in the rows depend on these values.
        QCOMPARE(MPalette::global()->text(2), QColor(0, 0, 0, 113));
        QCOMPARE(MPalette::global()->palette().color(QPalette::HighlightedText), QColor(255, 255, 255));

        const SvgIcon icon = iconOf(document);
        const QImage plain = icon.toImage(QSize(16, 16), Qt::KeepAspectRatio);
        SvgIconEngine engine(icon, MPalette::global());
        const QImage tinted = argb(engine.scaledPixmap(QSize(16, 16), mode, QIcon::On, 1.0));
        // The state is learned during the scaledPixmap call above. The grey-only document counts
        // as monochrome just as the black one does.
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kMonochrome);
        QCOMPARE(tinted.size(), QSize(16, 16));

        // Counts antialiased and opaque pixels. The 8.5-wide rect and the circle in kBlackShape
        // guarantee partial coverage, while kGreyShape has only whole-pixel edges, so for it only
        // opaque pixels are required.
        int partial = 0;
        int opaque = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int coverage = qAlpha(plain.pixel(x, y));
                const QRgb pixel = tinted.pixel(x, y);
                QCOMPARE(qAlpha(pixel), coverage * tint.alpha() / 256);
                // Fully transparent pixels carry no meaningful colour, so only covered pixels have
                // their RGB compared with the tint.
                if (coverage == 0)
                    continue;
                partial += coverage < 255;
                opaque += coverage == 255;
                QCOMPARE(qRed(pixel), tint.red());
                QCOMPARE(qGreen(pixel), tint.green());
                QCOMPARE(qBlue(pixel), tint.blue());
            }
        }
        QVERIFY(opaque > 0);
        if (document == kBlackShape)
            QVERIFY(partial > 0);
    }

    void colourfulDocumentIsNeverTinted_data()
    {
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::newRow("normal") << QIcon::Normal;
        QTest::newRow("active") << QIcon::Active;
        QTest::newRow("disabled") << QIcon::Disabled;
        QTest::newRow("selected") << QIcon::Selected;
    }

    // The first rendering settles kColourful in whichever mode the row uses. The output then
    // equals the untinted rendering, and a later Disabled rendering still stays untinted.
    void colourfulDocumentIsNeverTinted()
    {
        QFETCH(QIcon::Mode, mode);
        const SvgIcon icon = iconOf(kColourful);
        const QImage plain = icon.toImage(QSize(16, 16), Qt::KeepAspectRatio).convertToFormat(QImage::Format_ARGB32);
        SvgIconEngine engine(icon, MPalette::global());
        // The first rendering (grey or not) decides; render in the mode under test first.
        const QImage image = argb(engine.scaledPixmap(QSize(16, 16), mode, QIcon::Off, 1.0));
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kColourful);
        QCOMPARE(image, plain);
        QCOMPARE(image.pixelColor(2, 2), QColor(255, 0, 0));
        const QImage again = argb(engine.scaledPixmap(QSize(16, 16), QIcon::Disabled, QIcon::Off, 1.0));
        QCOMPARE(again, plain);
    }

    // An empty first rendering shows nothing of the document; it must not settle the
    // icon as colourful, which would leave a black glyph untinted for good.
    void emptyRenderingDecidesNothing()
    {
        // Zero-area requests return a null pixmap and leave monochromeState unknown; this includes
        // a zero width at ratio 2. The first real rendering then settles it as monochrome, and
        // Selected tints it white with alpha 255 * 255 / 256 = 254.
        SvgIconEngine engine(iconOf(kBlackShape), MPalette::global());
        const QPixmap empty = engine.scaledPixmap(QSize(0, 0), QIcon::Normal, QIcon::Off, 1.0);
        QVERIFY(empty.isNull());
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kMonochromeUnknown);
        engine.scaledPixmap(QSize(0, 16), QIcon::Normal, QIcon::Off, 2.0);
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kMonochromeUnknown);

        const QImage selected = argb(engine.scaledPixmap(QSize(16, 16), QIcon::Selected, QIcon::Off, 1.0));
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kMonochrome);
        QCOMPARE(selected.pixelColor(4, 4), QColor(255, 255, 255, 254));
    }

    // The clone shares the very same iconData object, at the same address, so a rendering through
    // the clone settles the state for the original engine too.
    void clonesShareWhatTheyLearn()
    {
        SvgIconEngine engine(iconOf(kBlackShape), nullptr);
        std::unique_ptr<QIconEngine> clone(engine.clone());
        auto* svgClone = dynamic_cast<SvgIconEngine*>(clone.get());
        QVERIFY(svgClone);
        QCOMPARE(&svgClone->iconData(), &engine.iconData());
        QCOMPARE(clone->key(), engine.key());
        svgClone->scaledPixmap(QSize(8, 8), QIcon::Normal, QIcon::Off, 1.0);
        QCOMPARE(engine.iconData().monochromeState, SvgIconEngine::kMonochrome);
    }

    // Once the palette is destroyed, the Disabled tint comes from the global palette. The expected
    // alpha is 255 * 113 / 256 = 112.
    void destroyedPaletteFallsBackToGlobal()
    {
        auto palette = std::make_unique<MPalette>();
        const QIcon icon = iconOf(kBlackShape).toIcon(palette.get());
        palette.reset();
        const QImage image = argb(icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled));
        QCOMPARE(image.pixelColor(4, 4), QColor(0, 0, 0, 255 * 113 / 256));
    }

    // The icon is rendered at the painter's device resolution, not blown up.
    void paintRendersAtDeviceResolution()
    {
        // Painting a 16 x 16 logical rect into a ratio-2 image covers 32 x 32 device pixels.
        // Device column 0 gets the black tint at alpha 254, and column 1 stays empty, as it would
        // not if a 16-pixel rendering were scaled up.
        const QIcon icon = iconOf(kThinColumn).toIcon(MPalette::global());
        QImage target(32, 32, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2.0);
        target.fill(Qt::transparent);
        {
            QPainter painter(&target);
            icon.paint(&painter, QRect(0, 0, 16, 16), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        }
        QCOMPARE(qAlpha(target.pixel(0, 10)), 254);
        QCOMPARE(qAlpha(target.pixel(1, 10)), 0);
    }
};

PELUX_TEST_GUI_MAIN(SvgIconTest)
#include "tst_svg_icon.moc"
