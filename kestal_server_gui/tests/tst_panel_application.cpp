// The application object, the application icon, the run of the event loop under the
// execution monitor, and a start of the panel's executable that can create no thread.
// What is process-wide (the application object itself, the event loop's end) runs in
// child processes.

#include "kestal_server_gui/application/application.h"
#include "kestal_server_gui/application/panel_main.h"
#include "kestal_server_gui/application/resources.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/main_window/main_window.h"
#include "pelux_core/single_instance_app_guard/single_instance_app_guard.h"
#include "pelux_gui/style/mstyle.h"

#include "stored_settings.h"

#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString autostartEntry()
{
    // The path follows XDG_CONFIG_HOME as each parent sets it for its child.
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/Kestal Server GUI.desktop");
}

void setNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QString::fromLatin1(panelApplicationName()));
}

void storeStartAtLogin(bool on, bool startMinimized = false)
{
    stored_settings::change<GeneralConfig>([&](GeneralConfig& general) {
        general.m_startAtSystemStartup = on;
        // Start-minimized is written together with the login flag and defaults to false.
        general.m_startMinimized = startMinimized;
    });
}

// Fails the scenario with a message on standard error.
#define SCENARIO_CHECK(condition, ...)                                                     \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "check failed: %s: ", #condition);                       \
            std::fprintf(stderr, __VA_ARGS__);                                            \
            std::fprintf(stderr, "\n");                                                   \
            return 1;                                                                     \
        }                                                                                 \
    } while (false)

}  // namespace

PELUX_SCENARIO(application_object)
{
    setNames();
    Application application(argc, argv);
    // The version is compared as a fixed string.
    SCENARIO_CHECK(QCoreApplication::applicationVersion() == QStringLiteral("2.5.1.25031316"), "%s",
                   qPrintable(QCoreApplication::applicationVersion()));
    SCENARIO_CHECK(QCoreApplication::applicationName() == QStringLiteral("Kestal Server GUI"), "%s",
                   qPrintable(QCoreApplication::applicationName()));
    // The application object itself turns quitting on the last window off.
    SCENARIO_CHECK(!QGuiApplication::quitOnLastWindowClosed(), "closing the last window would quit");
    SCENARIO_CHECK(qobject_cast<MStyle*>(QApplication::style()), "style %s",
                   QApplication::style()->metaObject()->className());
    SCENARIO_CHECK(Config::global(), "no configuration store");
    // No window is shown: the icon comes on the event loop's first turn.
    SCENARIO_CHECK(QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }, 5000), "no window icon");
    // Eight sizes, the same eight that the icon test in this file lists.
    SCENARIO_CHECK(QApplication::windowIcon().availableSizes().size() == 8, "%d sizes",
                   int(QApplication::windowIcon().availableSizes().size()));
    return 0;
}

namespace {

// Notes whether the application had a window icon when a window first painted.
class FirstPaintWatcher : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the first paint of any top-level window is noted; later paints are ignored once
        // painted is set.
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
            && !painted) {
            painted = true;
            iconAtFirstPaint = !QApplication::windowIcon().isNull();
        }
        // Never consumes the event; it only watches.
        return false;
    }

    bool painted = false;
    bool iconAtFirstPaint = false;
};

}  // namespace

// A window shown at start draws its first frame before the window icon is copied into
// it, and has the icon right after.
PELUX_SCENARIO(window_icon_after_first_frame)
{
    setNames();
    Application application(argc, argv);
    FirstPaintWatcher watcher;
    // Installed on the application, the filter sees the events of every object, the window
    // included.
    application.installEventFilter(&watcher);
    QWidget window;
    window.resize(200, 100);
    window.show();
    SCENARIO_CHECK(QTest::qWaitFor([&] { return watcher.painted; }, 5000), "the window never painted");
    // The icon must not be there at the first paint.
    SCENARIO_CHECK(!watcher.iconAtFirstPaint, "the icon was set before the first frame");
    SCENARIO_CHECK(QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }, 5000), "no window icon");
    SCENARIO_CHECK(window.windowIcon().availableSizes().size() == 8, "the window offers %d sizes",
                   int(window.windowIcon().availableSizes().size()));
    return 0;
}

