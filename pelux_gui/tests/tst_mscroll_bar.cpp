/*
 * Checks MScrollBar, a thin scroll bar that draws only its handle. Handle placement is tested
 * against a table of sizes, ranges and positions, both through mscroll_bar_impl::handleGeometry
 * and through the bar itself. Other tests cover the style sheet's dependence on orientation and
 * hover, and the handle's ink width, opacity and colour against light and dark Base palettes. They
 * also check that an empty bar draws nothing, and that a QScrollArea or QTableView viewport keeps
 * its full size with the bars forced on. The last test covers the critical message logged when the
 * bar filters events for a widget that is not a QScrollArea. The rendering helpers paint the bar
 * onto a transparent image and measure its ink row by row.
 */
#include "pelux_gui/widgets/mscroll_bar.h"

#include "pelux_gui/base/mpalette.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QEnterEvent>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace {

// The bar painted alone onto a transparent image.
QImage renderBar(QWidget* bar)
{
    // The image starts fully transparent, so any pixel with nonzero alpha was painted by the bar
    // itself.
    QImage image(bar->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

struct RowInk
{
    int columns = 0;    // pixels of the row with any ink
    // Stays 0 for a row with no ink, and color then stays an invalid QColor.
    int maxAlpha = 0;
    QColor color;       // of the most opaque pixel, alpha dropped
};

RowInk inkOfRow(const QImage& image, int y)
{
    RowInk ink;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() == 0)
            continue;
        ++ink.columns;
        // The comparison is strict, so among equally opaque pixels the leftmost one supplies the
        // colour.
        if (c.alpha() > ink.maxAlpha) {
            ink.maxAlpha = c.alpha();
            ink.color = QColor(c.red(), c.green(), c.blue());
        }
    }
    return ink;
}

bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

// Sends hover events straight to the bar: an enter at local point (2, 2) with its matching global
// position, or a plain Leave.
void hover(QWidget* bar, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), bar->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(bar, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(bar, &event);
    }
}

}  // namespace

class TestMScrollBar : public QObject
{
    Q_OBJECT

private slots:
    void handleGeometryFollowsRangeAndPosition_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<QSize>("barSize");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<QRect>("expected");

