/*
 * Tests MLabel's sizing, its textChanged signal, eliding, emoji fitting and text colours. The size
 * checks compare sizeHint, minimumSizeHint and heightForWidth with QFontMetrics of pixel-sized
 * fonts, allow one pixel for rounding, and confirm that text, font and elide changes drop cached
 * sizes. The paint checks render the label onto white and read pixels back: darkestPixel gives the
 * ink colour of a full-block glyph, and hasInk scans one column between two rows to find letters
 * and dots. Other tests install an MPalette on a parent and count paints, or attach a
 * MouseClickWatcher and send hover events.
 */
#include "pelux_gui/widgets/mlabel.h"

#include "paint_probes.h"
#include "pelux_gui/base/mouse_click_watcher.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHoverEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTextLine>

#include <cmath>

namespace {

// Sets a pixel size rather than a point size, so metrics and the pixel positions below do not
// depend on the screen's DPI.
QFont pixelFont(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

// The label painted onto white, as it shows over its parent's background.
QImage renderOnWhite(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren without DrawWindowBackground, so only the label's own painting lands on the
    // white fill.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The darkest pixel by its red, green and blue sum: the colour of fully covered ink.
QColor darkestPixel(const QImage& image)
{
    // Starts at white with the sum 765, so an image with nothing darker than white returns white;
    // the strict comparison keeps the first pixel found among equal sums.
    QColor darkest(Qt::white);
    int darkestSum = 3 * 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int sum = c.red() + c.green() + c.blue();
            if (sum < darkestSum) {
                darkestSum = sum;
                darkest = c;
            }
        }
    }
    return darkest;
}

// True when any pixel in column x, from top up to but not including bottom, has red below 200;
// black, grey and blue ink all pass on white.
bool hasInk(const QImage& image, int x, int top, int bottom)
{
    for (int y = top; y < bottom; ++y) {
        if (image.pixelColor(x, y).red() < 200)
            return true;
    }
    return false;
}

// Compares red, green and blue, each within tolerance; alpha is not compared.
bool sameColor(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class MLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void emptyLabelSizeHints()
    {
        MLabel label;
        const int fontHeight = label.fontMetrics().height();
        // An empty label is zero wide but keeps one line of height, so a layout still reserves its
        // row.
        QCOMPARE(label.sizeHint(), QSize(0, fontHeight));
        QCOMPARE(label.minimumSizeHint(), QSize(0, fontHeight));
        QCOMPARE(label.heightForWidth(10), fontHeight);
        // With eliding on, an empty label's minimum stays zero wide rather than growing to the
        // ellipsis width.
        label.setElideEnabled(true);
        QCOMPARE(label.minimumSizeHint(), QSize(0, fontHeight));
    }

    void sizeHintIsTheTextWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one letter") << QStringLiteral("A");
        QTest::newRow("caption") << QStringLiteral("Listen Host:");
        QTest::newRow("words") << QStringLiteral("Storage Directory of the server");
        QTest::newRow("inner spaces") << QStringLiteral("a    b");
    }

