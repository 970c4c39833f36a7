// The main window, its close-to-tray popup, the tray icon and its menu, with a real
// tray: the test runs on an X server of its own with openbox and trayer (a tray host on
// the shared display would change what other tests see). What ends the event loop runs
// in child processes on the same display.

#include "kestal_server_gui/application/panel_main.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/main_window/close_to_tray_popup_widget.h"
#include "kestal_server_gui/main_window/main_window.h"
#include "kestal_server_gui/main_window/system_tray_icon.h"
#include "kestal_server_gui/main_window/system_tray_icon_context_menu.h"
#include "kestal_server_gui/os_layer/window_mutex.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/popups/context_menu_base.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/widgets/action_widget.h"
#include "pelux_gui/widgets/maction.h"
#include "pelux_gui/widgets/mcheck_box.h"

#include "stored_settings.h"

#include "pelux_test/child_process.h"
#include "pelux_test/private_display.h"
#include "pelux_test/test_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void setNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QString::fromLatin1(panelApplicationName()));
}

// Writes the four general fields in one change through the stored settings; the start-up flags
// default to false, so a two-argument call also clears start-at-login and start-minimized left by
// an earlier test.
void storeGeneral(bool closeToTray, bool showNotification, bool startAtLogin = false, bool startMinimized = false)
{
    stored_settings::change<GeneralConfig>([&](GeneralConfig& general) {
        general.m_closeToTray = closeToTray;
        general.m_showCloseToTrayNotification = showNotification;
        general.m_startAtSystemStartup = startAtLogin;
        general.m_startMinimized = startMinimized;
    });
}

// Reads the general section back from the global configuration, so a test can see what a click or
// a dismissal left stored.
const GeneralConfig& general()
{
    return GeneralConfig::getFromConfig(Config::global());
}

// The widgets of that class (a class without a meta-object of its own needs the C++ test).
template<class T>
QList<T*> widgetsOf(QObject* root)
{
    QList<T*> found;
    // findChildren walks every descendant, not only direct children, so widgets nested inside the
    // window's panels are found as well.
    for (QObject* object : root->findChildren<QObject*>()) {
        if (auto* typed = dynamic_cast<T*>(object))
            found << typed;
    }
    return found;
}

CloseToTrayPopupWidget* findPopup(QWidget* window)
{
    const QList<CloseToTrayPopupWidget*> popups = widgetsOf<CloseToTrayPopupWidget>(window);
    // Null both when there is no popup and when there is more than one, so a doubled popup fails
    // every check that expects a popup.
    return popups.size() == 1 ? popups.first() : nullptr;
}

// What a person does to close the window: a close request through the window system.
void requestClose(QWidget* window)
{
    QCloseEvent event;
    // sendEvent delivers the event synchronously, so whatever the window does on close (popup,
    // hide or quit) has already happened when this returns and the caller can look for the popup
    // at once.
    QApplication::sendEvent(window, &event);
}

ActionWidget* okRow(CloseToTrayPopupWidget* popup)
{
    // Picks the row whose first QAction child reads "Ok"; findChild returns the first match only,
    // so a row whose first action has other text is skipped. Null when no row matches.
    for (ActionWidget* row : popup->findChildren<ActionWidget*>()) {
        if (row->findChild<QAction*>() && row->findChild<QAction*>()->text() == QStringLiteral("Ok"))
            return row;
    }
    return nullptr;
}

void clickOk(CloseToTrayPopupWidget* popup)
{
    ActionWidget* row = okRow(popup);
    // QVERIFY returns only from this helper, so a missing row records the failure while the
    // calling test goes on.
    QVERIFY(row);
    // Clicking the row's centre keeps the press inside the row, whatever its size after DPI
    // scaling.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
}

// Counts the Show events a window gets once armed.
class ShowCounter : public QObject
{
public:
    // Returns false so the window still gets every event; the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
    // Counts from the moment the filter is installed, not from the window's construction.
    int shows = 0;
};

}  // namespace

