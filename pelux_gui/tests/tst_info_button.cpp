/*
 * Tests InfoButton and the InfoButtonOverlay that a click on it opens as a child of the window.
 * The static InfoButtonOverlay::sizeForTarget searches for a width at which a widget's
 * heightForWidth gives a wanted width-to-height ratio. AreaWidget and FixedHeightWidget answer
 * heightForWidth with known numbers so that search can be checked exactly. OverlayFixture builds a
 * 500×400 window holding the button and a second push button, which serve the placement,
 * following, press and teardown tests. expectedPosition recomputes the placement rule on its own,
 * and painting is checked by sampling pixels of a render made over transparency.
 */
#include "pelux_gui/widgets/info_button.h"

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/mbutton_style.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

// Text-like: a fixed area laid out at any width, so the height is area / width.
class AreaWidget : public QWidget
{
public:
    explicit AreaWidget(int area) : m_area(area) {}
    bool hasHeightForWidth() const override { return true; }
    // Rounds up, so area 20000 at width 150 gives ceil(133.33) = 134; a width of 0 or less answers
    // 0 instead of dividing by zero.
    int heightForWidth(int width) const override
    {
        // Counts every query, the test's own included, so a test can bound how many widths the
        // search tried.
        ++calls;
        return width > 0 ? int(std::ceil(double(m_area) / width)) : 0;
    }
    // Mutable so that the const heightForWidth can count.
    mutable int calls = 0;

private:
    int m_area;
};

// Answers with a fixed height whatever the width.
class FixedHeightWidget : public QWidget
{
public:
    explicit FixedHeightWidget(int height) : m_height(height) {}
    bool hasHeightForWidth() const override { return true; }
    // The width is ignored, so no width the search picks can change the height; constructed with
    // 0, it gives the zero answer that sizeForTarget rejects.
    int heightForWidth(int) const override { return m_height; }

private:
    int m_height;
};

InfoButtonOverlay* overlayOf(QWidget* window)
{
    // Looks only at the window's direct children, where the overlay lives, since its parent is the
    // window itself.
    return window->findChild<InfoButtonOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

// A window with an info button at `position`; the overlay opens after one click.
struct OverlayFixture
{
    // The second push button at (300, 300), 80×30, is what a press made while the overlay is open
    // must not reach.
    explicit OverlayFixture(const QPoint& position, const QString& text = QStringLiteral("The address the server listens on."))
    {
        window.resize(500, 400);
        button = new InfoButton(text, &window);
        button->move(position);
        // The hint is 20×20, so a click at (10, 10) lands in the button's middle.
        button->resize(button->sizeHint());
        other = new QPushButton(QStringLiteral("Other"), &window);
        other->setGeometry(300, 300, 80, 30);
        // Shown so that mapping, mouse grabs and the window handle used by the press test all
        // work.
        window.show();
    }

    InfoButtonOverlay* open()
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The overlay opens once the click has been handled.
        if (overlayOf(&window))
            return nullptr;
        // Lets the deferred opening run, after which the overlay can be found.
        QCoreApplication::processEvents();
        return overlayOf(&window);
    }

    QWidget window;
    InfoButton* button = nullptr;
    QPushButton* other = nullptr;
};

// Where the overlay belongs: its bottom-right corner at a third of the button, at
// least 4 px inside the window's left and top edges.
QPoint expectedPosition(const InfoButton* button, const QSize& overlay)
{
    // Maps the button's top-left to window coordinates, so a button nested in other widgets is
    // placed by its true spot.
    const QPoint p = button->mapTo(button->window(), QPoint(0, 0));
    // Example: a 20×20 button at (300, 250) and a 200×100 overlay give x = 300 + 7 − 200 = 107 and
    // y = 250 + 7 − 100 = 157.
    const int x = p.x() + int(std::lround(button->width() / 3.0)) - overlay.width();
    const int y = p.y() + int(std::lround(button->height() / 3.0)) - overlay.height();
    // For a button at (0, 0) both values are negative and are clamped to 4, keeping the overlay
    // inside the window.
    return QPoint(std::max(x, 4), std::max(y, 4));
}

}  // namespace

class InfoButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void isASmallRoundIconButton()
    {
        QWidget parent;
        InfoButton button(QStringLiteral("Help"), &parent);
        // The text goes to infoText only; the visible button text stays empty.
        QCOMPARE(button.infoText(), QStringLiteral("Help"));
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);
        QCOMPARE(button.buttonStyle(), InfoButtonStyle::global());
        // Compares the glyph data, since two icons built from the same glyph need not be the same
        // object.
        QCOMPARE(button.svgIcon().data, Glyphs::information().data);
        QCOMPARE(button.sizeHint(), QSize(20, 20));
        QVERIFY(button.text().isEmpty());
    }

    void sizeForTargetFindsTheRatio_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<double>("ratio");
        // Area 20000 at ratio 2 has an exact answer of 200×100; the larger area and the other
        // ratios check that the search scales.
        QTest::newRow("small text, ratio 2") << 20000 << 2.0;
        QTest::newRow("large text, ratio 2") << 600000 << 2.0;
        QTest::newRow("ratio 1") << 40000 << 1.0;
        QTest::newRow("ratio 4") << 40000 << 4.0;
    }

    void sizeForTargetFindsTheRatio()
    {
        QFETCH(int, area);
        QFETCH(double, ratio);
        AreaWidget target(area);
        const QSize size = InfoButtonOverlay::sizeForTarget(ratio, &target);
        // The returned height must be exactly what the target answers for the returned width, not
        // an estimate.
        QCOMPARE(size.height(), target.heightForWidth(size.width()));
        const double found = double(size.width()) / size.height();
        // The steps shrink to 5 %, so the search ends within a step of the ratio.
        QVERIFY2(std::abs(found - ratio) / ratio < 0.12,
                 qPrintable(QStringLiteral("%1 x %2, ratio %3").arg(size.width()).arg(size.height()).arg(found)));
        // At most 70 sizes are tried (and the test's own call above).
        QVERIFY2(target.calls <= 71, qPrintable(QString::number(target.calls)));
    }

    void sizeForTargetStopsWhenItGoesRoundInCircles()
    {
        // The height never changes, so the width shrinks toward the ratio's width
        // and then swings round it.
        FixedHeightWidget target(100);
        const QSize size = InfoButtonOverlay::sizeForTarget(2.0, &target);
        QCOMPARE(size.height(), 100);
        // With the height fixed at 100 and ratio 2 the ideal width is 200; the search must stop
        // within 25 px of it instead of swinging forever.
        QVERIFY2(std::abs(size.width() - 200) <= 25, qPrintable(QString::number(size.width())));
    }

    void sizeForTargetOfAWrappedParagraph()
    {
        // A real word-wrapped label, whose heightForWidth depends on the font, so only loose
        // bounds are checked.
        QLabel label(QStringLiteral("The storage directory holds the server's messages and accounts. It is "
                                    "created when the server starts for the first time, and it must be "
                                    "writable by the user the server runs as. Leave it empty for the default."));
        label.setWordWrap(true);
        const QSize size = InfoButtonOverlay::sizeForTarget(2.0, &label);
        QVERIFY(size.width() < 1024);
        const double found = double(size.width()) / size.height();
        QVERIFY2(found > 1.4 && found < 2.8,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    }

    void sizeForTargetFailures()
    {
        // Collects the messages logged while it lives, so the test can read the criticals that
        // follow.
        pelux_test::MessageCapture capture;
        QWidget plain;
        // A plain QWidget has no height-for-width, so the result is the invalid size (-1, -1).
        QCOMPARE(InfoButtonOverlay::sizeForTarget(2.0, &plain), QSize(-1, -1));
        FixedHeightWidget empty(0);
        // A height of 0 for any width is rejected the same way.
        QCOMPARE(InfoButtonOverlay::sizeForTarget(2.0, &empty), QSize(-1, -1));
        const QList<pelux_test::CapturedMessage> critical = capture.messagesOfType(QtCriticalMsg);
        // Exactly one critical message per failure, in call order.
        QCOMPARE(critical.size(), 2);
        QCOMPARE(critical.at(0).text, QStringLiteral("The target must implement QWidget::hasHeightForWidth"));
        QCOMPARE(critical.at(1).text, QStringLiteral("Wrong QWidget::heightForWidth(): 0"));
        // The message's function field names the reporter, so the log points at sizeForTarget.
        QVERIFY(critical.at(1).function.contains(QLatin1String("InfoButtonOverlay::sizeForTarget")));
    }

    void clickOpensAnOverlayThatHoldsTheMouse()
    {
        OverlayFixture f(QPoint(300, 200));
        // Fakes a hover so the test can see that opening clears it.
        f.button->setAttribute(Qt::WA_UnderMouse, true);
        InfoButtonOverlay* overlay = f.open();
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QVERIFY(!overlay->isWindow());
        QCOMPARE(overlay->parentWidget(), &f.window);
        // The overlay grabs the mouse, so the next press anywhere goes to it first.
        QCOMPARE(QWidget::mouseGrabber(), overlay);
        // The overlay's size: the label's text block plus the layout's margins.
        auto* label = overlay->findChild<QLabel*>();
        QVERIFY(label && label->wordWrap());
        QCOMPARE(label->text(), f.button->infoText());
        // Recomputes the label's text block with ratio 2, as the overlay does, to check the
        // overlay's size.
        const QSize block = InfoButtonOverlay::sizeForTarget(2.0, label);
        const QMargins m = overlay->layout()->contentsMargins();
        QCOMPARE(overlay->size(), QSize(block.width() + m.left() + m.right(), block.height() + m.top() + m.bottom()));
        // Minimum equals maximum: the overlay has a fixed size.
        QCOMPARE(overlay->minimumSize(), overlay->maximumSize());
        // The button no longer looks hovered and shows the arrow.
        QVERIFY(!f.button->testAttribute(Qt::WA_UnderMouse));
        QCOMPARE(f.button->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(overlay->pos(), expectedPosition(f.button, overlay->size()));
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("button");
        QTest::newRow("top-left corner: pushed in to 4, 4") << QPoint(0, 0);
        QTest::newRow("middle: above and left") << QPoint(300, 250);
        QTest::newRow("near the top: pushed down") << QPoint(400, 10);
        QTest::newRow("near the left: pushed right") << QPoint(5, 300);
        QTest::newRow("bottom-right corner") << QPoint(480, 380);
    }

    void placement()
    {
        QFETCH(QPoint, button);
        OverlayFixture f(button);
        InfoButtonOverlay* overlay = f.open();
        QVERIFY(overlay);
        QCOMPARE(overlay->pos(), expectedPosition(f.button, overlay->size()));
        // Whatever the button's spot, the overlay keeps at least 4 px from the left and top edges.
        QVERIFY(overlay->x() >= 4 && overlay->y() >= 4);
        if (button == QPoint(0, 0)) {
            QCOMPARE(overlay->pos(), QPoint(4, 4));
            // Wider and higher than a third of the button: it covers the button.
            QVERIFY(overlay->geometry().intersects(f.button->geometry()));
        }
    }

    void followsTheButton()
    {
        OverlayFixture f(QPoint(300, 250));
        InfoButtonOverlay* overlay = f.open();
        QVERIFY(overlay);
        f.button->move(350, 280);
        // Moving the button repositions the overlay at once, without processing events.
        QCOMPARE(overlay->pos(), expectedPosition(f.button, overlay->size()));
        f.window.move(f.window.pos() + QPoint(20, 10));
        f.window.resize(520, 420);
        // Moving and resizing the window take effect only after their events are handled.
        QCoreApplication::processEvents();
        QCOMPARE(overlay->pos(), expectedPosition(f.button, overlay->size()));
    }

    void anyPressClosesItAndGoesNoFurther()
    {
        OverlayFixture f(QPoint(300, 250));
        // QPointer turns to null when the overlay is deleted, so the test can wait for that
        // without a dangling pointer.
        QPointer<InfoButtonOverlay> overlay = f.open();
        QVERIFY(overlay);
        QSignalSpy pressed(f.other, &QAbstractButton::pressed);
        // Through the window system, as a real press comes, so that the grab counts.
        QWindow* window = f.window.windowHandle();
        const QPoint onOther = f.other->mapTo(&f.window, QPoint(10, 10));
        // The press goes to the window handle, not to the other button, so the grab decides who
        // gets it.
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, onOther);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, onOther);
        // Waits, since the overlay may be deleted later, not within the release.
        QTRY_VERIFY(overlay.isNull());
        // The press closed the overlay and was not passed on to the other button.
        QCOMPARE(pressed.count(), 0);
        // The grab is released together with the overlay.
        QCOMPARE(QWidget::mouseGrabber(), nullptr);

        // Each click opens a new one.
        QVERIFY(f.open());
    }

    void destroyingTheButtonRemovesTheOverlay()
    {
        OverlayFixture f(QPoint(300, 250));
        QPointer<InfoButtonOverlay> overlay = f.open();
        QVERIFY(overlay);
        // Deleting the button must take its overlay with it.
        delete f.button;
        // At once the overlay is either gone or hidden; its deletion may follow later.
        QVERIFY(!overlay || !overlay->isVisible());
        QTRY_VERIFY(overlay.isNull());
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    void paintsAFramedToolTipPanel()
    {
        OverlayFixture f(QPoint(300, 250));
        InfoButtonOverlay* overlay = f.open();
        QVERIFY(overlay);
        const QImage image = paint_probes::renderOverTransparency(overlay);
        const QPalette& palette = MPalette::of(overlay)->palette();
        const QColor base = palette.color(QPalette::ToolTipBase);
        // The expected frame colour is the tooltip text colour over the tooltip base, combined by
        // paint_probes::over.
        const QColor frame = paint_probes::over(base, palette.color(QPalette::ToolTipText));
        const int midY = image.height() / 2;
        // Samples the middle of each edge: left, right, top and bottom.
        for (const QPoint& p : {QPoint(0, midY), QPoint(image.width() - 1, midY), QPoint(image.width() / 2, 0),
                                QPoint(image.width() / 2, image.height() - 1)})
            QVERIFY2(paint_probes::near(image.pixelColor(p), frame),
                     qPrintable(paint_probes::describe(image.pixelColor(p))));
        // Two pixels in from the left edge lies the tooltip base fill.
        QVERIFY2(paint_probes::near(image.pixelColor(2, midY), base),
                 qPrintable(paint_probes::describe(image.pixelColor(2, midY))));
    }
};

PELUX_TEST_MAIN(InfoButtonTest)

#include "tst_info_button.moc"