    void sizeHintIsTheTextWidth()
    {
        QFETCH(QString, text);
        MLabel label(text);
        label.setFont(pixelFont(15));
        const QFontMetricsF metrics(label.font(), &label);
        // The expected width is the fractional advance rounded up; the check allows one pixel
        // either way for the label's own rounding.
        const int expected = int(std::ceil(metrics.horizontalAdvance(text)));
        QVERIFY2(std::abs(label.sizeHint().width() - expected) <= 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(label.sizeHint().width()).arg(expected)));
        QCOMPARE(label.sizeHint().height(), label.fontMetrics().height());
        // Without eliding or wrapping the whole text is the minimum.
        QCOMPARE(label.minimumSizeHint(), label.sizeHint());
    }

    void minimumWidth_data()
    {
        QTest::addColumn<bool>("elide");
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<QString>("expectedWidthOf");
        // With wrapping the text may break at the space and after the hyphen, which leaves
        // gammagamma as the widest piece; without wrapping the whole text is the minimum.
        QTest::newRow("plain") << false << false << QStringLiteral("alpha beta-gammagamma");
        // With eliding on, the minimum is the ellipsis width whether wrapping is on or off.
        QTest::newRow("eliding") << true << false << QStringLiteral("...");
        QTest::newRow("eliding wins over wrapping") << true << true << QStringLiteral("...");
        QTest::newRow("wrapping: widest word") << false << true << QStringLiteral("gammagamma");
    }

    void minimumWidth()
    {
        QFETCH(bool, elide);
        QFETCH(bool, wordWrap);
        QFETCH(QString, expectedWidthOf);
        MLabel label(QStringLiteral("alpha beta-gammagamma"));
        label.setFont(pixelFont(14));
        label.setElideEnabled(elide);
        label.setWordWrap(wordWrap);
        const int expected = label.fontMetrics().horizontalAdvance(expectedWidthOf);
        QVERIFY2(std::abs(label.minimumSizeHint().width() - expected) <= 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(label.minimumSizeHint().width()).arg(expected)));
        QCOMPARE(label.minimumSizeHint().height(), label.fontMetrics().height());
        // With eliding on, ellipsisWidth must equal the integer advance of the dots exactly, not
        // just within one pixel.
        if (elide)
            QCOMPARE(label.ellipsisWidth(), expected);
    }

    void textChangedOnlyOnChange()
    {
        MLabel label;
        QSignalSpy spy(&label, &MLabel::textChanged);
        // Clearing a label that is already empty must not emit.
        label.clear();
        QCOMPARE(spy.count(), 0);
        label.setText(QStringLiteral("Port:"));
        // Setting the same text again must not emit, so the count stays at 1.
        label.setText(QStringLiteral("Port:"));
        QCOMPARE(spy.count(), 1);
        // A write through Qt's property system goes through the same change check and emits once.
        QVERIFY(label.setProperty("text", QStringLiteral("Host:")));
        QCOMPARE(label.property("text").toString(), QStringLiteral("Host:"));
        QCOMPARE(spy.count(), 2);
        label.clear();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(label.text(), QString());
        // A second clear on the now empty label emits nothing, so the count stays at 3.
        label.clear();
        QCOMPARE(spy.count(), 3);
    }

    void textAndFontChangesDropTheCachedSizes()
    {
        MLabel label(QStringLiteral("short"));
        label.setFont(pixelFont(12));
        const QSize shortHint = label.sizeHint();
        label.setText(QStringLiteral("a much longer caption"));
        QVERIFY(label.sizeHint().width() > shortHint.width());
        QVERIFY(label.minimumSizeHint().width() > shortHint.width());

        const QSize smallFontHint = label.sizeHint();
        label.setFont(pixelFont(30));
        QVERIFY(label.sizeHint().width() > smallFontHint.width());
        QVERIFY(label.sizeHint().height() > smallFontHint.height());
        QCOMPARE(label.sizeHint().height(), label.fontMetrics().height());
        // The widget's own minimumHeight, not just its hint, follows the new font's line height.
        QCOMPARE(label.minimumHeight(), label.fontMetrics().height());

        const int fullMinimum = label.minimumSizeHint().width();
        label.setElideEnabled(true);
        QCOMPARE(label.minimumSizeHint().width(), label.fontMetrics().horizontalAdvance(QStringLiteral("...")));
        QVERIFY(label.minimumSizeHint().width() < fullMinimum);
        // Turning eliding off must bring back the full-text minimum measured before.
        label.setElideEnabled(false);
        QCOMPARE(label.minimumSizeHint().width(), fullMinimum);
    }

    void ellipsisWidthFollowsTheFont()
    {
        MLabel label(QStringLiteral("Storage Directory:"));
        label.setElideEnabled(true);
        // The font is set after eliding was enabled, so the ellipsis width must be measured again
        // on each font change.
        label.setFont(pixelFont(10));
        const int small = label.minimumSizeHint().width();
        QCOMPARE(label.ellipsisWidth(), small);

        label.setFont(pixelFont(40));
        const int large = label.fontMetrics().horizontalAdvance(QStringLiteral("..."));
        QVERIFY(large > small);
        QCOMPARE(label.ellipsisWidth(), large);
        QCOMPARE(label.minimumSizeHint().width(), large);
    }

    void heightForWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<bool>("wordWrap");
        // maxLines 0 means no limit, as the six-line row shows.
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");

        const QString words = QStringLiteral("one two three four five six");
        // Without word wrap the width is ignored, so the text stays on one line even at 20 px.
        QTest::newRow("single line, narrow") << words << false << false << 0 << 20 << 1;
        QTest::newRow("wrapped, wide") << words << false << true << 0 << 2000 << 1;
        QTest::newRow("wrapped, narrow") << words << false << true << 0 << 1 << 6;
        // At 1 px each of the six words would take a line, and maxLines caps this at two.
        QTest::newRow("wrapped, two lines limit") << words << false << true << 2 << 1 << 2;
        // Without multi-line the line breaks are not honoured, so the text is one line.
        QTest::newRow("line breaks ignored") << QStringLiteral("a\nb\r\nc") << false << false << 0
                                             << 2000 << 1;
        // Each of \n, \r\n and \r breaks once, giving the four lines a, b, c and d; \r\n counts as
        // one break, not two.
        QTest::newRow("line breaks") << QStringLiteral("a\nb\r\nc\rd") << true << false << 0 << 2000
                                     << 4;
        // maxLines also caps explicit line breaks, here three lines down to two.
        QTest::newRow("line breaks, limited") << QStringLiteral("a\nb\nc") << true << false << 2
                                              << 2000 << 2;
    }

    void heightForWidth()
    {
        QFETCH(QString, text);
        QFETCH(bool, multiLine);
        QFETCH(bool, wordWrap);
        QFETCH(int, maxLines);
        QFETCH(int, width);
        QFETCH(int, lines);

        MLabel label(text);
        label.setFont(pixelFont(16));
        label.setMultiLine(multiLine);
        label.setWordWrap(wordWrap);
        label.setMaxLines(maxLines);
        // hasHeightForWidth follows wordWrap alone, not multiLine.
        QCOMPARE(label.hasHeightForWidth(), wordWrap);
        const int lineHeight = QFontMetrics(label.font(), &label).height();
        // The height is a whole number of lines times the metrics height, with no extra spacing
        // between lines.
        QCOMPARE(label.heightForWidth(width), lines * lineHeight);
    }

    void heightForWidthRemembersRecentWidths()
    {
        MLabel label(QStringLiteral("one two three four five six"));
        label.setFont(pixelFont(16));
        label.setWordWrap(true);
        // Widths recur out of order and 150 comes twice in a row, so each repeat must give the
        // height first returned for that width, whether it is cached or computed again.
        const int widths[] = {1, 2000, 60, 150, 1, 60, 2000, 150, 150, 1};
        QHash<int, int> first;
        for (int width : widths) {
            const int height = label.heightForWidth(width);
            if (first.contains(width))
                QCOMPARE(height, first.value(width));
            else
                first.insert(width, height);
        }
        // Narrower widths give more lines: 1 px gives the tallest result and 2000 px the shortest.
        QVERIFY(first.value(1) > first.value(60));
        QVERIFY(first.value(60) > first.value(2000));

        // A text change must not answer from the old text's cache.
        label.setText(QStringLiteral("x"));
        // At 1 px the single letter x takes one line; a height taken from the old six-word text
        // would be larger.
        QCOMPARE(label.heightForWidth(1), label.fontMetrics().height());
    }

    void emojiIsLaidOutInTheFittedEmojiFont_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("small") << 12;
        QTest::newRow("large") << 28;
    }

    void emojiIsLaidOutInTheFittedEmojiFont()
    {
        QFETCH(int, pixelSize);
        // An emoji between two letters, so the fitted emoji font affects only the middle of the
        // line.
        const QString text = QStringLiteral("a\U0001F60Ab");
        MLabel label(text);
        // Set after construction: a font change must fit the emoji anew.
        label.setFont(pixelFont(pixelSize));

        // Lays the text out on one line, with Typography's emoji format ranges applied when asked,
        // and returns the bounding width rounded up; the label's sizeHint must match the fitted
        // version.
        auto naturalWidth = [&label, &text](bool withEmojiFont) {
            QTextLayout layout(text, label.font(), &label);
            if (withEmojiFont)
                layout.setFormats(Typography::global()->emojiFormatRanges(layout));
            layout.beginLayout();
            QTextLine line = layout.createLine();
            // Setting the column count to the text length puts every character on the one line,
            // whatever its width.
            line.setNumColumns(int(text.size()));
            layout.endLayout();
            return int(std::ceil(layout.boundingRect().width()));
        };
        const int fitted = naturalWidth(true);
        QCOMPARE(label.sizeHint().width(), fitted);
        const int plain = naturalWidth(false);
        // If fitting changes nothing on this system, the inequality proves nothing, so the test is
        // skipped rather than passed.
        if (plain == fitted)
            QSKIP("The emoji font gives the same width as the text font here");
        QVERIFY(label.sizeHint().width() != plain);
    }

    void elidedTextEndsInDotsWithNothingUnderThem()
    {
        const QString text(40, QLatin1Char('M'));
        MLabel label(text);
        label.setFont(pixelFont(20));
        label.setElideEnabled(true);
        // Not at a letter boundary: the cut falls inside a letter.
        const int width = 150;
        label.resize(width, label.sizeHint().height());

        const QFontMetricsF metrics(label.font(), &label);
        const qreal advance = metrics.horizontalAdvance(QStringLiteral("M"));
        // The dots start after the whole letters that fit before the ellipsis: for example, if M
        // advances 16.66 px and the ellipsis is 18 px, then 132 px are available, 7 letters are
        // kept and dotsX is round(116.62), or 117.
        const int available = width - label.ellipsisWidth();
        const int kept = int(std::floor(available / advance));
        const int dotsX = int(std::lround(kept * advance));
        // dotsX must lie inside the label and leave room for the ellipsis before the right edge.
        QVERIFY(dotsX > 0 && dotsX + label.ellipsisWidth() <= width);

        const QImage image = renderOnWhite(&label);
        // Text starts at the top, so the baseline sits at the ascent; the band from cap height to
        // half cap height holds only letter ink, because the dots sit below it.
        const int baseline = int(metrics.ascent());
        // Above the dots: the letters' upper half.
        const int upperTop = baseline - int(metrics.capHeight());
        const int upperBottom = baseline - int(metrics.capHeight() / 2);
        int lastUpperInk = -1;
        for (int x = 0; x < width; ++x) {
            if (hasInk(image, x, upperTop, upperBottom))
                lastUpperInk = x;
        }
        // Letter ink must stop before the dots start, so no partly drawn letter shows above them.
        QVERIFY2(lastUpperInk >= 0 && lastUpperInk < dotsX,
                 qPrintable(QStringLiteral("letters until %1, dots at %2").arg(lastUpperInk).arg(dotsX)));
        // The last ink must lie within one advance of dotsX, so every letter that fits is still
        // drawn.
        QVERIFY2(lastUpperInk >= dotsX - advance,
                 qPrintable(QStringLiteral("last letter ends at %1, dots at %2").arg(lastUpperInk).arg(dotsX)));

        // The three dots sit on the baseline after the cut.
        int dotColumns = 0;
        // Scanning the lower band from dotsX, each run of inked columns begins one dot, so three
        // runs mean three separate dots.
        bool inDot = false;
        int dots = 0;
        for (int x = dotsX; x < width; ++x) {
            const bool ink = hasInk(image, x, upperBottom, baseline + 1);
            if (ink)
                ++dotColumns;
            if (ink && !inDot)
                ++dots;
            inDot = ink;
        }
        QVERIFY(dotColumns > 0);
        QCOMPARE(dots, 3);

        // Without eliding the letters run to the edge.
        label.setElideEnabled(false);
        const QImage plain = renderOnWhite(&label);
        // Checks the last three columns, because a letter's side bearing can leave the final
        // column or two blank.
        QVERIFY(hasInk(plain, width - 2, upperTop, upperBottom) || hasInk(plain, width - 1, upperTop, upperBottom)
                || hasInk(plain, width - 3, upperTop, upperBottom));
    }

    void textThatFitsIsNotElided()
    {
        MLabel label(QStringLiteral("Storage Directory:"));
        label.setFont(pixelFont(14));
        // Ten pixels wider than the text needs, so turning eliding on must leave every pixel
        // unchanged.
        label.resize(label.sizeHint().width() + 10, label.sizeHint().height());
        const QImage plain = renderOnWhite(&label);
        label.setElideEnabled(true);
        QCOMPARE(renderOnWhite(&label), plain);
    }

    void colors_data()
    {
        QTest::addColumn<int>("contrastLevel");
        QTest::addColumn<QColor>("textColor");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("expected");

        // Higher contrast levels paint lighter greys: level 0 is black and level 5 is 221.
        QTest::newRow("level 0") << 0 << QColor() << true << QColor(0, 0, 0);
        QTest::newRow("level 1") << 1 << QColor() << true << QColor(85, 85, 85);
        QTest::newRow("level 2") << 2 << QColor() << true << QColor(142, 142, 142);
        QTest::newRow("level 5") << 5 << QColor() << true << QColor(221, 221, 221);
        QTest::newRow("explicit colour wins") << 3 << QColor(255, 0, 0) << true << QColor(255, 0, 0);
        // When disabled, the contrast level is ignored: levels 0 and 2 both give 159.
        QTest::newRow("disabled level 0") << 0 << QColor() << false << QColor(159, 159, 159);
        QTest::newRow("disabled level 2") << 2 << QColor() << false << QColor(159, 159, 159);
        // Red desaturates to grey 85, then alpha 96 over white.
        QTest::newRow("disabled red") << 0 << QColor(255, 0, 0) << false << QColor(191, 191, 191);
    }

    void colors()
    {
        QFETCH(int, contrastLevel);
        QFETCH(QColor, textColor);
        QFETCH(bool, enabled);
        QFETCH(QColor, expected);

        // One full block: its inner pixels show the pen colour over white.
        MLabel label(QString(QChar(0x2588)));
        label.setFont(pixelFont(40));
        // Sized to the hint so the block fills the label and its inner pixels are fully covered
        // ink.
        label.resize(label.sizeHint());
        label.setContrastLevel(contrastLevel);
        label.setTextColor(textColor);
        label.setEnabled(enabled);
        const QColor darkest = darkestPixel(renderOnWhite(&label));
        QVERIFY2(sameColor(darkest, expected, 1), qPrintable(darkest.name()));
    }

    void contrastLevelOutOfRangePaintsLevelFive()
    {
        MLabel label(QString(QChar(0x2588)));
        label.setFont(pixelFont(40));
        label.resize(label.sizeHint());
        // Level 7 is out of range; the label logs a message and paints the level 5 grey, 221.
        label.setContrastLevel(7);
        pelux_test::MessageCapture capture;
        const QColor darkest = darkestPixel(renderOnWhite(&label));
        QVERIFY2(sameColor(darkest, QColor(221, 221, 221), 1), qPrintable(darkest.name()));
        QVERIFY(capture.texts().contains(QStringLiteral("Wrong contrastLevel arg, out of range.")));
    }

    void paletteChangeRepaints()
    {
        QWidget parent;
        MPalette palette;
        // The palette is installed on the parent only, so the new base colour has to reach the
        // label through its parent.
        MPalettePointer::install(&palette, &parent);
        auto* label = new MLabel(QStringLiteral("Port:"), &parent);
        const paint_probes::PaintCounter counter(label);
        label->resize(label->sizeHint());
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // QTRY waits because the first paint arrives through the event loop after the window is
        // exposed.
        QTRY_VERIFY(counter.paints() > 0);

        const int before = counter.paints();
        // Changing the base colour must lead to at least one more paint of the label.
        palette.setBaseColor(QColor(0x303030));
        QTRY_VERIFY(counter.paints() > before);
    }

    void labelWithClickWatcherIsALink()
    {
        MLabel label(QString(QChar(0x2588)));
        label.setFont(pixelFont(40));
        label.resize(label.sizeHint());
        // Parented to the label, and deleted by hand below while the label still exists.
        auto* watcher = new MouseClickWatcher(&label);
        label.setClickWatcher(watcher);
        // With a click watcher and no explicit colour, the text is painted in the global palette's
        // link colour.
        const QColor link = MPalette::global()->link();
        QVERIFY(sameColor(darkestPixel(renderOnWhite(&label)), link, 1));

        // Hover enter at (2,2) inside the label, with the old position (-1,-1) outside it.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(2, 2), label.mapToGlobal(QPointF(2, 2)),
                          QPointF(-1, -1));
        QCoreApplication::sendEvent(&label, &enter);
        // The hover colour must differ from the link colour, or the following check could not tell
        // the two states apart.
        const QColor hovered = MPalette::stateColor(link, true, true, false);
        QVERIFY(hovered != link);
        QVERIFY(sameColor(darkestPixel(renderOnWhite(&label)), hovered, 1));

        // An explicit colour also follows the states.
        label.setTextColor(QColor(0, 0, 0));
        QVERIFY(sameColor(darkestPixel(renderOnWhite(&label)),
                          MPalette::stateColor(QColor(0, 0, 0), true, true, false), 1));

        // Deleting the watcher must clear the label's pointer to it, after which the explicit
        // black is painted plainly.
        delete watcher;
        QCOMPARE(label.clickWatcher(), nullptr);
        QVERIFY(sameColor(darkestPixel(renderOnWhite(&label)), QColor(0, 0, 0), 1));
    }
};

PELUX_TEST_MAIN(MLabelTest)
#include "tst_mlabel.moc"
