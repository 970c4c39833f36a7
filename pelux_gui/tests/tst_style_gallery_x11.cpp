// A gallery of the controls the kit's style paints, shown in a real X server and saved
// as screenshots: the window with inputs, indicators, sliders, tabs and an item view,
// and a menu with marks, icons, shortcuts, a separator and a sub-menu.

#include "paint_probes.h"
#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/style/mstyle.h"
#include "pelux_test/test_main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

using paint_probes::countNear;
using paint_probes::distinctColours;
using paint_probes::over;

// Builds a form with a combo box, a spin box and four line edits in different states: a long text
// scrolled to its start, a placeholder only, read-only and disabled. One screenshot then shows how
// the style paints each state. The group box owns the form layout and, through it, every field.
QWidget* buildServerGroup()
{
    auto* group = new QGroupBox(QStringLiteral("Server"));
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);

    auto* host = new QComboBox;
    host->addItems({QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0"), QStringLiteral("192.168.1.20")});
    form->addRow(QStringLiteral("Listen host"), host);

    auto* port = new QSpinBox;
    // The range is set before the value because QSpinBox clamps each value to its range, and the
    // default maximum of 99 would turn 7777 into 99.
    port->setRange(1, 65535);
    port->setValue(7777);
    form->addRow(QStringLiteral("Listen port"), port);

    auto* storage = new QLineEdit(QStringLiteral("/home/user/.local/share/Kestal/Kestal Server"));
    // Moving the cursor to position 0 shows the start of the long path instead of its end, so what
    // is shown does not depend on how wide the field is laid out.
    storage->setCursorPosition(0);
    form->addRow(QStringLiteral("Storage directory"), storage);

    auto* options = new QLineEdit;
    options->setPlaceholderText(QStringLiteral("Extra options"));
    form->addRow(QStringLiteral("Other options"), options);

    auto* readOnly = new QLineEdit(QStringLiteral("kestal_server_app"));
    readOnly->setReadOnly(true);
    form->addRow(QStringLiteral("Executable"), readOnly);

    auto* disabled = new QLineEdit(QStringLiteral("Not available"));
    disabled->setEnabled(false);
    form->addRow(QStringLiteral("Disabled"), disabled);
    return group;
}

// Builds the options column: check boxes that are checked, unchecked and disabled-but-checked, a
// radio pair, and three horizontal sliders (plain, ticked on both sides, disabled). The closing
// stretch keeps the controls packed at the top when the group is taller than their size hints.
QWidget* buildOptionsGroup()
{
    auto* group = new QGroupBox(QStringLiteral("Options"));
    auto* column = new QVBoxLayout(group);
    column->setSpacing(8);

    auto* startAtLogin = new QCheckBox(QStringLiteral("Start at login"));
    startAtLogin->setChecked(true);
    column->addWidget(startAtLogin);
    column->addWidget(new QCheckBox(QStringLiteral("Start minimized")));
    auto* closeToTray = new QCheckBox(QStringLiteral("Close to tray (disabled)"));
    closeToTray->setChecked(true);
    closeToTray->setEnabled(false);
    column->addWidget(closeToTray);

    // Radio buttons sharing a parent are auto-exclusive in Qt, so checking this one leaves "All
    // addresses" unchecked.
    auto* ipv4 = new QRadioButton(QStringLiteral("IPv4 addresses"));
    ipv4->setChecked(true);
    column->addWidget(ipv4);
    column->addWidget(new QRadioButton(QStringLiteral("All addresses")));

    auto* volume = new QSlider(Qt::Horizontal);
    volume->setRange(0, 100);
    volume->setValue(60);
    column->addWidget(volume);

    auto* ticks = new QSlider(Qt::Horizontal);
    ticks->setRange(0, 100);
    ticks->setTickInterval(10);
    ticks->setTickPosition(QSlider::TicksBothSides);
    ticks->setValue(30);
    column->addWidget(ticks);

    auto* disabledSlider = new QSlider(Qt::Horizontal);
    disabledSlider->setRange(0, 100);
    disabledSlider->setValue(40);
    disabledSlider->setEnabled(false);
    column->addWidget(disabledSlider);
    column->addStretch();
    return group;
}

// Builds three tabs: a tree with a header, check boxes and sorting, a list with a current row, and
// an empty page. Only the first tab, the current one after the adds, is visible in the window
// screenshot.
QWidget* buildTabs()
{
    auto* tabs = new QTabWidget;
    tabs->setDocumentMode(false);

    auto* tree = new QTreeWidget;
    tree->setColumnCount(3);
    tree->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Level"), QStringLiteral("Message")});
    tree->setRootIsDecorated(false);
    // Sorting on column 0 ascending gives the header a sort indicator on the Time column; the rows
    // below are already in that order.
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    const QStringList rows[] = {
        {QStringLiteral("10:24:01:125"), QStringLiteral("Info"), QStringLiteral("Server started")},
        {QStringLiteral("10:24:05:310"), QStringLiteral("Warning"), QStringLiteral("Slow client")},
        {QStringLiteral("10:25:40:002"), QStringLiteral("Critical"), QStringLiteral("Connection lost")},
    };
    for (const QStringList& row : rows) {
        auto* item = new QTreeWidgetItem(tree, row);
        // Only the one row with level "Info" is checked, so the view shows both a checked and an
        // unchecked box.
        item->setCheckState(0, row.at(1) == QLatin1String("Info") ? Qt::Checked : Qt::Unchecked);
    }
    tree->header()->resizeSection(0, 130);
    tabs->addTab(tree, QStringLiteral("Log"));

    auto* list = new QListWidget;
    list->addItems({QStringLiteral("general"), QStringLiteral("server_launch"), QStringLiteral("ui_prefs")});
    list->setCurrentRow(1);
    tabs->addTab(list, QStringLiteral("Sections"));
    tabs->addTab(new QWidget, QStringLiteral("About"));
    return tabs;
}

// Assembles the window: a menu bar flush with the edges, since outer margins and spacing are zero.
// Below it, a margined body holds the two groups side by side at a 3 to 2 stretch. The tabs take
// all spare height through stretch factor 1, and a right-aligned button row ends the window. The
// caller owns the returned window; each child is parented through the layouts.
std::unique_ptr<QWidget> buildGallery()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Kit style gallery"));
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QMenuBar;
    // Menu-bar items show their text as typed, so these titles carry no mnemonic mark.
    bar->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    bar->addMenu(QStringLiteral("Server"));
    // A disabled menu-bar entry puts the bar's disabled text in the screenshot next to the enabled
    // ones.
    auto* disabledMenu = bar->addMenu(QStringLiteral("Help"));
    disabledMenu->setEnabled(false);
    outer->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    outer->addLayout(body);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(buildServerGroup(), 3);
    top->addWidget(buildOptionsGroup(), 2);
    body->addLayout(top);
    body->addWidget(buildTabs(), 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new QPushButton(QStringLiteral("Stop")));
    auto* start = new QPushButton(QStringLiteral("Start"));
    // A default button beside a plain one lets the style's two button looks be compared in one
    // shot.
    start->setDefault(true);
    buttons->addWidget(start);
    body->addLayout(buttons);

    window->resize(760, 560);
    return window;
}

