#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/central/file_system_entity_line_edit.h"
#include "kestal_server_gui/central/listen_host_combo_box.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "kestal_server_gui/log_view/process_viewer.h"
#include "kestal_server_gui/os_layer/process_group.h"
#include "kestal_server_gui/os_layer/quit_signals.h"
#include "kestal_server_gui/os_layer/storage_lock.h"
#include "kestal_server_gui/server/server_process.h"
#include "pelux_core/config/application_config.h"
#include "pelux_core/logger/application_logger.h"
#include "pelux_core/os_layer/named_event.h"
#include "pelux_core/os_layer/signal_disposition.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/widgets/info_button.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mline_edit.h"

#include "stand_in.h"
#include "stored_settings.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kLongWaitMs = 20000;

void storeLaunch(const QString& host, quint16 port, const QString& storage, const QString& other = QString())
{
    stored_settings::change<ServerLaunchConfig>([&](ServerLaunchConfig& section) {
        section.m_listenHost = host;
        section.m_listenPort = port;
        section.m_storageDir = storage;
        section.m_otherOptions = other;
    });
}

void storeStartAtLogin(bool on)
{
    stored_settings::change<GeneralConfig>([&](GeneralConfig& section) { section.m_startAtSystemStartup = on; });
}

const ServerLaunchConfig& storedLaunch()
{
    return ServerLaunchConfig::getFromConfig(Config::global());
}

void setUpPanelProcess(int argc, char** argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    Config::global();
}

// The panel's widgets, found where the grid puts them.
struct Panel
{
    Panel() : widget(std::make_unique<CentralWidget>()) {}

    QGridLayout* grid() const { return static_cast<QGridLayout*>(widget->layout()); }
    template <typename T>
    T* at(int row, int column) const
    {
        QLayoutItem* item = grid()->itemAtPosition(row, column);
        return item ? dynamic_cast<T*>(item->widget()) : nullptr;
    }
    ListenHostComboBox* host() const { return at<ListenHostComboBox>(0, 1); }
    MLineEdit* port() const { return at<MLineEdit>(0, 3); }
    FileSystemEntityLineEdit* storage() const { return at<FileSystemEntityLineEdit>(1, 1); }
    MLineEdit* other() const { return at<MLineEdit>(2, 1); }
    MButton* clearLog() const { return at<MButton>(0, 5); }
    MButton* settings() const { return at<MButton>(0, 6); }
    MButton* startStop() const { return at<MButton>(0, 7); }
    ProcessViewer* viewer() const { return at<ProcessViewer>(3, 0); }
    ServerProcess* process() const { return widget->findChild<ServerProcess*>(); }
    bool editorsEnabled() const
    {
        return host()->isEnabled() && port()->isEnabled() && storage()->isEnabled() && other()->isEnabled();
    }
    bool editorsDisabled() const
    {
        return !host()->isEnabled() && !port()->isEnabled() && !storage()->isEnabled() && !other()->isEnabled();
    }
    // What a person types, then leaves the editor.
    static void edit(QLineEdit* editor, const QString& text)
    {
        editor->setText(text);
        emit editor->editingFinished();
    }

    std::unique_ptr<CentralWidget> widget;
};

QStringList texts(const QList<pelux_test::CapturedMessage>& messages, QtMsgType type)
{
    QStringList result;
    for (const pelux_test::CapturedMessage& message : messages) {
        if (message.type == type)
            result << message.text;
    }
    return result;
}

// A panel in a process of its own: it starts the server from the stored options and
// says "RUNNING <pid>" once the server runs.
PELUX_SCENARIO(panelRunsServer)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    CentralWidget panel;
    ServerProcess* process = panel.findChild<ServerProcess*>();
    QObject::connect(process, &QProcess::stateChanged, [process](QProcess::ProcessState state) {
        if (state == QProcess::Running) {
            std::printf("RUNNING %lld\n", static_cast<long long>(process->processId()));
            std::fflush(stdout);
        }
    });
    panel.start();
    return app.exec();
}

// Quits once the server has begun (recorded itself, its signal handling set); says
// whether the server was gone when the event loop had ended.
PELUX_SCENARIO(quitWithServer)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    CentralWidget panel;
    ServerProcess* process = panel.findChild<ServerProcess*>();
    qint64 pid = 0;
    QTimer begun;
    QObject::connect(&begun, &QTimer::timeout, [&] {
        if (process->state() == QProcess::Running
            && stand_in::serverHasRecorded(qEnvironmentVariable("KESTAL_STAND_IN_RECORD"), process->processId())) {
            pid = process->processId();
            begun.stop();
            QCoreApplication::quit();
        }
    });
    begun.start(10);
    panel.start();
    const int code = app.exec();
    std::printf("SERVER %lld %s\n", static_cast<long long>(pid), stand_in::isAlive(pid) ? "ALIVE" : "GONE");
    std::fflush(stdout);
    return code;
}

// A panel that runs for a while after its construction, with start at login set as
// the first argument says; any server it starts records itself.
PELUX_SCENARIO(loginStart)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    storeStartAtLogin(argc > 1 && qstrcmp(argv[1], "on") == 0);
    CentralWidget panel;
    QTimer::singleShot(1500, QCoreApplication::instance(), &QCoreApplication::quit);
    return app.exec();
}

// A panel that dies without a word soon after it pressed Start, before its event loop
// has told it anything of the server: at once once the server's worker runs (the
// first argument "worker"), or that many milliseconds after the start.
PELUX_SCENARIO(panelKilledAfterStart)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    CentralWidget panel;
    panel.start();
    if (argc > 1 && qstrcmp(argv[1], "worker") == 0) {
        const QString record = qEnvironmentVariable("KESTAL_STAND_IN_RECORD");
        QElapsedTimer clock;
        clock.start();
        while (stand_in::records(record).size() < 2 && clock.elapsed() < kLongWaitMs)
            ::usleep(2000);
    } else if (argc > 1) {
        ::usleep(useconds_t(QByteArray(argv[1]).toInt() * 1000));
    }
    ::raise(SIGKILL);
    return 1;
}

// A panel run as another user: stores the storage directory given as the first
// argument and starts its server. With a second argument "quit-on-input" it says
// "GROUP <id>" once the server runs, quits when a line arrives on standard input and
// then says "QUIT <ms>", the time from that line to the end of the panel; otherwise it
// says "REFUSED" or "STARTED" after its start.
PELUX_SCENARIO(panelOfAnotherUser)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    storeLaunch(QStringLiteral("127.0.0.1"), 7777, QString::fromLocal8Bit(argv[1]));
    auto panel = std::make_unique<CentralWidget>();
    ServerProcess* process = panel->findChild<ServerProcess*>();
    if (argc < 3) {
        panel->start();
        std::printf("%s\n", process->state() == QProcess::NotRunning ? "REFUSED" : "STARTED");
        std::fflush(stdout);
        return 0;
    }
    QObject::connect(process, &QProcess::stateChanged, [process](QProcess::ProcessState state) {
        if (state == QProcess::Running) {
            std::printf("GROUP %lld\n", static_cast<long long>(process->processId()));
            std::fflush(stdout);
        }
    });
    QElapsedTimer clock;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        input.setEnabled(false);
        clock.start();
        QCoreApplication::quit();
    });
    panel->start();
    const int code = app.exec();
    panel.reset();
    std::printf("QUIT %lld\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    return code;
}

// A panel that sets the dispositions the panel's logger and quit handling set, then
// starts its server and ends once the server has recorded itself.
PELUX_SCENARIO(panelWithItsSignalHandling)
{
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    os_layer::ignoreBrokenPipeSignal();
    os_layer::ignoreFileSizeSignal();
    os_layer::QuitSignalNotifier quitSignals;
    CentralWidget panel;
    QTimer recorded;
    QObject::connect(&recorded, &QTimer::timeout, [] {
        if (!stand_in::records(qEnvironmentVariable("KESTAL_STAND_IN_RECORD")).isEmpty())
            QCoreApplication::quit();
    });
    recorded.start(20);
    panel.start();
    return app.exec();
}

ServerProcess* g_serverOfTheStuckPanel = nullptr;

