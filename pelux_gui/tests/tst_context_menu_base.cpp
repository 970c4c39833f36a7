/*
 * Checks that a context menu asked to pop up stays hidden until the event loop turns. It then
 * opens at the given point, or at the cursor position taken when popup() was called, and deletes
 * itself once closed.
 */
#include "pelux_gui/popups/context_menu_base.h"

#include "pelux_test/test_main.h"

#include <QCursor>
#include <QPointer>
#include <QTest>

class TestContextMenuBase : public QObject
{
    Q_OBJECT

private slots:
    void opensOnTheNextTurnAtThePositionAskedFor_data()
    {
        QTest::addColumn<bool>("atCursor");
        QTest::newRow("at a position") << false;
        QTest::newRow("at the cursor of the request") << true;
    }

    void opensOnTheNextTurnAtThePositionAskedFor()
    {
        QFETCH(bool, atCursor);
        QPointer<ContextMenuBase> menu = new ContextMenuBase;
        QVERIFY(menu->testAttribute(Qt::WA_DeleteOnClose));
        menu->addAction(QStringLiteral("Show / Hide"));
        menu->addAction(QStringLiteral("Quit"));

        const QPoint position(120, 90);
        if (atCursor) {
            QCursor::setPos(position);
            menu->popup();
            QCursor::setPos(position + QPoint(200, 150));  // later moves do not count
        } else {
            menu->popup(position);
        }
        // This is checked before any event processing, so a menu that showed at once would fail
        // here; the QTRY_VERIFY after it spins the event loop until the deferred show happens.
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), position);

        menu->close();
        // With WA_DeleteOnClose, close() leads to deletion, and the QPointer turns null once the
        // menu is destroyed.
        QTRY_VERIFY(menu.isNull());
    }
};

PELUX_TEST_MAIN(TestContextMenuBase)

#include "tst_context_menu_base.moc"
