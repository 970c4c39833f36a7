/*
 * Checks MouseClickWatcher, which attaches to a widget and takes over that widget's mouse presses,
 * releases and hover events. It turns them into click signals, pressed-state signals, an
 * under-mouse flag and a highlight colour. Each test builds a Fixture, sends synthetic events
 * straight to the widget through sendMouse or sendHover, and reads the watcher's signals through
 * QSignalSpy. CountingWidget counts what still reaches the widget, so a zero count proves the
 * watcher consumed the event. renderOnWhite paints the widget so the highlight colour can be read
 * back as an actual grey pixel.
 */
#include "pelux_gui/base/mouse_click_watcher.h"

#include "pelux_test/test_main.h"

#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Counts what reaches the widget's own handlers.
class CountingWidget : public QWidget
{
public:
    // Incremented in event() for HoverEnter, HoverLeave and HoverMove only; tests expect 0 while a
    // watcher is attached and 1 after it is deleted.
    int hoverEvents = 0;
    int presses = 0;
    int releases = 0;

protected:
    // Counts hover events, then hands every event to QWidget::event, so normal dispatch, including
    // the mouse handlers below, is unchanged.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
            ++hoverEvents;
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }
    // These handlers only count, so any nonzero count means a press or release got past the
    // watcher.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// Builds a QMouseEvent at pos in widget coordinates, uses pos as the window position too and
// mapToGlobal for the screen position, and delivers it synchronously with sendEvent, so no shown
// window or event loop is needed.
void sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPointF& pos,
               Qt::MouseEventSource source = Qt::MouseEventNotSynthesized)
{
    // On a press the button is reported as held; on a release the held-buttons set is empty,
    // because the button has just gone up.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button)
                                                                      : Qt::MouseButtons();
    // source lets a test mark the event as synthesized by Qt, as touch-generated mouse events are.
    QMouseEvent event(type, pos, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier,
                      source);
    QCoreApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonPress, button, pos);
}

void release(QWidget* widget, const QPointF& pos, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(widget, QEvent::MouseButtonRelease, button, pos);
}

// Returns whether the event was handled, which hoverIsTrackedAndConsumed requires to be true; the
// old position (-1, -1) lies outside the widget.
bool sendHover(QWidget* widget, QEvent::Type type, const QPointF& pos)
{
    QHoverEvent event(type, pos, widget->mapToGlobal(pos), QPointF(-1, -1));
    return QCoreApplication::sendEvent(widget, &event);
}

// The widget painted onto white, as it shows over its parent's background.
QImage renderOnWhite(QWidget* widget)
{
    // ARGB32 so single pixels can be compared with qRgb values.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only DrawChildren is passed, leaving out DrawWindowBackground, so the widget's own
    // background is not painted and the white fill shows wherever no highlight is drawn.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A 100 x 40 CountingWidget with a watcher attached; that size fixes which release positions count
// as inside.
struct Fixture
{
    Fixture()
        : widget(std::make_unique<CountingWidget>())
    {
        widget->resize(100, 40);
        // Created after resize so the watcher starts on a widget of its final size.
        watcher = new MouseClickWatcher(widget.get());
    }

    std::unique_ptr<CountingWidget> widget;
    // Held as a raw pointer; the fixture never deletes it, and destructionRestoresTheWidget
    // deletes it by hand.
    MouseClickWatcher* watcher = nullptr;
};

}  // namespace

class MouseClickWatcherTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a button, press and release positions, the expected click counts and the
    // click position. The widget spans x 0..99 and y 0..39, so a release at x 100, x -1, x 150 or
    // y 41 is outside and yields no click. The middle button yields neither a click nor a pressed
    // signal.
    void clicks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPointF>("pressPos");
        QTest::addColumn<QPointF>("releasePos");
        QTest::addColumn<int>("leftClicks");
        QTest::addColumn<int>("rightClicks");
        QTest::addColumn<QPoint>("clickPos");

        QTest::newRow("left inside") << int(Qt::LeftButton) << QPointF(10, 10) << QPointF(20, 30)
                                     << 1 << 0 << QPoint(20, 30);
        QTest::newRow("left released outside")
            << int(Qt::LeftButton) << QPointF(10, 10) << QPointF(150, 10) << 0 << 0 << QPoint();
        QTest::newRow("left released left of widget")
            << int(Qt::LeftButton) << QPointF(10, 10) << QPointF(-1, 10) << 0 << 0 << QPoint();
        QTest::newRow("left released on right edge")
            << int(Qt::LeftButton) << QPointF(10, 10) << QPointF(100, 10) << 0 << 0 << QPoint();
        QTest::newRow("right inside") << int(Qt::RightButton) << QPointF(5, 5) << QPointF(7, 8)
                                      << 0 << 1 << QPoint(7, 8);
        // The click position is read back with toPoint, which rounds, so (7.5, 8.5) becomes (8,
        // 9).
        QTest::newRow("right at fractional position")
            << int(Qt::RightButton) << QPointF(5, 5) << QPointF(7.5, 8.5) << 0 << 1 << QPoint(8, 9);
        QTest::newRow("right released outside")
            << int(Qt::RightButton) << QPointF(5, 5) << QPointF(5, 41) << 0 << 0 << QPoint();
        QTest::newRow("middle button") << int(Qt::MiddleButton) << QPointF(5, 5) << QPointF(5, 5)
                                       << 0 << 0 << QPoint();
    }

    // The click is reported at the release position, not the press position: "left inside" presses
    // at (10, 10) and expects (20, 30).
    void clicks()
    {
        QFETCH(int, button);
        QFETCH(QPointF, pressPos);
        QFETCH(QPointF, releasePos);
        QFETCH(int, leftClicks);
        QFETCH(int, rightClicks);
        QFETCH(QPoint, clickPos);

        Fixture f;
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        QSignalSpy right(f.watcher, &MouseClickWatcher::rightButtonClicked);
        QSignalSpy leftPressed(f.watcher, &MouseClickWatcher::leftButtonPressedChanged);
        QSignalSpy rightPressed(f.watcher, &MouseClickWatcher::rightButtonPressedChanged);

        press(f.widget.get(), pressPos, Qt::MouseButton(button));
        release(f.widget.get(), releasePos, Qt::MouseButton(button));

        QCOMPARE(left.count(), leftClicks);
        QCOMPARE(right.count(), rightClicks);
        if (leftClicks)
            QCOMPARE(left.at(0).at(0).toPoint(), clickPos);
        if (rightClicks)
            QCOMPARE(right.at(0).at(0).toPoint(), clickPos);

        // Every left or right press is announced and ended, click or not.
        QSignalSpy& pressedSpy = button == Qt::RightButton ? rightPressed : leftPressed;
        const int expectedPressedChanges = button == Qt::MiddleButton ? 0 : 2;
        QCOMPARE(pressedSpy.count(), expectedPressedChanges);
        if (expectedPressedChanges) {
            QCOMPARE(pressedSpy.at(0).at(0).toBool(), true);
            QCOMPARE(pressedSpy.at(1).at(0).toBool(), false);
        }
        // After the release both pressed flags are false again, whether or not a click was
        // emitted.
        QVERIFY(!f.watcher->isLeftButtonPressed());
        QVERIFY(!f.watcher->isRightButtonPressed());

        // The widget itself never sees the presses and releases.
        QCOMPARE(f.widget->presses, 0);
        QCOMPARE(f.widget->releases, 0);
    }

    // A release with no earlier press must produce neither a click nor a pressed-changed signal,
    // for either button.
    void releaseWithoutPressEmitsNothing()
    {
        Fixture f;
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        QSignalSpy leftPressed(f.watcher, &MouseClickWatcher::leftButtonPressedChanged);
        QSignalSpy right(f.watcher, &MouseClickWatcher::rightButtonClicked);
        release(f.widget.get(), QPointF(10, 10));
        release(f.widget.get(), QPointF(10, 10), Qt::RightButton);
        QCOMPARE(left.count(), 0);
        QCOMPARE(leftPressed.count(), 0);
        QCOMPARE(right.count(), 0);
    }

    // Two presses and one release give exactly two pressed changes, true then false, and one
    // click.
    void secondPressWhilePressedIsNotAnnouncedAgain()
    {
        Fixture f;
        QSignalSpy leftPressed(f.watcher, &MouseClickWatcher::leftButtonPressedChanged);
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        press(f.widget.get(), QPointF(10, 10));
        press(f.widget.get(), QPointF(12, 10));
        release(f.widget.get(), QPointF(12, 10));
        QCOMPARE(leftPressed.count(), 2);
        QCOMPARE(left.count(), 1);
    }

    // A press and release marked MouseEventSynthesizedByQt are neither reported by the watcher nor
    // passed on to the widget.
    void pressesSynthesizedFromTouchAreSwallowed()
    {
        Fixture f;
        QSignalSpy leftPressed(f.watcher, &MouseClickWatcher::leftButtonPressedChanged);
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        sendMouse(f.widget.get(), QEvent::MouseButtonPress, Qt::LeftButton, QPointF(10, 10),
                  Qt::MouseEventSynthesizedByQt);
        sendMouse(f.widget.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPointF(10, 10),
                  Qt::MouseEventSynthesizedByQt);
        QCOMPARE(leftPressed.count(), 0);
        QCOMPARE(left.count(), 0);
        QCOMPARE(f.widget->presses, 0);
        QCOMPARE(f.widget->releases, 0);
    }

    // The watcher turns hover on for the widget by itself; WA_Hover is expected to be set by
    // construction alone.
    void hoverIsTrackedAndConsumed()
    {
        Fixture f;
        QVERIFY(f.widget->testAttribute(Qt::WA_Hover));
        QSignalSpy under(f.watcher, &MouseClickWatcher::underMouseChanged);

        QVERIFY(sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5)));
        QVERIFY(f.watcher->isUnderMouse());
        QVERIFY(sendHover(f.widget.get(), QEvent::HoverMove, QPointF(6, 6)));
        // A HoverMove to x 120, outside the 100-wide widget, clears the flag with no HoverLeave,
        // and the move back inside sets it again.
        QVERIFY(sendHover(f.widget.get(), QEvent::HoverMove, QPointF(120, 6)));
        QVERIFY(!f.watcher->isUnderMouse());
        QVERIFY(sendHover(f.widget.get(), QEvent::HoverMove, QPointF(50, 20)));
        QVERIFY(f.watcher->isUnderMouse());
        QVERIFY(sendHover(f.widget.get(), QEvent::HoverLeave, QPointF(120, 6)));
        QVERIFY(!f.watcher->isUnderMouse());

        // Only the changes are announced.
        QCOMPARE(under.count(), 4);
        const QList<bool> expected{true, false, true, false};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(under.at(i).at(0).toBool(), expected.at(i));
        // Every hover event was consumed, since the widget counted none.
        QCOMPARE(f.widget->hoverEvents, 0);
    }

    // highlightColor is black whose alpha follows the state: 0 idle, 16 hovered, 31 hovered and
    // pressed. Alpha 16 over white shows as 239 and alpha 31 as 224; 31 is also what two stacked
    // alpha-16 blacks cover, as 255 - 239 x 239 / 255 = 31.
    void highlightFollowsHoverAndPress()
    {
        Fixture f;
        f.watcher->setHighlightEnabled(true);
        QCOMPARE(f.watcher->highlightColor().alpha(), 0);
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(255, 255, 255));

        sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        QCOMPARE(f.watcher->highlightColor(), QColor(0, 0, 0, 16));
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(239, 239, 239));

        press(f.widget.get(), QPointF(5, 5));
        // Only the alpha changes with the press; the RGB part must stay black.
        QCOMPARE(f.watcher->highlightColor().rgb() & 0xFFFFFF, 0u);
        QCOMPARE(f.watcher->highlightColor().alpha(), 31);
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(224, 224, 224));

        release(f.widget.get(), QPointF(5, 5));
        QCOMPARE(f.watcher->highlightColor(), QColor(0, 0, 0, 16));

        sendHover(f.widget.get(), QEvent::HoverLeave, QPointF(120, 5));
        QCOMPARE(f.watcher->highlightColor().alpha(), 0);
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(255, 255, 255));
    }

    // A left press alone gives 16, like hover alone, and adds to hover for 31. A right press adds
    // nothing, so the right-button rows match the hover-only values.
    void highlightOfEachState_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<int>("pressedButton");
        QTest::addColumn<int>("alpha");

        QTest::newRow("idle") << false << int(Qt::NoButton) << 0;
        QTest::newRow("hovered") << true << int(Qt::NoButton) << 16;
        QTest::newRow("left pressed, not hovered") << false << int(Qt::LeftButton) << 16;
        QTest::newRow("hovered and left pressed") << true << int(Qt::LeftButton) << 31;
        // Only the left button darkens the highlight.
        QTest::newRow("right pressed, not hovered") << false << int(Qt::RightButton) << 0;
        QTest::newRow("hovered and right pressed") << true << int(Qt::RightButton) << 16;
    }

    void highlightOfEachState()
    {
        QFETCH(bool, hovered);
        QFETCH(int, pressedButton);
        QFETCH(int, alpha);

        Fixture f;
        f.watcher->setHighlightEnabled(true);
        if (hovered)
            sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        if (pressedButton != Qt::NoButton)
            press(f.widget.get(), QPointF(5, 5), Qt::MouseButton(pressedButton));

        QCOMPARE(f.watcher->highlightColor().rgba(), qRgba(0, 0, 0, alpha));
        // Black of that alpha over white.
        const int grey = 255 - (255 * alpha + 127) / 255;
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(grey, grey, grey));
    }

    // Without setHighlightEnabled the colour is still computed, at alpha 16 here, but nothing is
    // painted.
    void highlightIsOnlyPaintedWhenEnabled()
    {
        Fixture f;
        sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        QCOMPARE(f.watcher->highlightColor(), QColor(0, 0, 0, 16));
        QCOMPARE(renderOnWhite(f.widget.get()).pixel(50, 20), qRgb(255, 255, 255));
    }

    // Disabling the widget drops the alpha to 0 at once, and enabling it brings back 16, because
    // the hover state was kept.
    void disablingClearsHighlightAtOnce()
    {
        Fixture f;
        f.watcher->setHighlightEnabled(true);
        sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        QCOMPARE(f.watcher->highlightColor().alpha(), 16);
        f.widget->setEnabled(false);
        QCOMPARE(f.watcher->highlightColor().alpha(), 0);
        f.widget->setEnabled(true);
        QCOMPARE(f.watcher->highlightColor().alpha(), 16);
    }

    // While the widget is disabled, a press and release cause no pressed-changed signal and leave
    // the pressed flag false.
    void disabledWidgetGetsItsMouseEvents()
    {
        Fixture f;
        QSignalSpy leftPressed(f.watcher, &MouseClickWatcher::leftButtonPressedChanged);
        f.widget->setEnabled(false);
        // Sent straight to the disabled widget: the watcher lets them pass.
        press(f.widget.get(), QPointF(10, 10));
        release(f.widget.get(), QPointF(10, 10));
        QCOMPARE(leftPressed.count(), 0);
        QVERIFY(!f.watcher->isLeftButtonPressed());
    }

    void disablingBetweenPressAndReleaseEndsThePress_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
    }

    // Disabling mid-press must emit pressed false as the second change and clear the flag, for
    // left and right alike. Afterwards the watcher must stay in step through the release while
    // disabled, the stray release after re-enabling and the next full click.
    void disablingBetweenPressAndReleaseEndsThePress()
    {
        QFETCH(int, button);
        const auto mouseButton = Qt::MouseButton(button);
        Fixture f;
        f.watcher->setHighlightEnabled(true);
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        QSignalSpy right(f.watcher, &MouseClickWatcher::rightButtonClicked);
        QSignalSpy pressed(f.watcher, mouseButton == Qt::LeftButton
                                          ? &MouseClickWatcher::leftButtonPressedChanged
                                          : &MouseClickWatcher::rightButtonPressedChanged);
        auto isPressed = [&f, mouseButton] {
            return mouseButton == Qt::LeftButton ? f.watcher->isLeftButtonPressed()
                                                 : f.watcher->isRightButtonPressed();
        };

        sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        press(f.widget.get(), QPointF(10, 10), mouseButton);
        QVERIFY(isPressed());

        f.widget->setEnabled(false);
        QVERIFY(!isPressed());
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(pressed.at(1).at(0).toBool(), false);

        // The release while disabled goes to the widget; nothing is clicked.
        release(f.widget.get(), QPointF(10, 10), mouseButton);
        f.widget->setEnabled(true);
        QVERIFY(!isPressed());
        // The hover state survived the disable, so the highlight returns to 16 with no press
        // darkening it.
        QCOMPARE(f.watcher->highlightColor().alpha(), 16);

        // A release after enabling belongs to no press.
        release(f.widget.get(), QPointF(10, 10), mouseButton);
        QCOMPARE(left.count(), 0);
        QCOMPARE(right.count(), 0);
        QCOMPARE(pressed.count(), 2);

        // And the next full click works as usual.
        press(f.widget.get(), QPointF(10, 10), mouseButton);
        release(f.widget.get(), QPointF(10, 10), mouseButton);
        // Exactly one click of the tested button, whichever of the two spies it lands in.
        QCOMPARE(left.count() + right.count(), 1);
    }

    // A plain QWidget child owned by parent through the object tree: disabling an ancestor also
    // ends the press, and re-enabling does not bring it back.
    void disablingTheParentEndsThePress()
    {
        QWidget parent;
        auto* child = new QWidget(&parent);
        child->resize(50, 20);
        auto* watcher = new MouseClickWatcher(child);
        press(child, QPointF(3, 3));
        QVERIFY(watcher->isLeftButtonPressed());
        parent.setEnabled(false);
        QVERIFY(!watcher->isLeftButtonPressed());
        parent.setEnabled(true);
        QVERIFY(!watcher->isLeftButtonPressed());
    }

    // The widget is shown and exposed so QTest::mouseClick goes through the window system rather
    // than sendEvent; the click arrives at (30, 12). A press followed by a release at x 300,
    // outside, adds no click.
    void realMouseClickOnShownWidget()
    {
        Fixture f;
        f.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.widget.get()));
        QSignalSpy left(f.watcher, &MouseClickWatcher::leftButtonClicked);
        QTest::mouseClick(f.widget.get(), Qt::LeftButton, {}, QPoint(30, 12));
        QCOMPARE(left.count(), 1);
        QCOMPARE(left.at(0).at(0).toPoint(), QPoint(30, 12));

        QTest::mousePress(f.widget.get(), Qt::LeftButton, {}, QPoint(30, 12));
        QTest::mouseRelease(f.widget.get(), Qt::LeftButton, {}, QPoint(300, 12));
        QCOMPARE(left.count(), 1);
    }

    // Deleting the watcher clears WA_Hover and stops the interception: the next hover and press
    // each reach the widget once.
    void destructionRestoresTheWidget()
    {
        Fixture f;
        delete f.watcher;
        QVERIFY(!f.widget->testAttribute(Qt::WA_Hover));
        sendHover(f.widget.get(), QEvent::HoverEnter, QPointF(5, 5));
        press(f.widget.get(), QPointF(10, 10));
        QCOMPARE(f.widget->hoverEvents, 1);
        QCOMPARE(f.widget->presses, 1);
    }
};

PELUX_TEST_MAIN(MouseClickWatcherTest)
#include "tst_mouse_click_watcher.moc"
