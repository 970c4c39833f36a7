/*
 * Tests PopupBox::popup, which puts the box in an MScrollArea on an OverlayWidget, over the box's
 * window or, for a box without a parent, over the active window. The tests find the cover as the
 * window's direct OverlayWidget child and the scroll area as the box's grandparent, since the box
 * sits in the area's viewport. Box and cover are tied together: closing either one deletes the
 * other through deferred deletion, so the checks follow flushDeferredDeletes. Layout cases confirm
 * that the box gets the cover's centring, cursor anchoring and 20-pixel margins.
 */
#include "pelux_gui/popups/popup_box.h"

#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/widgets/mscroll_area.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

void flushDeferredDeletes()
{
    // Runs pending deleteLater requests so that QPointer checks see closed boxes and covers as
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A box of a few lines of text, as a popup's content.
PopupBox* textBox(QWidget* parent, int lines = 2)
{
    auto* box = new PopupBox(parent);
    auto* layout = new QVBoxLayout(box);
    // lines sets how tall the box asks to be; 40 lines overflow a 300-pixel window.
    for (int i = 0; i < lines; ++i)
        layout->addWidget(new QLabel(QStringLiteral("Line %1").arg(i)));
    return box;
}

OverlayWidget* overlayOf(QWidget* window)
{
    // Only direct children are searched, so a cover is found on the window it lies over and not on
    // another one.
    return window->findChild<OverlayWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

std::unique_ptr<QWidget> shownWindow(QSize size = QSize(500, 400))
{
    // Returned as an owning pointer so the window, with its covers and boxes, is deleted at the
    // end of each test; the caller waits for exposure.
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    window->show();
    return window;
}

}  // namespace

class TestPopupBox : public QObject
{
    Q_OBJECT

private slots:
    void popupHostsTheBoxInAScrollAreaOnACover()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        PopupBox* box = textBox(window.get());
        box->setCentered(true);
        box->popup();

        OverlayWidget* overlay = overlayOf(window.get());
        QVERIFY(overlay);
        // QScrollArea puts its widget inside the viewport, so the area is the box's grandparent.
        auto* area = qobject_cast<MScrollArea*>(box->parentWidget()->parentWidget());
        QVERIFY(area);
        QCOMPARE(area->widget(), box);
        QCOMPARE(area->parentWidget(), overlay);
        // The box paints no background and the viewport is transparent in every colour group, so
        // only the box's contents draw over the cover.
        QVERIFY(!box->autoFillBackground());
        const QPalette viewport = area->viewport()->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(viewport.color(group, QPalette::Window), QColor(Qt::transparent));

        // Centred in the cover at the box's preferred size.
        const QSize hint = box->sizeHint();
        // Centred at the size hint: x = (500 - w) / 2 and y = (400 - h) / 2.
        QCOMPARE(area->geometry(),
                 QRect((500 - hint.width()) / 2, (400 - hint.height()) / 2, hint.width(), hint.height()));
    }

    void popupOpensAtTheCursorByDefault_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::addColumn<bool>("bars");
        QTest::newRow("plain window") << false << false;
        QTest::newRow("main window") << true << false;
        QTest::newRow("main window with menu and tool bar") << true << true;
    }

    // The anchor is where the cursor is on the cover, which starts below a main window's
    // bars: the box's corner is under the cursor in every case.
    void popupOpensAtTheCursorByDefault()
    {
        QFETCH(bool, mainWindow);
        QFETCH(bool, bars);

        std::unique_ptr<QWidget> window;
        if (mainWindow) {
            auto main = std::make_unique<QMainWindow>();
            if (bars) {
                main->menuBar()->addMenu(QStringLiteral("File"));
                main->addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Start"));
            }
            main->setCentralWidget(new QWidget);
            window = std::move(main);
        } else {
            window = std::make_unique<QWidget>();
        }
        window->resize(600, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The cursor is put 150, 120 into the window. With bars the cover starts lower, yet the
        // area's corner still lands exactly on the cursor.
        const QPoint cursor = window->mapToGlobal(QPoint(150, 120));
        QCursor::setPos(cursor);
        QCOMPARE(QCursor::pos(), cursor);

        PopupBox* box = textBox(window.get());
        box->popup();
        QWidget* area = box->parentWidget()->parentWidget();
        QCOMPARE(area->mapToGlobal(QPoint(0, 0)), cursor);
    }

    // A box without a parent goes over the active window, here the second one; a parented box goes
    // over its own window.
    void parentlessBoxShowsOverTheActiveWindow()
    {
        const auto first = shownWindow();
        const auto second = shownWindow();
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second.get()));

        PopupBox* loose = textBox(nullptr);
        loose->popup();
        QVERIFY(overlayOf(second.get()));
        QVERIFY(!overlayOf(first.get()));

        // A box with a parent shows over its own window, even when another is active.
        PopupBox* owned = textBox(first.get());
        owned->popup();
        QVERIFY(overlayOf(first.get()));
        QCOMPARE(owned->window(), first.get());
    }

    void withoutAnyWindowTheBoxReportsAndGoes()
    {
        // Waits until no window is active, so the popup has nowhere to go.
        QTRY_VERIFY(!QApplication::activeWindow());
        QPointer<PopupBox> box = textBox(nullptr);
        pelux_test::MessageCapture capture;
        box->popup();
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("No activeWindow found")});
        QCOMPARE(capture.messages().constFirst().type, QtCriticalMsg);
        // The box outlives the failed popup until the deferred deletes run.
        QVERIFY(!box.isNull());
        flushDeferredDeletes();
        QVERIFY(box.isNull());
    }

    void closingTheCoverDestroysTheBoxAndTheOtherWayRound()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QPointer<PopupBox> box = textBox(window.get());
        box->setCentered(true);
        box->popup();
        QPointer<OverlayWidget> overlay = overlayOf(window.get());
        pelux_test::MessageCapture capture;
        // (5, 5) lies outside the box, so the click closes the cover, which takes the box with it;
        // the capture checks that nothing is logged on the way.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        flushDeferredDeletes();
        QVERIFY(overlay.isNull());
        QVERIFY(box.isNull());
        QVERIFY2(capture.texts().isEmpty(), qPrintable(capture.texts().join('\n')));

        box = textBox(window.get());
        box->popup();
        overlay = overlayOf(window.get());
        // The other way round: deleting the box schedules the cover for deletion.
        delete box;
        flushDeferredDeletes();
        QVERIFY(overlay.isNull());
    }

    void escapeClosesThePopup()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QPointer<PopupBox> box = textBox(window.get());
        box->popup();
        // Escape goes to the focused widget inside the popup and travels up to the cover, which
        // closes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        flushDeferredDeletes();
        QVERIFY(box.isNull());
    }

    // 40 labels ask for more than 300 pixels, so the area is cut to 300 - 2 * 20 = 260, starts at
    // the top margin 20 and scrolls the rest.
    void tallBoxIsCutToTheCoverAndScrolls()
    {
        const auto window = shownWindow(QSize(400, 300));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        PopupBox* box = textBox(window.get(), 40);
        box->setCentered(true);
        box->popup();
        auto* area = qobject_cast<MScrollArea*>(box->parentWidget()->parentWidget());
        QVERIFY(box->sizeHint().height() > 300);
        QCOMPARE(area->geometry().top(), 20);
        QCOMPARE(area->geometry().height(), 260);
        // The scroll bar range is set after layout, so QTRY_VERIFY waits for it.
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    void autoUpdatedBoxFollowsItsLayout()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        PopupBox* box = textBox(window.get());
        box->setCentered(true);
        // With auto update on, labels added to the box's layout after popup resize the area to the
        // box's new size hint.
        box->setAutoUpdateGeometry(true);
        box->popup();
        QWidget* area = box->parentWidget()->parentWidget();
        const int before = area->height();

        for (int i = 0; i < 3; ++i)
            box->layout()->addWidget(new QLabel(QStringLiteral("More")));
        QTRY_VERIFY(area->height() > before);
        QTRY_COMPARE(area->height(), box->sizeHint().height());
    }

    // Tab from the last edit wraps to the first, so focus stays on host and port and never returns
    // to the edit below.
    void tabNeverLeavesThePopup()
    {
        const auto window = shownWindow();
        auto* below = new QLineEdit(window.get());
        below->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        below->setFocus();

        auto* box = new PopupBox(window.get());
        auto* layout = new QVBoxLayout(box);
        auto* host = new QLineEdit(QStringLiteral("host"));
        auto* port = new QLineEdit(QStringLiteral("port"));
        layout->addWidget(host);
        layout->addWidget(port);
        box->popup();
        host->setFocus();

        QList<QWidget*> visited;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(visited, (QList<QWidget*>{port, host, port, host}));
    }
};

PELUX_TEST_MAIN(TestPopupBox)

#include "tst_popup_box.moc"
