/*
 * Tests MMenu and its MMenuSection rows. A title creates the first section with an
 * MMenuTitleWidget, added widgets move into the last section's vertical layout, and sections paint
 * hairlines and separator bands. The popup tests pop the menu up on an OverlayWidget that is a
 * direct child of a shown window, with the menu inside an MScrollArea. They check that clicking
 * the cover, deleting the menu or opening a submenu removes menu and cover once deferred deletes
 * run. MessageCapture records the messages logged when a section has the wrong layout or no
 * overlay is found.
 */
#include "pelux_gui/popups/mmenu.h"

#include "pelux_gui/popups/mmenu_impl.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/widgets/action_widget.h"
#include "pelux_gui/widgets/mlabel.h"
#include "pelux_gui/widgets/mscroll_area.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace {

using mmenu_impl::MMenuSection;
using mmenu_impl::MMenuTitleWidget;

void flushDeferredDeletes()
{
    // Runs pending deleteLater calls at once, so QPointer checks see the deletions without
    // entering the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

OverlayWidget* overlayOf(QWidget* window)
{
    // Direct children only: the overlay is looked for right under the window.
    return window->findChild<OverlayWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<MMenuSection*> sectionsOf(MMenu* menu)
{
    return menu->findChildren<MMenuSection*>(QString(), Qt::FindDirectChildrenOnly);
}

std::unique_ptr<QWidget> shownWindow()
{
    // The window is only shown here; each caller waits for it to be exposed before popping
    // anything up.
    auto window = std::make_unique<QWidget>();
    window->resize(500, 400);
    window->show();
    return window;
}

}  // namespace

class TestMMenu : public QObject
{
    Q_OBJECT

private slots:
    void titleOnANewMenuMakesItsOneSectionWithTheTitleFirst()
    {
        MMenu menu;
        QVERIFY(sectionsOf(&menu).isEmpty());
        menu.setTitle(QStringLiteral("Close to the tray?"));

        const QList<MMenuSection*> sections = sectionsOf(&menu);
        QCOMPARE(sections.size(), 1);
        MMenuSection* section = sections.first();
        auto* column = qobject_cast<QVBoxLayout*>(menu.layout());
        QVERIFY(column);
        QCOMPARE(column->count(), 1);
        QCOMPARE(column->itemAt(0)->widget(), section);
        QCOMPARE(column->contentsMargins(), QMargins(0, 0, 0, 0));
        // Sections are 6 px apart, while rows inside a section have no spacing.
        QCOMPARE(column->spacing(), 6);

        auto* rows = qobject_cast<QVBoxLayout*>(section->layout());
        QVERIFY(rows);
        QCOMPARE(rows->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(rows->spacing(), 0);
        QCOMPARE(section->minimumWidth(), 140);
        QVERIFY(dynamic_cast<MMenuTitleWidget*>(rows->itemAt(0)->widget()));
        auto* title = rows->itemAt(0)->widget()->findChild<MLabel*>();
        QCOMPARE(title->text(), QStringLiteral("Close to the tray?"));
        // The title is painted at contrast level 1 and elided when the section is too narrow.
        QCOMPARE(title->contrastLevel(), 1);
        QVERIFY(title->isElideEnabled());
    }

    void widgetsGoToTheEndOfTheLastSection()
    {
        MMenu menu;
        menu.setTitle(QStringLiteral("Tray"));
        QAction show(QStringLiteral("Show"));
        QAction quit(QStringLiteral("Quit"));
        auto* showRow = new ActionWidget(&show, &menu);
        // One row is parented to the menu and one has no parent; addWidget reparents both to the
        // section.
        auto* quitRow = new ActionWidget(&quit);
        menu.addWidget(showRow);
        menu.addWidget(quitRow);

        QCOMPARE(sectionsOf(&menu).size(), 1);
        MMenuSection* section = menu.lastSection();
        QCOMPARE(showRow->parentWidget(), section);
        QCOMPARE(quitRow->parentWidget(), section);
        QLayout* rows = section->layout();
        // Three items: the title followed by the two rows in the order they were added.
        QCOMPARE(rows->count(), 3);
        QCOMPARE(rows->itemAt(1)->widget(), showRow);
        QCOMPARE(rows->itemAt(2)->widget(), quitRow);

        // Adding a row again moves it to the end rather than doubling it.
        menu.addWidget(showRow);
        QCOMPARE(rows->count(), 3);
        QCOMPARE(rows->itemAt(2)->widget(), showRow);
    }

    void sectionWithAnotherLayoutRefusesWidgets()
    {
        MMenuSection section;
        // Replaces the section's own vertical layout with a horizontal one.
        delete section.layout();
        new QHBoxLayout(&section);
        auto* widget = new QWidget;
        pelux_test::MessageCapture capture;
        section.addWidget(widget);
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("QVBoxLayout expected")});
        QCOMPARE(capture.messages().constFirst().type, QtCriticalMsg);
        // A refused widget is left without a parent, so the test deletes it itself.
        QCOMPARE(widget->parent(), nullptr);
        QCOMPARE(section.layout()->count(), 0);
        delete widget;
    }

    // Black at alpha 0x18 over the white section is 231.
    void sectionDrawsHairlinesAboveRowsAndBandsForSeparators()
    {
        MMenuSection section;
        QAction first(QStringLiteral("Show window"));
        QAction separator;
        separator.setSeparator(true);
        QAction last(QStringLiteral("Quit"));
        QList<ActionWidget*> rows;
        for (QAction* action : {&first, &separator, &last}) {
            rows << new ActionWidget(action);
            section.addWidget(rows.last());
        }
        section.resize(section.sizeHint().expandedTo(QSize(200, 0)));
        QCursor::setPos(QPoint(700, 500));  // no row under the mouse, none highlighted
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));

        QImage image(section.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        section.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int x = section.width() - 10;  // clear of the texts and the outline
        auto red = [&](int y) { return qRed(image.pixel(x, y)); };

        const QRect band = rows[1]->geometry();
        // The separator row is a 4 px band, painted 231 over its full height.
        QCOMPARE(band.height(), 4);
        for (int y = band.top(); y <= band.bottom(); ++y)
            QVERIFY2(qAbs(red(y) - 231) <= 1, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(red(y))));
        // The last row's hairline; the first row's lies under the section's outline.
        const int top = rows[2]->geometry().top();
        QVERIFY2(qAbs(red(top) - 231) <= 1, qPrintable(QStringLiteral("top %1: %2").arg(top).arg(red(top))));
        // The hairline is one pixel high; the row below it is white.
        QCOMPARE(red(top + 1), 255);
        // The middle of each text row stays white, since no row is highlighted.
        for (const ActionWidget* row : {rows[0], rows[2]})
            QCOMPARE(red(row->geometry().center().y()), 255);
    }

    void menuPopsUpOnACoverAndGoesWithIt()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // A QPointer, so that the menu's deletion can be checked after the click.
        QPointer<MMenu> menu = new MMenu(window.get());
        menu->setTitle(QStringLiteral("Tray"));
        QAction quit(QStringLiteral("Quit"));
        menu->addWidget(new ActionWidget(&quit));
        menu->popup();

        QPointer<OverlayWidget> overlay = overlayOf(window.get());
        QVERIFY(overlay);
        QVERIFY(qobject_cast<MScrollArea*>(menu->parentWidget()->parentWidget()));
        // A click on the cover at (2,2), away from the menu, dismisses the popup.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
        flushDeferredDeletes();
        QVERIFY(menu.isNull());
        QVERIFY(overlay.isNull());
    }

    void handlerDeletingTheMenuClosesIt()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPointer<MMenu> menu = new MMenu(window.get());
        auto* row = new ActionWidget(new QAction(QStringLiteral("Hide to tray"), menu));
        menu->addWidget(row);
        // The action's handler deletes the menu later, which must also take its cover away.
        connect(row->action(), &QAction::triggered, menu, &QObject::deleteLater);
        menu->popup();
        QPointer<OverlayWidget> overlay = overlayOf(window.get());

        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
        // Flushed twice, so that a deferred delete posted while the first batch runs is handled as
        // well.
        flushDeferredDeletes();
        flushDeferredDeletes();
        QVERIFY(menu.isNull());
        QVERIFY(overlay.isNull());
    }

    void menuRefitsItsCoverWhenRowsChange()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* menu = new MMenu(window.get());
        QAction first(QStringLiteral("Show"));
        menu->addWidget(new ActionWidget(&first));
        menu->popup();
        QWidget* area = menu->parentWidget()->parentWidget();
        const int before = area->height();

        QAction second(QStringLiteral("Quit"));
        menu->addWidget(new ActionWidget(&second));
        // QTRY, because the cover is refitted after the new row is added rather than inside
        // addWidget.
        QTRY_VERIFY(area->height() > before);
    }

    void submenuTakesItsParentsPlaceOnTheSameWindow()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPointer<MMenu> parentMenu = new MMenu(window.get());
        parentMenu->setTitle(QStringLiteral("Server"));
        parentMenu->popup();
        QPointer<OverlayWidget> parentOverlay = overlayOf(window.get());

        QPointer<MMenu> submenu = new MMenu(parentMenu);
        submenu->setTitle(QStringLiteral("Recent directories"));
        // Called directly, as if the parent's action had fired: the parent menu and its cover go,
        // and the submenu pops up on a new cover on the same window.
        submenu->onMenuActionTriggered();
        flushDeferredDeletes();
        flushDeferredDeletes();

        QVERIFY(parentMenu.isNull());
        QVERIFY(parentOverlay.isNull());
        QVERIFY(!submenu.isNull());
        QCOMPARE(submenu->window(), window.get());
        QVERIFY(overlayOf(window.get()));
        QVERIFY(qobject_cast<MScrollArea*>(submenu->parentWidget()->parentWidget()));
    }

    void submenuOfAMenuNotShownPopsUpOnItsOwn()
    {
        const auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* parentMenu = new MMenu(window.get());
        // Hidden before the submenu opens, so no overlay is found in the submenu's parent chain.
        parentMenu->hide();
        QPointer<MMenu> submenu = new MMenu(parentMenu);

        pelux_test::MessageCapture capture;
        // The lookup failure is logged, yet the submenu still pops up on a new cover of its own on
        // the window.
        submenu->onMenuActionTriggered();
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("OverlayWidget not found in parent chain")});
        flushDeferredDeletes();
        QVERIFY(!submenu.isNull());
        QVERIFY(overlayOf(window.get()));
        QCOMPARE(submenu->window(), window.get());
    }
};

PELUX_TEST_MAIN(TestMMenu)

#include "tst_mmenu.moc"