// A panel with the panel's quit handling and logger whose GUI thread stops for good
// right after the server's start has returned, before its event loop turns again (as
// one whose first paint waits on a display that no longer answers). Says "LOGS <logs
// folder>", then "STUCK <the server's pid>" as it stops.
PELUX_SCENARIO(panelStuckRightAfterTheStart)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    ApplicationLogger* logger = ApplicationLogger::global();
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    os_layer::QuitSignalNotifier quitSignals;
    QObject::connect(&quitSignals, &os_layer::QuitSignalNotifier::received, [] { QCoreApplication::quit(); });
    CentralWidget panel;
    g_serverOfTheStuckPanel = panel.findChild<ServerProcess*>();
    std::printf("LOGS %s\n", qPrintable(logger->logsDir().absolutePath()));
    std::fflush(stdout);
    CentralWidget::setAfterServerStartHook([] {
        std::printf("STUCK %lld\n", static_cast<long long>(g_serverOfTheStuckPanel->processId()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    panel.start();
    return app.exec();
}

// Where the lock of a storage directory lives: the storage does not exist, its folder
// does.
QString lockPathOf(const QString& storage)
{
    const QString resolved = QFileInfo(QFileInfo(storage).path()).canonicalFilePath() + QLatin1Char('/')
        + QFileInfo(storage).fileName();
    int error = 0;
    return os_layer::runtimeDirectory(&error) + QStringLiteral("/kestal-storage-")
        + QString::fromLatin1(QCryptographicHash::hash(resolved.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".lock");
}

// This boot's id, as a lock's record carries it.
QByteArray thisBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The first of a file's lines: what a lock's record says.
QByteArray firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed();
}

// Fills the file system of `folder` until a write fails with ENOSPC; false when it
// failed otherwise.
bool fillFileSystem(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[64 * 1024] = {};
    for (;;) {
        const ssize_t written = ::write(fd, block, sizeof block);
        if (written < 0 || written < ssize_t(sizeof block)) {
            const bool full = written >= 0 || errno == ENOSPC;
            // What a short write left room for is taken too.
            while (::write(fd, block, 1) == 1) {
            }
            ::close(fd);
            return full;
        }
    }
}

// A panel in a mount namespace of its own (root only; says "SKIP" otherwise), where its
// home or /proc is what the first argument says:
// - "full home": the home is a small file system, full before the start;
// - "full home, reserved": the same, filled after a first start and stop;
// - "no /proc": /proc is an empty folder when the server is started.
// It starts the server and says "STARTED <pid>" and "RECORD <the lock's record>" once
// the server runs, or "NOT STARTED" once the process is idle again.
PELUX_SCENARIO(panelInMountsOfItsOwn)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QString home = qEnvironmentVariable("HOME");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || (mode.startsWith("full home")
            && ::mount("tmpfs", QFile::encodeName(home).constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)) {
        std::printf("SKIP %s\n", std::strerror(errno));
        return pelux_test::kSkipExitCode;
    }
    QApplication app(argc, argv);
    setUpPanelProcess(argc, argv);
    CentralWidget panel;
    ServerProcess* process = panel.findChild<ServerProcess*>();
    const QString lock = lockPathOf(ServerLaunchConfig::getFromConfig(Config::global()).m_storageDir);
    // A child that gave up before exec runs for a moment too; a server runs once the
    // lock names it, and has begun once it has recorded itself.
    const QString standInRecord = qEnvironmentVariable("KESTAL_STAND_IN_RECORD");
    const auto recorded = [&] {
        if (process->state() != QProcess::Running
            || !firstLine(lock).startsWith(QByteArray::number(process->processId()) + ' ')) {
            return false;
        }
        const QList<stand_in::Record> records = stand_in::records(standInRecord);
        return std::any_of(records.begin(), records.end(),
                           [&](const stand_in::Record& record) { return record.pid == process->processId(); });
    };
    const auto startAndTell = [&] {
        panel.start();
        if (!QTest::qWaitFor([&] { return recorded() || process->isIdle(); }, kLongWaitMs))
            return false;
        if (recorded()) {
            std::printf("STARTED %lld\nRECORD %s\n", static_cast<long long>(process->processId()),
                        firstLine(lock).constData());
        } else {
            std::printf("NOT STARTED\n");
        }
        std::fflush(stdout);
        return true;
    };
    if (mode == "full home, reserved") {
        if (!startAndTell())
            return 3;
        panel.stop();
        if (!QTest::qWaitFor([&] { return process->isIdle(); }, kLongWaitMs))
            return 4;
    }
    if (mode.startsWith("full home") && !fillFileSystem(home))
        return 5;
    if (mode == "no /proc" && ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
        return 6;
    if (!startAndTell())
        return 7;
    QSignalSpy ends(process, &ServerProcess::ended);
    panel.stop();
    const bool ended = process->isIdle() || ends.wait(kLongWaitMs);
    // The sanitizer's leak check at the exit reads /proc.
    if (mode == "no /proc" && ::umount2("/proc", MNT_DETACH) != 0)
        return 9;
    return ended ? 0 : 8;
}


}  // namespace

// A panel run as another user (nobody) in a process of its own, in a home of its own,
// which says "GROUP <id>" once its server runs and quits on a line on its standard
// input; the test, as root, can put a process of its own into the server's group.
struct OtherUsersPanel
{
    ~OtherUsersPanel()
    {
        if (memberOfRoot > 0) {
            ::kill(memberOfRoot, SIGKILL);
            ::waitpid(memberOfRoot, nullptr, 0);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kLongWaitMs);
        }
    }

    // False where the test cannot run a panel as another user.
    bool prepare()
    {
        const int otherUser = pelux_test::secondUserId();
        if (otherUser < 0 || !root.isValid())
            return false;
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        const QString home = root.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        if (::chown(QFile::encodeName(home).constData(), uid_t(otherUser), gid_t(otherUser)) != 0)
            return false;
        record = home + QStringLiteral("/record.jsonl");
        environment = stand_in::Settings(record).environment();
        for (const auto& [name, folder] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/.config"},
                                           {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"},
                                           {"XDG_STATE_HOME", "/.local/state"}, {"XDG_RUNTIME_DIR", "/runtime"},
                                           {"TMPDIR", "/tmp"}}) {
            environment.insert(QString::fromLatin1(name), home + QString::fromLatin1(folder));
        }
        environment.insert(QString::fromLatin1(pelux_test::kRunAsVariable), QString::number(otherUser));
        storage = home + QStringLiteral("/storage");
        scenario = {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("panelOfAnotherUser"), storage};
        return true;
    }

    // Starts it, waits for its server and has a process of root's (a child of the test)
    // join the server's group: that process's id, or 0 (what the panel said is in
    // `output`).
    pid_t startWithAMemberOfRoot()
    {
        return start() ? addMemberOfRoot() : 0;
    }

    // Starts it and waits for its server to have recorded itself (the panel's "GROUP"
    // comes once the child has run, maybe before the server has begun); false when it
    // did not run.
    bool start()
    {
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), scenario + QStringList{QStringLiteral("quit-on-input")});
        const auto serverRecorded = [&] { return stand_in::serverHasRecorded(record, group); };
        return QTest::qWaitFor(
            [&] {
                for (const QString& line : read().split(QLatin1Char('\n'))) {
                    if (line.startsWith(QLatin1String("GROUP ")))
                        group = line.mid(6).toLongLong();
                }
                return (group > 0 && serverRecorded()) || process.state() == QProcess::NotRunning;
            },
            kLongWaitMs)
            && group > 0 && serverRecorded();
    }

    // What it has said so far, both streams.
    const QString& read()
    {
        output += QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        return output;
    }

    // What the panel says when it gives up a process of root's.
    static QString givenUp(pid_t member)
    {
        return QStringLiteral("A process of the server could not be ended: %1 \"%2\"")
            .arg(member)
            .arg(QString::fromLocal8Bit(std::strerror(EPERM)));
    }

    pid_t addMemberOfRoot()
    {
        memberOfRoot = ::fork();
        if (memberOfRoot == 0) {
            if (::setpgid(0, pid_t(group)) != 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        if (memberOfRoot < 0
            || !QTest::qWaitFor([&] { return qint64(::getpgid(memberOfRoot)) == group; }, kLongWaitMs)) {
            return 0;
        }
        return memberOfRoot;
    }

    QTemporaryDir root{QStringLiteral("/tmp/kestal-other-user-XXXXXX")};
    QProcessEnvironment environment;
    QString record;
    QString storage;
    QStringList scenario;
    QProcess process;
    QString output;
    qint64 group = 0;
    pid_t memberOfRoot = -1;
};

class CentralWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUpPanelProcess(0, nullptr);
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        ++m_count;
        m_record = m_dir.filePath(QStringLiteral("record-%1.jsonl").arg(m_count));
        m_storage = m_dir.filePath(QStringLiteral("storage-%1").arg(m_count));
        storeLaunch(QStringLiteral("127.0.0.1"), 7777, m_storage);
        m_settings = std::make_unique<stand_in::Settings>(m_record);
    }

    void cleanup()
    {
        m_settings.reset();
        killRecordedServers();
    }

    void cleanupTestCase()
    {
        killRecordedServers();
    }

    void gridHoldsTheOptionsInTheirPlaces()
    {
        Panel panel;
        QVERIFY(panel.host() && panel.port() && panel.storage() && panel.other());
        QVERIFY(panel.clearLog() && panel.settings() && panel.startStop() && panel.viewer());
        QGridLayout* grid = panel.grid();
        int row, column, rows, columns;
        grid->getItemPosition(grid->indexOf(panel.storage()), &row, &column, &rows, &columns);
        QCOMPARE((QList<int>{row, column, rows, columns}), (QList<int>{1, 1, 1, 7}));
        grid->getItemPosition(grid->indexOf(panel.viewer()), &row, &column, &rows, &columns);
        QCOMPARE((QList<int>{row, column, rows, columns}), (QList<int>{3, 0, 1, 9}));
        QCOMPARE(grid->rowStretch(3), 1);
        QCOMPARE(grid->columnStretch(4), 1);
        QCOMPARE(panel.host()->minimumWidth(), 240);
        QCOMPARE(panel.port()->width(), 100);
        QCOMPARE(panel.clearLog()->text(), QStringLiteral("Clear log"));
        QCOMPARE(panel.settings()->text(), QStringLiteral("Settings"));
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QCOMPARE(panel.viewer()->focusPolicy(), Qt::NoFocus);
        const QStringList infoTexts{
            "The Listen Host and Port together represent a unique identifier for the Kestal server on the network. "
            "Kestal client must use the same values to connect to the Kestal server.",
            "The Storage Directory contains the message history database and attachment files. This location must be "
            "writable.",
            "The Kestal server has optional command line arguments that you can enter here."};
        for (int r = 0; r < 3; ++r) {
            auto* info = panel.at<InfoButton>(r, r == 0 ? 4 : 8);
            QVERIFY2(info, "an info button is missing");
            QCOMPARE(info->infoText(), infoTexts.at(r));
        }
    }

    void editorsShowTheStoredOptionsUnchanged()
    {
        storeLaunch(QStringLiteral("::1"), 8080, QStringLiteral("/srv/kestal"), QStringLiteral("-v"));
        QTest::qWait(20);   // the store announces its changes later
        QSignalSpy updates(Config::global(), &ApplicationConfig::configUpdated);
        Panel panel;
        QCOMPARE(panel.host()->currentText(), QStringLiteral("::1"));
        QCOMPARE(panel.port()->text(), QStringLiteral("8080"));
        QCOMPARE(panel.storage()->text(), QStringLiteral("/srv/kestal"));
        QCOMPARE(panel.other()->text(), QStringLiteral("-v"));
        // Leaving an editor that nobody changed stores nothing.
        emit panel.port()->editingFinished();
        QTest::qWait(50);
        QCOMPARE(updates.count(), 0);
    }

    void leavingAnEditorStoresTheOptions_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("storedHost");
        QTest::addColumn<int>("storedPort");
        QTest::addColumn<QString>("warning");   // why the port was not stored
        QTest::newRow("trimmed, host lower-cased")
            << " LocalHost " << " 8080 " << " /data " << " -v  " << "localhost" << 8080 << "";
        QTest::newRow("an out-of-range port is not wrapped")
            << "127.0.0.1" << "70000" << "/data" << "" << "127.0.0.1" << 7777
            << "Invalid port: \"70000\" The stored port stays 7777";
        QTest::newRow("a negative port is not wrapped")
            << "127.0.0.1" << "-1" << "/data" << "" << "127.0.0.1" << 7777
            << "Invalid port: \"-1\" The stored port stays 7777";
        QTest::newRow("an empty port is not stored")
            << "127.0.0.1" << "" << "/data" << "" << "127.0.0.1" << 7777
            << "Listen port is not specified. The stored port stays 7777";
        QTest::newRow("an invalid host is stored as typed")
            << "Server1" << "1" << "/data" << "" << "server1" << 1 << "";
    }
    void leavingAnEditorStoresTheOptions()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, storage);
        QFETCH(QString, other);
        QFETCH(QString, storedHost);
        QFETCH(int, storedPort);
        QFETCH(QString, warning);
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.host()->setEditText(host);
        panel.storage()->setText(storage);
        panel.other()->setText(other);
        Panel::edit(panel.port(), port);
        QCOMPARE(storedLaunch().m_listenHost, storedHost);
        QCOMPARE(int(storedLaunch().m_listenPort), storedPort);
        QCOMPARE(storedLaunch().m_storageDir, storage.trimmed());
        QCOMPARE(storedLaunch().m_otherOptions, other.trimmed());
        QCOMPARE(texts(capture.messages(), QtWarningMsg), warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    void validationLogsTheFirstProblem_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("message");
        QTest::newRow("host empty") << "  " << "1" << "/d" << "Listen host is not specified.";
        QTest::newRow("host name") << "server1" << "1" << "/d" << "Invalid listen host ip address: \"server1\"";
        QTest::newRow("port empty") << "::1" << " " << "/d" << "Listen port is not specified.";
        QTest::newRow("port 65536") << "::1" << "65536" << "/d" << "Invalid port: \"65536\"";
        QTest::newRow("storage empty") << "::1" << "1" << "" << "Storage directory is not specified.";
        QTest::newRow("storage is a file") << "::1" << "1" << "@file"
                                           << "Specified storage directory is not a directory: \"@file\"";
    }
    void validationLogsTheFirstProblem()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, storage);
        QFETCH(QString, message);
        const QString file = m_dir.filePath(QStringLiteral("a-file"));
        QFile(file).open(QIODevice::WriteOnly);
        storage.replace(QStringLiteral("@file"), file);
        message.replace(QStringLiteral("@file"), file);
        Panel panel;
        panel.host()->setEditText(host);
        panel.port()->setText(port);
        panel.storage()->setText(storage);
        pelux_test::MessageCapture capture;
        QVERIFY(!panel.widget->validateMainOptions());
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage logged = capture.messages().first();
        QCOMPARE(logged.type, QtCriticalMsg);
        QCOMPARE(logged.text, message);
        QCOMPARE(logged.category, QStringLiteral("default"));
        QVERIFY2(logged.function.contains(QStringLiteral("CentralWidget::validateMainOptions")),
                 qPrintable(logged.function));
    }

    // A relative storage directory is the server's: it is checked where the server
    // runs, not where the panel does.
    void relativeStorageIsCheckedWhereTheServerRuns_data()
    {
        QTest::addColumn<QString>("fileWhere");   // where a file of the storage's name lies
        QTest::addColumn<QString>("message");     // empty: the options pass
        QTest::newRow("a file where the server runs")
            << "server" << "Specified storage directory is not a directory: \"relative-storage\"";
        QTest::newRow("a file only where the panel runs") << "panel" << "";
    }
    void relativeStorageIsCheckedWhereTheServerRuns()
    {
        QFETCH(QString, fileWhere);
        QFETCH(QString, message);
        const QString serverDir = m_dir.filePath(QStringLiteral("server-dir-%1").arg(m_count));
        const QString panelDir = m_dir.filePath(QStringLiteral("panel-dir-%1").arg(m_count));
        QVERIFY(QDir().mkpath(serverDir) && QDir().mkpath(panelDir));
        QFile file(QDir(fileWhere == QLatin1String("server") ? serverDir : panelDir)
                       .filePath(QStringLiteral("relative-storage")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString previousCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(panelDir));
        const auto restoreCurrent = qScopeGuard([&] { QDir::setCurrent(previousCurrent); });
        Panel panel;
        panel.process()->setWorkingDirectory(serverDir);
        panel.storage()->setText(QStringLiteral("relative-storage"));
        pelux_test::MessageCapture capture;
        QCOMPARE(panel.widget->validateMainOptions(), message.isEmpty());
        QCOMPARE(texts(capture.messages(), QtCriticalMsg), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void serverStartsWithTheStoredOptionsBesideItself()
    {
        m_settings->applyToThisProcess();
        storeLaunch(QStringLiteral("::1"), 9000, m_storage + QStringLiteral(" dir"), QStringLiteral("-v 'a b' c\\ d"));
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.startStop()->click();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        const stand_in::Record record = stand_in::records(m_record).first();
        QCOMPARE(record.arguments, (QStringList{"--listen", "::1:9000", "--storage-dir", m_storage + " dir", "-v",
                                                "a b", "c d"}));
        QCOMPARE(record.cwd, QFileInfo(stand_in::serverPath()).absolutePath());
        QCOMPARE(record.descriptors, (QList<int>{0, 1, 2}));
        QCOMPARE(texts(capture.messages(), QtInfoMsg),
                 QStringList{QStringLiteral("Starting server with options: \"--listen ::1:9000 --storage-dir '%1 dir' "
                                            "-v 'a b' 'c d' \"").arg(m_storage)});
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Stop"));
        QVERIFY(panel.editorsDisabled());
    }

    void editsAreStoredBeforeTheStart()
    {
        m_settings->applyToThisProcess();
        Panel panel;
        panel.port()->setText(QStringLiteral("6000"));   // not left: still only in the editor
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QCOMPARE(stand_in::records(m_record).first().arguments.value(1), QStringLiteral("127.0.0.1:6000"));
        QCOMPARE(int(storedLaunch().m_listenPort), 6000);
    }

    // A hand-edited settings file may hold blanks around a value: the editors show them,
    // validation takes the trimmed texts, and so must the server, untouched editors too.
    void untouchedEditorsStartWithWhatWasValidated_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("storage");   // "@" stands for the test's storage directory
        QTest::addColumn<QString>("listen");
        QTest::newRow("blanks around the host") << " 127.0.0.1 " << "@" << "127.0.0.1:7777";
        QTest::newRow("blanks around the storage") << "127.0.0.1" << "  @ " << "127.0.0.1:7777";
        QTest::newRow("tab and non-breaking space around both")
            << QString::fromUtf8("\t::1\u00A0") << QString::fromUtf8("\u00A0@\t") << "::1:7777";
        QTest::newRow("upper-case localhost with a blank") << "LOCALHOST " << "@" << "localhost:7777";
    }
    void untouchedEditorsStartWithWhatWasValidated()
    {
        QFETCH(QString, host);
        QFETCH(QString, storage);
        QFETCH(QString, listen);
        m_settings->applyToThisProcess();
        storeLaunch(host, 7777, storage.replace(QLatin1Char('@'), m_storage));
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        const QStringList arguments = stand_in::records(m_record).first().arguments;
        QCOMPARE(arguments, (QStringList{"--listen", listen, "--storage-dir", m_storage}));
        QCOMPARE(texts(capture.messages(), QtInfoMsg),
                 QStringList{QStringLiteral("Starting server with options: \"--listen %1 --storage-dir %2 \"")
                                 .arg(listen, m_storage)});
        QCOMPARE(storedLaunch().m_storageDir, m_storage);
    }

    void secondStartChangesNothing()
    {
        m_settings->applyToThisProcess();
        Panel panel;
        panel.widget->start();
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QCOMPARE(texts(capture.messages(), QtDebugMsg), QStringList{"Server is already started."});
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QTest::qWait(300);
        QCOMPARE(stand_in::records(m_record).size(), 1);
    }

    void oneClickStopsOnce()
    {
        m_settings->applyToThisProcess();
        Panel panel;
        panel.widget->setRunning(false);
        panel.widget->setRunning(false);
        panel.startStop()->click();
        // The server records itself before the panel has seen it start: the Running
        // state is still on its way then.
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        panel.widget->setRunning(true);
        panel.widget->setRunning(true);
        QSignalSpy states(panel.process(), &QProcess::stateChanged);
        QSignalSpy ends(panel.process(), &ServerProcess::ended);
        panel.startStop()->click();
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QVERIFY(panel.editorsEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QTest::qWait(100);
        QList<int> seen;
        for (const QList<QVariant>& state : states)
            seen << state.first().toInt();
        QCOMPARE(seen, QList<int>{QProcess::NotRunning});
        QCOMPARE(ends.count(), 1);
        QCOMPARE(stand_in::records(m_record).size(), 1);
    }

    // The server ends by itself: about 2000 ms later it runs again, and so on for as
    // long as it should run.
    void serverThatEndsIsStartedAgain()
    {
        m_settings->set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::NotRunning, kLongWaitMs);
        // Seen after the end, so the gap below is if anything shorter than the real one.
        const qint64 firstEnd = clock.msecsSinceReference() + clock.elapsed();
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Stop"));   // waiting: the running look stays
        QVERIFY(panel.editorsDisabled());
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        // When the second server started, as it says: a server slow to record itself
        // does not lengthen the gap.
        const qint64 secondStart = stand_in::records(m_record).at(1).startedMs;
        QVERIFY2(secondStart - firstEnd >= 1500,
                 qPrintable(QStringLiteral("started again after %1 ms").arg(secondStart - firstEnd)));
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 3, kLongWaitMs);
        QVERIFY(texts(capture.messages(), QtDebugMsg).count(QStringLiteral("Restarting...")) >= 2);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QCOMPARE(records.at(1).arguments, records.at(0).arguments);
    }

    // A server that dies at once, with a command line of 1 MB: every start logs that
    // line, and the panel goes on answering and starting the server again.
    void crashLoopWithALongStartLineKeepsRestarting()
    {
        QStringList options;
        for (int i = 0; i < 16; ++i)
            options << QStringLiteral("--note=") + QString(64 * 1024, QLatin1Char('x'));
        storeLaunch(QStringLiteral("127.0.0.1"), 7777, m_storage, options.join(QLatin1Char(' ')));
        m_settings->set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").set("KESTAL_STAND_IN_DIE_SIGNAL", "9").applyToThisProcess();
        Panel panel;
        QSignalSpy starts(panel.process(), &QProcess::started);
        panel.widget->start();
        QTRY_VERIFY_WITH_TIMEOUT(starts.count() >= 4, 3 * kLongWaitMs);
        panel.widget->stop();

        const qsizetype longest = ProcessViewer::kMaxLineChars + qsizetype(qstrlen(ProcessViewer::kCutMark));
        int startLines = 0;
        for (QTextBlock block = panel.viewer()->document()->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            QVERIFY2(text.toUtf8().size() <= longest,
                     qPrintable(QStringLiteral("a block of %1 bytes: %2").arg(text.toUtf8().size()).arg(text.left(80))));
            if (text.contains(QStringLiteral(" - Starting server with options:"))) {
                QVERIFY(text.endsWith(QString::fromUtf8(ProcessViewer::kCutMark)));
                ++startLines;
            }
        }
        QVERIFY2(startLines >= 4, qPrintable(QString::number(startLines)));
    }

    void stopWhileWaitingCancelsTheRestart()
    {
        m_settings->set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").applyToThisProcess();
        Panel panel;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::NotRunning, kLongWaitMs);
        panel.startStop()->click();
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QTest::qWait(CentralWidget::kRestartDelayMs + 800);
        QCOMPARE(stand_in::records(m_record).size(), 1);
        QVERIFY(panel.editorsEnabled());
    }

    // A restart whose options no longer pass leaves no Stop button without a server.
    void failedRestartShowsTheStoppedLook()
    {
        m_settings->set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QFile storageNowAFile(m_storage);
        QVERIFY(storageNowAFile.open(QIODevice::WriteOnly));
        storageNowAFile.close();
        QTRY_VERIFY_WITH_TIMEOUT(texts(capture.messages(), QtDebugMsg).contains(QStringLiteral("Restarting...")),
                                 kLongWaitMs);
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QVERIFY(panel.editorsEnabled());
        QVERIFY(texts(capture.messages(), QtCriticalMsg)
                    .contains(QStringLiteral("Specified storage directory is not a directory: \"%1\"").arg(m_storage)));
        QTest::qWait(CentralWidget::kRestartDelayMs + 500);
        QCOMPARE(texts(capture.messages(), QtDebugMsg).count(QStringLiteral("Restarting...")), 1);
        // The next Start is an ordinary one.
        QFile::remove(m_storage);
        panel.startStop()->click();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
    }

    void missingServerReturnsToTheStoppedLook()
    {
        Panel panel;
        panel.process()->setProgram(m_dir.filePath(QStringLiteral("no-such-server")));
        QSignalSpy errors(panel.process(), &QProcess::errorOccurred);
        panel.startStop()->click();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kLongWaitMs);
        QCOMPARE(errors.first().first().value<QProcess::ProcessError>(), QProcess::FailedToStart);
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QVERIFY(panel.editorsEnabled());
        QTest::qWait(CentralWidget::kRestartDelayMs + 500);
        QCOMPARE(errors.count(), 1);   // no restart
        QCOMPARE(panel.process()->state(), QProcess::NotRunning);
    }

    // Stop does not hold up the window: a server that ignores SIGTERM is killed 2000 ms
    // later while the event loop goes on.
    void stopReturnsAtOnceAndKillsAStubbornServer()
    {
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1").applyToThisProcess();
        Panel panel;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
        const qint64 pid = stand_in::records(m_record).first().pid;
        panel.startStop()->click();
        QCOMPARE(panel.process()->state(), QProcess::Running);   // the click did not wait
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::NotRunning, kLongWaitMs);
        QCOMPARE(panel.process()->exitStatus(), QProcess::CrashExit);
        QVERIFY(!stand_in::isAlive(pid));
    }

    // Start pressed while the last server is still ending starts the next one after it.
    void startWhileStoppingFollowsTheEnd()
    {
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1").applyToThisProcess();
        Panel panel;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        panel.startStop()->click();   // Stop
        panel.startStop()->click();   // Start, while the server is given its time
        QCOMPARE(stand_in::records(m_record).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QVERIFY(!stand_in::isAlive(records.at(0).pid));
        QTRY_COMPARE_WITH_TIMEOUT(panel.startStop()->text(), QStringLiteral("Stop"), kLongWaitMs);
    }

    void destroyingThePanelEndsTheServer()
    {
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1").applyToThisProcess();
        auto panel = std::make_unique<Panel>();
        panel->widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        const qint64 pid = stand_in::records(m_record).first().pid;
        panel.reset();
        QVERIFY2(!stand_in::isAlive(pid), "the server outlived the panel");
    }

    // Destroyed while its Stop still gives a server that ignores SIGTERM its 2000 ms:
    // the server goes, and no signal of the process is sent once the panel's own
    // destructor has ended (its slots would run on a half-destroyed panel).
    void destroyingThePanelWhileItStopsSendsItNoLateSignal()
    {
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1").applyToThisProcess();
        auto panel = std::make_unique<Panel>();
        panel->widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 1, kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(panel->process()->state(), QProcess::Running, kLongWaitMs);
        const qint64 pid = stand_in::records(m_record).first().pid;
        panel->startStop()->click();
        QCOMPARE(panel->process()->state(), QProcess::Running);   // still within its 2000 ms

        QWidget* const widget = panel->widget.get();
        ServerProcess* const process = panel->process();
        QStringList lateSignals;
        // A half-destroyed panel is a plain QWidget again.
        const auto note = [&](const char* name) {
            if (!qobject_cast<CentralWidget*>(widget))
                lateSignals << QString::fromLatin1(name);
        };
        connect(process, &QProcess::stateChanged, process, [&] { note("stateChanged"); });
        connect(process, &QProcess::finished, process, [&] { note("finished"); });
        connect(process, &QProcess::errorOccurred, process, [&] { note("errorOccurred"); });
        connect(process, &QProcess::readyReadStandardOutput, process, [&] { note("readyReadStandardOutput"); });
        panel.reset();
        QVERIFY2(lateSignals.isEmpty(),
                 qPrintable(QStringLiteral("sent after the panel's destructor: ") + lateSignals.join(", ")));
        QVERIFY2(!stand_in::isAlive(pid), "the server outlived the panel");
    }

    void quittingEndsTheServerFirst()
    {
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        const pelux_test::ChildResult result = runScenario("quitWithServer");
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardOutput.contains(" GONE"), qPrintable(result.describe()));
        QVERIFY2(!result.standardOutput.contains("SERVER 0 "), qPrintable(result.describe()));
    }

    void serverDiesWithAKilledPanel_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("crash") << int(SIGSEGV);
    }
    void serverDiesWithAKilledPanel()
    {
        QFETCH(int, signal);
        m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        QProcess panel;
        const qint64 pid = startPanelProcess(panel);
        QVERIFY(pid > 0);
        ::kill(pid_t(panel.processId()), signal);
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        QTRY_VERIFY2_WITH_TIMEOUT(!stand_in::isAlive(pid), "the server outlived the panel", kLongWaitMs);
    }

    // A second panel never starts a second server on the same storage, however it is
    // spelled, also when the server creates it below a linked folder; once the first
    // is gone, it can.
    void secondPanelDoesNotStartASecondServer_data()
    {
        // @s: the storage folder, @n: its name, @link: a link to the folder that holds it.
        QTest::addColumn<QString>("firstStorage");    // stored, for the first panel
        QTest::addColumn<QString>("secondStorage");   // typed in the second panel
        QTest::addColumn<bool>("serverMakesIt");      // the folder appears once the first server runs
        QTest::newRow("another spelling") << "@s" << "@s/../@n" << false;
        QTest::newRow("a linked parent, made by the server") << "@link/@n" << "@link/@n" << true;
        QTest::newRow("a linked parent, then the real path") << "@link/@n" << "@s" << true;
        QTest::newRow("the real path, then a linked parent") << "@s" << "@link/@n" << false;
    }
    void secondPanelDoesNotStartASecondServer()
    {
        QFETCH(QString, firstStorage);
        QFETCH(QString, secondStorage);
        QFETCH(bool, serverMakesIt);
        const QString link = m_dir.filePath(QStringLiteral("link-%1").arg(m_count));
        QVERIFY(QFile::link(m_dir.path(), link));
        const auto spelled = [&](QString storage) {
            return storage.replace(QStringLiteral("@link"), link)
                .replace(QStringLiteral("@s"), m_storage)
                .replace(QStringLiteral("@n"), QFileInfo(m_storage).fileName());
        };
        storeLaunch(QStringLiteral("127.0.0.1"), 7777, spelled(firstStorage));
        m_settings->applyToThisProcess();
        QProcess firstPanel;
        const qint64 firstServer = startPanelProcess(firstPanel);
        QVERIFY(firstServer > 0);
        if (serverMakesIt)
            QVERIFY(QDir().mkpath(m_storage));

        Panel panel;
        panel.storage()->setText(spelled(secondStorage));
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QCOMPARE(panel.process()->state(), QProcess::NotRunning);
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        const QStringList critical = texts(capture.messages(), QtCriticalMsg);
        QVERIFY2(critical.size() == 1 && critical.first().startsWith(QStringLiteral("Another server runs on the storage "
                                                                                   "directory:")),
                 qPrintable(critical.join('\n')));

        firstPanel.kill();
        QVERIFY(firstPanel.waitForFinished(kLongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!stand_in::isAlive(firstServer), kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(storageLockIsFree(), kLongWaitMs);
        panel.widget->start();
        QTRY_VERIFY2_WITH_TIMEOUT(panel.process()->state() == QProcess::Running,
                                  qPrintable(texts(capture.messages(), QtCriticalMsg).join('\n')), kLongWaitMs);
    }

    // A server behind a shell wrapper that does not exec, with a worker of its own:
    // every stop reaches all three, the worker included.
    void everyStopEndsAllOfTheServersGroup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("ignoresTerminate");
        QTest::addColumn<bool>("workerThreadOnly");   // the worker's main thread has ended, another runs
        QTest::newRow("Stop") << "stop" << false << false;
        QTest::newRow("Stop, all of it ignoring SIGTERM") << "stop" << true << false;
        QTest::newRow("destroying the panel") << "destroy" << false << false;
        QTest::newRow("destroying the panel, all of it ignoring SIGTERM") << "destroy" << true << false;
        QTest::newRow("Stop, the worker a thread without its main one") << "stop" << false << true;
        QTest::newRow("Stop, the worker a thread without its main one, ignoring SIGTERM") << "stop" << true << true;
        QTest::newRow("destroying the panel, the worker a thread ignoring SIGTERM") << "destroy" << true << true;
    }
    void everyStopEndsAllOfTheServersGroup()
    {
        QFETCH(QString, how);
        QFETCH(bool, ignoresTerminate);
        QFETCH(bool, workerThreadOnly);
        m_settings->set("KESTAL_STAND_IN_WRAPPER", "1").set("KESTAL_STAND_IN_FORK_WORKER", "1");
        if (ignoresTerminate)
            m_settings->set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1");
        if (workerThreadOnly)
            m_settings->set("KESTAL_STAND_IN_WORKER_THREAD", "1");
        m_settings->applyToThisProcess();
        auto panel = std::make_unique<Panel>();
        panel->widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const qint64 group = panel->process()->processId();
        for (const stand_in::Record& record : stand_in::records(m_record)) {
            QCOMPARE(record.pgid, group);
            QVERIFY(record.pid != group);   // the wrapper leads, the stand-in and its worker follow
        }

        if (workerThreadOnly) {
            const qint64 worker = stand_in::records(m_record).at(1).pid;
            QTRY_VERIFY_WITH_TIMEOUT(firstLine(QStringLiteral("/proc/%1/stat").arg(worker)).contains(") Z "),
                                     kLongWaitMs);
            QVERIFY2(stand_in::isAlive(worker), "a worker whose other thread runs counts as ended");
        }

        QSignalSpy ends(panel->process(), &ServerProcess::ended);
        if (how == QLatin1String("stop")) {
            panel->widget->stop();
            QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
            // Ended means none of it is left.
            QCOMPARE(os_layer::liveMemberOfProcessGroup(group), 0);
        } else {
            panel.reset();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!os_layer::liveMemberOfProcessGroup(group),
                                  qPrintable(QStringLiteral("process %1 of the server's group still runs")
                                                 .arg(os_layer::liveMemberOfProcessGroup(group))),
                                  kLongWaitMs);
    }

    // The panel was killed: its server's wrapper went with it, the real server and its
    // worker did not. The next panel does not start a second server on that storage.
    void processesOfAKilledPanelsServerKeepTheStorage()
    {
        m_settings->set("KESTAL_STAND_IN_WRAPPER", "1").set("KESTAL_STAND_IN_FORK_WORKER", "1");
        QProcess firstPanel;
        const qint64 group = startPanelProcess(firstPanel);
        QVERIFY(group > 0);
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        ::kill(pid_t(firstPanel.processId()), SIGKILL);
        QVERIFY(firstPanel.waitForFinished(kLongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!stand_in::isAlive(group), kLongWaitMs);
        const auto cleanUp = qScopeGuard([record = m_record] { stand_in::endProcessesRecordingTo(record); });
        QTRY_VERIFY_WITH_TIMEOUT(storageLockIsFree(), kLongWaitMs);
        QVERIFY(os_layer::liveMemberOfProcessGroup(group));

        m_settings->applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QCOMPARE(panel.process()->state(), QProcess::NotRunning);
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        const QStringList critical = texts(capture.messages(), QtCriticalMsg);
        QVERIFY2(critical.size() == 1
                     && critical.first().startsWith(
                         QStringLiteral("A server of an ended panel still runs on the storage directory:")),
                 qPrintable(critical.join('\n')));
        QCOMPARE(stand_in::records(m_record).size(), 2);

        // Once they are gone, the storage is free.
        os_layer::signalProcessGroup(group, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!os_layer::liveMemberOfProcessGroup(group), kLongWaitMs);
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
    }


    // A panel killed at any moment after Start: whatever of its server still runs is in
    // the lock's record, written by the server's child before it ran the server, so the
    // next panel starts no second server beside it.
    void killedPanelsServerIsRecordedBeforeItRuns_data()
    {
        QTest::addColumn<QString>("killed");   // "worker": once the server's worker runs; else ms after Start
        QTest::newRow("once the worker runs") << "worker";
        for (const char* ms : {"0", "1", "3", "10", "30", "100"})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms after Start").arg(QLatin1String(ms)))) << QString::fromLatin1(ms);
    }
    void killedPanelsServerIsRecordedBeforeItRuns()
    {
        QFETCH(QString, killed);
        m_settings->set("KESTAL_STAND_IN_WRAPPER", "1").set("KESTAL_STAND_IN_FORK_WORKER", "1");
        pelux_test::ChildOptions options;
        options.environment = m_settings->environment();
        options.arguments << killed;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("panelKilledAfterStart"), options);
        QVERIFY2(result.crashed, qPrintable(result.describe()));
        QTRY_VERIFY_WITH_TIMEOUT(storageLockIsFree(), kLongWaitMs);
        const bool afterTheWorker = killed == QLatin1String("worker");
        // The server's child, its group's leader, dies with the panel (the parent-death
        // signal); what else of the server runs once it has gone survives, recorded by
        // now or not (a server slow to start may not have).
        const auto leaders = [&] {
            QList<qint64> found;
            for (const qint64 pid : stand_in::processesRecordingTo(m_record)) {
                os_layer::ProcessStatus status;
                if (os_layer::readProcessStatus(pid, &status) && status.group == pid)
                    found << pid;
            }
            return found;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(leaders().isEmpty(), qPrintable(stand_in::pidList(leaders())), kLongWaitMs);
        const QList<qint64> survivors = stand_in::processesRecordingTo(m_record);
        if (afterTheWorker) {
            // The wrapper went with the panel, the server and its worker did not.
            QVERIFY2(survivors.size() == 2, qPrintable(stand_in::pidList(survivors)));
        }

        m_settings->applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        const QStringList critical = texts(capture.messages(), QtCriticalMsg);
        if (!survivors.isEmpty()) {
            QCOMPARE(panel.process()->state(), QProcess::NotRunning);
            QVERIFY2(critical.size() == 1
                         && critical.first().startsWith(
                             QStringLiteral("A server of an ended panel still runs on the storage directory:")),
                     qPrintable(critical.join('\n')));
            return;
        }
        // Nothing of the killed panel's server ran: the new server met none of it.
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
        const qint64 group = panel.process()->processId();
        const auto ours = [&] {
            QList<stand_in::Record> found;
            for (const stand_in::Record& record : stand_in::records(m_record)) {
                if (record.pgid == group)
                    found << record;
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(ours().size(), 2, kLongWaitMs);
        for (const stand_in::Record& record : stand_in::records(m_record)) {
            if (record.pgid != group) {
                QVERIFY2(!ours().first().others.contains(record.pid),
                         qPrintable(QStringLiteral("process %1 of the killed panel's server ran beside the new one")
                                        .arg(record.pid)));
            }
        }
    }

    // A quit that finds the GUI thread stopped for good right after the server's start
    // returned: the panel's 5 s net ends the server in order all the same. The leader and
    // a worker that left for a session of its own are told (SIGTERM) and end on it,
    // nothing of the server is left, and the net says why the panel ended so.
    void quitStuckRightAfterTheStartEndsTheServerInOrder()
    {
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        m_settings->set("KESTAL_STAND_IN_FORK_WORKER", "1")
            .set("KESTAL_STAND_IN_DETACH", "setsid")
            .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8());
        QProcess panel;
        panel.setProcessEnvironment(m_settings->environment());
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("panelStuckRightAfterTheStart")});
        const auto cleanUp = qScopeGuard([&] {
            if (panel.state() != QProcess::NotRunning) {
                panel.kill();
                panel.waitForFinished(kLongWaitMs);
            }
        });
        QString logs;
        qint64 leader = 0;
        // Stuck, and the server has begun: it has recorded itself and so has its worker.
        const bool begun = QTest::qWaitFor(
            [&] {
                while (panel.canReadLine()) {
                    const QByteArray line = panel.readLine().trimmed();
                    if (line.startsWith("LOGS "))
                        logs = QString::fromLocal8Bit(line.mid(5));
                    else if (line.startsWith("STUCK "))
                        leader = line.mid(6).toLongLong();
                }
                return (leader > 0 && stand_in::records(m_record).size() == 2) || panel.state() == QProcess::NotRunning;
            },
            kLongWaitMs);
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QVERIFY2(begun && leader > 0 && panel.state() == QProcess::Running && records.size() == 2,
                 qPrintable(QStringLiteral("stuck with server %1, %2 records; %3")
                                .arg(leader)
                                .arg(records.size())
                                .arg(QString::fromLocal8Bit(panel.readAllStandardError()))));
        const stand_in::Record worker = records.at(0).pid == leader ? records.at(1) : records.at(0);
        QVERIFY2(worker.pid != leader && worker.pgid != leader, "the worker has not left the server's group");

        ::kill(pid_t(panel.processId()), SIGTERM);
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        const QByteArray errors = panel.readAllStandardError();
        // The net's own end: SIGKILL.
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QFile log(termLog);
        const QByteArray terminated = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        for (const qint64 pid : {leader, worker.pid}) {
            QVERIFY2(terminated.contains(QByteArray::number(pid) + " SIGTERM\n")
                         && terminated.contains(QByteArray::number(pid) + " ENDED\n"),
                     qPrintable(QStringLiteral("process %1 of the server was not ended by its SIGTERM: \"%2\"")
                                    .arg(pid)
                                    .arg(QString::fromUtf8(terminated))));
        }
        // The net has waited for them.
        const QList<qint64> left = stand_in::processesRecordingTo(m_record);
        QVERIFY2(left.isEmpty(), qPrintable(stand_in::pidList(left)));
        QVERIFY2(errors.contains(kStuckLoopNetLine), errors.constData());
        const QByteArray logged = logFilesIn(logs);
        QVERIFY2(logged.contains("Starting server with options:") && logged.contains(kStuckLoopNetLine), logged.constData());
    }

    // A server behind a wrapper whose processes take 1500 ms to end after SIGTERM, as a
    // server flushing its storage does (or ignore it): the next server starts only once
    // all of them have ended, and until then the lock keeps their record.
    void nextServerStartsOnlyOnceAllOfTheLastHaveEnded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Stop, then Start at once") << "stop";
        QTest::newRow("the server ends by itself, its worker does not") << "ends";
        QTest::newRow("the server ends by itself, its worker ignores SIGTERM") << "ends, stubborn";
    }
    void nextServerStartsOnlyOnceAllOfTheLastHaveEnded()
    {
        QFETCH(QString, how);
        const QString termLog = m_dir.filePath(QStringLiteral("term-%1.log").arg(m_count));
        m_settings->set("KESTAL_STAND_IN_WRAPPER", "1")
            .set("KESTAL_STAND_IN_FORK_WORKER", "1")
            .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8());
        const bool stop = how == QLatin1String("stop");
        const bool stubborn = how.endsWith(QLatin1String("stubborn"));
        m_settings->set(stubborn ? "KESTAL_STAND_IN_IGNORE_SIGTERM" : "KESTAL_STAND_IN_TERM_DELAY_MS",
                        stubborn ? "1" : "1500");
        if (!stop)
            m_settings->set("KESTAL_STAND_IN_EXIT_AFTER_MS", "300");
        m_settings->applyToThisProcess();
        Panel panel;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const QList<stand_in::Record> last = stand_in::records(m_record);
        const qint64 group = last.first().pgid;
        const qint64 worker = last.at(1).pid;
        if (stop) {
            QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
            panel.startStop()->click();   // Stop
            QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
            QVERIFY(panel.editorsEnabled());
            panel.startStop()->click();   // Start, while the last server still ends
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::NotRunning, kLongWaitMs);
            QCOMPARE(panel.startStop()->text(), QStringLiteral("Stop"));   // it should run
        }
        // The record is emptied only once all of the group has ended: read first, then
        // see whether the worker still ran.
        const QByteArray record = firstLine(storageLockPath());
        if (stand_in::isAlive(worker)) {
            QVERIFY2(record.split(' ').value(2).toLongLong() == group, record.constData());
            QCOMPARE(stand_in::records(m_record).size(), 2);
        }

        QTRY_VERIFY_WITH_TIMEOUT(stand_in::records(m_record).size() >= 4, kLongWaitMs);
        for (const stand_in::Record& next : stand_in::records(m_record).mid(2, 2)) {
            QVERIFY(next.pgid != group);
            for (const stand_in::Record& old : last) {
                QVERIFY2(!next.others.contains(old.pid),
                         qPrintable(QStringLiteral("process %1 started while %2 of the last server still ran")
                                        .arg(next.pid)
                                        .arg(old.pid)));
            }
        }
        if (!stubborn) {
            // Nothing of the last server was cut short: what got SIGTERM ended by itself.
            QFile log(termLog);
            QVERIFY(log.open(QIODevice::ReadOnly));
            const QByteArray ended = log.readAll();
            QList<qint64> terminated = {worker};
            if (stop)
                terminated << last.first().pid;
            for (const qint64 pid : terminated)
                QVERIFY2(ended.contains(QByteArray::number(pid) + " ENDED"), ended.constData());
        }
    }

    // However many processes the server has and however they fork on the way out, the
    // restart after a crash meets none of them, and destroying the panel leaves none.
    void nothingOfTheLastServerOutlivesItsEnd_data()
    {
        QTest::addColumn<QString>("how");   // "crash": the server dies and is started again; "destroy"
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("stubborn");  // the last workers, which ignore SIGTERM
        QTest::addColumn<bool>("handOff");  // a worker forks a flusher ignoring SIGTERM and ends
        QTest::newRow("a crash, 70 workers, the last 6 ignoring SIGTERM") << "crash" << 70 << 6 << false;
        QTest::newRow("a crash, a worker handing off on SIGTERM") << "crash" << 1 << 0 << true;
        QTest::newRow("the panel destroyed, 70 workers, the last 6 ignoring SIGTERM") << "destroy" << 70 << 6 << false;
        QTest::newRow("the panel destroyed, a worker handing off on SIGTERM") << "destroy" << 1 << 0 << true;
    }
    void nothingOfTheLastServerOutlivesItsEnd()
    {
        QFETCH(QString, how);
        QFETCH(int, workers);
        QFETCH(int, stubborn);
        QFETCH(bool, handOff);
        m_settings->workers(workers, stubborn, handOff).applyToThisProcess();
        auto panel = std::make_unique<Panel>();
        panel->widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), workers + 1, kLongWaitMs);
        const qint64 group = stand_in::records(m_record).first().pid;
        const auto ofTheLast = [&] {
            QList<qint64> pids;
            for (const stand_in::Record& record : stand_in::records(m_record)) {
                if (record.pgid == group)
                    pids << record.pid;
            }
            return pids;
        };
        const auto stillRunning = [&] {
            QList<qint64> running;
            for (const qint64 pid : ofTheLast()) {
                if (stand_in::isAlive(pid))
                    running << pid;
            }
            return running;
        };
        if (how == QLatin1String("destroy")) {
            panel.reset();
            QVERIFY2(stillRunning().isEmpty(), qPrintable(stand_in::pidList(stillRunning())));
            return;
        }
        ::kill(pid_t(group), SIGSEGV);
        const auto next = [&] {
            for (const stand_in::Record& record : stand_in::records(m_record)) {
                if (record.pgid != group)
                    return record;
            }
            return stand_in::Record();
        };
        QTRY_VERIFY_WITH_TIMEOUT(next().pid != 0, 3 * kLongWaitMs);
        QList<qint64> metByTheNext;
        for (const qint64 pid : ofTheLast()) {
            if (next().others.contains(pid))
                metByTheNext << pid;
        }
        QVERIFY2(metByTheNext.isEmpty(),
                 qPrintable(QStringLiteral("the next server started beside %1").arg(stand_in::pidList(metByTheNext))));
        if (handOff)
            QCOMPARE(ofTheLast().size(), workers + 2);   // the flusher ran, and had ended too
    }

    // A worker that leaves the server's group (a session or a group of its own, or a
    // daemon's double fork) still goes with the server: the restart after a crash meets
    // none of it, and destroying the panel leaves none.
    void workerThatLeftTheGroupGoesWithTheServer_data()
    {
        QTest::addColumn<QString>("detach");
        QTest::addColumn<QString>("how");   // "crash": the server dies and is started again; "destroy"
        for (const char* detach : {"setsid", "setpgid", "daemon"}) {
            for (const char* how : {"crash", "destroy"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(detach), QLatin1String(how))))
                    << QString::fromLatin1(detach) << QString::fromLatin1(how);
        }
    }
    void workerThatLeftTheGroupGoesWithTheServer()
    {
        QFETCH(QString, detach);
        QFETCH(QString, how);
        m_settings->workers(1).set("KESTAL_STAND_IN_DETACH", detach.toUtf8()).applyToThisProcess();
        auto panel = std::make_unique<Panel>();
        panel->widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 2, kLongWaitMs);
        const stand_in::Record server = stand_in::records(m_record).at(0);
        const stand_in::Record worker = stand_in::records(m_record).at(1);
        QVERIFY2(worker.pgid != server.pgid, "the worker did not leave the group");
        if (how == QLatin1String("destroy")) {
            panel.reset();
            QVERIFY2(!stand_in::isAlive(worker.pid), "the worker outlived the panel");
            return;
        }
        ::kill(pid_t(server.pid), SIGSEGV);
        // The next server and its worker.
        QTRY_COMPARE_WITH_TIMEOUT(stand_in::records(m_record).size(), 4, 3 * kLongWaitMs);
        const stand_in::Record next = stand_in::records(m_record).at(2);
        QVERIFY(next.pid != server.pid && next.pid != worker.pid);
        QVERIFY2(!next.others.contains(worker.pid), "the next server started beside the last one's worker");
        QVERIFY(!stand_in::isAlive(worker.pid));
    }

    // A process in the server's group that the panel may not signal (here one of
    // root's, in the group of a panel run as another user; a process in uninterruptible
    // sleep on a hung network storage is the same to the panel): quitting takes the
    // 2000 ms and a short wait, not the whole sequence again in every destructor, and
    // the lock keeps its record, so the next panel starts no second server beside it.
    void quittingIsBoundedWhenTheGroupCannotBeEnded()
    {
        OtherUsersPanel panel;
        if (!panel.prepare())
            QSKIP("Needs root to run the panel as another user (nobody) beside a process of root's");
        const pid_t member = panel.startWithAMemberOfRoot();
        QVERIFY2(member > 0, qPrintable(panel.output));

        QElapsedTimer clock;
        clock.start();
        panel.process.write("quit\n");
        QVERIFY(panel.process.waitForFinished(120000));
        const qint64 took = clock.elapsed();
        panel.output += panel.process.readAllStandardOutput() + panel.process.readAllStandardError();
        QVERIFY2(panel.process.exitStatus() == QProcess::NormalExit && panel.process.exitCode() == 0,
                 qPrintable(panel.output));
        // 2000 ms, a short wait and the panel's own end; far from the whole order again
        // in each destructor, or Qt's 30 s for a process it could not end.
        QVERIFY2(took < 12000, qPrintable(QStringLiteral("quitting took %1 ms").arg(took)));
        QVERIFY(stand_in::isAlive(member));
        QVERIFY2(panel.output.contains(OtherUsersPanel::givenUp(member)), qPrintable(panel.output));

        QProcess next;
        next.setProcessEnvironment(panel.environment);
        next.start(QCoreApplication::applicationFilePath(), panel.scenario);
        QVERIFY(next.waitForFinished(kLongWaitMs));
        const QByteArray said = next.readAllStandardOutput() + next.readAllStandardError();
        QVERIFY2(said.contains("REFUSED")
                     && said.contains("A server of an ended panel still runs on the storage directory:"),
                 said.constData());
    }

    // The same process outlives a server that crashed: the panel gives it up after the
    // kill, says which process and why, and refuses the restart instead of starting a
    // second server beside it.
    void processThatCannotBeEndedKeepsTheStorageFromTheRestart()
    {
        OtherUsersPanel panel;
        if (!panel.prepare())
            QSKIP("Needs root to run the panel as another user (nobody) beside a process of root's");
        const pid_t member = panel.startWithAMemberOfRoot();
        QVERIFY2(member > 0, qPrintable(panel.output));

        ::kill(pid_t(panel.group), SIGSEGV);
        const QString refusal = QStringLiteral("A server of an ended panel still runs on the storage directory: \"%1\" process %2")
                                    .arg(panel.storage)
                                    .arg(member);
        QTRY_VERIFY2_WITH_TIMEOUT(panel.read().contains(refusal), qPrintable(panel.output), kLongWaitMs);
        QVERIFY2(panel.output.contains(OtherUsersPanel::givenUp(member)), qPrintable(panel.output));
        QCOMPARE(panel.output.count(QStringLiteral("Restarting...")), 1);
        QCOMPARE(stand_in::records(panel.record).size(), 1);   // no second server
        QVERIFY(stand_in::isAlive(member));
        panel.process.write("quit\n");
        QVERIFY(panel.process.waitForFinished(kLongWaitMs));
        QCOMPARE(stand_in::records(panel.record).size(), 1);
    }

    // The server is given the signal dispositions the panel was started with: none of
    // those the panel set for itself (SIGPIPE and SIGXFSZ ignored, its quit handlers),
    // and a SIGHUP that was ignored at the start (nohup) stays ignored.
    void serverStartsWithTheSignalsThePanelWasGiven_data()
    {
        QTest::addColumn<bool>("hangUpIgnored");
        QTest::newRow("a plain start") << false;
        QTest::newRow("started under nohup") << true;
    }
    void serverStartsWithTheSignalsThePanelWasGiven()
    {
        QFETCH(bool, hangUpIgnored);
        QProcess panel;
        panel.setProcessEnvironment(m_settings->environment());
        panel.setChildProcessModifier([hangUpIgnored] {
            for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ})
                ::signal(signal, signal == SIGHUP && hangUpIgnored ? SIG_IGN : SIG_DFL);
        });
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("panelWithItsSignalHandling")});
        QVERIFY(panel.waitForFinished(kLongWaitMs));
        QVERIFY2(panel.exitCode() == 0, panel.readAllStandardError().constData());
        const QList<stand_in::Record> records = stand_in::records(m_record);
        QCOMPARE(records.size(), 1);
        const auto ignored = [&](int signal) { return (records.first().ignoredSignals >> (signal - 1)) & 1; };
        QCOMPARE(ignored(SIGPIPE), 0u);
        QCOMPARE(ignored(SIGXFSZ), 0u);
        QCOMPARE(ignored(SIGTERM), 0u);
        QCOMPARE(ignored(SIGINT), 0u);
        QCOMPARE(ignored(SIGHUP), hangUpIgnored ? 1u : 0u);
    }

    // The record an earlier holder left in the lock: a server that still runs keeps the
    // storage, or what it left in its group once it has gone; one that has ended with
    // all of its group does not, nor does a record of another boot, whose numbers may
    // name any process now.
    void recordInTheLockTellsWhetherAServerStillRuns_data()
    {
        // @pid, @start, @group, @session of a live process leading its own group; @gone,
        // @gonestart of a process that led @orphaned, a group with a live process left;
        // @boot this boot's id.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a server that runs") << "@pid @start @group @session @boot" << true;
        QTest::newRow("a server that runs, recorded without a boot") << "@pid @start @group @session" << true;
        QTest::newRow("a server that runs, recorded without its group") << "@pid @start" << true;
        QTest::newRow("a server that runs, its boot unknown") << "@pid @start @group @session -" << true;
        QTest::newRow("the server gone, a process of its group not")
            << "@gone @gonestart @orphaned @session @boot" << true;
        QTest::newRow("the server gone, a process of its group not, session unseen")
            << "@gone @gonestart @orphaned 0 @boot" << true;
        QTest::newRow("the numbers of a live process, recorded in another boot")
            << "@pid @start @group @session 00000000-0000-4000-8000-000000000000" << false;
        QTest::newRow("the server's id now another process's, leading its group in the session")
            << "@pid 1 @group @session @boot" << false;
        QTest::newRow("the server's id now another process's, recorded without a boot")
            << "@pid 1 @group @session" << false;
        QTest::newRow("the server gone with all of its group") << "@pid 1 999999999 @session" << false;
        QTest::newRow("the server gone with all of its group, a process that left it not")
            << "@pid 1 999999999 @session @boot @pid:@start" << true;
        QTest::newRow("the server gone with all of its group, and the process that left it")
            << "@pid 1 999999999 @session @boot @pid:1" << false;
        QTest::newRow("a process that left the group, recorded in another boot")
            << "@pid 1 999999999 @session 00000000-0000-4000-8000-000000000000 @pid:@start" << false;
        QTest::newRow("a server recorded with a process id of 0") << "0 @start @group @session @boot" << false;
        QTest::newRow("no record") << "" << false;
        QTest::newRow("a blank record") << QString(255, QLatin1Char(' ')) << false;
        QTest::newRow("an unreadable record") << "twelve" << false;
    }
    void recordInTheLockTellsWhetherAServerStillRuns()
    {
        QFETCH(QString, record);
        QFETCH(bool, refused);
        const auto startLeader = [](QProcess& process, const QString& script) {
            // Leading its own group, as a server does.
            process.setChildProcessModifier([] { ::setpgid(0, 0); });
            process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
            return process.waitForStarted(kLongWaitMs);
        };
        QProcess sleeper;
        QVERIFY(startLeader(sleeper, QStringLiteral("exec sleep 60")));
        const auto stopSleeper = qScopeGuard([&sleeper] {
            sleeper.kill();
            sleeper.waitForFinished(kLongWaitMs);
        });
        os_layer::ProcessStatus status;
        QVERIFY(os_layer::readProcessStatus(sleeper.processId(), &status));
        // A group whose leader has ended and been reaped, with a process of it left.
        QProcess gone;
        QVERIFY(startLeader(gone, QStringLiteral("sleep 60 & read line")));
        const qint64 orphaned = gone.processId();
        const auto endOrphaned = qScopeGuard([orphaned] { os_layer::signalProcessGroup(orphaned, SIGKILL); });
        os_layer::ProcessStatus goneStatus;
        QVERIFY(os_layer::readProcessStat(orphaned, &goneStatus));
        gone.write("\n");
        QVERIFY(gone.waitForFinished(kLongWaitMs));
        QVERIFY(os_layer::liveMemberOfProcessGroup(orphaned));
        const QByteArray bootId = thisBootId();
        QVERIFY(!bootId.isEmpty());
        // A start time of 1 makes the recorded server one that has gone: the process
        // with its id now is a later one.
        record.replace(QStringLiteral("@pid"), QString::number(sleeper.processId()))
            .replace(QStringLiteral("@start"), QString::number(status.startTime))
            .replace(QStringLiteral("@group"), QString::number(status.group))
            .replace(QStringLiteral("@session"), QString::number(status.session))
            .replace(QStringLiteral("@gonestart"), QString::number(goneStatus.startTime))
            .replace(QStringLiteral("@gone"), QString::number(orphaned))
            .replace(QStringLiteral("@orphaned"), QString::number(orphaned))
            .replace(QStringLiteral("@boot"), QString::fromLatin1(bootId));
        QFile lock(storageLockPath());
        QVERIFY2(lock.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(lock.errorString()));
        lock.write(record.toLatin1() + '\n');
        lock.close();

        m_settings->applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        const QStringList critical = texts(capture.messages(), QtCriticalMsg);
        if (refused) {
            QCOMPARE(panel.process()->state(), QProcess::NotRunning);
            QVERIFY2(critical.size() == 1
                         && critical.first().startsWith(
                             QStringLiteral("A server of an ended panel still runs on the storage directory:")),
                     qPrintable(critical.join('\n')));
        } else {
            QVERIFY2(critical.isEmpty(), qPrintable(critical.join('\n')));
            QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
        }
    }

    // Processes of the server's that left its group and could not be ended are added to
    // the record, as many as its line holds; it keeps its size and its line end.
    void recordNamesProcessesOutsideTheGroupAsFarAsTheyFit()
    {
        int error = 0;
        std::unique_ptr<os_layer::StorageLock> lock = os_layer::StorageLock::acquire(
            QStringLiteral("kestal-storage-outside-%1").arg(m_count), &error);
        QVERIFY2(lock, qPrintable(QString::number(error)));
        QCOMPARE(lock->reserveRecord(), 0);
        const os_layer::ProcessId self = ::getpid();
        const long long start = os_layer::processStartTime(self);
        QFile file(lock->filePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write(QByteArray::number(999999999) + " 1 999999999 " + QByteArray::number(qint64(::getsid(0))) + ' '
                   + thisBootId());
        file.close();
        QVERIFY(!lock->recordedServerStillRunning());

        QCOMPARE(lock->recordProcessesOutsideTheGroup(QList<os_layer::ProcessId>(40, self)), 0);
        const QByteArray line = firstLine(lock->filePath());
        const QByteArray named = QByteArray::number(self) + ':' + QByteArray::number(start);
        QVERIFY2(line.endsWith(named) && line.count(named) > 1, line.constData());
        QCOMPARE(QFileInfo(lock->filePath()).size(), qint64(os_layer::StorageLock::kRecordBytes));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith('\n'));
        QCOMPARE(lock->recordedServerStillRunning(), self);
    }

    // The record names the server, its group and session and this boot; once the server
    // has ended it is blanked where it stands: the file keeps its space, so that the next
    // record needs none on a full disk.
    void recordNamesTheServerAndIsBlankedInPlace()
    {
        m_settings->applyToThisProcess();
        Panel panel;
        panel.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(panel.process()->state(), QProcess::Running, kLongWaitMs);
        const qint64 server = panel.process()->processId();
        os_layer::ProcessStatus status;
        QVERIFY(os_layer::readProcessStatus(server, &status));
        const QByteArray bootId = thisBootId();
        QVERIFY(!bootId.isEmpty());
        const QByteArray expected = QByteArray::number(server) + ' ' + QByteArray::number(status.startTime) + ' '
            + QByteArray::number(server) + ' ' + QByteArray::number(qint64(::getsid(0))) + ' '
            + bootId;
        QCOMPARE(firstLine(storageLockPath()), expected);
        QCOMPARE(QFileInfo(storageLockPath()).size(), qint64(os_layer::StorageLock::kRecordBytes));

        QSignalSpy ends(panel.process(), &ServerProcess::ended);
        panel.widget->stop();
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kLongWaitMs);
        QCOMPARE(firstLine(storageLockPath()), QByteArray());
        QCOMPARE(QFileInfo(storageLockPath()).size(), qint64(os_layer::StorageLock::kRecordBytes));
    }

    // No server runs that its storage lock does not name: where the record cannot be
    // written (no room for it, no status of its own to read), the server's child ends
    // before it runs the server and the panel says why, naming the lock file. A lock file
    // that held a record before keeps its room, so a full disk takes the next one.
    void noServerRunsWithoutItsRecord_data()
    {
        QTest::addColumn<QString>("mode");   // see panelInMountsOfItsOwn
        QTest::addColumn<int>("error");      // 0: the server runs
        QTest::newRow("a full home, the lock file new") << "full home" << ENOSPC;
        QTest::newRow("a full home, the lock file kept from a start before") << "full home, reserved" << 0;
        QTest::newRow("no /proc for the server's child to read its status from") << "no /proc" << ENOENT;
    }
    void noServerRunsWithoutItsRecord()
    {
        QFETCH(QString, mode);
        QFETCH(int, error);
        if (::getuid() != 0)
            QSKIP("Needs root for a mount namespace of the panel's own");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        pelux_test::ChildOptions options;
        options.environment = m_settings->environment();
        options.environment.insert(QStringLiteral("HOME"), home.path());
        options.arguments << mode;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("panelInMountsOfItsOwn"), options);
        if (result.standardOutput.startsWith("SKIP"))
            QSKIP(result.standardOutput.constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QList<QByteArray> lines;
        for (const QByteArray& line : result.standardOutput.split('\n')) {
            if (line.startsWith("STARTED ") || line.startsWith("RECORD ") || line == "NOT STARTED")
                lines << line;
        }
        const QString said = QString::fromLocal8Bit(result.standardError);
        if (!error) {
            QVERIFY2(lines.size() == 4 && lines.at(2).startsWith("STARTED "), qPrintable(result.describe()));
            const QByteArray pid = lines.at(2).mid(8);
            QVERIFY2(lines.at(3).startsWith("RECORD " + pid + ' '), qPrintable(result.describe()));
            QVERIFY2(!said.contains(QLatin1String("Cannot record")), qPrintable(result.describe()));
            QCOMPARE(stand_in::records(m_record).size(), 2);
            return;
        }
        QCOMPARE(lines.last(), QByteArray("NOT STARTED"));
        // The same lock folder and file name as this process's, in the panel's home.
        const QFileInfo ownLock(storageLockPath());
        const QString lockFile = home.path() + QLatin1Char('/') + QFileInfo(ownLock.path()).fileName() + QLatin1Char('/')
            + ownLock.fileName();
        const QString line = QStringLiteral("Cannot record the server in the storage lock file: \"%1\" \"%2\"")
                                 .arg(lockFile, QString::fromLocal8Bit(std::strerror(error)));
        QVERIFY2(said.count(QStringLiteral("Cannot record the server")) == 1 && said.contains(line),
                 qPrintable(line + QLatin1Char('\n') + result.describe()));
        QCOMPARE(stand_in::records(m_record).size(), 0);
    }

    // Whatever stands where the lock file belongs, the panel neither follows it nor
    // takes it: it says it cannot lock and starts nothing.
    void lockFileThatIsNotOursIsNotUsed_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a directory") << "directory";
        QTest::newRow("a link to a file") << "link";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("another user's file") << "foreign";
    }
    void lockFileThatIsNotOursIsNotUsed()
    {
        QFETCH(QString, planted);
        const QString path = storageLockPath();
        const QByteArray encoded = QFile::encodeName(path);
        const QString target = m_dir.filePath(QStringLiteral("target-%1").arg(m_count));
        if (planted == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (planted == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
            file.close();
            QVERIFY(QFile::link(target, path));
        } else if (planted == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
        } else {
            const int otherUser = pelux_test::secondUserId();
            if (otherUser < 0)
                QSKIP("Needs root to give the lock file to another user (nobody)");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::chown(encoded.constData(), uid_t(otherUser), gid_t(-1)), 0);
        }

        m_settings->applyToThisProcess();
        Panel panel;
        pelux_test::MessageCapture capture;
        panel.widget->start();
        QCOMPARE(panel.process()->state(), QProcess::NotRunning);
        QCOMPARE(panel.startStop()->text(), QStringLiteral("Start"));
        QVERIFY(panel.editorsEnabled());
        const QStringList critical = texts(capture.messages(), QtCriticalMsg);
        QVERIFY2(critical.size() == 1
                     && critical.first().startsWith(QStringLiteral("Cannot lock the storage directory:")),
                 qPrintable(critical.join('\n')));
        QTest::qWait(300);
        QCOMPARE(stand_in::records(m_record).size(), 0);
        if (planted == QLatin1String("link")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep me"));
        }
    }

    void anotherStorageIsNoConflict()
    {
        m_settings->applyToThisProcess();
        Panel first;
        first.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(first.process()->state(), QProcess::Running, kLongWaitMs);
        Panel second;
        second.storage()->setText(m_storage + QStringLiteral("-other"));
        second.widget->start();
        QTRY_COMPARE_WITH_TIMEOUT(second.process()->state(), QProcess::Running, kLongWaitMs);
    }

    void loginStartStartsTheServer_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("autostartArgument");
        QTest::addColumn<int>("starts");
        QTest::newRow("login start with the flag on") << "on" << true << 1;
        QTest::newRow("login start with the flag off") << "off" << true << 0;
        QTest::newRow("manual start with the flag on") << "on" << false << 0;
    }
    void loginStartStartsTheServer()
    {
        QFETCH(QString, flag);
        QFETCH(bool, autostartArgument);
        QFETCH(int, starts);
        pelux_test::ChildOptions options;
        options.environment = m_settings->environment();
        options.arguments = QStringList{flag};
        if (autostartArgument)
            options.arguments << QStringLiteral("--autostart");
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("loginStart"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(stand_in::records(m_record).size(), starts);
        storeStartAtLogin(false);
    }

    void hostListOffersIpV4AddressesAndKeepsTheText()
    {
        Panel panel;
        QTest::qWait(20);
        QSignalSpy updates(Config::global(), &ApplicationConfig::configUpdated);
        panel.host()->setEditText(QStringLiteral("typed host"));
        QSignalSpy edits(panel.host(), &QComboBox::editTextChanged);
        panel.host()->populate();
        QCOMPARE(panel.host()->currentText(), QStringLiteral("typed host"));
        QCOMPARE(edits.count(), 0);
        QStringList items;
        for (int i = 0; i < panel.host()->count(); ++i)
            items << panel.host()->itemText(i);
        QVERIFY2(items.contains(QStringLiteral("127.0.0.1")), qPrintable(items.join(',')));
        for (const QString& item : items)
            QCOMPARE(QHostAddress(item).protocol(), QAbstractSocket::IPv4Protocol);
        emit panel.host()->lineEdit()->editingFinished();
        QTest::qWait(50);
        QCOMPARE(updates.count(), 1);   // only the typing marked the options changed
    }

    void fileDialogStartsNearTheTypedPath_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opensIn");
        const QString base = m_dir.path();
        QTest::newRow("an existing directory: its parent") << base + "/data/store" << base + "/data";
        QTest::newRow("a path that is not there: the program's folder")
            << base + "/nothing/here" << QCoreApplication::applicationDirPath();
        QTest::newRow("a relative path: taken where the server runs") << "data/store" << base + "/data";
    }
    void fileDialogStartsNearTheTypedPath()
    {
        QFETCH(QString, typed);
        QFETCH(QString, opensIn);
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("data/store"))));
        Panel panel;
        panel.process()->setWorkingDirectory(m_dir.path());
        panel.storage()->setText(typed);
        QString openedIn;
        QString acceptLabel;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (auto* dialog = panel.storage()->findChild<QFileDialog*>()) {
                openedIn = dialog->directory().absolutePath();
                acceptLabel = dialog->labelText(QFileDialog::Accept);
                emit dialog->fileSelected(m_dir.filePath(QStringLiteral("chosen")));
                dialog->reject();
            }
        });
        probe.start(20);
        panel.storage()->openFileDialog();
        QTRY_VERIFY_WITH_TIMEOUT(!openedIn.isEmpty(), kLongWaitMs);
        QCOMPARE(openedIn, QFileInfo(opensIn).absoluteFilePath());
        QCOMPARE(acceptLabel, QStringLiteral("Select"));
        QCOMPARE(panel.storage()->text(), m_dir.filePath(QStringLiteral("chosen")));
        emit panel.storage()->editingFinished();
        QCOMPARE(storedLaunch().m_storageDir, m_dir.filePath(QStringLiteral("chosen")));
    }

    void clearLogEmptiesTheView()
    {
        Panel panel;
        panel.viewer()->appendText(QStringLiteral("a line\n"));
        panel.clearLog()->click();
        QCOMPARE(panel.viewer()->toPlainText(), QString());
    }

    void settingsButtonOpensTheSettingsTool()
    {
        Panel panel;
        panel.settings()->click();
        const QList<ToolWidget*> tools = panel.widget->window()->findChildren<ToolWidget*>();
        QCOMPARE(tools.size(), 1);
        QCOMPARE(tools.first()->windowTitle(), QStringLiteral("Settings"));
    }

