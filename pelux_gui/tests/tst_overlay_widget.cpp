/*
 * Exercises OverlayWidget, a cover laid over a plain window or over a main window's central
 * widget. It uses a HintWidget helper whose size hint, minimum size and height-per-width factor
 * drive the layout cases. Geometry tests size a window, host a widget with setWidget and compare
 * the resulting rectangle and the hostedWidgetCurrentlyMaximizedChanged emissions. Closing is
 * deferred, so every QPointer check on a closed cover comes after flushDeferredDeletes has
 * delivered the posted DeferredDelete events. Key and focus tests send events into the hosted
 * content and use KeyCountingWindow to confirm that nothing reaches the window below.
 */
#include "pelux_gui/popups/overlay_widget.h"

#include "hint_widget.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// A window that counts the keys that reach it.
class KeyCountingWindow : public QWidget
{
public:
    // Incremented by keyPressEvent; tests expect it to stay 0, which shows that the cover accepts
    // keys instead of letting them propagate to its parent window.
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

void flushDeferredDeletes()
{
    // Delivers pending deleteLater requests for all objects at once; without it a closed cover or
    // replaced widget would still exist when its QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One synthetic key event for the escape table: the event type, the key code and whether it is an
// auto-repeat.
struct Key
{
    QEvent::Type type;
    int key;
    bool autoRepeat;
};

}  // namespace

// Registers QList<Key> with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Key>)

class TestOverlayWidget : public QObject
{
    Q_OBJECT

private slots:
    // A plain parent is covered fully from (0, 0), and a resize to 500x320 is followed without an
    // event loop turn.
    void coversThePlainWindowAndFollowsItsSize()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* overlay = new OverlayWidget(&window);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 400, 300));
        QVERIFY(!overlay->isHidden());
        window.resize(500, 320);
        QCOMPARE(overlay->geometry(), QRect(0, 0, 500, 320));
    }

    // With a menu bar, a tool bar and a status bar, the cover takes only the central widget's
    // rectangle, so the bars stay uncovered, also after a resize.
    void coversOnlyAMainWindowsCentralWidget()
    {
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Start"));
        window.statusBar()->showMessage(QStringLiteral("Ready"));
        window.setCentralWidget(new QWidget);
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* overlay = new OverlayWidget(&window);
        const QRect central = window.centralWidget()->geometry();
        QVERIFY2(central.top() > 0, "the bars take room above the central widget");
        QCOMPARE(overlay->geometry(), central);

        window.resize(600, 450);
        QCOMPARE(window.centralWidget()->geometry().width(), 600);
        QCOMPARE(overlay->geometry(), window.centralWidget()->geometry());
        QVERIFY(!overlay->geometry().intersects(window.menuBar()->geometry()));
        QVERIFY(!overlay->geometry().intersects(window.statusBar()->geometry()));
    }

    // A null parent is not fatal: construction logs exactly one critical message, which
    // MessageCapture collects.
    void overlayWithoutParentReportsIt()
    {
        pelux_test::MessageCapture capture;
        OverlayWidget overlay(nullptr);
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("parentWidget == nullptr")});
        QCOMPARE(capture.messages().constFirst().type, QtCriticalMsg);
    }

    // Black at half opacity over white gives a red channel near 127; each of the three sampled
    // points (two corners and the centre) may be off by 1 for rounding.
    void coverIsBlackAtHalfOpacity()
    {
        QWidget window;
        window.resize(120, 80);
        QPalette white = window.palette();
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        // The cover is a child of window, so grab renders it on top of the white background.
        new OverlayWidget(&window);
        const QImage shot = window.grab().toImage();
        for (const QPoint p : {QPoint(0, 0), QPoint(60, 40), QPoint(119, 79)})
            QVERIFY2(qAbs(qRed(shot.pixel(p)) - 127) <= 1, qPrintable(QString::number(qRed(shot.pixel(p)))));
    }

    // Each row hosts a HintWidget on a cover of size overlay; a null anchor means centred. A
    // 20-pixel margin applies on every side unless the widget is maximized, which happens when
    // forced or when the minimum width plus both margins exceeds the cover. The maximized column
    // says whether the signal fires.
    void hostedWidgetGeometry_data()
    {
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("heightPerWidth");
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<bool>("forceMaximized");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("maximized");

        const QSize small(100, 80);
        const QSize tiny(50, 20);
        // 400x300 cover with a 200x100 hint: x = (400 - 200) / 2 = 100 and y = (300 - 100) / 2 =
        // 100.
        QTest::newRow("centred") << QSize(400, 300) << QSize(200, 100) << tiny << 0 << QPoint() << false
                                 << QRect(100, 100, 200, 100) << false;
        // 401 - 200 = 201 halves to 100 by integer division, so the spare pixel goes to the right
        // and bottom.
        QTest::newRow("centred, odd room rounds down") << QSize(401, 301) << QSize(200, 100) << tiny << 0
                                                       << QPoint() << false << QRect(100, 100, 200, 100) << false;
        // A 500x400 hint on 300x200 is cut to the room inside the margins: 300 - 40 = 260 by 200 -
        // 40 = 160, placed at (20, 20).
        QTest::newRow("shrunk to the margins") << QSize(300, 200) << QSize(500, 400) << tiny << 0 << QPoint()
                                               << false << QRect(20, 20, 260, 160) << false;
        // A minimum width of 260 equals 300 - 2 * 20 exactly; the 100 height still fits and is
        // centred at y = (200 - 100) / 2 = 50.
        QTest::newRow("minimum width just fits") << QSize(300, 200) << QSize(500, 100) << QSize(260, 20) << 0
                                                 << QPoint() << false << QRect(20, 50, 260, 100) << false;
        // One pixel more than fits: 261 + 40 > 300, so the widget fills the whole cover without
        // margins and the signal fires with true.
        QTest::newRow("minimum width and margins do not fit")
            << QSize(300, 200) << QSize(500, 100) << QSize(261, 20) << 0 << QPoint() << false
            << QRect(0, 0, 300, 200) << true;
        QTest::newRow("forced maximized") << QSize(400, 300) << small << tiny << 0 << QPoint() << true
                                          << QRect(0, 0, 400, 300) << true;
        // Factor 2 turns width 100 into height 200, centred at x = (400 - 100) / 2 = 150 and y =
        // (300 - 200) / 2 = 50.
        QTest::newRow("height for width") << QSize(400, 300) << QSize(100, 10) << tiny << 2 << QPoint()
                                          << false << QRect(150, 50, 100, 200) << false;
        // Width 200 would ask for height 400, more than 300 - 40 = 260, so the height is cut to
        // 260 and starts at the top margin.
        QTest::newRow("height for width cut to the room") << QSize(400, 300) << QSize(200, 10) << tiny << 2
                                                          << QPoint() << false << QRect(100, 20, 200, 260) << false;
        QTest::newRow("anchor") << QSize(400, 300) << small << tiny << 0 << QPoint(50, 60) << false
                                << QRect(50, 60, 100, 80) << false;
        // An anchor inside the 20-pixel margin is pushed out to (20, 20).
        QTest::newRow("anchor inside the margin") << QSize(400, 300) << small << tiny << 0 << QPoint(5, 5)
                                                  << false << QRect(20, 20, 100, 80) << false;
        // The box is pulled back so that its far edges sit on the margins: 400 - 20 - 100 = 280
        // and 300 - 20 - 80 = 200.
        QTest::newRow("anchor near the far edges") << QSize(400, 300) << small << tiny << 0 << QPoint(390, 280)
                                                   << false << QRect(280, 200, 100, 80) << false;
        QTest::newRow("anchor ignored when maximized") << QSize(400, 300) << small << tiny << 0
                                                       << QPoint(50, 60) << true << QRect(0, 0, 400, 300) << true;
    }

    void hostedWidgetGeometry()
    {
        QFETCH(QSize, overlay);
        QFETCH(QSize, hint);
        QFETCH(QSize, minimum);
        QFETCH(int, heightPerWidth);
        QFETCH(QPoint, anchor);
        QFETCH(bool, forceMaximized);
        QFETCH(QRect, expected);
        QFETCH(bool, maximized);

        QWidget window;
        window.resize(overlay);
        // The window is never shown; the geometry comes from the sizes alone.
        auto* cover = new OverlayWidget(&window);
        QSignalSpy spy(cover, &OverlayWidget::hostedWidgetCurrentlyMaximizedChanged);
        // Before any widget is set, hostedWidgetGeometry is a null rectangle.
        QCOMPARE(cover->hostedWidgetGeometry(), QRect());

        // Forcing is set before setWidget so that the first layout already honours it.
        cover->setForceMaximized(forceMaximized);
        auto* hosted = new HintWidget(hint, minimum, heightPerWidth);
        cover->setWidget(hosted, anchor);
        QCOMPARE(hosted->parentWidget(), cover);
        QCOMPARE(hosted->geometry(), expected);
        QCOMPARE(cover->hostedWidgetGeometry(), expected);
        // The signal fires once, with true, only for maximized rows; a widget that starts
        // unmaximized emits nothing.
        QCOMPARE(spy.count(), maximized ? 1 : 0);
        if (maximized)
            QCOMPARE(spy.constFirst().constFirst().toBool(), true);
    }

    // A minimum width of 280 plus two 20-pixel margins needs 320, more than 300, so the widget
    // starts maximized. At 400 wide it fits and is centred at ((400 - 280) / 2, (300 - 100) / 2) =
    // (60, 100).
    void maximizedStateFollowsTheWindowWidth()
    {
        QWidget window;
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* cover = new OverlayWidget(&window);
        QSignalSpy spy(cover, &OverlayWidget::hostedWidgetCurrentlyMaximizedChanged);
        auto* hosted = new HintWidget(QSize(280, 100), QSize(280, 50));
        cover->setWidget(hosted, QPoint());
        QCOMPARE(hosted->geometry(), QRect(0, 0, 300, 200));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);

        window.resize(400, 300);
        QCOMPARE(hosted->geometry(), QRect(60, 100, 280, 100));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);

        // Forcing it takes effect at once, and so does letting go.
        cover->setForceMaximized(true);
        QCOMPARE(hosted->geometry(), QRect(0, 0, 400, 300));
        cover->setForceMaximized(false);
        QCOMPARE(hosted->geometry(), QRect(60, 100, 280, 100));
        // Each force toggle flips the state, adding two emissions to the earlier two.
        QCOMPARE(spy.count(), 4);
    }

    // Changing the hint after setWidget lays the widget out again: 200x120 in 400x300 is centred
    // at (100, 90).
    void hostedWidgetFollowsItsChangingHints()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* cover = new OverlayWidget(&window);
        auto* hosted = new HintWidget(QSize(100, 100), QSize(50, 50));
        cover->setWidget(hosted, QPoint());
        QCOMPARE(hosted->geometry(), QRect(150, 100, 100, 100));

        hosted->setHint(QSize(200, 120));
        // The new hint may only be applied once events are processed, so QTRY_COMPARE polls the
        // event loop.
        QTRY_COMPARE(hosted->geometry(), QRect(100, 90, 200, 120));
    }

    // setWidget deletes a replaced widget at once, marks the new one WA_DeleteOnClose and makes it
    // the cover's focus proxy.
    void replacingTheHostedWidgetDeletesTheOldOneOnly()
    {
        QWidget window;
        window.resize(400, 300);
        QPointer<OverlayWidget> cover = new OverlayWidget(&window);
        QPointer<QWidget> first = new HintWidget(QSize(100, 100), QSize(50, 50));
        cover->setWidget(first, QPoint());
        QPointer<QWidget> second = new HintWidget(QSize(120, 100), QSize(50, 50));
        cover->setWidget(second, QPoint());
        // The old widget is already gone before any deferred delete is flushed.
        QVERIFY(first.isNull());
        QVERIFY(second->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(cover->focusProxy(), second.data());
        flushDeferredDeletes();
        QVERIFY(!cover.isNull());

        // The overlay dies with its hosted widget, later.
        delete second;
        // Deleting the hosted widget does not delete the cover synchronously; the cover is only
        // gone after the deferred deletes are flushed.
        QVERIFY(!cover.isNull());
        flushDeferredDeletes();
        QVERIFY(cover.isNull());
    }

    // Closing happens on the release of Escape or Back that follows a non-repeating press.
    // Auto-repeat pairs while the key is held, and other keys pressed in between, change nothing.
    void escapeClosesOnItsRelease_data()
    {
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<bool>("closeOnEscape");
        QTest::addColumn<bool>("closed");

        const Key press{QEvent::KeyPress, Qt::Key_Escape, false};
        const Key release{QEvent::KeyRelease, Qt::Key_Escape, false};
        const Key repeatPress{QEvent::KeyPress, Qt::Key_Escape, true};
        const Key repeatRelease{QEvent::KeyRelease, Qt::Key_Escape, true};
        const Key otherPress{QEvent::KeyPress, Qt::Key_A, false};
        const Key otherRelease{QEvent::KeyRelease, Qt::Key_A, false};

        QTest::newRow("press and release") << QList<Key>{press, release} << true << true;
        QTest::newRow("Back key") << QList<Key>{{QEvent::KeyPress, Qt::Key_Back, false},
                                                 {QEvent::KeyRelease, Qt::Key_Back, false}}
                                  << true << true;
        QTest::newRow("press only") << QList<Key>{press} << true << false;
        // A lone release does not close, since the cover saw no press before it.
        QTest::newRow("release without a press") << QList<Key>{release} << true << false;
        QTest::newRow("held: repeats do not close") << QList<Key>{press, repeatRelease, repeatPress, repeatRelease}
                                                    << true << false;
        // Only the last, non-repeating release closes; the repeat pairs before it are passed over.
        QTest::newRow("held: the final release closes")
            << QList<Key>{press, repeatRelease, repeatPress, repeatRelease, repeatPress, release} << true << true;
        QTest::newRow("other keys leave the press") << QList<Key>{press, otherPress, otherRelease, release}
                                                    << true << true;
        QTest::newRow("other keys do not close") << QList<Key>{otherPress, otherRelease} << true << false;
        QTest::newRow("closing on Escape switched off") << QList<Key>{press, release} << false << false;
    }

    void escapeClosesOnItsRelease()
    {
        QFETCH(QList<Key>, keys);
        QFETCH(bool, closeOnEscape);
        QFETCH(bool, closed);

        KeyCountingWindow window;
        window.resize(400, 300);
        QPointer<OverlayWidget> cover = new OverlayWidget(&window);
        cover->setCloseOnEscape(closeOnEscape);
        auto* hosted = new HintWidget(QSize(100, 100), QSize(50, 50));
        cover->setWidget(hosted, QPoint());

        // Sent to the hosted widget, which ignores them: they travel up to the cover.
        for (const Key& key : keys) {
            // autoRepeat comes from the table so that held-key sequences can be simulated.
            QKeyEvent event(key.type, key.key, Qt::NoModifier, QString(), key.autoRepeat);
            QApplication::sendEvent(hosted, &event);
            // Every key is accepted, including those that do not close, which keeps it from
            // reaching the window, so window.keys stays 0.
            QVERIFY(event.isAccepted());
        }
        QVERIFY(!cover.isNull());  // closing is always deferred
        flushDeferredDeletes();
        QCOMPARE(cover.isNull(), closed);
        QCOMPARE(window.keys, 0);
    }

    // Clicking the cover outside the hosted box closes it only while close on click outside is on;
    // clicking the box itself never closes.
    void clicksOnTheCoverOrTheBox_data()
    {
        QTest::addColumn<bool>("closeOnClickOutside");
        QTest::addColumn<bool>("onBox");
        QTest::addColumn<bool>("closed");

        QTest::newRow("cover closes") << true << false << true;
        QTest::newRow("box does not") << true << true << false;
        QTest::newRow("cover ignored without close on click") << false << false << false;
    }

    void clicksOnTheCoverOrTheBox()
    {
        QFETCH(bool, closeOnClickOutside);
        QFETCH(bool, onBox);
        QFETCH(bool, closed);

        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<OverlayWidget> cover = new OverlayWidget(&window);
        cover->setCloseOnClickOutside(closeOnClickOutside);
        auto* hosted = new HintWidget(QSize(100, 100), QSize(50, 50));
        cover->setWidget(hosted, QPoint());

        // The 100x100 box is centred at (150, 100), so (30, 30) on the cover lies outside it and
        // (50, 50) on the box lies inside.
        if (onBox)
            QTest::mouseClick(hosted, Qt::LeftButton, {}, QPoint(50, 50));
        else
            QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(30, 30));
        flushDeferredDeletes();
        QCOMPARE(cover.isNull(), closed);
    }

    // onClicked takes positions in cover coordinates. (-5, 10) and (10, 300) lie outside the
    // 400x300 rectangle, whose last row is y = 299, so they are ignored.
    void clickPositionsOutsideTheCoverAreIgnored()
    {
        QWidget window;
        window.resize(400, 300);
        QPointer<OverlayWidget> cover = new OverlayWidget(&window);
        cover->setCloseOnClickOutside(true);
        cover->onClicked(QPoint(-5, 10));
        cover->onClicked(QPoint(10, 300));
        flushDeferredDeletes();
        QVERIFY(!cover.isNull());
        cover->onClicked(QPoint(10, 10));  // no hosted widget: anywhere on the cover closes
        flushDeferredDeletes();
        QVERIFY(cover.isNull());
    }

    // setCloseButtonVisible shows or hides an OverlayWidgetCloseButton child; calling it while
    // there is none does nothing.
    void closeButtonChildIsShownOrHidden()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        auto* cover = new OverlayWidget(&window);
        cover->setCloseButtonVisible(false);  // none there: nothing happens
        auto* button = new OverlayWidgetCloseButton(cover);
        cover->setCloseButtonVisible(false);
        QVERIFY(button->isHidden());
        cover->setCloseButtonVisible(true);
        QVERIFY(!button->isHidden());
    }

    void tabCyclesInsideTheHostedContent_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }

    // Tab and Shift+Tab wrap around the three enabled edits and skip the disabled one. Focus never
    // moves to the line edit under the cover, and the keys never reach the window.
    void tabCyclesInsideTheHostedContent()
    {
        QFETCH(bool, forward);

        KeyCountingWindow window;
        auto* below = new QLineEdit(&window);
        below->setGeometry(10, 10, 100, 24);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto* cover = new OverlayWidget(&window);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        QList<QLineEdit*> edits;
        for (int i = 0; i < 3; ++i) {
            edits << new QLineEdit(QString::number(i));
            layout->addWidget(edits.last());
        }
        auto* disabled = new QLineEdit(QStringLiteral("disabled"));
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        cover->setWidget(content, QPoint());
        // Lets the cover lay out and show its content before focus is set.
        QCoreApplication::processEvents();
        edits.first()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), edits.first());

        QList<QWidget*> visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            visited << QApplication::focusWidget();
        }
        // Six presses go round the three enabled edits twice, in reverse order for Backtab.
        const QList<QWidget*> expected = forward
            ? QList<QWidget*>{edits[1], edits[2], edits[0], edits[1], edits[2], edits[0]}
            : QList<QWidget*>{edits[2], edits[1], edits[0], edits[2], edits[1], edits[0]};
        QCOMPARE(visited, expected);
        QVERIFY(!below->hasFocus());
        QCOMPARE(window.keys, 0);
    }

    // Showing a hidden cover moves focus from the widget below to the hosted widget.
    void showGivesTheHostedWidgetTheFocus()
    {
        QWidget window;
        auto* below = new QLineEdit(&window);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        below->setFocus();
        QCOMPARE(QApplication::focusWidget(), below);

        auto* cover = new OverlayWidget(&window);
        cover->hide();
        auto* edit = new QLineEdit;
        cover->setWidget(edit, QPoint());
        cover->show();
        QCOMPARE(QApplication::focusWidget(), edit);
    }
};

PELUX_TEST_MAIN(TestOverlayWidget)

#include "tst_overlay_widget.moc"