// argv[1]: which general field changes ("startAtLogin" or "other").
PELUX_SCENARIO(start_at_login_follows_the_settings)
{
    setNames();
    {
        // The application lives in this block, so its destruction, the exit step, happens before
        // the entry's state is printed.
        Application application(argc, argv);
        const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
        if (which == "startAtLogin") {
            storeStartAtLogin(true);
            // Each change is followed by a 50 ms wait so it is handled before the entry is
            // checked.
            QTest::qWait(50);
            SCENARIO_CHECK(QFileInfo::exists(autostartEntry()), "turning it on wrote no entry");
            QFile::remove(autostartEntry());
            storeStartAtLogin(false);
            QTest::qWait(50);
            SCENARIO_CHECK(!QFileInfo::exists(autostartEntry()), "turning it off left an entry");
            storeStartAtLogin(true);
            QTest::qWait(50);
            // Removed behind the panel's back: the exit writes it again.
            QFile::remove(autostartEntry());
        } else {
            // Two other fields change; start-at-login stays off, so the parent expects the entry
            // to be gone after exit.
            stored_settings::change<GeneralConfig>([](GeneralConfig& general) {
                general.m_closeToTray = !general.m_closeToTray;
                general.m_startMinimized = !general.m_startMinimized;
            });
            // A stray entry that only a start-at-login change or the exit would touch.
            QDir().mkpath(QFileInfo(autostartEntry()).absolutePath());
            QFile stray(autostartEntry());
            SCENARIO_CHECK(stray.open(QIODevice::WriteOnly), "cannot write the stray entry");
            stray.close();
            QTest::qWait(50);
            SCENARIO_CHECK(QFileInfo::exists(autostartEntry()), "another field's change touched the entry");
        }
    }
    std::printf("entry after exit: %s\n", QFileInfo::exists(autostartEntry()) ? "present" : "absent");
    return 0;
}

// argv[1]: what stands at the settings path ("fifo" or "folder"). A start-at-login entry is
// there before the panel starts.
PELUX_SCENARIO(unreadable_settings_keep_the_login_entry)
{
    setNames();
    // The file the stored settings are expected to live in, under the directory named after the
    // organization.
    const QString settingsFile = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kestal/")
        + QCoreApplication::applicationName() + QStringLiteral(".conf");
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // A FIFO or a folder stands where the file should be, so the settings cannot be read as a
    // file; the parent expects "Settings cannot be read from" on standard error.
    if (which == "fifo")
        SCENARIO_CHECK(::mkfifo(QFile::encodeName(settingsFile).constData(), 0600) == 0, "no FIFO");
    else
        SCENARIO_CHECK(QDir().mkpath(settingsFile), "no folder");
    QDir().mkpath(QFileInfo(autostartEntry()).absolutePath());
    QFile entry(autostartEntry());
    SCENARIO_CHECK(entry.open(QIODevice::WriteOnly), "cannot write the entry");
    entry.close();
    {
        Application application(argc, argv);
        // The store must report that nothing was read.
        SCENARIO_CHECK(!Config::global()->settingsWereRead(), "the settings were taken as read");
        QTest::qWait(50);
    }
    // The parent expects "present": an unread setting must not remove the existing entry at exit.
    std::printf("entry after exit: %s\n", QFileInfo::exists(autostartEntry()) ? "present" : "absent");
    return 0;
}

// argv[1]: how the event loop ends ("exit3", "std::exception", "int").
PELUX_SCENARIO(event_loop_end)
{
    QApplication application(argc, argv);
    const QByteArray how = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // A zero delay runs the lambda on the loop's first turn; the parent expects 3 for exit(3) and
    // 1 for either exception.
    QTimer::singleShot(0, &application, [how] {
        if (how == "exit3")
            QCoreApplication::exit(3);
        else if (how == "std::exception")
            throw std::runtime_error("broken handler");
        else
            throw 42;
    });
    return runMonitoredEventLoop();
}

// Prints whether this start of the panel's names would be the primary instance.
PELUX_SCENARIO(instance_role)
{
    setNames();
    // A QCoreApplication is enough to ask for the instance role.
    QCoreApplication application(argc, argv);
    std::printf("%s\n", SingleInstanceAppGuard::global()->isPrimaryInstance() ? "primary" : "secondary");
    return 0;
}