        // A 14 px thick bar of length 128 leaves a track of 100 between 14 and 114.
        const QSize vertical(14, 128);
        QTest::newRow("nothing to scroll") << Qt::Vertical << vertical << 0 << 0 << QRect();
        QTest::newRow("negative maximum") << Qt::Vertical << vertical << -5 << 0 << QRect();
        // A 28 px bar loses 2 x 14 to its ends, leaving a track of 0.
        QTest::newRow("no track left") << Qt::Vertical << QSize(14, 28) << 100 << 0 << QRect();
        QTest::newRow("zero thickness") << Qt::Vertical << QSize(0, 128) << 100 << 0 << QRect();
        // The expected rectangles fit a length of track x track / (track + maximum): maximum 100
        // on a track of 100 gives 50, starting at 14 for position 0 and at 14 + 100 - 50 = 64 for
        // the end.
        QTest::newRow("half the content visible, top") << Qt::Vertical << vertical << 100 << 0
                                                       << QRect(0, 14, 14, 50);
        QTest::newRow("half the content visible, end") << Qt::Vertical << vertical << 100 << 100
                                                       << QRect(0, 64, 14, 50);
        // With maximum 900 the proportional length would be 10, so it grows to the 24 px minimum;
        // the remaining travel of 76 is spread over the range, so 450 gives 14 + 38 = 52 and 900
        // gives 14 + 76 = 90.
        QTest::newRow("short handle grows to the minimum, top")
            << Qt::Vertical << vertical << 900 << 0 << QRect(0, 14, 14, 24);
        QTest::newRow("short handle grows to the minimum, middle")
            << Qt::Vertical << vertical << 900 << 450 << QRect(0, 52, 14, 24);
        QTest::newRow("short handle grows to the minimum, end")
            << Qt::Vertical << vertical << 900 << 900 << QRect(0, 90, 14, 24);
        // 100 x 100 / 1050 is about 9.5, so the handle is again 24 long, and the last position
        // must still land exactly at 90 despite rounding.
        QTest::newRow("inexact division still ends at the track's end")
            << Qt::Vertical << vertical << 950 << 950 << QRect(0, 90, 14, 24);
        // A 228 px horizontal bar has a track of 200 from 14 to 214; maximum 200 gives a 100 px
        // handle, and position 50 places it at 14 + 100 x 50 / 200 = 39.
        QTest::newRow("horizontal") << Qt::Horizontal << QSize(228, 14) << 200 << 50
                                    << QRect(39, 0, 100, 14);
        QTest::newRow("horizontal, end") << Qt::Horizontal << QSize(228, 14) << 200 << 200
                                         << QRect(114, 0, 100, 14);
    }

    void handleGeometryFollowsRangeAndPosition()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(QSize, barSize);
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(QRect, expected);

        // The last argument is the minimum handle length of 24.
        const QRect handle = mscroll_bar_impl::handleGeometry(orientation, barSize, maximum, position, 24);
        QCOMPARE(handle, expected);

        // The bar itself measures its handle the same way (24 px minimum at 96 dpi).
        MScrollBar bar(orientation, nullptr);
        bar.resize(barSize);
        bar.setRange(0, qMax(0, maximum));
        bar.setSliderPosition(position);
        // The bar got the clamped maximum, so the negative-maximum row is checked only through the
        // free function.
        if (maximum >= 0)
            QCOMPARE(bar.handleGeometry(), expected);
    }

    void styleSheetFollowsOrientationAndHover_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QString>("expected");

        QTest::newRow("vertical") << Qt::Vertical << false
                                  << QStringLiteral("* {width: 14px; background-color: transparent;}");
        QTest::newRow("vertical, hovered") << Qt::Vertical << true << QStringLiteral("* {width: 14px;}");
        QTest::newRow("horizontal") << Qt::Horizontal << false
                                    << QStringLiteral("* {height: 14px; background-color: transparent;}");
        QTest::newRow("horizontal, hovered") << Qt::Horizontal << true << QStringLiteral("* {height: 14px;}");
    }

    void styleSheetFollowsOrientationAndHover()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(bool, hovered);
        QFETCH(QString, expected);

        MScrollBar bar(orientation, nullptr);
        QCOMPARE(bar.contextMenuPolicy(), Qt::NoContextMenu);
        if (hovered)
            hover(&bar, true);
        // Hovering drops the transparent background; the 14 px thickness matches the bar size used
        // in the geometry rows.
        QCOMPARE(bar.styleSheet(), expected);
        if (hovered) {
            hover(&bar, false);
            // Leaving restores the unhovered sheet, rebuilt here by inserting the transparent
            // background before the closing brace.
            QCOMPARE(bar.styleSheet(), QString(expected).replace(QStringLiteral(";}"),
                                                                 QStringLiteral("; background-color: transparent;}")));
        }
    }

    void capsuleFollowsHoverAndBaseColour_data()
    {
        QTest::addColumn<bool>("darkBase");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alpha");

        QTest::newRow("light base") << false << false << QColor(Qt::black) << 3 << 51;
        QTest::newRow("light base, hovered") << false << true << QColor(Qt::black) << 8 << 102;
        QTest::newRow("dark base") << true << false << QColor(Qt::white) << 3 << 51;
        QTest::newRow("dark base, hovered") << true << true << QColor(Qt::white) << 8 << 102;
    }

    void capsuleFollowsHoverAndBaseColour()
    {
        QFETCH(bool, darkBase);
        QFETCH(bool, hovered);
        QFETCH(QColor, color);
        QFETCH(int, width);
        QFETCH(int, alpha);

        QWidget parent;
        QPalette palette = parent.palette();
        // Only Base changes between rows; the expected ink is black on the light base and white on
        // the dark one.
        palette.setColor(QPalette::Base, darkBase ? QColor(30, 30, 30) : QColor(240, 240, 240));
        parent.setPalette(palette);
        auto* bar = new MScrollBar(Qt::Vertical, &parent);
        bar->setGeometry(0, 0, 14, 228);  // track of 200
        bar->setRange(0, 200);            // handle 100 long, from 14 to 114
        bar->setValue(0);
        if (hovered)
            hover(bar, true);

        const QImage image = renderBar(bar);
        // Row 64 lies inside the handle (14 to 114). The handle is expected 3 px wide idle and 8
        // hovered, at alpha 51 or 102, which is 20% or 40% of 255, give or take 2 for
        // antialiasing.
        const RowInk ink = inkOfRow(image, 64);
        QCOMPARE(ink.columns, width);
        QVERIFY2(qAbs(ink.maxAlpha - alpha) <= 2, qPrintable(QString::number(ink.maxAlpha)));
        QCOMPARE(ink.color, color);
        // Nothing outside the handle: no groove, no arrows.
        QCOMPARE(inkOfRow(image, 5).columns, 0);
        QCOMPARE(inkOfRow(image, 160).columns, 0);
    }

    void barWithNothingToScrollDrawsNothing()
    {
        MScrollBar bar(Qt::Vertical, nullptr);
        bar.resize(14, 200);
        // With a range of 0 to 0 the handle geometry is empty, so the image must stay fully
        // transparent.
        bar.setRange(0, 0);
        QVERIFY(isBlank(renderBar(&bar)));
    }

    void viewportKeepsTheAreasFullSize_data()
    {
        QTest::addColumn<bool>("table");
        QTest::newRow("scroll area") << false;
        QTest::newRow("table view, less its header") << true;
    }

    void viewportKeepsTheAreasFullSize()
    {
        QFETCH(bool, table);

        std::unique_ptr<QAbstractScrollArea> area;
        QStandardItemModel model(100, 8);
        if (table) {
            auto* view = new QTableView;
            view->setModel(&model);
            area.reset(view);
        } else {
            auto* scroll = new QScrollArea;
            auto* content = new QWidget;
            content->setMinimumSize(1000, 1000);
            scroll->setWidget(content);
            area.reset(scroll);
        }
        // Both bars replace the area's default bars and are forced on.
        area->setVerticalScrollBar(new MScrollBar(Qt::Vertical, area.get()));
        area->setHorizontalScrollBar(new MScrollBar(Qt::Horizontal, area.get()));
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->resize(300, 200);
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
        // Resizing after the window is shown checks the relayout on resize as well as the first
        // layout.
        area->resize(320, 240);
        QCoreApplication::processEvents();

        const int frame = area->frameWidth();
        // The viewport must get the whole area less the frame on each side, with no room given to
        // either bar; the table view also loses the height of its horizontal header.
        QSize expected(320 - 2 * frame, 240 - 2 * frame);
        if (table)
            expected.rheight() -= static_cast<QTableView*>(area.get())->horizontalHeader()->height();
        QCOMPARE(area->viewport()->size(), expected);
        QVERIFY(area->verticalScrollBar()->isVisible());
    }

    void filterOnAnythingButAScrollAreaOnlyReports()
    {
        QWidget plain;
        plain.resize(50, 60);
        MScrollBar bar(Qt::Vertical, nullptr);
        // The bar filters a plain widget's events, so the following resize reaches the bar's
        // filter.
        plain.installEventFilter(&bar);

        pelux_test::MessageCapture capture;
        QResizeEvent resize(QSize(80, 90), QSize(50, 60));
        QApplication::sendEvent(&plain, &resize);
        // Exactly one message is expected, at critical level, and the widget's minimum and maximum
        // sizes keep their defaults.
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("QScrollArea expected")});
        QCOMPARE(capture.messages().constFirst().type, QtCriticalMsg);
        QCOMPARE(plain.minimumSize(), QSize(0, 0));
        QCOMPARE(plain.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
};

PELUX_TEST_MAIN(TestMScrollBar)

#include "tst_mscroll_bar.moc"
