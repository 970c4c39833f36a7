#include "pelux_gui/popups/popup_box_section.h"

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/popups/rounded_box_graphics_effect.h"
#include "style_test_widgets.h"

#include "pelux_test/test_main.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>

namespace {

// A section on a screen of a chosen device pixel ratio.
class RatioSection : public DpiReporting<PopupBoxSection>
{
public:
    explicit RatioSection(qreal ratio)
        : DpiReporting(96, ratio)
    {
    }
};

RoundedBoxGraphicsEffect* effectOf(QWidget* widget)
{
    return dynamic_cast<RoundedBoxGraphicsEffect*>(widget->graphicsEffect());
}

using paint_probes::describe;

// The widget rendered at its own ratio onto a transparent image.
QImage renderAtRatio(QWidget* widget, qreal ratio)
{
    const QImage image = paint_probes::renderOverTransparency(widget);
    Q_ASSERT(image.devicePixelRatio() == ratio);
    return image;
}

}  // namespace

class TestPopupBoxSection : public QObject
{
    Q_OBJECT

private slots:
    void sectionCarriesTheRoundedBoxEffect()
    {
        PopupBoxSection section;
        RoundedBoxGraphicsEffect* effect = effectOf(&section);
        QVERIFY(effect);
        QCOMPARE(effect->parent(), &section);
        QCOMPARE(section.palette().color(QPalette::Window), MPalette::of(&section)->palette().color(QPalette::Window));
    }

