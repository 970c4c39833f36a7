// A gallery of the kit's popup machinery, shown in a real X server and saved as
// screenshots: a main window with the kit's line edits, combo box and a scrolled list
// with the thin bars, the same window under a popup box of rounded sections and under a
// menu of action rows, and the combo box's open list.

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/popups/mmenu.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/popups/popup_box.h"
#include "pelux_gui/popups/popup_box_section.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_gui/widgets/action_widget.h"
#include "pelux_gui/widgets/maction.h"
#include "pelux_gui/widgets/mcombo_box.h"
#include "pelux_gui/widgets/mline_edit.h"
#include "pelux_gui/widgets/mscroll_area.h"
#include "pelux_gui/widgets/mscroll_bar.h"
#include "pelux_test/test_main.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QCursor>
#include <QApplication>
#include <QEnterEvent>
#include <QFormLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using paint_probes::distinctColours;
using paint_probes::over;

// Pixels close to a colour (red, green and blue) inside one part of a screenshot.
int countNear(const QImage& image, const QColor& color, int tolerance, const QRect& area)
{
    return paint_probes::countNear(image.copy(area & image.rect()), color, tolerance);
}

struct Gallery
{
    std::unique_ptr<QMainWindow> window;
    MComboBox* hosts = nullptr;
    MScrollArea* list = nullptr;
};

QWidget* buildLogLines()
{
    auto* lines = new QWidget;
    auto* column = new QVBoxLayout(lines);
    for (int i = 0; i < 40; ++i)
        column->addWidget(new QLabel(QStringLiteral("10:24:%1:125 INFO Server::run:%2 - client %3 connected")
                                         .arg(i, 2, 10, QLatin1Char('0'))
                                         .arg(100 + i)
                                         .arg(i)));
    return lines;
}

Gallery buildGallery()
{
    Gallery gallery;
    gallery.window = std::make_unique<QMainWindow>();
    QMainWindow* window = gallery.window.get();
    window->setWindowTitle(QStringLiteral("Kit popup gallery"));
    window->menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    window->menuBar()->addMenu(QStringLiteral("Server"));
    window->statusBar()->showMessage(QStringLiteral("Server stopped"));

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(16, 12, 16, 12);
    auto* form = new QFormLayout;
    gallery.hosts = new MComboBox;
    for (int i = 0; i < 30; ++i)
        gallery.hosts->addItem(i == 0 ? QStringLiteral("127.0.0.1") : QStringLiteral("192.168.1.%1").arg(i));
    form->addRow(QStringLiteral("Listen host"), gallery.hosts);
    auto* port = new MLineEdit;
    port->setText(QStringLiteral("7777"));
    form->addRow(QStringLiteral("Listen port"), port);
    auto* storage = new MLineEdit;
    storage->setText(QStringLiteral("/home/user/.local/share/Kestal/Kestal Server"));
    storage->setCursorPosition(0);
    form->addRow(QStringLiteral("Storage directory"), storage);
    auto* options = new MLineEdit;
    options->setPlaceholderText(QStringLiteral("Extra options"));
    form->addRow(QStringLiteral("Other options"), options);
    column->addLayout(form);

    gallery.list = new MScrollArea(buildLogLines(), nullptr);
    gallery.list->setMinimumHeight(220);
    column->addWidget(gallery.list, 1);
    window->setCentralWidget(central);
    window->resize(720, 520);
    return gallery;
}

PopupBox* buildPopupBox(QWidget* window)
{
    auto* box = new PopupBox(window);
    box->setCentered(true);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Widths go on the sections: the box's own size hint, which the cover fits it by,
    // comes from its layout.
    auto* question = new PopupBoxSection;
    question->setMinimumWidth(320);
    auto* questionColumn = new QVBoxLayout(question);
    questionColumn->setContentsMargins(16, 12, 16, 12);
    questionColumn->addWidget(new QLabel(QStringLiteral("Close to the tray?")));
    auto* detail = new QLabel(QStringLiteral("The server keeps running; the tray icon brings the window back."));
    detail->setWordWrap(true);
    questionColumn->addWidget(detail);
    column->addWidget(question);

    auto* name = new PopupBoxSection;
    auto* nameColumn = new QVBoxLayout(name);
    nameColumn->setContentsMargins(16, 12, 16, 12);
    auto* edit = new MLineEdit;
    edit->setText(QStringLiteral("Kestal Server"));
    nameColumn->addWidget(edit);
    column->addWidget(name);
    return box;
}