namespace {

QByteArray fileContent(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesWith(const QByteArray& text, const QByteArray& part)
{
    QList<QByteArray> found;
    // Splits on newline and keeps each line that contains the part anywhere.
    for (const QByteArray& line : text.split('\n')) {
        if (line.contains(part))
            found << line;
    }
    return found;
}

}  // namespace

class TestPanelApplication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setNames();
    }

    void applicationObjectSetsVersionStyleIconAndKeepsRunningWithoutWindows()
    {
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("application_object"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void windowIconComesAfterTheFirstFrame()
    {
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("window_icon_after_first_frame"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
    }

    void startAtLoginEntryFollowsItsSettingAndIsReappliedAtExit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("entryAfterExit");
        QTest::newRow("start at login turned on") << "startAtLogin" << "present";
        QTest::newRow("other fields changed") << "other" << "absent";
    }

    void startAtLoginEntryFollowsItsSettingAndIsReappliedAtExit()
    {
        QFETCH(QString, change);
        QFETCH(QString, entryAfterExit);
        pelux_test::ChildOptions options;
        options.arguments = {change};
        // A fixed directory per row, removed before and after the run so leftovers cannot decide
        // the outcome.
        const QString settings = QDir::tempPath() + QStringLiteral("/tst_panel_application-") + change;
        QDir(settings).removeRecursively();
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings);
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("start_at_login_follows_the_settings"), options);
        QDir(settings).removeRecursively();
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardOutput.contains("entry after exit: " + entryAfterExit.toLatin1()),
                 qPrintable(result.describe()));
    }

    void unreadableSettingsLeaveTheLoginEntryAlone_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void unreadableSettingsLeaveTheLoginEntryAlone()
    {
        QFETCH(QString, what);
        QTemporaryDir settings;
        pelux_test::ChildOptions options;
        options.arguments = {what};
        // The scenario gets 20 s, in case reading the unreadable settings is slow to fail.
        options.timeoutMs = 20000;
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        const pelux_test::ChildResult result =
            pelux_test::runScenario(QStringLiteral("unreadable_settings_keep_the_login_entry"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardOutput.contains("entry after exit: present"), qPrintable(result.describe()));
        QVERIFY2(result.standardError.contains("Settings cannot be read from"),
                 qPrintable(result.describe()));
    }

    void eventLoopEndGivesTheExitCode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exit(3)") << "exit3" << 3;
        QTest::newRow("a std::exception escapes") << "std::exception" << 1;
        QTest::newRow("another exception escapes") << "int" << 1;
    }

    void eventLoopEndGivesTheExitCode()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        pelux_test::ChildOptions options;
        options.arguments = {how};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("event_loop_end"), options);
        QVERIFY2(result.exitedWith(exitCode), qPrintable(result.describe()));
        if (how == QStringLiteral("std::exception"))
            QVERIFY2(result.standardError.contains("broken handler"), qPrintable(result.describe()));
    }

    void startThatCannotCreateAThreadSaysSoAndEnds_data()
    {
        QTest::addColumn<bool>("terminate");
        QTest::newRow("left alone") << false;
        QTest::newRow("SIGTERM once it has spoken") << true;
    }
    // The panel's executable as another user (nobody) held to no thread at all: the
    // limit on the user's processes, RLIMIT_NPROC, is 0. It is set after the child has
    // become that user, so that exec itself still passes the limit's check.
    void startThatCannotCreateAThreadSaysSoAndEnds()
    {
        QFETCH(bool, terminate);
        const int user = pelux_test::secondUserId();
        // A negative id means the second user cannot be used here, so the row is skipped.
        if (user < 0)
            QSKIP("A process limit does not hold for root, and only root can start the panel as another user (nobody)");
        const passwd* entry = ::getpwuid(uid_t(user));
        QVERIFY(entry);
        const uid_t uid = entry->pw_uid;
        const gid_t gid = entry->pw_gid;
        // Generous: a start that ends does so at once; one that is stuck never does.
        constexpr int kBoundMs = 20000;

        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The home and runtime folders are handed to the user, since the child runs as that user
        // and writes there.
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("runtime")));
        for (const QString& path : {home.path(), home.filePath(QStringLiteral("runtime"))})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // Offscreen needs no display, so the start depends only on the thread limit.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The sanitizer build's leak check at exit needs a thread of its own.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appended with a colon, so existing options stay: "abort_on_error=1" becomes
        // "abort_on_error=1:detect_leaks=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));

        QProcess panel;
        panel.setProgram(QStringLiteral(KESTAL_SERVER_GUI_PATH));
        panel.setProcessEnvironment(environment);
        panel.setWorkingDirectory(home.path());
        const QString out = home.filePath(QStringLiteral("panel.out"));
        const QString err = home.filePath(QStringLiteral("panel.err"));
        panel.setStandardOutputFile(out);
        panel.setStandardErrorFile(err);
        // Runs in the child between fork and exec: supplementary groups go first, then the group,
        // then the user, since once the user changes the group can no longer be changed; any
        // failing step ends the child with 127.
        panel.setChildProcessModifier([uid, gid] {
            const struct rlimit none = {0, 0};
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0
                || ::setrlimit(RLIMIT_NPROC, &none) != 0)
                ::_exit(127);
        });
        panel.start();
        QVERIFY2(panel.waitForStarted(kBoundMs), qPrintable(panel.errorString()));
        // Both output files together, standard output first.
        const auto output = [&] { return fileContent(out) + fileContent(err); };
        if (terminate) {
            // Waits until the panel has ended or has printed either the limit's message or the
            // toolkit's thread error.
            const bool spoken = QTest::qWaitFor([&] {
                const QByteArray said = output();
                return panel.state() == QProcess::NotRunning || said.contains("RLIMIT_NPROC")
                    || said.contains("Thread creation error");
            }, kBoundMs);
            // SIGTERM only when the panel spoke and is still running.
            if (spoken && panel.state() != QProcess::NotRunning)
                ::kill(pid_t(panel.processId()), SIGTERM);
        }
        // Ended means already stopped, or stopped within the bound.
        const bool ended = panel.state() == QProcess::NotRunning || panel.waitForFinished(kBoundMs);
        // Asked while a start that is stuck would still hold the lock.
        pelux_test::ChildOptions options;
        options.environment = environment;
        options.runAsUser = user;
        // Asked as the same user with the same environment: "primary" shows that no lock was left
        // held.
        const pelux_test::ChildResult next = pelux_test::runScenario(QStringLiteral("instance_role"), options);
        // A stuck panel is killed only after the instance question, so the question sees its lock.
        if (!ended) {
            panel.kill();
            panel.waitForFinished(5000);
        }
        QVERIFY2(ended, output().constData());
        QVERIFY2(next.exitedWith(0), qPrintable(next.describe()));
        QCOMPARE(next.standardOutput, QByteArray("primary\n"));
        if (terminate)
            return;

        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        // A start that cannot create a thread must end with a non-zero code.
        QVERIFY2(panel.exitCode() != 0, output().constData());
        // Told in one line, on standard error and in the log file, naming the limit.
        const QList<QByteArray> told = linesWith(output(), "RLIMIT_NPROC");
        // Exactly one line in both outputs together, and that line on standard error.
        QVERIFY2(told.size() == 1 && linesWith(fileContent(err), "RLIMIT_NPROC").size() == 1, output().constData());
        QVERIFY2(told.first().contains(" CRITICAL ") && told.first().contains("RLIMIT_NPROC, is 0"),
                 told.first().constData());
        // Before the toolkit tried a thread of its own.
        QVERIFY2(!output().contains("Thread creation error"), output().constData());
        // The log folder lies under the XDG_DATA_HOME set above.
        const QDir logs(home.filePath(QStringLiteral(".local/share/Kestal/Kestal Server GUI/logs")));
        QByteArray logged;
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files))
            logged += fileContent(logs.filePath(name));
        QVERIFY2(linesWith(logged, "RLIMIT_NPROC, is 0").size() == 1, logged.constData());
    }

    void iconOffersEightSquareSizesRenderedOnce()
    {
        const Resources& resources = Resources::global();
        // Each call returns the same object, so the icon is rendered only once.
        QCOMPARE(&Resources::global(), &resources);
        QVERIFY(!resources.svgIcon.isNull());
        QList<QSize> expected;
        for (const int size : {16, 24, 32, 48, 64, 128, 256, 512})
            expected << QSize(size, size);
        // The list comparison is ordered: the sizes must come in ascending order.
        QCOMPARE(resources.icon.availableSizes(), expected);
        const QImage image = resources.icon.pixmap(QSize(64, 64)).toImage();
        QCOMPARE(image.size(), QSize(64, 64));
        // Drawn, not blank: the centre is opaque.
        QCOMPARE(qAlpha(image.pixel(32, 32)), 255);
    }

    void iconSizesAreTheBuildsRenderingOfTheSvg_data()
    {
        QTest::addColumn<int>("size");
        // One row per size that the resources report.
        for (const int size : Resources::iconSizes())
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    // The pixels the build rendered must be those the SVG gives now: a stale or
    // misordered prerendering shows here.
    void iconSizesAreTheBuildsRenderingOfTheSvg()
    {
        QFETCH(int, size);
        const Resources& resources = Resources::global();
        const QImage offered =
            resources.icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage rendered =
            Resources::renderIconImage(resources.svgIcon, size).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(offered.size(), QSize(size, size));
        QCOMPARE(rendered.size(), QSize(size, size));
        int differing = 0;
        for (int y = 0; y < size; ++y) {
            // Counts every differing pixel, so the message tells how much of the image changed.
            for (int x = 0; x < size; ++x)
                differing += offered.pixel(x, y) != rendered.pixel(x, y);
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(size * size)));
    }

    void activationShowsTheFirstMainWindowAndSkipsOtherWindows()
    {
        QWidget toolWindow;
        toolWindow.setWindowTitle(QStringLiteral("a tool"));
        MainWindow mainWindow;
        // Both windows start hidden; only the main window may be shown by the activation.
        mainWindow.hide();
        toolWindow.hide();
        showAndActivateMainWindow();
        QVERIFY(mainWindow.isVisible());
        QVERIFY(!toolWindow.isVisible());

        // A minimized main window must be restored by the activation.
        mainWindow.showMinimized();
        showAndActivateMainWindow();
        QVERIFY(!mainWindow.isMinimized());
    }
};

PELUX_TEST_MAIN(TestPanelApplication)
#include "tst_panel_application.moc"