    void cornersAreCutAndOutlined_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    // Every device pixel row and column is checked against the same figures: the outline
    // is 1.5 device pixels wide at every ratio, and the corner radius is 6 logical pixels.
    void cornersAreCutAndOutlined()
    {
        QFETCH(qreal, ratio);
        RatioSection section(ratio);
        section.resize(100, 60);
        const QImage image = renderAtRatio(&section, ratio);
        const int w = image.width();
        const int h = image.height();
        const QColor background = MPalette::of(&section)->background(0);
        QCOMPARE(background, QColor(Qt::white));

        // Corners cut clean: the outermost device pixels are transparent.
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            QVERIFY2(image.pixelColor(corner).alpha() == 0, qPrintable(describe(image.pixelColor(corner))));
        // Still outside the arc one logical pixel in along both axes.
        const int inCorner = int(1 * ratio);
        QCOMPARE(image.pixelColor(inCorner, inCorner).alpha(), 0);
        // The middle is the section's background, opaque.
        QCOMPARE(image.pixelColor(w / 2, h / 2), background);

        // Across each straight edge, from outside in: the mask's edge is inset by
        // three quarters of a device pixel, so the outermost pixel keeps a quarter of the
        // background under the black half-opaque outline; the next is fully masked and
        // half outline (191 over white); then the background.
        const QList<QPoint> edges = {QPoint(0, h / 2), QPoint(w / 2, 0), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1)};
        const QList<QPoint> inwards = {QPoint(1, 0), QPoint(0, 1), QPoint(-1, 0), QPoint(0, -1)};
        for (int i = 0; i < edges.size(); ++i) {
            const QColor outer = image.pixelColor(edges[i]);
            const QColor second = image.pixelColor(edges[i] + inwards[i]);
            const QColor third = image.pixelColor(edges[i] + 2 * inwards[i]);
            QVERIFY2(qAbs(outer.alpha() - 160) <= 6 && qAbs(outer.red() - 51) <= 8, qPrintable(describe(outer)));
            QVERIFY2(second.alpha() == 255 && qAbs(second.red() - 191) <= 4, qPrintable(describe(second)));
            QCOMPARE(third, background);
        }
    }

    void cornerRoundingHasTheRadiusOfSixPixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }

    void cornerRoundingHasTheRadiusOfSixPixels()
    {
        QFETCH(qreal, ratio);
        RatioSection section(ratio);
        section.resize(100, 60);
        const QImage image = renderAtRatio(&section, ratio);
        // On the diagonal of the top-left corner, the arc of radius 6 crosses at
        // 6 - 6 / sqrt(2) = 1.76 logical pixels: before it transparent, well after it opaque.
        const int before = int(1.0 * ratio);
        const int after = int(std::ceil(3.5 * ratio));
        QCOMPARE(image.pixelColor(before, before).alpha(), 0);
        QCOMPARE(image.pixelColor(after, after).alpha(), 255);
        // Past the radius the edge is straight: the first pixel row is the outline's, not cut.
        const int pastRadius = int(std::ceil(7 * ratio));
        QVERIFY2(image.pixelColor(pastRadius, 0).alpha() > 150, qPrintable(describe(image.pixelColor(pastRadius, 0))));
        QVERIFY2(image.pixelColor(0, pastRadius).alpha() > 150, qPrintable(describe(image.pixelColor(0, pastRadius))));
    }

    void templateIsMadeOncePerScaler_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("templateSize");
        QTest::newRow("ratio 1") << 1.0 << QSize(60, 60);
        QTest::newRow("ratio 2") << 2.0 << QSize(120, 120);
    }

    void templateIsMadeOncePerScaler()
    {
        QFETCH(qreal, ratio);
        QFETCH(QSize, templateSize);
        RatioSection section(ratio);
        section.resize(100, 60);
        RoundedBoxGraphicsEffect* effect = effectOf(&section);
        renderAtRatio(&section, ratio);

        QCOMPARE(effect->maskTemplate().size(), templateSize);
        QCOMPARE(effect->maskTemplate().devicePixelRatio(), ratio);
        QCOMPARE(effect->cachedImage().size(), QSize(100, 60) * ratio);
        const qint64 key = effect->maskTemplate().cacheKey();

        // A new size makes a new image, not a new template.
        section.resize(120, 80);
        renderAtRatio(&section, ratio);
        QCOMPARE(effect->cachedImage().size(), QSize(120, 80) * ratio);
        QCOMPARE(effect->maskTemplate().cacheKey(), key);
    }

    void newRatioRebuildsBothCaches()
    {
        RatioSection section(1.0);
        section.resize(100, 60);
        RoundedBoxGraphicsEffect* effect = effectOf(&section);
        renderAtRatio(&section, 1.0);
        QCOMPARE(effect->maskTemplate().size(), QSize(60, 60));
        QCOMPARE(effect->cachedImage().size(), QSize(100, 60));

        section.setDevicePixelRatio(2.0);
        const QImage image = renderAtRatio(&section, 2.0);
        QCOMPARE(effect->maskTemplate().size(), QSize(120, 120));
        QCOMPARE(effect->cachedImage().size(), QSize(200, 120));
        QCOMPARE(effect->cachedImage().devicePixelRatio(), 2.0);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QVERIFY(qAbs(image.pixelColor(1, 60).red() - 191) <= 4);
    }

    void sectionScrolledPartlyOutOfViewIsCutStraight_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<bool>("cornerInView");
        QTest::newRow("top in view") << 0 << true;
        QTest::newRow("top scrolled away") << 100 << false;
    }

    void sectionScrolledPartlyOutOfViewIsCutStraight()
    {
        QFETCH(int, scroll);
        QFETCH(bool, cornerInView);

        QScrollArea area;
        area.setFrameStyle(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette red = content->palette();
        red.setColor(QPalette::Window, Qt::red);
        content->setPalette(red);
        content->setFixedSize(200, 300);
        auto* section = new PopupBoxSection(content);
        section->setGeometry(20, 0, 160, 300);
        area.setWidget(content);
        area.resize(200, 100);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.verticalScrollBar()->setValue(scroll);
        QCoreApplication::processEvents();

        const QImage shot = area.grab().toImage();
        // On the view's first row, one pixel into the section: inside a rounded corner
        // the red content shows; on a straight cut the outline runs down the edge, and two
        // pixels further in is the section's background.
        const QColor edge = shot.pixelColor(21, 0);
        if (cornerInView) {
            QVERIFY2(edge == QColor(Qt::red), qPrintable(describe(edge)));
        } else {
            QVERIFY2(qAbs(edge.red() - 191) <= 4 && edge.green() == edge.red(), qPrintable(describe(edge)));
            QCOMPARE(shot.pixelColor(23, 0), MPalette::of(section)->background(0));
        }
        // The middle of the view shows the section in either case.
        QCOMPARE(shot.pixelColor(100, 50), MPalette::of(section)->background(0));
    }

    void roundedBoxKeepsThePaintersPenAndBrush()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QPen pen(Qt::red, 3);
        const QBrush brush(Qt::blue);
        painter.setPen(pen);
        painter.setBrush(brush);

        drawRoundedBox(&painter, QRectF(0, 0, 40, 40), 6, QColor(), 1.0, QColor());
        QCOMPARE(painter.pen(), pen);
        QCOMPARE(painter.brush(), brush);
        drawRoundedBox(&painter, QRectF(0, 0, 40, 40), 6, Qt::black, 2.0, Qt::green);
        QCOMPARE(painter.pen(), pen);
        QCOMPARE(painter.brush(), brush);
        painter.end();

        // The first call drew nothing; the second a green box with a black outline.
        QCOMPARE(image.pixelColor(20, 20), QColor(Qt::green));
        QCOMPARE(image.pixelColor(0, 20), QColor(Qt::black));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

PELUX_TEST_MAIN(TestPopupBoxSection)

#include "tst_popup_box_section.moc"