MMenu* buildMenu(QWidget* window)
{
    auto* menu = new MMenu(window);
    menu->setTitle(QStringLiteral("Kestal Server GUI"));
    auto addRow = [menu](QAction* action) {
        auto* row = new ActionWidget(action, menu);
        action->setParent(row);
        menu->addWidget(row);
        return row;
    };
    addRow(new MAction(Glyphs::settings(), QStringLiteral("Settings")));
    auto* group = new QActionGroup(menu);
    for (const QString& text : {QStringLiteral("Close to the tray"), QStringLiteral("Quit on close")}) {
        auto* choice = new MAction(text);
        choice->setCheckable(true);
        choice->setChecked(group->actions().isEmpty());
        group->addAction(choice);
        addRow(choice);
    }
    auto* restart = new MAction(Glyphs::broom(), QStringLiteral("Restart server"));
    restart->setEnabled(false);
    addRow(restart);
    auto* separator = new MAction;
    separator->setSeparator(true);
    addRow(separator);
    addRow(new MAction(Glyphs::quit(), QStringLiteral("Quit")));
    return menu;
}

void hover(QWidget* widget)
{
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

QImage grabWindow(QWidget* window, const QString& name)
{
    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = pelux_test::screenshotPath(name);
    if (!shot.save(path))
        qWarning() << "cannot save" << path;
    return shot;
}

}  // namespace

class TestPopupGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void galleryWindow();
    void popupBoxOverTheWindow();
    void menuOverTheWindow();
    void comboBoxList();
};

void TestPopupGallery::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // As the application object does: the kit's style around the platform's, the kit's font.
    QApplication::setStyle(MStyle::create(QApplication::style()));
    QApplication::setFont(Typography::global()->applicationFont());
}

void TestPopupGallery::galleryWindow()
{
    const Gallery gallery = buildGallery();
    new MPaletteWatcher(gallery.window.get());
    gallery.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(gallery.window.get()));
    hover(gallery.list->verticalScrollBar());
    QTest::qWait(100);

    const QImage shot = grabWindow(gallery.window.get(), QStringLiteral("popup_gallery.png"));
    QVERIFY2(distinctColours(shot) > 30, qPrintable(QString::number(distinctColours(shot))));

    // The list's bar: a thin capsule over the content, hovered so 8 px wide, black at 0.4.
    auto* bar = static_cast<MScrollBar*>(gallery.list->verticalScrollBar());
    QVERIFY(bar->isVisible());
    const QRect handle = bar->handleGeometry().translated(bar->mapTo(gallery.window.get(), QPoint(0, 0)));
    QVERIFY(!handle.isEmpty());
    const QColor background = shot.pixelColor(handle.left() - 2, handle.center().y());
    const QColor capsule = over(background, QColor(0, 0, 0, 102));
    const QRect middleRow(handle.left(), handle.center().y(), handle.width(), 1);
    QCOMPARE(countNear(shot, capsule, 4, middleRow), 8);
    // The content runs under the bar: the viewport is the whole area.
    QCOMPARE(gallery.list->viewport()->width(), gallery.list->width());
}

void TestPopupGallery::popupBoxOverTheWindow()
{
    const Gallery gallery = buildGallery();
    new MPaletteWatcher(gallery.window.get());
    gallery.window->show();
    gallery.window->activateWindow();  // no window manager under Xvfb does it
    QVERIFY(QTest::qWaitForWindowActive(gallery.window.get()));

    QPointer<PopupBox> box = buildPopupBox(gallery.window.get());
    box->popup();
    QTest::qWait(100);
    auto* overlay = gallery.window->findChild<OverlayWidget*>();
    QVERIFY(overlay);
    QCOMPARE(overlay->geometry(), gallery.window->centralWidget()->geometry());

    const QImage shot = grabWindow(gallery.window.get(), QStringLiteral("popup_gallery_box.png"));
    // The menu bar stays bright; the central area is dimmed to half; the sections are white.
    const QRect menuBar = gallery.window->menuBar()->geometry();
    QVERIFY(countNear(shot, Qt::white, 12, menuBar.adjusted(0, 2, 0, -2)) > menuBar.width() * menuBar.height() / 3);
    const QRect cover = overlay->geometry();
    const QRect boxArea(box->mapTo(gallery.window.get(), QPoint(0, 0)), box->size());
    QVERIFY2(cover.contains(boxArea), "the box lies on the cover");
    // The central widget's blank left margin, under the cover.
    const QColor window = MPalette::global()->palette().color(QPalette::Window);
    const QColor dimmed = over(window, QColor(0, 0, 0, 128));
    const QRect margin(cover.left() + 2, cover.top() + 2, 10, cover.height() - 4);
    QCOMPARE(countNear(shot, dimmed, 2, margin), margin.width() * margin.height());
    QVERIFY(!cover.intersects(gallery.window->statusBar()->geometry()));
    QVERIFY(countNear(shot, Qt::white, 0, boxArea) > boxArea.width() * boxArea.height() / 2);
    // A section's rounded corner shows the dimmed cover, not white.
    QList<QWidget*> sections;
    for (QWidget* child : box->findChildren<QWidget*>())
        if (dynamic_cast<PopupBoxSection*>(child))
            sections << child;
    QCOMPARE(sections.size(), 2);
    const QPoint corner = sections.first()->mapTo(gallery.window.get(), QPoint(0, 0));
    const QColor cornerPixel = shot.pixelColor(corner);
    QVERIFY2(cornerPixel.red() < 160, qPrintable(cornerPixel.name()));

    // Escape closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(box.isNull());
}