private:
    // Starts a panel process with the stored options; the pid of its running server.
    qint64 startPanelProcess(QProcess& panel)
    {
        QProcessEnvironment environment = m_settings->environment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                               + QStringLiteral(":handle_segv=0:handle_abort=0"));
        panel.setProcessEnvironment(environment);
        panel.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("panelRunsServer")});
        // The panel's own log lines come first; the server has begun (its signal
        // handling set) once it has recorded itself.
        qint64 server = 0;
        const bool begun = QTest::qWaitFor(
            [&] {
                while (panel.canReadLine()) {
                    const QByteArray line = panel.readLine().trimmed();
                    if (line.startsWith("RUNNING "))
                        server = line.mid(8).toLongLong();
                }
                return (server > 0 && stand_in::serverHasRecorded(m_record, server)) || panel.state() == QProcess::NotRunning;
            },
            kLongWaitMs);
        return begun && server > 0 && stand_in::serverHasRecorded(m_record, server) ? server : 0;
    }

    // Where the lock of this test's storage lives.
    QString storageLockPath() const
    {
        return lockPathOf(m_storage);
    }

    // Whether nothing holds this test's storage lock. A killed panel's lock goes once
    // nothing of it holds it: a child it forked a moment before (its server's before
    // exec, the group's pin) shares its descriptors until it ends, which it does at once.
    bool storageLockIsFree() const
    {
        const int fd = ::open(QFile::encodeName(storageLockPath()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return true;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    pelux_test::ChildResult runScenario(const char* name)
    {
        pelux_test::ChildOptions options;
        options.environment = m_settings->environment();
        return pelux_test::runScenario(QString::fromLatin1(name), options);
    }

    void killRecordedServers()
    {
        stand_in::killRecordedServers(m_dir.path());
    }

    QTemporaryDir m_dir;
    QString m_record;
    QString m_storage;
    std::unique_ptr<stand_in::Settings> m_settings;
    int m_count = 0;
};

PELUX_TEST_MAIN(CentralWidgetTest)
#include "tst_central_widget.moc"