// Builds a menu with each kind of item the style paints: an icon with a shortcut, check marks, an
// exclusive pair, a sub-menu arrow, a disabled item and two separators. The first item is marked
// active before the menu is shown.
std::unique_ptr<QMenu> buildMenu()
{
    auto menu = std::make_unique<QMenu>();
    QAction* show = menu->addAction(Glyphs::arrowRight().toIcon(), QStringLiteral("Show window"));
    show->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    auto* autoStart = menu->addAction(QStringLiteral("Start at login"));
    autoStart->setCheckable(true);
    autoStart->setChecked(true);
    auto* minimized = menu->addAction(QStringLiteral("Start minimized"));
    minimized->setCheckable(true);
    menu->addSeparator();
    // An action group is exclusive by default, so only "Light" ends checked; the group is parented
    // to the menu and is destroyed with it.
    auto* group = new QActionGroup(menu.get());
    for (const QString& text : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setActionGroup(group);
        action->setChecked(text == QLatin1String("Light"));
    }
    QMenu* recent = menu->addMenu(QStringLiteral("Recent directories"));
    recent->addAction(QStringLiteral("/srv/kestal"));
    QAction* disabled = menu->addAction(QStringLiteral("Restart server"));
    disabled->setEnabled(false);
    menu->addSeparator();
    QAction* quit = menu->addAction(Glyphs::quit().toIcon(), QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    menu->setActiveAction(show);
    return menu;
}

}  // namespace

