// The whole panel as a person meets it: the real executable on an X server of the
// test's own, with openbox as window manager and, where a case needs one, trayer as
// tray host; xdotool and wmctrl give the input, the stand-in server plays the server,
// and every case has fresh per-user folders shared by all panels it starts.
//
// Screenshots of the main window, the close-to-tray popup, the settings tool and the
// crash dialog go to PELUX_SCREENSHOT_DIR.

#include "kestal_server_gui/os_layer/process_group.h"
#include "pelux_test/child_process.h"
#include "pelux_test/isolated_user_dirs.h"
#include "pelux_test/private_display.h"
#include "pelux_test/test_main.h"
#include "stand_in.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using pelux_test::holdsNothing;
using pelux_test::PrivateDisplay;
using pelux_test::waitUntil;

namespace {

constexpr int kWaitMs = 20000;
// The panel's exit status after the crash dialog has closed.
constexpr int kCrashExitCode = 0x15;

const QString kCrashDialogTitle = QStringLiteral("Fatal Error - Kestal Server GUI");

QString panelPath()
{
    return QStringLiteral(KESTAL_SERVER_GUI_PATH);
}

// A desktop and one user's folders: what every case starts from.
class Session
{
public:
    explicit Session(bool withTrayHost)
    {
        if (!m_display.isRunning()) {
            m_problem = m_display.problem();
            return;
        }
        if (!m_display.startWindowManager() || (withTrayHost && !m_display.startTrayHost())) {
            m_problem = m_display.problem();
            return;
        }
        m_environment = m_display.environment();
        pelux_test::isolateUserDirs(m_root.path(), &m_environment);
        m_recordFile = m_root.filePath(QStringLiteral("server-starts.jsonl"));
        m_environment.insert(QStringLiteral("KESTAL_STAND_IN_RECORD"), m_recordFile);
        m_environment.insert(QStringLiteral("KESTAL_STAND_IN_TICK_MS"), QStringLiteral("400"));
        // Under the sanitizers the crash case needs the fault signals for the monitor.
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"),
                             m_environment.value(QStringLiteral("ASAN_OPTIONS"))
                                 + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"
                                                  ":allow_user_segv_handler=1"));
        m_ready = true;
    }

    bool isReady() const { return m_ready; }
    QString problem() const { return m_problem; }
    const PrivateDisplay& display() const { return m_display; }
    QProcessEnvironment& environment() { return m_environment; }
    QString recordFile() const { return m_recordFile; }
    QString root() const { return m_root.path(); }
    QString settingsFile() const
    {
        return m_environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Kestal/Kestal Server GUI.conf");
    }
    QString crashReportsDir() const
    {
        return m_environment.value(QStringLiteral("XDG_DATA_HOME"))
            + QStringLiteral("/Kestal/Kestal Server GUI/crash_reports");
    }

    // Writes fields of the panel's sections before a panel starts ("general/m_closeToTray").
    // Start at login on: a panel started with --autostart then starts its server at once.
    void storeStartAtLogin() const
    {
        storeSettings({{QStringLiteral("general/m_startAtSystemStartup"), QStringLiteral("TRUE")}});
    }

    void storeSettings(const QList<QPair<QString, QString>>& values) const
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        QSettings settings(settingsFile(), QSettings::IniFormat);
        for (const auto& [key, value] : values)
            settings.setValue(QStringLiteral("common_configs/") + key, value);
    }
    QString storedSetting(const QString& key) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        return settings.value(QStringLiteral("common_configs/") + key).toString();
    }

    QList<stand_in::Record> serverStarts() const { return stand_in::records(m_recordFile); }

    // The stand-in's processes that were asked to end (KESTAL_STAND_IN_TERM_LOG).
    QString termLogFile() const { return m_root.filePath(QStringLiteral("terminated.log")); }
    QList<qint64> terminated() const
    {
        QList<qint64> pids;
        QFile file(termLogFile());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.endsWith(" SIGTERM"))
                    pids << line.split(' ').first().toLongLong();
            }
        }
        return pids;
    }
    // A server behind a shell wrapper that does not exec, with a worker of its own; each
    // process tells when it is asked to end.
    void useForkingServerBehindAWrapper()
    {
        m_environment.insert(QStringLiteral("KESTAL_STAND_IN_WRAPPER"), QStringLiteral("1"));
        m_environment.insert(QStringLiteral("KESTAL_STAND_IN_FORK_WORKER"), QStringLiteral("1"));
        m_environment.insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), termLogFile());
    }

    // Everything the panels of this session logged.
    QString panelLogs() const
    {
        QString text;
        const QDir logs(m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Kestal/Kestal Server GUI/logs"));
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    PrivateDisplay m_display;
    QTemporaryDir m_root;
    QProcessEnvironment m_environment;
    QString m_recordFile;
    QString m_problem;
    bool m_ready = false;
};

// One panel process of a session.
class Panel
{
public:
    // `adjustEnvironment` changes the session's environment for this panel alone;
    // `runner`: a program and its arguments that run the panel in their place (prlimit);
    // `blocked`: signals the panel starts with blocked, as a launcher may leave them.
    Panel(Session& session, const QStringList& arguments = {},
          const std::function<void(QProcessEnvironment&)>& adjustEnvironment = {},
          const QStringList& runner = {}, const QList<int>& blocked = {})
        : m_session(session)
        , m_index(++s_count)
    {
        if (!blocked.isEmpty()) {
            m_process.setChildProcessModifier([blocked] {
                sigset_t mask;
                sigemptyset(&mask);
                for (const int signal : blocked)
                    sigaddset(&mask, signal);
                ::sigprocmask(SIG_BLOCK, &mask, nullptr);
            });
        }
        QProcessEnvironment environment = session.environment();
        if (adjustEnvironment)
            adjustEnvironment(environment);
        m_process.setProcessEnvironment(environment);
        if (runner.isEmpty()) {
            m_process.setProgram(panelPath());
            m_process.setArguments(arguments);
        } else {
            m_process.setProgram(runner.first());
            m_process.setArguments(runner.mid(1) + QStringList{panelPath()} + arguments);
        }
        m_process.setStandardOutputFile(QDir(session.root()).filePath(QStringLiteral("panel-%1.out").arg(m_index)));
        // A runner may limit the size of every file the panel writes (prlimit), and what it
        // writes to its standard error before it tells of that limit grows with the
        // session's paths: that comes through a pipe then, which no such limit cuts.
        m_errorsThroughPipe = !runner.isEmpty();
        if (!m_errorsThroughPipe)
            m_process.setStandardErrorFile(QDir(session.root()).filePath(QStringLiteral("panel-%1.err").arg(m_index)));
        m_process.start();
        m_process.waitForStarted(kWaitMs);
    }
    ~Panel()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The panel's viewable top-level window (the tray icon's small window aside).
    std::optional<PrivateDisplay::Window> mainWindow() const
    {
        for (const PrivateDisplay::Window& window : m_session.display().visibleWindowsOf(pid())) {
            if (window.geometry.width() >= 200 && window.geometry.height() >= 150
                && m_session.display().windowsNamed(kCrashDialogTitle).indexOf(window.id) < 0)
                return window;
        }
        return std::nullopt;
    }
    std::optional<PrivateDisplay::Window> trayIcon() const
    {
        for (const PrivateDisplay::Window& window : m_session.display().visibleWindowsOf(pid())) {
            if (window.geometry.width() < 64 && window.geometry.height() < 64)
                return window;
        }
        return std::nullopt;
    }
    quint64 waitForMainWindow() const
    {
        std::optional<PrivateDisplay::Window> window;
        waitUntil([&] { return bool(window = mainWindow()); }, kWaitMs);
        return window ? window->id : 0;
    }

    bool waitForExit(int timeoutMs = kWaitMs)
    {
        return waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // "exit code N" or how else it ended, for comparisons that show the difference.
    QString howItEnded() const
    {
        if (m_process.state() != QProcess::NotRunning)
            return QStringLiteral("still running");
        if (m_process.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed by a signal");
        return QStringLiteral("exit code %1").arg(m_process.exitCode());
    }
    // The start of what it wrote to its standard error (a crash report begins there).
    QString errorOutputStart() const
    {
        if (m_errorsThroughPipe)
            return QString::fromUtf8(errorsFromThePipe().left(3000));
        QFile file(QDir(m_session.root()).filePath(QStringLiteral("panel-%1.err").arg(m_index)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().left(3000)) : QString();
    }
    QString errorOutput() const
    {
        if (m_errorsThroughPipe)
            return QString::fromUtf8(errorsFromThePipe().right(4000));
        QFile file(QDir(m_session.root()).filePath(QStringLiteral("panel-%1.err").arg(m_index)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(4000)) : QString();
    }

private:
    const QByteArray& errorsFromThePipe() const
    {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }

    static inline int s_count = 0;
    Session& m_session;
    int m_index = 0;
    mutable QProcess m_process;
    bool m_errorsThroughPipe = false;
    mutable QByteArray m_errors;
};

QImage grabWindow(const Session& session, quint64 window)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grab.png"));
    pelux_test::ChildOptions options;
    options.environment = session.display().environment();
    options.arguments = {QString::number(window), path};
    const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("grab_window"), options);
    if (!result.exitedWith(0))
        qWarning("grab_window: %s", qPrintable(result.describe()));
    return QImage(path);
}

void saveScreenshot(const Session& session, quint64 window, const QString& name)
{
    const QImage image = grabWindow(session, window);
    QVERIFY2(!image.isNull(), "the window could not be grabbed");
    QVERIFY(image.save(pelux_test::screenshotPath(name)));
}

// Whether the window shows something drawn: a frame the panel's event loop painted, not
// the blank of a window that has only been mapped.
bool isPainted(const Session& session, quint64 window)
{
    const QImage image = grabWindow(session, window);
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// Opens the tray icon's menu with a right click and, once the menu shows and is drawn
// (saved as `screenshot` when one is named), clicks its last entry, "Quit"; false when
// no menu showed.
bool quitThroughTheTrayMenu(const Session& session, const Panel& panel, const QString& screenshot = QString())
{
    const std::optional<PrivateDisplay::Window> tray = panel.trayIcon();
    if (!tray)
        return false;
    const std::optional<PrivateDisplay::Window> window = panel.mainWindow();
    std::optional<PrivateDisplay::Window> menu;
    const auto menuShows = [&] {
        for (const PrivateDisplay::Window& shown : session.display().visibleWindowsOf(panel.pid())) {
            if (shown.id != tray->id && (!window || shown.id != window->id)) {
                menu = shown;
                return isPainted(session, shown.id);
            }
        }
        return false;
    };
    session.display().click(tray->id, QPoint(tray->geometry.width() / 2, tray->geometry.height() / 2), 3);
    if (!waitUntil(menuShows, kWaitMs))
        return false;
    if (!screenshot.isEmpty())
        grabWindow(session, menu->id).save(pelux_test::screenshotPath(screenshot));
    // The middle of the last row: a quarter of the menu's height above its foot holds
    // it, whatever the style's paddings.
    session.display().click(menu->id, QPoint(menu->geometry.width() / 2, menu->geometry.height() * 3 / 4 + 2));
    return true;
}

// The bounding box of the pixels that match, inside `area`.
QRect boundsOf(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches)
{
    QRect bounds;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (matches(image.pixelColor(x, y)))
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// The close-to-tray popup: the bright box on the dimmed window.
QRect popupBounds(const QImage& window)
{
    return boundsOf(window, window.rect(), [](QColor c) { return c.lightness() > 200; });
}

// The share of the pixels at the window's centre, over the log view, that are the light
// grey of a tool's surface; the log view itself is white with dark text there.
double toolSurfaceShareAtCentre(const QImage& window)
{
    const QRect centre(window.width() / 2 - 60, window.height() / 2 - 25, 120, 50);
    const QRect within = centre.intersected(window.rect());
    int matching = 0;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            const int lightness = window.pixelColor(x, y).lightness();
            matching += lightness >= 215 && lightness <= 250 ? 1 : 0;
        }
    }
    return within.isEmpty() ? 0.0 : double(matching) / (within.width() * within.height());
}

bool isAlive(qint64 pid)
{
    return stand_in::isAlive(pid);
}

// Starts one more panel of the session with these arguments, its environment changed
// by `adjust`, while `first` runs with its window minimized (and, with `firstStopped`,
// SIGSTOPped until the next one has ended). It hands over when it ends with 0 without a
// window of its own and the first window comes to the front: empty then, else what went
// otherwise.
QString handOverFrom(Session& session, const Panel& first, quint64 window,
                     const QStringList& arguments = {QStringLiteral("--autostart")},
                     const std::function<void(QProcessEnvironment&)>& adjust = {}, bool firstStopped = false)
{
    session.display().runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)});
    if (!waitUntil([&] { return !first.mainWindow(); }, kWaitMs))
        return QStringLiteral("the first window could not be minimized");
    pid_t stopped = 0;
    const auto resumeFirst = [&stopped] {
        if (stopped > 0)
            ::kill(std::exchange(stopped, 0), SIGCONT);
    };
    const auto resumeOnReturn = qScopeGuard(resumeFirst);
    if (firstStopped) {
        if (::kill(pid_t(first.pid()), SIGSTOP) != 0)
            return QStringLiteral("the first panel could not be stopped");
        stopped = pid_t(first.pid());
    }
    Panel next(session, arguments, adjust);
    bool mapped = false;
    waitUntil(
        [&] {
            if (!session.display().visibleWindowsOf(next.pid()).isEmpty())
                mapped = true;
            return !next.isRunning();
        },
        kWaitMs);
    if (next.howItEnded() != QLatin1String("exit code 0"))
        return QStringLiteral("the next panel: %1\n%2").arg(next.howItEnded(), next.errorOutput());
    if (mapped)
        return QStringLiteral("the next panel mapped a window of its own");
    resumeFirst();
    if (!waitUntil([&] { return first.mainWindow() && session.display().activeWindow() == window; }, kWaitMs))
        return QStringLiteral("the first window did not come to the front: the next panel met none\n")
            + next.errorOutput();
    return QString();
}

}  // namespace