// Closing the window when it does not close to the tray ends the event loop with 0.
PELUX_SCENARIO(close_without_close_to_tray_quits)
{
    setNames();
    QApplication application(argc, argv);
    // With this off, hiding or closing the window cannot end the loop by itself, so an exit code
    // of 0 has to come from the window's own quit path.
    QApplication::setQuitOnLastWindowClosed(false);
    // Close-to-tray off, so the close request has to quit rather than hide.
    storeGeneral(false, true);
    MainWindow window;
    // The delay lets the loop start and the window appear before the close arrives.
    QTimer::singleShot(500, &window, [&window] { requestClose(&window); });
    // Watchdog: if nothing ends the loop within 20 s the run ends with 9, which the parent's check
    // for 0 rejects.
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(9); });
    return runMonitoredEventLoop();
}

// argv[1]: the window's state when the tray menu's "Quit" is chosen: "hidden", "shown"
// or "popup" (shown with the close-to-tray popup over it). The run must end with 0.
PELUX_SCENARIO(tray_menu_quit)
{
    setNames();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    storeGeneral(true, true);
    // With no argument the state is empty, which neither hides the window nor opens the popup, the
    // same as "shown".
    const QByteArray state = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // The window lives inside this lambda, so it is destroyed after the loop ends and before the
    // scenario returns the code, and that destruction is part of the checked run.
    const int exitCode = [&state] {
        MainWindow window;
        if (state == "hidden")
            window.hide();
        // The popup opens at 300 ms, before Quit fires at 800 ms, so for "popup" it is on screen
        // when Quit is chosen.
        QTimer::singleShot(300, &window, [&window, &state] {
            if (state == "popup")
                window.showCloseToTrayPopup();
        });
        QTimer::singleShot(800, &window, [&window] {
            // A fresh menu over the window's tray icon; its last action is "Quit", as the
            // context-menu test checks.
            auto* menu = new SystemTrayIconContextMenu(widgetsOf<SystemTrayIcon>(&window).value(0));
            menu->actions().last()->trigger();
        });
        // The application instance is the context here because the window is a local of the
        // lambda.
        QTimer::singleShot(20000, QCoreApplication::instance(), [] { QCoreApplication::exit(9); });
        return runMonitoredEventLoop();
    }();
    return exitCode;
}

// argv: the three start-up flags (0/1) and "--autostart" or "-"; prints the window's state.
PELUX_SCENARIO(window_shown_at_start)
{
    setNames();
    QApplication application(argc, argv);
    // The program name plus four arguments: the login flag, the minimized flag, a filler and the
    // autostart marker; fewer arguments end with 2.
    if (argc < 5)
        return 2;
    // Only the first character of each flag is read: "1" is on, anything else off.
    storeGeneral(true, true, argv[1][0] == '1', argv[2][0] == '1');
    MainWindow window;
    // Read right after construction, with no event loop run, so the parent learns whether the
    // constructor alone showed the window.
    std::printf("visible: %d\n", int(window.isVisible()));
    return 0;
}

// A main window on the display it inherits, until the parent ends the run.
PELUX_SCENARIO(main_window_until_ended)
{
    setNames();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindow window;
    std::printf("size: %d %d\n", window.width(), window.height());
    // Flushed at once because the parent waits for this line on the pipe while the process keeps
    // running.
    std::fflush(stdout);
    // A safety end at 60 s; the parent normally kills the process long before.
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(9); });
    return application.exec();
}