class TestStyleGallery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void galleryWindow();
    void galleryMenu();
};

void TestStyleGallery::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // As the application object does: the kit's style around the platform's, the kit's font.
    QApplication::setStyle(MStyle::create(QApplication::style()));
    QApplication::setFont(Typography::global()->applicationFont());
    // Checks that the wrapping style really became the application's style, since every colour
    // count in the gallery tests assumes the kit painted the controls.
    QVERIFY(qobject_cast<MStyle*>(QApplication::style()));
}

void TestStyleGallery::galleryWindow()
{
    const std::unique_ptr<QWidget> window = buildGallery();
    new MPaletteWatcher(window.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(100);

    const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = pelux_test::screenshotPath(QStringLiteral("style_gallery.png"));
    QVERIFY2(shot.save(path), qPrintable(path));
    // grab() renders at the window's device pixel ratio, so a 760 by 560 window gives 1520 by 1120
    // pixels at ratio 2; the comparison holds at any ratio.
    QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());

    // Not blank, and painted by the kit.
    QVERIFY2(distinctColours(shot) > 40, qPrintable(QString::number(distinctColours(shot))));
    const MPalette* palette = MPalette::global();
    // The slider's value part, the highlight of the selected tab, the frame lines and the
    // base of the inputs.
    QVERIFY(countNear(shot, QColor(27, 133, 251), 8) > 30);
    QVERIFY(countNear(shot, palette->accent(), 4) > 200);
    QVERIFY(countNear(shot, palette->frameColor(), 3) > 200);
    // Zero-tolerance white must cover more than a tenth of the shot; at ratio 1 and 760 by 560
    // that means more than 42,560 pixels.
    QVERIFY(countNear(shot, Qt::white, 0) > shot.width() * shot.height() / 10);
    // The menu bar's bottom hairline over the base colour.
    const QColor hairline = over(palette->palette().color(QPalette::Base), palette->hairline());
    QVERIFY(countNear(shot, hairline, 2) > 100);
}

// Pops the menu at a fixed screen point and waits for it to be exposed. It then makes the first
// action active again and waits once more, so the hot item is painted when the grab is taken.
void TestStyleGallery::galleryMenu()
{
    const std::unique_ptr<QMenu> menu = buildMenu();
    menu->popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    QTest::qWait(100);
    menu->setActiveAction(menu->actions().constFirst());
    QTest::qWait(50);

    const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = pelux_test::screenshotPath(QStringLiteral("style_gallery_menu.png"));
    QVERIFY2(shot.save(path), qPrintable(path));

    QVERIFY(distinctColours(shot) > 10);
    const MPalette* palette = MPalette::global();
    // The hot item in the highlight colour, the panel in the window colour.
    QVERIFY(countNear(shot, palette->palette().color(QPalette::Highlight), 2) > 500);
    // The panel's window colour, matched exactly, must fill more than a third of the menu's
    // pixels.
    QVERIFY(countNear(shot, palette->palette().color(QPalette::Window), 0) > shot.width() * shot.height() / 3);
    // A separator: one grid line across the panel.
    const QColor separator = over(palette->palette().color(QPalette::Window), palette->gridLine());
    // A separator is a line across the panel, so at least half the shot's width in matching pixels
    // is required; this leaves room for insets at the ends of the line.
    QVERIFY(countNear(shot, separator, 1) >= shot.width() / 2);
    menu->close();
}

PELUX_TEST_MAIN(TestStyleGallery)

#include "tst_style_gallery_x11.moc"