// Saves a grab of one window of the display (argv: window id, output file).
PELUX_SCENARIO(grab_window)
{
    QGuiApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(WId(QByteArray(argv[1]).toULongLong()));
    return !pixmap.isNull() && pixmap.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}

class TestPanelEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(panelPath()).isExecutable(), qPrintable(panelPath()));
        for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool", "wmctrl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh)").arg(tool)));
        }
    }

    void startRunsTheStoredOptionsStopEndsItStartRunsItAgain()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        const QString storage = session.root() + QStringLiteral("/message store");
        QVERIFY(QDir().mkpath(storage));
        session.storeSettings({{QStringLiteral("server_launch/m_listenHost"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("server_launch/m_listenPort"), QStringLiteral("17771")},
                               {QStringLiteral("server_launch/m_storageDir"), storage},
                               {QStringLiteral("server_launch/m_otherOptions"),
                                QStringLiteral("--log-level debug --name \"two words\"")}});
        Panel panel(session);
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));

        // A start by hand waits for Start.
        QTest::qWait(1500);
        QCOMPARE(session.serverStarts().size(), 0);
        saveScreenshot(session, window, QStringLiteral("main_window_stopped.png"));

        // The keyboard, as the panel's focus order has it: the host, port, storage and
        // options editors, then Start/Stop, "Clear log" and "Settings".
        const QImage stopped = grabWindow(session, window);
        session.display().key({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                               QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(panel.errorOutput()));
        const stand_in::Record first = session.serverStarts().first();
        QCOMPARE(first.arguments,
                 QStringList({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:17771"),
                              QStringLiteral("--storage-dir"), storage, QStringLiteral("--log-level"),
                              QStringLiteral("debug"), QStringLiteral("--name"), QStringLiteral("two words")}));
        QCOMPARE(QFileInfo(first.cwd).canonicalFilePath(), QFileInfo(panelPath()).canonicalPath());
        QVERIFY(isAlive(first.pid));

        // Its output reaches the log view: the view below the options changes.
        const QRect logArea(0, stopped.height() / 2, stopped.width(), stopped.height() / 2);
        QVERIFY2(waitUntil([&] { return grabWindow(session, window).copy(logArea) != stopped.copy(logArea); }, kWaitMs),
                 "the log view shows nothing new after the start");
        QTest::qWait(1000);
        saveScreenshot(session, window, QStringLiteral("main_window_running.png"));

        session.display().key({QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return !isAlive(first.pid); }, kWaitMs), "Stop left the server running");
        QTest::qWait(2500);
        QCOMPARE(session.serverStarts().size(), 1);   // no restart after a Stop

        session.display().key({QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 2; }, kWaitMs), qPrintable(panel.errorOutput()));
        const stand_in::Record second = session.serverStarts().last();
        QCOMPARE(second.arguments, first.arguments);
        QVERIFY(isAlive(second.pid));

        // The settings tool opens over the window from the button beside Start and
        // covers the middle of the log view; Escape closes it.
        const double withoutTool = toolSurfaceShareAtCentre(grabWindow(session, window));
        QVERIFY2(withoutTool < 0.5, qPrintable(QStringLiteral("the log view looks covered already: %1").arg(withoutTool)));
        session.display().key({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
        double withTool = 0;
        QVERIFY2(waitUntil([&] { return (withTool = toolSurfaceShareAtCentre(grabWindow(session, window))) > 0.5; },
                           kWaitMs),
                 qPrintable(QStringLiteral("Settings showed no tool over the window (share of its surface at the centre: %1)")
                                .arg(withTool)));
        QTest::qWait(500);
        saveScreenshot(session, window, QStringLiteral("settings_tool.png"));
        session.display().key({QStringLiteral("Escape")});
        QVERIFY2(waitUntil([&] { return (withTool = toolSurfaceShareAtCentre(grabWindow(session, window))) < 0.5; },
                           kWaitMs),
                 qPrintable(QStringLiteral("Escape left the settings tool open (%1)").arg(withTool)));

        session.display().requestClose(window);
        QVERIFY(panel.waitForExit());
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(!isAlive(second.pid), "the server outlived the panel");
    }

    void closingWithATrayHidesWithThePopupOnceAndTrayQuitEndsAll()
    {
        Session session(true);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        QVERIFY(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs));
        const qint64 server = session.serverStarts().first().pid;
        QVERIFY(waitUntil([&] { return bool(panel.trayIcon()); }, kWaitMs));

        // The first close shows the popup over the window, which stays.
        session.display().requestClose(window);
        QImage withPopup;
        QRect popup;
        QVERIFY2(waitUntil(
                     [&] {
                         withPopup = grabWindow(session, window);
                         popup = popupBounds(withPopup);
                         return !popup.isEmpty() && popup.width() < withPopup.width() - 20;
                     },
                     kWaitMs),
                 "no popup over the window");
        QVERIFY(panel.mainWindow());
        QVERIFY(withPopup.save(pelux_test::screenshotPath(QStringLiteral("close_to_tray_popup.png"))));

        // "Don't show this message again.", then "Ok" at the popup's foot.
        session.display().key({QStringLiteral("Tab"), QStringLiteral("space")});
        QTest::qWait(500);
        saveScreenshot(session, window, QStringLiteral("close_to_tray_popup_checked.png"));
        session.display().click(window, QPoint(popup.center().x(), popup.bottom() - 15));
        QVERIFY2(waitUntil([&] { return !panel.mainWindow(); }, kWaitMs), "Ok left the window shown");
        QCOMPARE(session.storedSetting(QStringLiteral("general/m_showCloseToTrayNotification")), QStringLiteral("FALSE"));
        QVERIFY(panel.isRunning());
        QVERIFY(isAlive(server));

        // The tray icon brings it back; closing again hides it at once, without a popup.
        const std::optional<PrivateDisplay::Window> tray = panel.trayIcon();
        QVERIFY(tray);
        session.display().click(tray->id, QPoint(tray->geometry.width() / 2, tray->geometry.height() / 2));
        QVERIFY2(waitUntil([&] { return bool(panel.mainWindow()); }, kWaitMs), "a click on the tray icon showed nothing");
        const quint64 shownAgain = panel.mainWindow()->id;
        session.display().requestClose(shownAgain);
        QVERIFY2(waitUntil([&] { return !panel.mainWindow(); }, kWaitMs), "the second close did not hide the window");

        // The tray menu's last entry is "Quit".
        QVERIFY2(quitThroughTheTrayMenu(session, panel, QStringLiteral("tray_menu.png")), "a right click on the tray icon showed no menu");
        QVERIFY2(panel.waitForExit(), "Quit in the tray menu did not end the panel");
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(!isAlive(server), "the server outlived the panel");
    }

    void withoutATrayClosingQuitsAndStopsTheServer_data()
    {
        QTest::addColumn<bool>("serverIgnoresTerminate");
        QTest::newRow("server ends when asked") << false;
        QTest::newRow("server ignores SIGTERM") << true;
    }

    void withoutATrayClosingQuitsAndStopsTheServer()
    {
        QFETCH(bool, serverIgnoresTerminate);
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        if (serverIgnoresTerminate)
            session.environment().insert(QStringLiteral("KESTAL_STAND_IN_IGNORE_SIGTERM"), QStringLiteral("1"));
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        QVERIFY(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs));
        const qint64 server = session.serverStarts().first().pid;

        QElapsedTimer sinceClose;
        sinceClose.start();
        session.display().requestClose(window);
        QVERIFY2(panel.waitForExit(), "closing the window without a tray did not quit");
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(!isAlive(server), "the server outlived the panel");
        if (serverIgnoresTerminate) {
            // It was killed only after the panel had waited for it to end.
            QVERIFY2(sinceClose.elapsed() >= 1900, qPrintable(QString::number(sinceClose.elapsed())));
        }
    }

    void withoutATrayAMinimizedLoginStartStillShowsTheWindow()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeSettings({{QStringLiteral("general/m_startAtSystemStartup"), QStringLiteral("TRUE")},
                               {QStringLiteral("general/m_startMinimized"), QStringLiteral("TRUE")}});
        Panel panel(session, {QStringLiteral("--autostart")});
        QVERIFY2(panel.waitForMainWindow(), "the only way back to the panel was hidden");
        QVERIFY(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs));
    }

    void loginStartMinimizedMapsNoWindowButStartsTheServer()
    {
        Session session(true);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeSettings({{QStringLiteral("general/m_startAtSystemStartup"), QStringLiteral("TRUE")},
                               {QStringLiteral("general/m_startMinimized"), QStringLiteral("TRUE")}});
        Panel panel(session, {QStringLiteral("--autostart")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(panel.errorOutput()));
        QVERIFY(waitUntil([&] { return bool(panel.trayIcon()); }, kWaitMs));
        QTest::qWait(1000);
        QVERIFY2(!panel.mainWindow(), "a login start with start minimized mapped its window");

        // A start by hand with the same settings shows the window (a second panel would
        // only wake this one, so this one quits first).
        QVERIFY2(quitThroughTheTrayMenu(session, panel), "a right click on the tray icon showed no menu");
        QVERIFY(panel.waitForExit());
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));

        Panel byHand(session);
        QVERIFY2(byHand.waitForMainWindow(), "a start by hand kept the window hidden");
        QTest::qWait(1500);
        QCOMPARE(session.serverStarts().size(), 1);
    }

    void secondStartBringsTheFirstWindowToTheFront()
    {
        Session session(true);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        Panel first(session);
        const quint64 window = first.waitForMainWindow();
        QVERIFY2(window, qPrintable(first.errorOutput()));
        // The second start waits for nothing of the first: it ends while the first is
        // stopped, and the first comes to the front once it runs again.
        const QString handOver = handOverFrom(session, first, window, {}, {}, true);
        QVERIFY2(handOver.isEmpty(), qPrintable(handOver));
        QVERIFY(first.isRunning());
    }

    void killedPanelLeavesNoServerRunning()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(panel.errorOutput()));
        const qint64 server = session.serverStarts().first().pid;
        QVERIFY(isAlive(server));
        ::kill(pid_t(panel.pid()), SIGKILL);
        QVERIFY(panel.waitForExit());
        QVERIFY2(waitUntil([&] { return !isAlive(server); }, kWaitMs), "the server outlived the killed panel");
    }

    void fileSizeLimitLeavesThePanelAndItsServerRunning()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit is not installed");
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeStartAtLogin();
        // Less than the panel logs while it starts its server; a soft limit, so that the
        // stand-in's record, longer with longer paths, is written under the hard one.
        Panel panel(session, {QStringLiteral("--autostart")}, {},
                    {QStringLiteral("prlimit"), QStringLiteral("--fsize=512:unlimited")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(panel.errorOutput()));
        QVERIFY2(waitUntil([&] { return panel.errorOutput().contains(QStringLiteral("Log file cannot be written")); },
                           kWaitMs),
                 qPrintable(panel.errorOutput()));
        QTest::qWait(1500);
        QCOMPARE(panel.howItEnded(), QStringLiteral("still running"));
        QVERIFY2(isAlive(session.serverStarts().first().pid), "the server did not outlive the full log file");
        QCOMPARE(session.serverStarts().size(), 1);
        QCOMPARE(panel.errorOutput().count(QStringLiteral("Log file cannot be written")), 1);
    }

    void settingsBehindAFifoStartThePanelOnDefaults()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        QVERIFY(QDir().mkpath(QFileInfo(session.settingsFile()).absolutePath()));
        QCOMPARE(::mkfifo(QFile::encodeName(session.settingsFile()).constData(), 0600), 0);
        Panel panel(session);
        QVERIFY2(panel.waitForMainWindow(), qPrintable(panel.errorOutput()));
        QVERIFY2(panel.errorOutput().contains(QStringLiteral("CRITICAL :0 - Settings cannot be read from \"%1\" "
                                                             "(it is not a regular file)")
                                                  .arg(session.settingsFile())),
                 qPrintable(panel.errorOutput()));
        // A second start is not held up either: it hands over and ends.
        Panel second(session);
        QVERIFY(second.waitForExit());
        QCOMPARE(second.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY(QFileInfo(session.settingsFile()).exists() && !QFileInfo(session.settingsFile()).isFile());
    }

    // Every orderly end of the panel asks each process of the server's group to end and
    // leaves none of them: the server behind its wrapper and the server's worker.
    void everyOrderlyEndLeavesNoneOfTheServersProcesses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Quit in the tray menu") << "quit";
        QTest::newRow("closing without a tray") << "close";
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
        QTest::newRow("SIGHUP") << "SIGHUP";
    }
    void everyOrderlyEndLeavesNoneOfTheServersProcesses()
    {
        QFETCH(QString, how);
        Session session(how == QLatin1String("quit"));
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.useForkingServerBehindAWrapper();
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 2; }, kWaitMs), qPrintable(panel.errorOutput()));
        const QList<stand_in::Record> processes = session.serverStarts();
        const qint64 group = processes.first().pgid;
        QCOMPARE(processes.last().pgid, group);
        QVERIFY(group != panel.pid());

        if (how == QLatin1String("quit")) {
            QVERIFY(waitUntil([&] { return bool(panel.trayIcon()); }, kWaitMs));
            QVERIFY2(quitThroughTheTrayMenu(session, panel), "a right click on the tray icon showed no menu");
        } else if (how == QLatin1String("close")) {
            session.display().requestClose(window);
        } else {
            const int signal = how == QLatin1String("SIGTERM") ? SIGTERM : how == QLatin1String("SIGINT") ? SIGINT : SIGHUP;
            ::kill(pid_t(panel.pid()), signal);
        }
        QVERIFY2(panel.waitForExit(), qPrintable(panel.errorOutput()));
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        const qint64 left = os_layer::liveMemberOfProcessGroup(group);
        if (left)
            os_layer::signalProcessGroup(group, SIGKILL);
        QVERIFY2(!left, qPrintable(QStringLiteral("process %1 of the server's group outlived the panel").arg(left)));
        const QList<qint64> terminated = session.terminated();
        for (const stand_in::Record& process : processes)
            QVERIFY2(terminated.contains(process.pid), qPrintable(QStringLiteral("%1 was not asked to end").arg(process.pid)));
        if (how.startsWith(QLatin1String("SIG"))) {
            const QString logs = session.panelLogs();
            QVERIFY2(logs.contains(QRegularExpression(QStringLiteral(" INFO [^\\r\\n]*Quitting on signal \"%1\"").arg(how))),
                     qPrintable(logs.right(2000)));
        }
    }

    // A worker that left the group, ignores SIGTERM and forks its successor and ends,
    // over and over (a daemon that re-forks itself): SIGTERM quits the panel in its
    // bounds, the generations that end while it waits do not pile up as zombies of the
    // panel, none of the loop is left and nothing is given up.
    void quitFollowsAWorkerThatKeepsForkingToItsEnd()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        for (const auto& [name, value] : {std::pair{"KESTAL_STAND_IN_WORKERS", "1"}, {"KESTAL_STAND_IN_STUBBORN_WORKERS", "1"},
                                          {"KESTAL_STAND_IN_DETACH", "setsid"}, {"KESTAL_STAND_IN_REFORK", "1"}})
            session.environment().insert(QString::fromLatin1(name), QString::fromLatin1(value));
        session.environment().insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), session.termLogFile());
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        QVERIFY2(panel.waitForMainWindow(), qPrintable(panel.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 2; }, kWaitMs), qPrintable(panel.errorOutput()));
        const qint64 leader = session.serverStarts().first().pid;
        const stand_in::Record worker = session.serverStarts().at(1);
        QCOMPARE(worker.pgid, worker.pid);
        // The loop is found by its environment: its ids may go to other processes once it
        // has gone.
        const auto loopLeft = [&session] { return !stand_in::processesRecordingTo(session.recordFile()).isEmpty(); };
        const auto endLoop = qScopeGuard([&session] { stand_in::endProcessesRecordingTo(session.recordFile()); });
        QVERIFY(waitUntil([&] { return !isAlive(worker.pid); }, kWaitMs));

        QElapsedTimer sinceQuit;
        sinceQuit.start();
        ::kill(pid_t(panel.pid()), SIGTERM);
        // The generations that end while the stop waits, once the windows have gone (the
        // quit asks the server to end, hides the windows and then waits, turning no event
        // loop): one that was there at one look and has gone at the next, while the panel
        // lives and the loop still runs, was reaped by the wait. Unreaped until the wait
        // had ended, each would still be there when the loop had been killed.
        stand_in::ReapWatch reaps(panel.pid(), worker.pgid);
        bool windowsGone = false;
        while (panel.isRunning() && sinceQuit.elapsed() < kWaitMs) {
            // An ended panel has no children left: its zombies went to another parent.
            if (windowsGone && stand_in::isAlive(panel.pid()))
                reaps.look();
            else
                windowsGone = session.display().visibleWindowsOf(panel.pid()).isEmpty();
            QTest::qWait(10);
        }
        const qint64 took = sinceQuit.elapsed();
        QVERIFY(panel.waitForExit());
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(session.terminated().contains(leader), "the server was not asked to end");
        QVERIFY2(windowsGone, "the panel's window stayed until its end");
        QVERIFY2(reaps.reapedWhileTheLoopRan(), "no zombie of the loop was reaped while the stop waited");
        QVERIFY2(waitUntil([&] { return !loopLeft(); }, kWaitMs),
                 qPrintable(QStringLiteral("the loop outlived the panel\n") + session.panelLogs().right(1500)));
        // 2000 ms for SIGTERM, the kill and the panel's own end.
        QVERIFY2(took < 10000, qPrintable(QStringLiteral("quitting took %1 ms").arg(took)));
        QVERIFY2(!session.panelLogs().contains(QStringLiteral("could not be ended")), qPrintable(session.panelLogs().right(2000)));
        qInfo("quit in %lld ms", took);
    }

    // A server that does not end at once when asked (it ignores SIGTERM, or it is
    // stopped and then flushes for a second) has its 2000 ms; the panel's windows and
    // tray icon are gone before they are over. A stopped server is woken and ends by
    // its own handling.
    void quitTakesTheWindowsAwayBeforeTheServerHasEnded_data()
    {
        QTest::addColumn<bool>("serverStopped");
        QTest::newRow("server ignores SIGTERM") << false;
        QTest::newRow("server stopped with SIGSTOP") << true;
    }
    void quitTakesTheWindowsAwayBeforeTheServerHasEnded()
    {
        QFETCH(bool, serverStopped);
        Session session(true);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        if (serverStopped) {
            session.environment().insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), session.termLogFile());
            session.environment().insert(QStringLiteral("KESTAL_STAND_IN_TERM_DELAY_MS"), QStringLiteral("1000"));
        } else {
            session.environment().insert(QStringLiteral("KESTAL_STAND_IN_IGNORE_SIGTERM"), QStringLiteral("1"));
        }
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        QVERIFY2(panel.waitForMainWindow(), qPrintable(panel.errorOutput()));
        QVERIFY(waitUntil([&] { return bool(panel.trayIcon()); }, kWaitMs));
        QVERIFY(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs));
        const qint64 server = session.serverStarts().first().pid;
        if (serverStopped)
            QCOMPARE(::kill(pid_t(server), SIGSTOP), 0);

        QElapsedTimer sinceQuit;
        sinceQuit.start();
        ::kill(pid_t(panel.pid()), SIGTERM);
        bool serverAliveWhenGone = false;
        QVERIFY2(waitUntil(
                     [&] {
                         const bool alive = isAlive(server);
                         if (panel.mainWindow() || panel.trayIcon())
                             return false;
                         serverAliveWhenGone = alive;
                         return true;
                     },
                     kWaitMs),
                 qPrintable(QStringLiteral("stayed: window %1, tray icon %2; the panel: %3\n%4")
                                .arg(bool(panel.mainWindow()))
                                .arg(bool(panel.trayIcon()))
                                .arg(panel.howItEnded(), panel.errorOutputStart())));
        QVERIFY2(serverAliveWhenGone, "the window and the tray icon stayed until the server had ended");
        QVERIFY(panel.waitForExit());
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(!isAlive(server), "the server outlived the panel");
        if (serverStopped) {
            // Woken, it took its SIGTERM and ended by itself.
            QFile log(session.termLogFile());
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray ended = log.readAll();
            QVERIFY2(ended.contains(QByteArray::number(server) + " ENDED"), ended.constData());
        } else {
            // It was killed only after the panel had given it its time.
            QVERIFY2(sinceQuit.elapsed() >= 1900, qPrintable(QString::number(sinceQuit.elapsed())));
        }
    }

    // Presses of a settings box while another host holds the settings file's lock: the
    // first save waits for the lock and fails, the saves queued behind it fail at once,
    // so the event loop takes a SIGTERM soon after and the panel ends in order, before the
    // net that a quit request gets 5 s after it came (waiting each, they held the loop for
    // 14 s), and the server is asked to end. With the lock freed instead, the box as the
    // window shows it reaches the file, without another press or with one.
    void clicksQueuedBehindAHeldSettingsLockLetTheQuitThrough_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("presses");
        QTest::newRow("SIGTERM 0.3 s after the clicks") << "quit" << 8;
        QTest::newRow("the lock freed, then one more click") << "click" << 8;
        QTest::newRow("the lock freed, and no more click") << "nothing" << 7;
    }
    void clicksQueuedBehindAHeldSettingsLockLetTheQuitThrough()
    {
        QFETCH(QString, then);
        QFETCH(int, presses);
        const bool quit = then == QLatin1String("quit");
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.environment().insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), session.termLogFile());
        Panel panel(session);
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.display().activeWindow() == window && isPainted(session, window); },
                           kWaitMs),
                 "the window never came to the front");

        // The focus order: the four option editors, Start/Stop, "Clear log", "Settings".
        session.display().key({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                               QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(panel.errorOutput()));
        const qint64 server = session.serverStarts().first().pid;
        session.display().key({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return toolSurfaceShareAtCentre(grabWindow(session, window)) > 0.5; }, kWaitMs),
                 "Settings showed no tool over the window");
        // In the settings tool the boxes that can be used, in their order: the second is
        // not, so the next one is "Minimize to system tray on close". A first press
        // without the lock shows that the focus is there.
        session.display().key({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")});
        const QString closeToTray = QStringLiteral("general/m_closeToTray");
        QVERIFY2(waitUntil([&] { return session.storedSetting(closeToTray) == QLatin1String("FALSE"); }, kWaitMs),
                 qPrintable(QStringLiteral("the box did not save: %1").arg(session.storedSetting(closeToTray))));

        // The lines QLockFile writes, of a process of another host: a fresh lock that stays.
        const QString lockFile = session.settingsFile() + QStringLiteral(".lock");
        {
            QFile lock(lockFile);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QVERIFY(lock.write("4711\nkestal_server_gui\nelsewhere\n0123456789abcdef0123456789abcdef\n"
                               + QSysInfo::bootUniqueId() + '\n') > 0);
        }
        // The presses 0.15 s apart, in one go.
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")};
        for (int press = 0; press < presses; ++press)
            keys << QStringLiteral("space");
        int pressed = -1;
        session.display().runTool(QStringLiteral("xdotool"), keys, &pressed, kWaitMs);
        QVERIFY2(pressed == 0, "xdotool did not make the presses");
        if (quit) {
            QTest::qWait(300);
            QElapsedTimer sinceTerminate;
            sinceTerminate.start();
            ::kill(pid_t(panel.pid()), SIGTERM);
            QVERIFY2(panel.waitForExit(), "SIGTERM did not end the panel");
            const qint64 took = sinceTerminate.elapsed();
            // Its event loop took the request: a request that it has not taken 5 s after
            // it came (saves waiting each, for 14 s) is its net's, which says so in the log
            // and then SIGKILLs the panel.
            QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
            QVERIFY2(!session.panelLogs().contains(QStringLiteral("The event loop did not take the quit request")),
                     qPrintable(session.panelLogs().right(2000)));
            QVERIFY2(session.terminated().contains(server),
                     qPrintable(QStringLiteral("the server was not asked to end\n") + panel.errorOutput()));
            QVERIFY2(!isAlive(server), "the server outlived the panel");
            qInfo("quit in %lld ms after SIGTERM", took);
            return;
        }
        const QString lockLine = QStringLiteral("its lock file \"%1\" is held by process 4711 of host \"elsewhere\"")
                                     .arg(lockFile);
        QVERIFY2(waitUntil([&] { return session.panelLogs().contains(lockLine); }, kWaitMs),
                 qPrintable(QStringLiteral("the box holds %1 in the file; the panel logged:\n%2\nand wrote:\n%3")
                                .arg(session.storedSetting(closeToTray), session.panelLogs().right(2000),
                                     panel.errorOutput().right(2000))));
        QVERIFY(QFile::remove(lockFile));
        // An even number of presses after the first in all: the box is checked again.
        if (then == QLatin1String("click"))
            session.display().key({QStringLiteral("space")});
        QVERIFY2(waitUntil([&] { return session.storedSetting(closeToTray) == QLatin1String("TRUE"); }, kWaitMs),
                 qPrintable(QStringLiteral("the box did not save: %1").arg(session.storedSetting(closeToTray))));
        const QString savedLine = QStringLiteral("Settings are saved to \"%1\": its lock is free again.")
                                      .arg(session.settingsFile());
        QVERIFY2(waitUntil([&] { return session.panelLogs().contains(savedLine); }, kWaitMs),
                 qPrintable(session.panelLogs().right(2000)));
        ::kill(pid_t(panel.pid()), SIGTERM);
        QVERIFY2(panel.waitForExit(), "SIGTERM did not end the panel");
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
    }

    // A launcher that forgot to reset its signal mask (a blocked mask survives exec):
    // the panel handles its signals all the same. Orphans of its server's tree are
    // reaped, SIGTERM quits it in order, and its server starts with nothing blocked and
    // takes its SIGTERM.
    void blockedSignalsAtTheStartAreHandledAllTheSame()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.environment().insert(QStringLiteral("KESTAL_STAND_IN_ORPHANS"), QStringLiteral("5"));
        session.environment().insert(QStringLiteral("KESTAL_STAND_IN_TERM_LOG"), session.termLogFile());
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")}, {}, {}, {SIGCHLD, SIGTERM, SIGINT, SIGHUP});
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 6; }, kWaitMs), qPrintable(panel.errorOutput()));
        const QList<stand_in::Record> records = session.serverStarts();
        const stand_in::Record server = records.first();
        QCOMPARE(server.blockedSignals, quint64(0));
        // Reaped: not even a zombie is left of the orphans.
        const auto unreaped = [&records] {
            QList<qint64> left;
            for (const stand_in::Record& orphan : records.mid(1)) {
                if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(orphan.pid)))
                    left << orphan.pid;
            }
            return left;
        };
        QVERIFY2(waitUntil([&] { return unreaped().isEmpty(); }, kWaitMs), qPrintable(stand_in::pidList(unreaped())));

        ::kill(pid_t(panel.pid()), SIGTERM);
        QVERIFY2(panel.waitForExit(), "SIGTERM did not end the panel");
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code 0"));
        QVERIFY2(!isAlive(server.pid), "the server outlived the panel");
        QFile log(session.termLogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray ended = log.readAll();
        QVERIFY2(ended.contains(QByteArray::number(server.pid) + " ENDED"), ended.constData());
    }

    // Qt ends the process with exit() when the X connection breaks; the server's group
    // is asked to end first, as on Quit, and none of it stays.
    void lostXConnectionEndsTheServerInOrder()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.useForkingServerBehindAWrapper();
        session.storeStartAtLogin();
        Panel panel(session, {QStringLiteral("--autostart")});
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 2; }, kWaitMs), qPrintable(panel.errorOutput()));
        const QList<stand_in::Record> processes = session.serverStarts();
        const qint64 group = processes.first().pgid;

        // XKillClient: the X server closes the panel's connection.
        session.display().runTool(QStringLiteral("xdotool"), {QStringLiteral("windowkill"), QString::number(window)});
        QVERIFY2(panel.waitForExit(), "the panel ran on without its display");
        const qint64 left = os_layer::liveMemberOfProcessGroup(group);
        if (left)
            os_layer::signalProcessGroup(group, SIGKILL);
        QVERIFY2(!left, qPrintable(QStringLiteral("process %1 of the server's group outlived the panel").arg(left)));
        const QList<qint64> terminated = session.terminated();
        for (const stand_in::Record& process : processes)
            QVERIFY2(terminated.contains(process.pid),
                     qPrintable(QStringLiteral("%1 was not asked to end: %2").arg(process.pid).arg(panel.errorOutput())));
    }

    // After a SIGKILL only the parent-death signal acts, and it reaches the wrapper
    // alone: the next panel finds the rest on the storage and starts no second server.
    void nextPanelStartsNoSecondServerBesideAKilledPanelsOne()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.useForkingServerBehindAWrapper();
        session.storeStartAtLogin();
        qint64 group = 0;
        {
            Panel panel(session, {QStringLiteral("--autostart")});
            QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 2; }, kWaitMs),
                     qPrintable(panel.errorOutput()));
            group = session.serverStarts().first().pgid;
            ::kill(pid_t(panel.pid()), SIGKILL);
            QVERIFY(panel.waitForExit());
        }
        const auto cleanUp = qScopeGuard([&session] { stand_in::endProcessesRecordingTo(session.recordFile()); });
        QVERIFY(waitUntil([&] { return !isAlive(group); }, kWaitMs));
        QVERIFY2(os_layer::liveMemberOfProcessGroup(group), "the killed panel's server ended after all");

        Panel next(session, {QStringLiteral("--autostart")});
        QVERIFY2(next.waitForMainWindow(), qPrintable(next.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.panelLogs().contains(QStringLiteral(
                                            "A server of an ended panel still runs on the storage directory:")); },
                           kWaitMs),
                 qPrintable(session.panelLogs().right(2000)));
        QTest::qWait(1000);
        QCOMPARE(session.serverStarts().size(), 2);
    }

    // One user's panels meet whatever XDG_RUNTIME_DIR and TMPDIR their sessions give them
    // (pam_tmpdir gives a login session a TMPDIR of its own, `su -` does not): the second
    // hands over to the first, and one server runs.
    void panelsOfOneUserMeetWhateverTheSessionFolderSays_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("secondSession");   // "": unset
        QTest::newRow("set, then unset") << "XDG_RUNTIME_DIR" << "";
        QTest::newRow("two different ones") << "XDG_RUNTIME_DIR" << "other";
        QTest::newRow("TMPDIR set, then unset") << "TMPDIR" << "";
        QTest::newRow("two different TMPDIRs") << "TMPDIR" << "other";
    }
    void panelsOfOneUserMeetWhateverTheSessionFolderSays()
    {
        QFETCH(QString, variable);
        QFETCH(QString, secondSession);
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeStartAtLogin();
        Panel first(session, {QStringLiteral("--autostart")});
        const quint64 window = first.waitForMainWindow();
        QVERIFY2(window, qPrintable(first.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(first.errorOutput()));
        const QString otherFolder = session.root() + QStringLiteral("/other-session");
        QVERIFY(QDir().mkpath(otherFolder));
        QVERIFY(QFile::setPermissions(otherFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString handOver = handOverFrom(session, first, window, {QStringLiteral("--autostart")},
                                              [&](QProcessEnvironment& environment) {
                                                  if (secondSession.isEmpty())
                                                      environment.remove(variable);
                                                  else
                                                      environment.insert(variable, otherFolder);
                                              });
        QVERIFY2(handOver.isEmpty(), qPrintable(handOver));
        QVERIFY(first.isRunning());
        QCOMPARE(session.serverStarts().size(), 1);
        QVERIFY(isAlive(session.serverStarts().first().pid));
        QVERIFY(holdsNothing(otherFolder));
    }

    // Any local user can make the locks' old place, <tmp>/runtime-<uid>. Another user's
    // folder there before the first panel starts, removed and made again while it runs:
    // every later panel hands over to the first, and one server runs.
    void anotherUsersFolderAtTheOldLockPlaceMakesNoSecondPanel()
    {
        const int secondUser = pelux_test::secondUserId();
        if (secondUser < 0)
            QSKIP("Needs root to make a folder of another user (nobody)");
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        session.storeStartAtLogin();
        const QByteArray oldPlace = QFile::encodeName(session.environment().value(QStringLiteral("TMPDIR"))
                                                      + QStringLiteral("/runtime-%1").arg(::getuid()));
        const auto plant = [&] {
            return ::mkdir(oldPlace.constData(), 0700) == 0
                && ::chown(oldPlace.constData(), uid_t(secondUser), gid_t(secondUser)) == 0;
        };
        QVERIFY(plant());
        Panel first(session, {QStringLiteral("--autostart")});
        const quint64 window = first.waitForMainWindow();
        QVERIFY2(window, qPrintable(first.errorOutput()));
        QVERIFY2(waitUntil([&] { return session.serverStarts().size() == 1; }, kWaitMs), qPrintable(first.errorOutput()));
        QString handOver = handOverFrom(session, first, window);
        QVERIFY2(handOver.isEmpty(), qPrintable(QStringLiteral("with the folder: ") + handOver));
        QCOMPARE(::rmdir(oldPlace.constData()), 0);
        handOver = handOverFrom(session, first, window);
        QVERIFY2(handOver.isEmpty(), qPrintable(QStringLiteral("after its removal: ") + handOver));
        QVERIFY(plant());
        handOver = handOverFrom(session, first, window);
        QVERIFY2(handOver.isEmpty(), qPrintable(QStringLiteral("with the folder made again: ") + handOver));
        QVERIFY(first.isRunning());
        QCOMPARE(session.serverStarts().size(), 1);
        QVERIFY(isAlive(session.serverStarts().first().pid));
        QVERIFY(holdsNothing(QFile::decodeName(oldPlace)));
    }

    void faultInThePanelGivesOneCrashReportAndTheCrashDialog()
    {
        Session session(false);
        QVERIFY2(session.isReady(), qPrintable(session.problem()));
        Panel panel(session);
        const quint64 window = panel.waitForMainWindow();
        QVERIFY2(window, qPrintable(panel.errorOutput()));
        // Painted by the event loop, which runs under the crash monitor.
        QVERIFY2(waitUntil([&] { return isPainted(session, window); }, kWaitMs), "the window was never drawn");

        // A fault on the GUI thread, as bad code there would raise it.
        QCOMPARE(::syscall(SYS_tgkill, pid_t(panel.pid()), pid_t(panel.pid()), SIGSEGV), 0L);
        QList<quint64> dialogs;
        QVERIFY2(waitUntil([&] { return !(dialogs = session.display().windowsNamed(QLatin1Char('^') + kCrashDialogTitle
                                                                                    + QLatin1Char('$')))
                                                .isEmpty(); },
                           kWaitMs),
                 qPrintable(QStringLiteral("no crash dialog; the panel: %1\n%2").arg(panel.howItEnded(), panel.errorOutput())));
        QVERIFY2(waitUntil([&] { return isPainted(session, dialogs.first()); }, kWaitMs), "the crash dialog was never drawn");
        saveScreenshot(session, dialogs.first(), QStringLiteral("crash_dialog.png"));

        const QFileInfoList reports = QDir(session.crashReportsDir()).entryInfoList(QDir::Files);
        QCOMPARE(reports.size(), 1);
        QFile report(reports.first().filePath());
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QByteArray text = report.readAll();
        QVERIFY2(text.startsWith("Please, send this crash report to application manufacturer.\r\n"), text.left(200).constData());
        QVERIFY2(text.contains("Thread: Main Thread"), text.constData());

        session.display().requestClose(dialogs.first());
        QVERIFY(panel.waitForExit());
        QCOMPARE(panel.howItEnded(), QStringLiteral("exit code %1").arg(kCrashExitCode));
        QCOMPARE(QDir(session.crashReportsDir()).entryInfoList(QDir::Files).size(), 1);
    }
};

PELUX_TEST_GUILESS_MAIN(TestPanelEndToEnd)
#include "tst_panel_e2e_x11.moc"