void TestPopupGallery::menuOverTheWindow()
{
    const Gallery gallery = buildGallery();
    new MPaletteWatcher(gallery.window.get());
    gallery.window->show();
    gallery.window->activateWindow();  // no window manager under Xvfb does it
    QVERIFY(QTest::qWaitForWindowActive(gallery.window.get()));

    // Opens where the mouse is, on the cover.
    const QPoint cursor = gallery.window->centralWidget()->mapToGlobal(QPoint(200, 60));
    QCursor::setPos(cursor);
    QTRY_COMPARE(QCursor::pos(), cursor);
    QPointer<MMenu> menu = buildMenu(gallery.window.get());
    menu->popup();
    QTest::qWait(100);
    QWidget* area = menu->parentWidget()->parentWidget();
    QCOMPARE(area->mapToGlobal(QPoint(0, 0)), cursor);

    const QImage shot = grabWindow(gallery.window.get(), QStringLiteral("popup_gallery_menu.png"));
    const QRect menuArea(area->mapTo(gallery.window.get(), QPoint(0, 0)), area->size());
    QVERIFY(countNear(shot, Qt::white, 0, menuArea) > menuArea.width() * menuArea.height() / 2);
    // The checked choice's radio mark in the accent colour.
    QVERIFY(countNear(shot, MPalette::global()->accent(), 6, menuArea) > 40);
    // The separator band: black at alpha 0x18 over white, across the row.
    QVERIFY(countNear(shot, QColor(231, 231, 231), 1, menuArea) > menuArea.width() * 3);

    const QList<ActionWidget*> rows = menu->findChildren<ActionWidget*>();
    QCOMPARE(rows.size(), 6);
    QVERIFY(!rows[3]->isEnabled());
    // A click on a choice checks it and leaves the menu open.
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(20, rows[2]->height() / 2));
    QVERIFY(rows[2]->action()->isChecked());
    QVERIFY(!rows[1]->action()->isChecked());
    QVERIFY(!menu.isNull());
    grabWindow(gallery.window.get(), QStringLiteral("popup_gallery_menu_checked.png"));

    // A click on the cover closes it.
    auto* overlay = gallery.window->findChild<OverlayWidget*>();
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, overlay->height() - 5));
    QTRY_VERIFY(menu.isNull());
}

void TestPopupGallery::comboBoxList()
{
    const Gallery gallery = buildGallery();
    new MPaletteWatcher(gallery.window.get());
    gallery.window->show();
    gallery.window->activateWindow();  // no window manager under Xvfb does it
    QVERIFY(QTest::qWaitForWindowActive(gallery.window.get()));
    // Editable, as a host list is; the style's menu-like list of a fixed combo box would
    // show every item.
    gallery.hosts->setEditable(true);
    gallery.hosts->setMaxVisibleItems(10);
    gallery.hosts->showPopup();
    QWidget* popup = gallery.hosts->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTest::qWait(100);

    const QImage shot = grabWindow(popup, QStringLiteral("popup_gallery_combo.png"));
    QVERIFY(distinctColours(shot) > 8);
    auto* bar = dynamic_cast<MScrollBar*>(gallery.hosts->view()->verticalScrollBar());
    QVERIFY(bar);
    QVERIFY2(bar->maximum() > 0, "thirty hosts do not fit the list");
    gallery.hosts->hidePopup();
}

PELUX_TEST_MAIN(TestPopupGallery)

#include "tst_popup_gallery_x11.moc"