// Saves the whole screen of the display it inherits (argv: the file).
PELUX_SCENARIO(grab_screen)
{
    // A QGuiApplication is enough: the grab needs a screen, not widgets.
    QGuiApplication application(argc, argv);
    if (argc < 2)
        return 2;
    // Window id 0 grabs the whole screen, the root window, including the window manager's frames.
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(0);
    // Ends with 0 only when both the grab and the save succeed; the image format comes from the
    // file's suffix.
    return !pixmap.isNull() && pixmap.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

namespace {

// The process's framed top-level window of at least `minimum` size, frame included, as
// the X server and the window manager have it; empty while there is none.
QRect frameOf(const pelux_test::PrivateDisplay& display, qint64 pid, const QSize& minimum)
{
    for (const pelux_test::PrivateDisplay::Window& window : display.visibleWindowsOf(pid)) {
        // Windows smaller than the main window's final size (a tray icon, say) are skipped; the
        // first window that is large enough is measured.
        if (window.geometry.width() < minimum.width() || window.geometry.height() < minimum.height())
            continue;
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const QString extents = QString::fromLatin1(display.runTool(
            QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.id), QStringLiteral("_NET_FRAME_EXTENTS")}));
        // Static, so the pattern is compiled once for all the polls of the settle loop.
        static const QRegularExpression pattern(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const QRegularExpressionMatch match = pattern.match(extents);
        // No extents yet means the window manager has not framed the window; the empty result
        // counts as "not settled" for the caller.
        if (!match.hasMatch())
            return QRect();
        // The captures come as left, right, top, bottom, and adjusted takes (left, top, right,
        // bottom) edge moves; a window at 100,50 of 540x400 with extents 1, 1, 22, 1 gives the
        // frame 99,28 of 542x423.
        return window.geometry.adjusted(-match.captured(1).toInt(), -match.captured(3).toInt(),
                                        match.captured(2).toInt(), match.captured(4).toInt());
    }
    return QRect();
}

}  // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // main started a tray host before the application was built, so its absence here means
        // that start failed on this display.
        QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable(), "the test's tray host is not there");
    }

    void init()
    {
        // Every test starts with close-to-tray on and the notification wanted, so a window's first
        // close shows the popup; the short wait gives the event loop a turn after the change.
        storeGeneral(true, true);
        QTest::qWait(20);
    }

    void firstCloseShowsThePopupAndOkUncheckedHidesStoringNothing()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The spy is attached after the window is exposed, so it counts only stores caused by the
        // close and the popup.
        QSignalSpy stored(Config::global(), &ApplicationConfig::configUpdated);
        requestClose(&window);
        CloseToTrayPopupWidget* popup = findPopup(&window);
        QVERIFY(popup);
        // The window stays shown under its popup until the popup is answered.
        QVERIFY2(window.isVisible(), "the window hid under its popup");
        QVERIFY(popup->findChild<MCheckBox*>());
        QCOMPARE(popup->findChild<MCheckBox*>()->isChecked(), false);

        clickOk(popup);
        QTRY_VERIFY(!findPopup(&window));
        QTRY_VERIFY(!window.isVisible());
        // An extra 50 ms so a queued, late store would still be counted before the check for zero.
        QTest::qWait(50);
        QCOMPARE(stored.count(), 0);

        // With the box left unchecked the stored setting is unchanged, so the next close must
        // bring the popup back.
        window.show();
        requestClose(&window);
        QVERIFY2(findPopup(&window), "the popup did not come back");
    }

    void okWithTheBoxCheckedStoresItAndTheNextCloseHidesAtOnce()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        requestClose(&window);
        CloseToTrayPopupWidget* popup = findPopup(&window);
        QVERIFY(popup);
        // Checking the box asks for no more popups; only Ok is expected to store that, as the next
        // check of the stored field shows.
        popup->findChild<MCheckBox*>()->setChecked(true);
        clickOk(popup);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(general().m_showCloseToTrayNotification, false);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        requestClose(&window);
        // The stored choice now skips the popup: the close hides the window at once.
        QVERIFY(!findPopup(&window));
        QVERIFY(!window.isVisible());
    }

    void dismissingThePopupHidesButStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click outside") << "click";
        QTest::newRow("Escape") << "escape";
    }

    void dismissingThePopupHidesButStoresNothing()
    {
        QFETCH(QString, how);
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        requestClose(&window);
        CloseToTrayPopupWidget* popup = findPopup(&window);
        QVERIFY(popup);
        // The box is checked on purpose: a dismissal must not store it, so the notification field
        // has to stay true.
        popup->findChild<MCheckBox*>()->setChecked(true);
        OverlayWidget* overlay = window.findChild<OverlayWidget*>();
        QVERIFY(overlay);
        if (how == QStringLiteral("click")) {
            // A point at the overlay's corner, away from the popup, counts as a click outside it.
            QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        } else {
            QTest::keyPress(overlay, Qt::Key_Escape);
            QTest::keyRelease(overlay, Qt::Key_Escape);
        }
        QTRY_VERIFY(!findPopup(&window));
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(general().m_showCloseToTrayNotification, true);
    }

    void secondCloseWhileThePopupShowsMakesNoSecondPopup()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        requestClose(&window);
        // The second request arrives while the popup is up; the window must keep one popup and one
        // overlay, not stack a second pair.
        requestClose(&window);
        QCOMPARE(widgetsOf<CloseToTrayPopupWidget>(&window).size(), 1);
        QCOMPARE(window.findChildren<OverlayWidget*>().size(), 1);
    }

    void closingWithoutCloseToTrayQuits()
    {
        // Run in a child process because the scenario ends its event loop, which this shared test
        // process cannot afford.
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("close_without_close_to_tray_quits"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void destroyingTheWindowWithThePopupShownRunsNoPopupHandler()
    {
        // Held by a unique_ptr so the window can be destroyed at a chosen moment, with the popup
        // still open.
        auto window = std::make_unique<MainWindow>();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->showCloseToTrayPopup();
        QVERIFY(findPopup(window.get()));
        ShowCounter counter;
        // Installed just before destruction, so any Show event counted comes from the teardown
        // itself.
        window->installEventFilter(&counter);
        window.reset();
        QCOMPARE(counter.shows, 0);
    }

    void trayMenuQuitEndsTheRunWhateverTheWindowShows_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("window hidden") << "hidden";
        QTest::newRow("window shown") << "shown";
        QTest::newRow("close-to-tray popup shown") << "popup";
    }

    void trayMenuQuitEndsTheRunWhateverTheWindowShows()
    {
        QFETCH(QString, state);
        pelux_test::ChildOptions options;
        // The state reaches the scenario as argv[1].
        options.arguments = {state};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("tray_menu_quit"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void windowStaysHiddenOnlyForAMinimizedLoginStart_data()
    {
        QTest::addColumn<bool>("startAtLogin");
        QTest::addColumn<bool>("startMinimized");
        QTest::addColumn<bool>("autostart");
        QTest::addColumn<bool>("visible");
        QTest::newRow("login start, minimized") << true << true << true << false;
        QTest::newRow("start by hand, minimized") << true << true << false << true;
        QTest::newRow("login start, not minimized") << true << false << true << true;
        QTest::newRow("login entry off, minimized") << false << true << true << true;
        QTest::newRow("defaults") << false << false << false << true;
    }

    void windowStaysHiddenOnlyForAMinimizedLoginStart()
    {
        QFETCH(bool, startAtLogin);
        QFETCH(bool, startMinimized);
        QFETCH(bool, autostart);
        QFETCH(bool, visible);
        pelux_test::ChildOptions options;
        // The filler "x" puts the autostart marker at argv[4], so the scenario's argc check of 5
        // passes.
        options.arguments = {startAtLogin ? QStringLiteral("1") : QStringLiteral("0"),
                             startMinimized ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("x"),
                             autostart ? QStringLiteral("--autostart") : QStringLiteral("-")};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("window_shown_at_start"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        // Going by the table, the window stays hidden only when start-at-login, start-minimized
        // and the autostart marker are all on.
        QVERIFY2(result.standardOutput.contains(visible ? "visible: 1" : "visible: 0"), qPrintable(result.describe()));
    }

    void windowHoldsItsLockAndATrayIcon()
    {
        MainWindow window;
        // The window takes the named lock while it lives.
        QVERIFY(os_layer::isWindowMutexHeld(MainWindow::windowMutexName()));
        SystemTrayIcon* tray = widgetsOf<SystemTrayIcon>(&window).value(0);
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        // The tray icon points back at the window that owns it.
        QCOMPARE(tray->mainWindow(), &window);
        QVERIFY(!tray->icon().isNull());
        // 540 x 400, grown to what the panel needs, already when it is first shown, and
        // no growth afterwards.
        const QSize size = DpiScaler(&window).scaled(QSize(540, 400)).expandedTo(window.minimumSizeHint());
        // expandedTo takes the larger value per dimension: at scale 1 with a minimum size hint of
        // 600x380, the expected size is 600x400.
        QCOMPARE(window.size(), size);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        // Compared again after exposure and 200 ms, so growth after the first show fails the test.
        QCOMPARE(window.size(), size);
    }

    void trayClickTogglesTheWindowOtherActivationsDoNothing()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SystemTrayIcon* tray = widgetsOf<SystemTrayIcon>(&window).value(0);
        // Neither a double click nor a middle click changes the window; only Trigger toggles it.
        tray->onActivated(QSystemTrayIcon::DoubleClick);
        tray->onActivated(QSystemTrayIcon::MiddleClick);
        QVERIFY(window.isVisible());
        tray->onActivated(QSystemTrayIcon::Trigger);
        QVERIFY(!window.isVisible());
        // A double click on the hidden window must not show it either.
        tray->onActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!window.isVisible());
        // As far apart as a person's clicks: the window manager has seen the window go.
        QTest::qWait(300);
        tray->onActivated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());
        // Activation goes through the window manager, so it is awaited, not checked at once.
        QTRY_VERIFY(window.isActiveWindow());

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        // Trigger on a minimized window restores it instead of hiding it.
        tray->onActivated(QSystemTrayIcon::Trigger);
        QVERIFY2(window.isVisible() && !window.isMinimized(), "a minimized window was hidden, not restored");
    }

    void trayContextMenuOffersShowHideAndQuitAndGoesWhenClosed()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SystemTrayIcon* tray = widgetsOf<SystemTrayIcon>(&window).value(0);
        // The activation builds the menu at once but shows it only once the event loop runs, as
        // the next two checks require.
        tray->onActivated(QSystemTrayIcon::Context);
        // Looked up afresh each time, since a closed menu leaves the top-level list only later.
        auto openMenus = [] {
            QList<SystemTrayIconContextMenu*> menus;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* menu = dynamic_cast<SystemTrayIconContextMenu*>(widget))
                    menus << menu;
            }
            return menus;
        };
        QVERIFY2(openMenus().size() == 1 && !openMenus().first()->isVisible(),
                 "the menu opened before the event loop ran");
        QTRY_VERIFY(openMenus().size() == 1 && openMenus().first()->isVisible());
        SystemTrayIconContextMenu* menu = openMenus().first();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QStringLiteral("Show / Hide"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Quit"));
        auto* quit = qobject_cast<MAction*>(actions[2]);
        QVERIFY(quit);
        // The Quit action's icon must be the shared quit glyph, compared by its data.
        QCOMPARE(quit->svgIcon().data, Glyphs::quit().data);

        // Show / Hide on a shown window hides it.
        actions[0]->trigger();
        QVERIFY(!window.isVisible());
        menu->close();
        // Awaited, because the closed menu leaves the top-level list only after the event loop
        // runs.
        QTRY_VERIFY(openMenus().isEmpty());

        tray->onActivated(QSystemTrayIcon::Context);
        QTRY_VERIFY(openMenus().size() == 1);
        // In the new menu, the first action shows the hidden window again.
        openMenus().first()->actions().first()->trigger();
        QVERIFY(window.isVisible());
        openMenus().first()->close();
        tray->onActivated(QSystemTrayIcon::Context);
        // Reopening after a close must give one menu, not two.
        QTRY_COMPARE(openMenus().size(), 1);
        openMenus().first()->close();
        QTRY_VERIFY(openMenus().isEmpty());
    }

    // The window manager places a window by the size it is first shown with: the window
    // has its final size by then, so its whole frame lands on the screen.
    void firstShowPutsTheWholeFrameOnTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1024x768") << QSize(1024, 768);
    }
    void firstShowPutsTheWholeFrameOnTheScreen()
    {
        QFETCH(QSize, screen);
        // A display of its own with the given screen size and a window manager, so the placement
        // does not depend on the shared display's screen.
        pelux_test::PrivateDisplay display(screen);
        QVERIFY2(display.isRunning() && display.startWindowManager(), qPrintable(display.problem()));
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcessEnvironment environment = display.environment();
        // Points the child's user directories into the temporary root.
        pelux_test::isolateUserDirs(root.path(), &environment);

        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.setProgram(QCoreApplication::applicationFilePath());
        // This same test executable, started in scenario mode.
        panel.setArguments({QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("main_window_until_ended")});
        panel.start();
        QVERIFY(panel.waitForStarted(20000));
        // Kills the child on every way out of the test, including a failed QVERIFY returning
        // early.
        const auto endPanel = qScopeGuard([&panel] {
            panel.kill();
            panel.waitForFinished(5000);
        });
        QByteArray said;
        // Reads until a full line has arrived, or until 20 s pass with no output.
        while (!said.contains('\n') && panel.waitForReadyRead(20000))
            said += panel.readAllStandardOutput();
        static const QRegularExpression sizePattern(QStringLiteral("size: (\\d+) (\\d+)"));
        const QRegularExpressionMatch sizeMatch = sizePattern.match(QString::fromLatin1(said));
        QVERIFY2(sizeMatch.hasMatch(), said.constData());
        // The size the window had after construction; frameOf ignores any window smaller than
        // this.
        const QSize finalSize(sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt());

        // Settled: the same frame, around a window of the final size, on three looks
        // 300 ms apart.
        QRect frame;
        int sameLooks = 0;
        const bool settled = pelux_test::waitUntil(
            [&] {
                const QRect now = frameOf(display, panel.processId(), finalSize);
                // sameLooks counts consecutive equal, non-empty frames: looks A, B, B, B give 0,
                // 0, 1, 2, so the frame is settled on the fourth look, three equal looks 300 ms
                // apart.
                sameLooks = !now.isEmpty() && now == frame ? sameLooks + 1 : 0;
                frame = now;
                // Waits only while not yet settled, so a settled frame ends the loop at once.
                if (sameLooks < 2)
                    QTest::qWait(300);
                return sameLooks >= 2;
            },
            20000);

        pelux_test::ChildOptions grab;
        grab.environment = environment;
        grab.arguments = {pelux_test::screenshotPath(
            QStringLiteral("main_window_first_place_%1x%2.png").arg(screen.width()).arg(screen.height()))};
        // The screen is grabbed before the checks, so a failing run still leaves a picture; the
        // grab child shares the private display through the environment.
        const pelux_test::ChildResult grabbed = pelux_test::runScenario(QStringLiteral("grab_screen"), grab);
        QVERIFY2(grabbed.exitedWith(0), qPrintable(grabbed.describe()));

        QVERIFY2(settled, qPrintable(QStringLiteral("no settled main window; last frame seen %1,%2 %3x%4")
                                         .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        const QRect screenRect(QPoint(0, 0), screen);
        // contains() requires the whole frame, not only part of it, inside the screen's rectangle.
        QVERIFY2(screenRect.contains(frame),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 is not whole on the %5x%6 screen")
                                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                .arg(screen.width()).arg(screen.height())));
    }

    void popupScreenshot()
    {
        MainWindow window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showCloseToTrayPopup();
        QTest::qWait(300);
        // grab() renders the window with the popup over it, one frame 300 ms after the popup
        // opened.
        QVERIFY(window.grab().save(pelux_test::screenshotPath(QStringLiteral("main_window_popup_unit.png"))));
    }
};

// The X server, window manager and tray host come before the application object, which
// connects to the display once.
int main(int argc, char** argv)
{
    return pelux_test::testMain(argc, argv, [](int appArgc, char** appArgv) {
        pelux_test::PrivateDisplay display;
        // Any missing piece ends the run as skipped rather than failed.
        if (!display.isRunning() || !display.startWindowManager() || !display.startTrayHost()) {
            std::fprintf(stdout, "SKIP: %s\n", qPrintable(display.problem()));
            return pelux_test::kSkipExitCode;
        }
        // Set in this process's environment, which child processes inheriting it also see.
        qputenv("DISPLAY", display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        // With no session bus, Qt's tray icon uses the X tray protocol that the started tray host
        // serves.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        setNames();
        QApplication application(appArgc, appArgv);
        // Test windows come and go; closing the last one must not end the run.
        QApplication::setQuitOnLastWindowClosed(false);
        TestMainWindow test;
        return QTest::qExec(&test, appArgc, appArgv);
    });
}

#include "tst_main_window_x11.moc"
