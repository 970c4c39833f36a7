#include "pelux_core/config/application_config.h"
#include "pelux_core/config/config_updated_event.h"

#include "tst_config_test_sections.h"

#include "pelux_test/child_process.h"
#include "pelux_test/isolated_user_dirs.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QPair>
#include <QTemporaryDir>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Called after each rename this process makes, with the new name, until it says it acted:
// a scenario's stand-in for another program that changes the settings file at that moment.
std::function<bool(const char* to)> g_afterRename;
// Called before each rename, with the new name: where a scenario's save is killed.
std::function<void(const char* to)> g_beforeRename;
// Called after each fsync this process makes, with what was synced (the path the kernel
// names for the descriptor), until it says it acted.
std::function<bool(const QByteArray& synced)> g_afterSync;

}  // namespace

// Every rename of the store's (and the toolkit's) comes through here.
extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    static const auto realRename = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
    if (g_beforeRename)
        g_beforeRename(to);
    const int result = realRename(from, to);
    if (result == 0 && g_afterRename && g_afterRename(to))
        g_afterRename = nullptr;
    return result;
}

// And every flock: where the scenario's environment says so, an exclusive flock on a
// read-only descriptor fails as on a file system that refuses it (NFS: EBADF) or that
// emulates flock and gives up (ENOLCK).
extern "C" int flock(int fd, int operation) noexcept
{
    using Flock = int (*)(int, int);
    static const auto realFlock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    static const QByteArray refused = qgetenv("PELUX_TEST_FLOCK_ON_READ_ONLY");
    if (!refused.isEmpty() && (operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = refused == "ENOLCK" ? ENOLCK : EBADF;
        return -1;
    }
    return realFlock(fd, operation);
}

// And every fsync.
extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const auto realSync = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    const int result = realSync(fd);
    if (result == 0 && g_afterSync) {
        char synced[PATH_MAX];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t size = ::readlink(link.constData(), synced, sizeof synced);
        if (size > 0 && g_afterSync(QByteArray(synced, int(size))))
            g_afterSync = nullptr;
    }
    return result;
}

namespace {

struct SeenEvent
{
    quint16 oldPort = 0;
    quint16 newPort = 0;
    QString oldLabel;
    QStringList oldClasses;
    ApplicationConfig* config = nullptr;
};

QStringList classNamesOf(const ConfigSections& sections)
{
    QStringList names;
    for (const ConfigSection* section : sections)
        names << section->className();
    return names;
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

void appendToFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(content);
}

constexpr QFileDevice::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFileDevice::Permissions kWritable = kReadOnly | QFile::WriteOwner;

void storeValue(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(key, value);
}

// Lets the event loop deliver everything that is pending.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// How a reader new to the file sees it (a process's settings store keeps what it parsed
// of a file): its status after a whole parse and every key with its text.
QPair<QSettings::Status, QMap<QString, QString>> readAfresh(const QString& path)
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.conf"));
    QFile::copy(path, fresh);
    QSettings settings(fresh, QSettings::NativeFormat);
    QMap<QString, QString> values;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.insert(key, settings.value(key).toString());
    return {settings.status(), values};
}

// Stores the port into the alpha section of `config`, and lets the event loop run.
void changePort(ApplicationConfig* config, quint16 port)
{
    AlphaConfig changed = AlphaConfig::of(config->commonConfigSections());
    changed.m_port = port;
    ApplicationConfig::setCommonConfigSection(changed, config);
    settle();
}

AlphaConfig alphaOf(ApplicationConfig* config)
{
    return AlphaConfig::of(config->commonConfigSections());
}

// Prints every message with its level, category and source location, so that the test
// can see how a fatal message that ends the process was logged.
void showMessageContext()
{
    qSetMessagePattern(QStringLiteral("%{type}|%{category}|%{file}|%{line}|%{function}|%{message}"));
}

}  // namespace

// A store needs its names; these end the process before it exists.
PELUX_SCENARIO(secondStore)
{
    showMessageContext();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Store Scenario"));
    ApplicationConfig first;
    ApplicationConfig second;
    return 0;
}

PELUX_SCENARIO(secondStoreWithoutNames)
{
    showMessageContext();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Store Scenario"));
    ApplicationConfig first;
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    ApplicationConfig second;
    return 0;
}

PELUX_SCENARIO(noNames)
{
    showMessageContext();
    ApplicationConfig config;
    return 0;
}

PELUX_SCENARIO(noOrganisationName)
{
    showMessageContext();
    // Without an application object the application name would come from the executable.
    QCoreApplication::setApplicationName(QStringLiteral("Store Scenario"));
    ApplicationConfig config;
    return 0;
}

PELUX_SCENARIO(noApplicationName)
{
    showMessageContext();
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    ApplicationConfig config;
    return 0;
}

PELUX_SCENARIO(globalWithoutStore)
{
    showMessageContext();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
    QCoreApplication::setApplicationName(QStringLiteral("Store Scenario"));
    delete new ApplicationConfig;
    ApplicationConfig::global();
    return 0;
}

// The settings file of the scenarios below, found without opening it.
QString scenarioSettingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kestal/Store Scenario.conf");
}

void printMessages(const pelux_test::MessageCapture& capture)
{
    for (const pelux_test::CapturedMessage& message : capture.messages()) {
        std::printf("message %d|%s|%s|%d|%s\n", int(message.type), qPrintable(message.category),
                    qPrintable(message.file), message.line, qPrintable(message.text));
    }
}

// What the store scenarios below start with: the application object with the scenario's
// names, a capture of the messages, and the store with both sections loaded.
struct StoreScenario
{
    struct NamedApplication : QCoreApplication
    {
        NamedApplication(int& argc, char** argv)
            : QCoreApplication(argc, argv)
        {
            setOrganizationName(QStringLiteral("Kestal"));
            setApplicationName(QStringLiteral("Store Scenario"));
        }
    };

    StoreScenario(int& argc, char** argv)
        : app(argc, argv)
    {
        config.registerCommonConfigSections(ConfigSections({new AlphaConfig, new BetaConfig}));
    }

    NamedApplication app;
    pelux_test::MessageCapture capture;
    ApplicationConfig config;
};

// A save fails on a read-only file; the person makes it writable again and adds argv[1]
// to it; the next change saves.
PELUX_SCENARIO(saveAfterAFailedOne)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QString file = scenarioSettingsFile();
    QFile::setPermissions(file, kReadOnly);
    changePort(&scenario.config, 100);
    QFile::setPermissions(file, kWritable);
    appendToFile(file, QByteArray(argv[1]));
    changePort(&scenario.config, 101);
    printMessages(scenario.capture);
    return 0;
}

// Another program appends argv[1] to the settings file just as the store's copy of it is in
// place, and makes the file read-only when argv[2] says "read-only"; then the change ends.
PELUX_SCENARIO(anotherWriterMeanwhile)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QString file = scenarioSettingsFile();
    const QByteArray added(argv[1]);
    const bool readOnly = qstrcmp(argv[2], "read-only") == 0;
    g_afterRename = [file, added, readOnly](const char* to) {
        if (!QByteArray(to).endsWith(".unreadable"))
            return false;
        appendToFile(file, added);
        if (readOnly)
            QFile::setPermissions(file, kReadOnly);
        return true;
    };
    changePort(&scenario.config, 101);
    std::printf("changed meanwhile=%d\n", int(!g_afterRename));
    printMessages(scenario.capture);
    return 0;
}

// The store over a settings store that misbehaves. argv[1] names what stands in the way
// (set up by the test, which may run this as another user); the scenario loads, makes two
// changes and prints what it saw, each line starting with a tag.
int loadAndChangeTwice(int argc, char** argv)
{
    StoreScenario scenario(argc, argv);
    std::printf("loaded port=%d read=%d\n", int(AlphaConfig::of(scenario.config.commonConfigSections()).m_port),
                int(scenario.config.settingsWereRead()));
    settle();
    for (const quint16 port : {100, 101}) {
        AlphaConfig changed = AlphaConfig::of(scenario.config.commonConfigSections());
        changed.m_port = port;
        ApplicationConfig::setCommonConfigSection(changed, &scenario.config);
        settle();
    }
    std::printf("held port=%d\n", int(AlphaConfig::of(scenario.config.commonConfigSections()).m_port));
    printMessages(scenario.capture);
    return 0;
}

PELUX_SCENARIO(awkwardSettings)
{
    return loadAndChangeTwice(argc, argv);
}

// As root: $TMPDIR is a small file system of this process's own, and full, while the
// store loads and changes its settings.
PELUX_SCENARIO(awkwardSettingsWithAFullTemporaryFolder)
{
    const QByteArray temporary = qgetenv("TMPDIR");
    // Still one thread: the whole process gets the mount namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", temporary.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=1777") != 0) {
        std::printf("SKIP: no file system of our own: %s\n", std::strerror(errno));
        return pelux_test::kSkipExitCode;
    }
    QFile filler(QFile::decodeName(temporary) + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 3;
    const QByteArray block(1024, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    return loadAndChangeTwice(argc, argv);
}

// Puts a lock of the kind `kind` names (see lockInTheWay) at `held`'s place: false when
// this process could not take it.
bool putLockInTheWay(const QByteArray& kind, QLockFile* held)
{
    if (kind == "held here")
        return held->tryLock(0);
    // The lines QLockFile writes; the machine id is not this one's.
    const QByteArray otherHost = "4711\nkestal_server_gui\nelsewhere\n0123456789abcdef0123456789abcdef\n"
        + QSysInfo::bootUniqueId() + '\n';
    writeFile(held->fileName(), kind == "another host" ? otherHost : QByteArray());
    return true;
}

// A lock of the kind argv[1] names stands beside the settings file while the port is
// changed to 100: held by this process ("held here"), or a file that names a process of
// another host ("another host") or none ("empty"). Then the lock goes and the label is
// changed, which saves the port too.
PELUX_SCENARIO(lockInTheWay)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QString lockFile = scenarioSettingsFile() + QStringLiteral(".lock");
    auto held = std::make_unique<QLockFile>(lockFile);
    if (!putLockInTheWay(QByteArray(argv[1]), held.get()))
        return 3;
    changePort(&scenario.config, 100);
    held.reset();
    QFile::remove(lockFile);
    BetaConfig beta = BetaConfig::of(scenario.config.commonConfigSections());
    beta.m_label = QStringLiteral("after");
    ApplicationConfig::setCommonConfigSection(beta, &scenario.config);
    settle();
    std::printf("pid=%lld\n", QCoreApplication::applicationPid());
    printMessages(scenario.capture);
    return 0;
}

// A lock of the kind argv[1] names (as in lockInTheWay) stands beside the settings file
// while the port is changed argv[2] times in a row, as clicks queued behind a save come:
// prints how long the first save took, how long the others took together, and whether
// the file is as it was. Then the port is changed every 0.2 s for 6 s, longer than saves
// once only tried the lock after a wait, and the scenario says whether a save took long
// again. Then the lock goes and the label is changed, which saves the last port too.
PELUX_SCENARIO(savesQueuedBehindAHeldLock)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QString file = scenarioSettingsFile();
    const QByteArray before = fileContents(file);
    auto held = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
    if (!putLockInTheWay(QByteArray(argv[1]), held.get()))
        return 3;
    const int queued = QByteArray(argv[2]).toInt();
    quint16 port = 100;
    QElapsedTimer timer;
    timer.start();
    changePort(&scenario.config, port);
    std::printf("first ms=%lld\n", timer.restart());
    for (int save = 1; save < queued; ++save)
        changePort(&scenario.config, ++port);
    std::printf("queued ms=%lld\n", timer.elapsed());
    std::printf("file unchanged=%d\n", int(fileContents(file) == before));
    bool waitedAgain = false;
    for (int save = 0; save < 30; ++save) {
        QThread::msleep(200);
        timer.restart();
        changePort(&scenario.config, ++port);
        waitedAgain = waitedAgain || timer.elapsed() >= 1900;
    }
    std::printf("waited again=%d\n", int(waitedAgain));
    std::printf("last port=%d\n", int(port));
    held.reset();
    QFile::remove(file + QStringLiteral(".lock"));
    BetaConfig beta = BetaConfig::of(scenario.config.commonConfigSections());
    beta.m_label = QStringLiteral("after");
    ApplicationConfig::setCommonConfigSection(beta, &scenario.config);
    settle();
    std::printf("pid=%lld\n", QCoreApplication::applicationPid());
    printMessages(scenario.capture);
    return 0;
}

// Another program holding the settings' lock, as QSettings takes it: takes the lock file
// argv[1], says so, holds it for argv[2] ms, and ends, which frees it.
PELUX_SCENARIO(holdSettingsLock)
{
    QLockFile lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.tryLock(0))
        return 3;
    std::printf("taken\n");
    std::fflush(stdout);
    // The holder's own work under the lock.
    QThread::msleep(QByteArray(argv[2]).toULong());
    return 0;
}

// One change is saved, then another program takes the settings' lock for argv[1] ms
// ("none": nobody takes it) while changes come at the times argv[2] lists (ms after the
// lock was taken, comma-separated), as clicks: the first sets the label and the port, the
// others the port, each to the next number. Then nothing more happens until the file holds
// the last change, or the lock has been free for 20 s. Prints what the file holds, the last
// port, how long the store's calls held this thread in all, the holder's pid and the
// messages.
PELUX_SCENARIO(changesBehindAHeldLock)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QString file = scenarioSettingsFile();
    const QString hold = QString::fromLatin1(argv[1]);
    QList<int> times;
    for (const QString& time : QString::fromLatin1(argv[2]).split(QLatin1Char(','), Qt::SkipEmptyParts))
        times << time.toInt();

    qint64 inStore = 0;
    quint16 port = 100;
    int made = 0;
    const auto change = [&](const QString& label) {
        QElapsedTimer call;
        call.start();
        AlphaConfig alpha = AlphaConfig::of(scenario.config.commonConfigSections());
        alpha.m_port = ++port;
        ApplicationConfig::setCommonConfigSection(alpha, &scenario.config);
        if (!label.isEmpty()) {
            BetaConfig beta = BetaConfig::of(scenario.config.commonConfigSections());
            beta.m_label = label;
            ApplicationConfig::setCommonConfigSection(beta, &scenario.config);
        }
        inStore += call.elapsed();
    };
    change(QStringLiteral("before"));

    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    qint64 holderPid = 0;
    if (hold != QLatin1String("none")) {
        holder.start(QCoreApplication::applicationFilePath(),
                     {QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("holdSettingsLock"),
                      file + QStringLiteral(".lock"), hold});
        holderPid = holder.processId();
        while (!holder.canReadLine() && holder.waitForReadyRead(20000)) {
        }
        if (holder.readLine() != "taken\n")
            return 4;
    }
    QElapsedTimer sinceTaken;
    sinceTaken.start();
    for (int index = 0; index < times.size(); ++index) {
        const qint64 due = std::max<qint64>(0, times.at(index) - sinceTaken.elapsed());
        QTimer::singleShot(std::chrono::milliseconds(due), &scenario.app, [&, index] {
            change(index == 0 ? QStringLiteral("first") : QString());
            ++made;
        });
    }
    const auto fileHolds = [&] {
        const auto values = readAfresh(file).second;
        return made == times.size()
            && values.value(QStringLiteral("common_configs/alpha/m_port")) == QString::number(port)
            && values.value(QStringLiteral("common_configs/beta/m_label"))
            == (times.isEmpty() ? QStringLiteral("before") : QStringLiteral("first"));
    };
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (fileHolds())
            loop.quit();
    });
    look.start(50);
    const int lastTime = times.isEmpty() ? 0 : times.last();
    QTimer::singleShot(std::max(hold.toInt(), lastTime) + 20000, &loop, &QEventLoop::quit);
    loop.exec();

    const auto values = readAfresh(file).second;
    std::printf("file port=%s label=%s\n", qPrintable(values.value(QStringLiteral("common_configs/alpha/m_port"))),
                qPrintable(values.value(QStringLiteral("common_configs/beta/m_label"))));
    std::printf("last port=%d changes=%d\n", int(port), made);
    std::printf("store ms=%lld\n", inStore);
    std::printf("holder pid=%lld\n", holderPid);
    printMessages(scenario.capture);
    holder.waitForFinished(-1);
    return 0;
}

// This process holds the settings' lock while the port is changed twice; then the lock is
// freed when argv[1] says "freed", and the store ends. Prints how long the store's calls held
// this thread in all, and the messages, those of the store's end among them.
PELUX_SCENARIO(lockHeldAsTheStoreEnds)
{
    StoreScenario::NamedApplication app(argc, argv);
    pelux_test::MessageCapture capture;
    auto config = std::make_unique<ApplicationConfig>();
    config->registerCommonConfigSections(ConfigSections({new AlphaConfig, new BetaConfig}));
    settle();
    QLockFile held(scenarioSettingsFile() + QStringLiteral(".lock"));
    if (!held.tryLock(0))
        return 3;
    QElapsedTimer timer;
    timer.start();
    changePort(config.get(), 100);
    changePort(config.get(), 101);
    qint64 inStore = timer.elapsed();
    if (qstrcmp(argv[1], "freed") == 0)
        held.unlock();
    timer.restart();
    config.reset();
    inStore += timer.elapsed();
    std::printf("store ms=%lld\n", inStore);
    std::printf("pid=%lld\n", QCoreApplication::applicationPid());
    printMessages(capture);
    return 0;
}

// The save of port 101 is killed at a rename: the first one (the toolkit puts the changed
// working copy in place) when argv[1] says "first", else the one that puts the new file in
// the settings file's place.
PELUX_SCENARIO(saveKilledMidway)
{
    StoreScenario scenario(argc, argv);
    settle();
    const QByteArray settingsFile = QFile::encodeName(QFileInfo(scenarioSettingsFile()).canonicalFilePath());
    const bool first = qstrcmp(argv[1], "first") == 0;
    g_beforeRename = [first, settingsFile](const char* to) {
        if (first || settingsFile == to)
            ::raise(SIGKILL);
    };
    changePort(&scenario.config, 101);
    return 3;
}

namespace {

// Where a settings file's kept copies go: "<file>.unreadable", then ".unreadable.1" and on.
QString keptCopyOf(const QString& file, int index = 0)
{
    return file + QStringLiteral(".unreadable") + (index == 0 ? QString() : QStringLiteral(".%1").arg(index));
}

// The settings of a scenario whose file modes must count: root passes every mode, so when
// the tests run as root the scenario runs as the second user, who owns the folders.
class OrdinaryUserSettings
{
public:
    static bool canRun() { return ::getuid() != 0 || pelux_test::secondUserId() >= 0; }

    // The folders and the settings file holding `stored`.
    bool prepare(const QByteArray& stored)
    {
        if (!m_temp.isValid()
            || !QFile::setPermissions(m_temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther))
            return false;
        const QString folder = QFileInfo(file()).absolutePath();
        if (!QDir().mkpath(folder))
            return false;
        writeFile(file(), stored);
        if (::getuid() == 0) {
            for (const QString& path : {configHome(), folder, file()}) {
                if (::chown(QFile::encodeName(path).constData(), uid_t(pelux_test::secondUserId()), gid_t(-1)) != 0)
                    return false;
            }
        }
        return true;
    }
    QString configHome() const { return m_temp.filePath(QStringLiteral("config")); }
    QString file() const { return configHome() + QStringLiteral("/Kestal/Store Scenario.conf"); }
    QString copy() const { return keptCopyOf(file()); }

    QString folder() const { return QFileInfo(file()).absolutePath(); }
    QString lockFile() const { return file() + QStringLiteral(".lock"); }
    // A folder of the fixture's own, for whatever else the scenario needs.
    QString path(const QString& name) const { return m_temp.filePath(name); }

    // Set in the scenario's environment.
    void setVariable(const QString& name, const QString& value) { m_environment.insert(name, value); }
    // How long the scenario may run before it is killed.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    // The scenario runs as the user the test runs as, not as the second user.
    void runAsTheTestsUser() { m_asSecondUser = false; }

    // What the scenario printed, line by line; empty when it did not end well.
    QStringList run(const QString& scenario, const QStringList& arguments, QString* failure) const
    {
        const pelux_test::ChildResult result = runChild(scenario, arguments);
        if (!result.exitedWith(0)) {
            *failure = result.describe();
            return {};
        }
        return QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    pelux_test::ChildResult runChild(const QString& scenario, const QStringList& arguments) const
    {
        pelux_test::ChildOptions options;
        options.arguments = arguments;
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            options.environment.insert(it.key(), it.value());
        options.timeoutMs = m_timeoutMs;
        if (::getuid() == 0 && m_asSecondUser)
            options.runAsUser = pelux_test::secondUserId();
        return pelux_test::runScenario(scenario, options);
    }

    // What the settings folder holds, sorted, hidden entries included.
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }

private:
    QTemporaryDir m_temp;
    QMap<QString, QString> m_environment;
    bool m_asSecondUser = true;
    int m_timeoutMs = 20000;
};

// A line a scenario prints for one message of the store's: its category, without a place.
QString storeMessageLine(QtMsgType type, const QString& text)
{
    return QStringLiteral("message %1|default||0|%2").arg(int(type)).arg(text);
}

QString saveFailedText(const QString& file, const QString& reason)
{
    return QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are kept only until the program ends.")
        .arg(file, reason);
}

QString saveFailedText(const QString& file, int error)
{
    return saveFailedText(file, QString::fromLocal8Bit(std::strerror(error)));
}

// A save that the settings' lock kept from the file, whose changes wait for the lock.
QString lockHeldText(const QString& file, const QString& reason)
{
    return QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are saved as soon as the lock is free.")
        .arg(file, reason);
}

QString savedOnceFreeText(const QString& file)
{
    return QStringLiteral("Settings are saved to \"%1\": its lock is free again.").arg(file);
}

QString lostAtEndText(const QString& file, const QString& reason)
{
    return QStringLiteral("Settings cannot be saved to \"%1\" (%2): the program ends, and the changes that waited "
                          "for the lock are lost.").arg(file, reason);
}

QString linesKeptText(const QString& file, const QString& copy)
{
    return QStringLiteral("Settings in \"%1\" hold lines that cannot be read: the file is saved without them, "
                          "and what it held is kept in \"%2\".").arg(file, copy);
}

// The lines QLockFile writes for process `pid` of this machine, of this boot unless `boot`
// says another, running `program`.
QByteArray lockLinesOfThisHost(qint64 pid, const QByteArray& boot = QSysInfo::bootUniqueId(),
                               const QByteArray& program = "kestal_server_gui")
{
    return QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + boot + '\n';
}

// The id of a process that has ended. Ids are handed out in turn, so no other process
// gets it before the ids run out and start again.
qint64 endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Gives a file the times of ten minutes ago: QLockFile takes a lock that old as stale.
bool makeTenMinutesOld(const QString& path)
{
    struct timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 600;
    times[1] = times[0];
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

bool setOwnerAndMode(const QString& path, int owner, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid_t(owner), gid_t(-1)) == 0 && ::chmod(name.constData(), mode) == 0;
}

}  // namespace

class ConfigStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Every test has a settings file of its own.
        static int run = 0;
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Config Store Test %1").arg(++run));
        m_settingsFile = QSettings().fileName();
        QVERIFY(!QFileInfo::exists(m_settingsFile));
        m_config = new ApplicationConfig;
        m_events.clear();
        connect(m_config, &ApplicationConfig::configUpdated, this, [this](const ConfigUpdatedEvent& event) {
            SeenEvent seen;
            seen.config = event.config;
            seen.oldClasses = classNamesOf(event.oldConfigSections);
            seen.oldPort = AlphaConfig::of(event.oldConfigSections).m_port;
            seen.newPort = AlphaConfig::of(event.newConfigSections()).m_port;
            if (event.oldConfigSections.find(BetaConfig::s_className))
                seen.oldLabel = BetaConfig::of(event.oldConfigSections).m_label;
            m_events << seen;
        });
    }
    void cleanup()
    {
        delete m_config.data();
        settle();
    }

    void storeIsTheGlobalInstanceWhileItLives()
    {
        QCOMPARE(ApplicationConfig::global(), m_config.data());
        QVERIFY(m_config->commonConfigSections().isEmpty());
        QVERIFY(m_config->activeProfiles().isEmpty());
        delete m_config.data();
        auto* next = new ApplicationConfig;
        QCOMPARE(ApplicationConfig::global(), next);
        m_config = next;
    }

    void registrationWithoutStoredValuesGivesDefaultsAndWritesNothing()
    {
        registerBoth();
        QCOMPARE(classNamesOf(m_config->commonConfigSections()), (QStringList{"AlphaConfig", "BetaConfig"}));
        const AlphaConfig alpha = alphaOf(m_config);
        QCOMPARE(alpha.m_flag, false);
        QCOMPARE(alpha.m_port, quint16(7));
        QCOMPARE(alpha.m_text, QStringLiteral("x"));
        QCOMPARE(BetaConfig::of(m_config->commonConfigSections()).m_label, QStringLiteral("b"));
        settle();
        QVERIFY(m_events.isEmpty());
        QVERIFY(!QFileInfo::exists(m_settingsFile));
    }

    void registrationLoadsStoredTexts()
    {
        storeValue(QStringLiteral("common_configs/alpha/m_flag"), QStringLiteral(" true "));
        storeValue(QStringLiteral("common_configs/alpha/m_port"), 8080);  // not a text: read as its text
        storeValue(QStringLiteral("common_configs/alpha/m_text"), QStringLiteral("a=b; c, d\n\"q\"  "));
        storeValue(QStringLiteral("common_configs/beta/m_label"), QStringLiteral("stored"));
        storeValue(QStringLiteral("common_configs/gamma/m_label"), QStringLiteral("elsewhere"));

        registerBoth();
        const AlphaConfig alpha = alphaOf(m_config);
        QCOMPARE(alpha.m_flag, true);
        QCOMPARE(alpha.m_port, quint16(8080));
        QCOMPARE(alpha.m_text, QStringLiteral("a=b; c, d\n\"q\"  "));
        QCOMPARE(BetaConfig::of(m_config->commonConfigSections()).m_label, QStringLiteral("stored"));
        settle();
        QVERIFY(m_events.isEmpty());
    }

    void subgroupsComeBackAsChildSets()
    {
        storeValue(QStringLiteral("common_configs/alpha/m_port"), QStringLiteral("9"));
        storeValue(QStringLiteral("common_configs/alpha/child/key"), QStringLiteral("v"));
        storeValue(QStringLiteral("common_configs/alpha/child/deeper/key"), QStringLiteral("w"));
        registerBoth();
        QCOMPARE(alphaOf(m_config).m_loaded, QStringLiteral("<m_port>9</m_port>\r\n"
                                                             "<child>\r\n"
                                                             "\t<key>v</key>\r\n"
                                                             "\t<deeper>\r\n"
                                                             "\t\t<key>w</key>\r\n"
                                                             "\t</deeper>\r\n"
                                                             "</child>\r\n"));
    }

    void changeRewritesEveryRegisteredSection()
    {
        storeValue(QStringLiteral("common_configs/alpha/stale"), QStringLiteral("unread"));
        storeValue(QStringLiteral("common_configs/alpha/child/key"), QStringLiteral("unread"));
        storeValue(QStringLiteral("common_configs/beta/m_label"), QStringLiteral("kept"));
        storeValue(QStringLiteral("common_configs/beta/old"), QStringLiteral("unread"));
        storeValue(QStringLiteral("common_configs/gamma/m_x"), QStringLiteral("not ours"));
        storeValue(QStringLiteral("other/key"), QStringLiteral("not ours"));
        registerBoth();

        AlphaConfig changed = alphaOf(m_config);
        changed.m_flag = true;
        changed.m_text = QStringLiteral("two words");
        ApplicationConfig::setCommonConfigSection(changed, m_config);

        QCOMPARE(fileContents(m_settingsFile),
                 QByteArray("[common_configs]\n"
                            "alpha\\m_flag=TRUE\n"
                            "alpha\\m_port=7\n"
                            "alpha\\m_text=two words\n"
                            "beta\\m_label=kept\n"
                            "gamma\\m_x=not ours\n"
                            "\n"
                            "[other]\n"
                            "key=not ours\n"));
    }

    void unreadableValueKeepsDefaultUntilRewritten()
    {
        storeValue(QStringLiteral("common_configs/alpha/m_port"), QStringLiteral("port"));
        {
            pelux_test::MessageCapture capture;
            registerBoth();
            QCOMPARE(capture.texts(),
                     QStringList{"Cannot parse string \"port\" as  quint16  (found by name \"m_port\" ); "
                                 "Default value will be returned: 7 ."});
        }
        QCOMPARE(alphaOf(m_config).m_port, quint16(7));

        BetaConfig beta;
        beta.m_label = QStringLiteral("changed");
        ApplicationConfig::setCommonConfigSection(beta, m_config);
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("common_configs/alpha/m_port")).toString(), QStringLiteral("7"));
    }

    void unchangedSectionWritesAndAnnouncesNothing()
    {
        registerBoth();
        AlphaConfig same = alphaOf(m_config);
        same.setName(QStringLiteral("elsewhere"));  // storage names are not compared
        pelux_test::MessageCapture capture;
        ApplicationConfig::setCommonConfigSection(same, m_config);
        m_config->setCommonConfigSections(ConfigSections(m_config->commonConfigSections()));
        settle();
        QVERIFY(m_events.isEmpty());
        QVERIFY(!QFileInfo::exists(m_settingsFile));
        QCOMPARE(capture.count(), 0);
        QCOMPARE(alphaOf(m_config).name(), QStringLiteral("alpha"));
    }

    void oneEventPerChangeDeliveredLater()
    {
        registerBoth();
        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 100;
        ApplicationConfig::setCommonConfigSection(changed, m_config);

        QVERIFY(m_events.isEmpty());  // never from inside the change
        QCOMPARE(alphaOf(m_config).m_port, quint16(100));
        settle();
        QCOMPARE(m_events.size(), 1);
        const SeenEvent event = m_events.first();
        QCOMPARE(event.config, m_config.data());
        QCOMPARE(event.oldClasses, (QStringList{"AlphaConfig", "BetaConfig"}));
        QCOMPARE(event.oldPort, quint16(7));
        QCOMPARE(event.newPort, quint16(100));
        QCOMPARE(event.oldLabel, QStringLiteral("b"));
        settle();
        QCOMPARE(m_events.size(), 1);
    }

    void twoChangesInOnePassGiveTwoEvents()
    {
        registerBoth();
        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 1;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        changed.m_port = 2;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        settle();
        QCOMPARE(m_events.size(), 2);
        QCOMPARE(m_events.at(0).oldPort, quint16(7));
        QCOMPARE(m_events.at(1).oldPort, quint16(1));
        QCOMPARE(m_events.at(0).newPort, quint16(2));
        QCOMPARE(m_events.at(1).newPort, quint16(2));
        QCOMPARE(QSettings().value(QStringLiteral("common_configs/alpha/m_port")).toString(), QStringLiteral("2"));
    }

    void classAddedByAChangeShowsItsCurrentSectionAsOld()
    {
        m_config->registerCommonConfigSections(ConfigSections({new AlphaConfig}));
        auto* alpha = new AlphaConfig;
        alpha->m_port = 5;
        auto* beta = new BetaConfig;
        beta->m_label = QStringLiteral("new");
        m_config->setCommonConfigSections(ConfigSections({alpha, beta}));
        settle();
        QCOMPARE(m_events.size(), 1);
        QCOMPARE(m_events.first().oldClasses, (QStringList{"AlphaConfig", "BetaConfig"}));
        QCOMPARE(m_events.first().oldPort, quint16(7));
        QCOMPARE(m_events.first().oldLabel, QStringLiteral("new"));
    }

    void unregisteredClassIsReportedAndChangesNothing()
    {
        m_config->registerCommonConfigSections(ConfigSections({new AlphaConfig}));
        BetaConfig beta;
        beta.m_label = QStringLiteral("changed");
        pelux_test::MessageCapture capture;
        ApplicationConfig::setCommonConfigSection(beta, m_config);
        settle();
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage message = capture.messages().first();
        QCOMPARE(message.type, QtCriticalMsg);
        QCOMPARE(message.category, QStringLiteral("default"));
        QCOMPARE(message.text, QStringLiteral("\"ConfigSection type is not registered: BetaConfig. Use "
                                              "ApplicationConfig::register* methods to register this "
                                              "ConfigSection type.\""));
        QCOMPARE(message.file, QString());
        QCOMPARE(message.function, QString());
        QCOMPARE(message.line, 0);
        QVERIFY(m_events.isEmpty());
        QVERIFY(!QFileInfo::exists(m_settingsFile));
        QCOMPARE(classNamesOf(m_config->commonConfigSections()), QStringList{"AlphaConfig"});
    }

    void registeringAgainKeepsTheHeldSectionAndReloadsIt()
    {
        m_config->registerCommonConfigSections(ConfigSections({new AlphaConfig}));
        storeValue(QStringLiteral("common_configs/alpha/m_port"), QStringLiteral("200"));
        storeValue(QStringLiteral("common_configs/beta/m_label"), QStringLiteral("loaded"));
        storeValue(QStringLiteral("common_configs/other/m_port"), QStringLiteral("300"));

        auto* passed = new AlphaConfig;
        passed->setName(QStringLiteral("other"));
        const ConfigSections given({passed, new BetaConfig});
        m_config->registerCommonConfigSections(given);

        const AlphaConfig alpha = alphaOf(m_config);
        QCOMPARE(alpha.name(), QStringLiteral("alpha"));
        QCOMPARE(alpha.m_port, quint16(200));
        QCOMPARE(BetaConfig::of(m_config->commonConfigSections()).m_label, QStringLiteral("loaded"));
        // The caller's list is neither taken nor changed.
        QCOMPARE(AlphaConfig::of(given).m_port, quint16(7));
        QCOMPARE(BetaConfig::of(given).m_label, QStringLiteral("b"));
        QVERIFY(m_config->commonConfigSections().find(BetaConfig::s_className) != given.find(BetaConfig::s_className));
        settle();
        QVERIFY(m_events.isEmpty());
    }

    void textsSurviveTheSettingsFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks around") << "  padded  ";
        QTest::newRow("ini syntax") << "a=b; c, d [x] #y";
        QTest::newRow("line breaks and quotes") << "one\r\ntwo\n\"three\"\\";
        QTest::newRow("looks like a list") << "a, b";
        QTest::newRow("non-latin") << "Grüße, 世界";
        QTest::newRow("looks like the store's own markup") << "@Invalid() @Variant(x)";
    }
    void textsSurviveTheSettingsFile()
    {
        QFETCH(QString, text);
        registerBoth();
        AlphaConfig changed = alphaOf(m_config);
        changed.m_text = text;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        delete m_config.data();
        settle();

        m_config = new ApplicationConfig;
        registerBoth();
        QCOMPARE(alphaOf(m_config).m_text, text);
    }

    void queuedReceiversGetTheEvent()
    {
        registerBoth();
        QObject receiver;
        QList<ConfigUpdatedEvent> received;
        connect(m_config, &ApplicationConfig::configUpdated, &receiver,
                [&received](const ConfigUpdatedEvent& event) { received << event; }, Qt::QueuedConnection);
        QSignalSpy spy(m_config, &ApplicationConfig::configUpdated);
        QVERIFY(spy.isValid());

        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 42;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        settle();
        QCOMPARE(spy.size(), 1);
        const auto fromSpy = spy.first().first().value<ConfigUpdatedEvent>();
        QCOMPARE(AlphaConfig::of(fromSpy.oldConfigSections).m_port, quint16(7));
        QCOMPARE(received.size(), 1);
        QCOMPARE(AlphaConfig::of(received.first().oldConfigSections).m_port, quint16(7));
        QCOMPARE(AlphaConfig::of(received.first().newConfigSections()).m_port, quint16(42));
        QCOMPARE(QMetaType::fromName("ConfigUpdatedEvent"), QMetaType::fromType<ConfigUpdatedEvent>());
    }

    void pendingNotificationGoesWithItsStore()
    {
        registerBoth();
        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 8;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        delete m_config.data();
        settle();  // must not touch the destroyed store
        QVERIFY(m_events.isEmpty());
        QCOMPARE(QSettings().value(QStringLiteral("common_configs/alpha/m_port")).toString(), QStringLiteral("8"));
    }

    void receiverMayDestroyTheStore()
    {
        registerBoth();
        connect(m_config, &ApplicationConfig::configUpdated, this, [this] { delete m_config.data(); });
        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 1;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        changed.m_port = 2;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        settle();
        QCOMPARE(m_events.size(), 1);  // the second notification went with the store
        QVERIFY(m_config.isNull());
    }

    void awkwardSettingsAreReportedOnceAndNeverWaitedFor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("loadedPort");
        QTest::addColumn<QString>("message");
        const QString file = QStringLiteral("<config>/Kestal/Store Scenario.conf");
        const QString unread = QStringLiteral("Settings cannot be read from \"%1\" (%2): the defaults are used, "
                                              "and changes are kept only until the program ends.");
        const QString unsaved = QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are kept only "
                                               "until the program ends.");
        QTest::newRow("fifo") << "fifo" << 7 << unread.arg(file, "it is not a regular file");
        QTest::newRow("folder") << "folder" << 7 << unread.arg(file, "it is a folder");
        QTest::newRow("dangling link") << "dangling link" << 7 << unread.arg(file, "it is a link to nothing");
        QTest::newRow("link loop") << "link loop" << 7
                                   << unread.arg(file, QString::fromLocal8Bit(std::strerror(ELOOP)));
        QTest::newRow("file in place of the folder")
            << "file in place of the folder" << 7
            << unread.arg(file, "a file stands where a folder of its path should be");
        QTest::newRow("unreadable file") << "unreadable file" << 7
                                         << unread.arg(file, QString::fromLocal8Bit(std::strerror(EACCES)));
        QTest::newRow("fifo as the shared file")
            << "fifo as the shared file" << 100
            << QStringLiteral("Shared settings cannot be read from \"<config>/Kestal.conf\" (it is not a regular "
                              "file): only the user's own settings are read.");
        QTest::newRow("folder as the lock") << "folder as the lock" << 100
                                            << unsaved.arg(file + ".lock", "it is a folder");
        QTest::newRow("read-only folder") << "read-only folder" << 100
                                          << unsaved.arg(file, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    void awkwardSettingsAreReportedOnceAndNeverWaitedFor()
    {
        QFETCH(QString, kind);
        QFETCH(int, loadedPort);
        QFETCH(QString, message);
        // Root reads and writes whatever the modes say: those rows run as another user.
        const bool byModes = kind == QLatin1String("unreadable file") || kind == QLatin1String("read-only folder");
        const int secondUser = pelux_test::secondUserId();
        const bool asSecondUser = byModes && ::getuid() == 0;
        if (asSecondUser && secondUser < 0)
            QSKIP("Root passes every mode, and there is no second user to try it as");

        QTemporaryDir temp;
        QVERIFY(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
        const QString configHome = temp.filePath(QStringLiteral("config"));
        const QString folder = configHome + QStringLiteral("/Kestal");
        const QString file = folder + QStringLiteral("/Store Scenario.conf");
        const QByteArray stored = "[common_configs]\nalpha\\m_port=100\n";
        QVERIFY(QDir().mkpath(folder));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(file));
        } else if (kind == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(temp.filePath(QStringLiteral("elsewhere/settings.conf")), file));
        } else if (kind == QLatin1String("link loop")) {
            QVERIFY(QFile::link(file, file));
        } else if (kind == QLatin1String("file in place of the folder")) {
            QVERIFY(QDir(folder).removeRecursively());
            writeFile(folder, "not a folder");
        } else if (kind == QLatin1String("fifo as the shared file")) {
            writeFile(file, stored);
            QCOMPARE(::mkfifo(QFile::encodeName(configHome + QStringLiteral("/Kestal.conf")).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder as the lock")) {
            writeFile(file, stored);
            QVERIFY(QDir().mkpath(file + QStringLiteral(".lock")));
        } else {
            writeFile(file, stored);
        }
        if (asSecondUser) {
            for (const QString& path : {configHome, folder, file})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(secondUser), gid_t(-1)), 0);
        }
        if (kind == QLatin1String("unreadable file"))
            QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
        if (kind == QLatin1String("read-only folder"))
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Settings that are there but could not be read or written stay as they were.
        const bool keepsFile = kind == QLatin1String("unreadable file") || kind == QLatin1String("read-only folder")
            || kind == QLatin1String("folder as the lock");

        pelux_test::ChildOptions options;
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        options.timeoutMs = 20000;
        if (asSecondUser)
            options.runAsUser = secondUser;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("awkwardSettings"), options);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));

        const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("loaded port=%1 read=%2").arg(loadedPort).arg(int(loadedPort != 7)));
        // The changes are used all the same.
        QCOMPARE(lines.value(1), QStringLiteral("held port=101"));
        // Critical, the store's own category without a source location, and only once.
        QString expected = message;
        expected.replace(QStringLiteral("<config>"), configHome);
        QCOMPARE(lines.mid(2), QStringList{QStringLiteral("message %1|default||0|%2").arg(int(QtCriticalMsg)).arg(expected)});

        // Nothing that was there is replaced, and what could be read keeps its settings.
        const QFileInfo after(file);
        if (kind == QLatin1String("fifo"))
            QVERIFY(!after.isFile() && after.exists());
        else if (kind == QLatin1String("folder"))
            QVERIFY(after.isDir());
        else if (kind.contains(QLatin1String("link")))
            QVERIFY(after.isSymLink() && !QFileInfo::exists(temp.filePath(QStringLiteral("elsewhere"))));
        else if (kind == QLatin1String("file in place of the folder"))
            QCOMPARE(fileContents(folder), QByteArray("not a folder"));
        if (keepsFile) {
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
            QCOMPARE(fileContents(file), stored);
        } else if (kind == QLatin1String("fifo as the shared file")) {
            QVERIFY(fileContents(file).contains("alpha\\m_port=101\n"));
        }
    }

    void readableSettingsSaveWithoutAMessage()
    {
        registerBoth();
        pelux_test::MessageCapture capture;
        AlphaConfig changed = alphaOf(m_config);
        changed.m_port = 12;
        ApplicationConfig::setCommonConfigSection(changed, m_config);
        settle();
        QCOMPARE(capture.count(), 0);
        QVERIFY(m_config->settingsWereRead());
        QCOMPARE(QSettings().value(QStringLiteral("common_configs/alpha/m_port")).toString(), QStringLiteral("12"));
    }

    void linesThatCannotBeReadAreKeptBeforeTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QTest::newRow("a line without =") << QByteArray("stray line\n");
        QTest::newRow("a broken section header") << QByteArray("[broken\nkey=v\n");
        QTest::newRow("a NUL byte") << QByteArray("\0\n", 2);
        QTest::newRow("in a group the store does not read") << QByteArray("[other]\nkey=v\nstray line\n");
    }
    void linesThatCannotBeReadAreKeptBeforeTheFirstSave()
    {
        QFETCH(QByteArray, stray);
        const QByteArray stored = "[common_configs]\nalpha\\m_port=100\nbeta\\m_label=mine\n" + stray;
        const QString copy = m_settingsFile + QStringLiteral(".unreadable");
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        writeFile(m_settingsFile, stored);
        writeFile(copy, "an older copy");

        pelux_test::MessageCapture capture;
        registerBoth();
        settle();
        // Used for what it holds; nothing is said or written before a save.
        QVERIFY(m_config->settingsWereRead());
        QCOMPARE(alphaOf(m_config).m_port, quint16(100));
        QCOMPARE(BetaConfig::of(m_config->commonConfigSections()).m_label, QStringLiteral("mine"));
        QCOMPARE(capture.texts(), QStringList());
        QCOMPARE(fileContents(m_settingsFile), stored);

        changePort(m_config, 101);
        changePort(m_config, 102);
        // The earlier copy holds a line these bytes lack, so it stays and they go beside it.
        QCOMPARE(fileContents(copy), QByteArray("an older copy"));
        const QString written = copy + QStringLiteral(".1");
        QCOMPARE(fileContents(written), stored);
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage warning = capture.messages().first();
        QCOMPARE(warning.type, QtWarningMsg);
        QCOMPARE(warning.category, QStringLiteral("default"));
        QCOMPARE(warning.file, QString());
        QCOMPARE(warning.line, 0);
        QCOMPARE(warning.text, QStringLiteral("Settings in \"%1\" hold lines that cannot be read: the file is saved "
                                              "without them, and what it held is kept in \"%2\".")
                                   .arg(m_settingsFile, written));
        const auto saved = readAfresh(m_settingsFile);
        QCOMPARE(saved.first, QSettings::NoError);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("102"));
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/beta/m_label")), QStringLiteral("mine"));
    }

    // A file changed by someone else is read again by the save; lines of it that cannot
    // be read are kept as above, and what can be read stays in the file.
    void fileChangedOnDiskIsKeptAndSavedOver_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QTest::newRow("with a line that cannot be read") << QByteArray("stray line\n");
        QTest::newRow("readable") << QByteArray();
    }
    void fileChangedOnDiskIsKeptAndSavedOver()
    {
        QFETCH(QByteArray, stray);
        const QString copy = m_settingsFile + QStringLiteral(".unreadable");
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        writeFile(m_settingsFile, "[common_configs]\nalpha\\m_port=100\n");
        registerBoth();
        changePort(m_config, 101);
        // Longer than what the store wrote, so that the change shows whatever the clock.
        const QByteArray changed = fileContents(m_settingsFile) + "\n[other]\nkey=edited by hand\n" + stray;
        writeFile(m_settingsFile, changed);

        pelux_test::MessageCapture capture;
        changePort(m_config, 102);
        const auto saved = readAfresh(m_settingsFile);
        QCOMPARE(saved.first, QSettings::NoError);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("102"));
        QCOMPARE(saved.second.value(QStringLiteral("other/key")), QStringLiteral("edited by hand"));
        if (stray.isEmpty()) {
            QCOMPARE(capture.texts(), QStringList());
            QVERIFY(!QFileInfo::exists(copy));
        } else {
            QCOMPARE(fileContents(copy), changed);
            QCOMPARE(capture.messagesOfType(QtWarningMsg).size(), 1);
            QCOMPARE(capture.count(), 1);   // no save reported as failed
        }
    }

    void fileIsNotSavedOverWhileItsLinesCannotBeKept()
    {
        const QByteArray stored = "[common_configs]\nalpha\\m_port=100\nstray line\n";
        const QString copy = m_settingsFile + QStringLiteral(".unreadable");
        QVERIFY(QDir().mkpath(copy));
        writeFile(m_settingsFile, stored);
        registerBoth();

        pelux_test::MessageCapture capture;
        changePort(m_config, 101);
        QCOMPARE(fileContents(m_settingsFile), stored);
        QCOMPARE(alphaOf(m_config).m_port, quint16(101));
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 1);
        QCOMPARE(capture.texts(),
                 QStringList{QStringLiteral("Settings cannot be saved to \"%1\" (its lines that cannot be read cannot "
                                            "be kept in \"%2\": %3): changes are kept only until the program ends.")
                                 .arg(m_settingsFile, copy, QString::fromLocal8Bit(std::strerror(EISDIR)))});

        // Once the copy can be made, the next change saves.
        QVERIFY(QDir(copy).removeRecursively());
        capture.clear();
        changePort(m_config, 102);
        QCOMPARE(fileContents(copy), stored);
        QCOMPARE(readAfresh(m_settingsFile).second.value(QStringLiteral("common_configs/alpha/m_port")),
                 QStringLiteral("102"));
        QCOMPARE(capture.messagesOfType(QtWarningMsg).size(), 1);
        QCOMPARE(capture.count(), 1);
    }

    // A failed save must leave nothing that the toolkit writes out when the file is next
    // opened: the next save starts from the file as it is, and keeps what it cannot read.
    void aFailedSaveLeavesNothingForTheNextOne_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("added");
        QTest::newRow("failed save, then a good one")
            << QByteArray("[common_configs]\nalpha\\m_port=7\nstray line\n") << QByteArray();
        QTest::newRow("failed save, then a hand edit")
            << QByteArray("[common_configs]\nalpha\\m_port=7\n") << QByteArray("stray line\n");
    }
    void aFailedSaveLeavesNothingForTheNextOne()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, added);
        if (!OrdinaryUserSettings::canRun())
            QSKIP("Root passes every mode, and there is no second user to try it as");
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare(stored));
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("saveAfterAFailedOne"), {QString::fromUtf8(added)}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QCOMPARE(lines, (QStringList{storeMessageLine(QtCriticalMsg, saveFailedText(settings.file(), EACCES)),
                                     storeMessageLine(QtWarningMsg, linesKeptText(settings.file(), settings.copy()))}));
        QCOMPARE(fileContents(settings.copy()), stored + added);
        const auto saved = readAfresh(settings.file());
        QCOMPARE(saved.first, QSettings::NoError);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("101"));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(settings.file()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0644));   // as it was made writable again
    }

    // A copy is kept for a file as it is at the save, not as it was when it was read.
    void fileMendedByHandBeforeTheFirstSaveKeepsTheEarlierCopy()
    {
        const QString copy = m_settingsFile + QStringLiteral(".unreadable");
        const QByteArray earlier = "[common_configs]\nalpha\\m_port=1\nline lost in an earlier run\n";
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        writeFile(copy, earlier);
        writeFile(m_settingsFile, "[common_configs]\nalpha\\m_port=100\nstray line\n");
        registerBoth();
        writeFile(m_settingsFile, "[common_configs]\nalpha\\m_port=100\n");

        pelux_test::MessageCapture capture;
        changePort(m_config, 101);
        QCOMPARE(capture.texts(), QStringList());
        QCOMPARE(fileContents(copy), earlier);
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".1")));
        const auto saved = readAfresh(m_settingsFile);
        QCOMPARE(saved.first, QSettings::NoError);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("101"));
    }

    // Another program changes the file while the store makes its copy of it: the store
    // saves the file only as it is then, and says that it failed when it did not save.
    void fileChangedWhileItsCopyIsMadeIsReadAgain_data()
    {
        QTest::addColumn<QByteArray>("added");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("a broken section header, and the file made read-only") << QByteArray("[broken\n") << true;
        QTest::newRow("a line without =") << QByteArray("late line\n") << false;
    }
    void fileChangedWhileItsCopyIsMadeIsReadAgain()
    {
        QFETCH(QByteArray, added);
        QFETCH(bool, readOnly);
        if (readOnly && !OrdinaryUserSettings::canRun())
            QSKIP("Root passes every mode, and there is no second user to try it as");
        const QByteArray stored = "[common_configs]\nalpha\\m_port=7\nstray line\n";
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare(stored));
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("anotherWriterMeanwhile"),
                                               {QString::fromUtf8(added), readOnly ? "read-only" : "writable"},
                                               &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(lines.value(0), QStringLiteral("changed meanwhile=1"));

        const QByteArray changed = stored + added;
        if (readOnly) {
            QCOMPARE(lines.mid(1), QStringList{storeMessageLine(QtCriticalMsg, saveFailedText(settings.file(), EACCES))});
            QCOMPARE(fileContents(settings.file()), changed);
            QVERIFY2(fileContents(settings.copy()).contains("stray line\n"), fileContents(settings.copy()).constData());
        } else {
            QCOMPARE(lines.mid(1), QStringList{storeMessageLine(QtWarningMsg,
                                                                linesKeptText(settings.file(), settings.copy()))});
            QCOMPARE(fileContents(settings.copy()), changed);
            const auto saved = readAfresh(settings.file());
            QCOMPARE(saved.first, QSettings::NoError);
            QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("101"));
        }
    }

    // A file that another program changes at every read is never replaced, and the save
    // is told as failed.
    void fileThatChangesAtEveryReadIsNotSavedOver()
    {
        const QByteArray stored = "[common_configs]\nalpha\\m_port=100\n";
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        writeFile(m_settingsFile, stored);
        registerBoth();
        // Each pass over the file ends with its working copy renamed into place.
        int changes = 0;
        const QString settingsFile = m_settingsFile;
        g_afterRename = [&changes, settingsFile](const char* to) {
            if (QFile::decodeName(to) != settingsFile)
                appendToFile(settingsFile, "[other]\nkey" + QByteArray::number(++changes) + "=v\n");
            return false;
        };
        pelux_test::MessageCapture capture;
        changePort(m_config, 101);
        g_afterRename = nullptr;
        QCOMPARE(capture.texts(),
                 QStringList{saveFailedText(m_settingsFile, QStringLiteral("it kept changing while it was saved"))});
        QVERIFY(changes > 0);
        QVERIFY(fileContents(m_settingsFile).startsWith(stored));
        QCOMPARE(readAfresh(m_settingsFile).second.value(QStringLiteral("common_configs/alpha/m_port")),
                 QStringLiteral("100"));
    }

    // A lock that stays taken holds a save for a moment only: the save fails and says who
    // holds it, and the change goes with the next save once the lock is free, which is told.
    void aLockThatStaysTakenFailsTheSaveSoonAndTheNextSaveWritesTheChange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("held by a process of this host") << "held here" << "is held by process <pid> of this host";
        QTest::newRow("held by a process of another host")
            << "another host" << "is held by process 4711 of host \"elsewhere\"";
        QTest::newRow("an empty lock file") << "empty" << "names no process";
    }
    void aLockThatStaysTakenFailsTheSaveSoonAndTheNextSaveWritesTheChange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        settings.runAsTheTestsUser();
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("lockInTheWay"), {kind}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QVERIFY2(lines.value(0).startsWith(QStringLiteral("pid=")), qPrintable(lines.join('\n')));
        reason.replace(QStringLiteral("<pid>"), lines.value(0).mid(4));
        const QString why = QStringLiteral("its lock file \"%1\" %2").arg(settings.lockFile(), reason);
        QCOMPARE(lines.mid(1).join(QLatin1Char('\n')),
                 storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why)) + QLatin1Char('\n')
                     + storeMessageLine(QtInfoMsg, savedOnceFreeText(settings.file())));
        const auto saved = readAfresh(settings.file());
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("100"));
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/beta/m_label")), QStringLiteral("after"));
    }

    // Saves queued behind a lock that stays taken (clicks while the first save waits) hold
    // the caller for one wait in all, not one each: the first waits and fails, the others,
    // however long the lock stays taken, fail at once with the same line and keep their
    // changes, and the next save that finds the lock free writes them all and says so.
    void savesQueuedBehindAHeldLockWaitOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("held by a process of this host") << "held here" << "is held by process <pid> of this host";
        QTest::newRow("held by a process of another host")
            << "another host" << "is held by process 4711 of host \"elsewhere\"";
    }
    void savesQueuedBehindAHeldLockWaitOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        settings.runAsTheTestsUser();
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("savesQueuedBehindAHeldLock"), {kind, "8"}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString printed = lines.join(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 8);
        const auto number = [&lines](int line) { return lines.value(line).section(QLatin1Char('='), 1).toLongLong(); };

        QVERIFY2(lines.value(0).startsWith(QStringLiteral("first ms=")) && number(0) >= 1900, qPrintable(printed));
        // Seven saves that only try the lock take far less than one wait of 2 s; waiting
        // each, they would take 14 s.
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("queued ms=")) && number(1) < 2000, qPrintable(printed));
        QCOMPARE(lines.value(2), QStringLiteral("file unchanged=1"));
        QCOMPARE(lines.value(3), QStringLiteral("waited again=0"));
        QVERIFY2(lines.value(4).startsWith(QStringLiteral("last port=")), qPrintable(printed));
        const QString lastPort = QString::number(number(4));
        QVERIFY2(lines.value(5).startsWith(QStringLiteral("pid=")), qPrintable(printed));
        reason.replace(QStringLiteral("<pid>"), lines.value(5).mid(4));
        // Told once: every failed save gave the same line.
        const QString why = QStringLiteral("its lock file \"%1\" %2").arg(settings.lockFile(), reason);
        QCOMPARE(lines.value(6), storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why)));
        QCOMPARE(lines.value(7), storeMessageLine(QtInfoMsg, savedOnceFreeText(settings.file())));
        const auto saved = readAfresh(settings.file());
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), lastPort);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/beta/m_label")), QStringLiteral("after"));
    }

    // A change that a held lock kept from the file reaches it without another click once the
    // lock is free, also when nothing more happens after it; the thread that makes the
    // changes waits for the lock once in all, however many of them queue up behind it.
    void aChangeWaitsForTheLockNotForThePerson_data()
    {
        QTest::addColumn<QString>("hold");      // ms the other program holds the lock, or "none"
        QTest::addColumn<QString>("changes");   // ms after it took the lock
        QTest::addColumn<bool>("told");         // a save failed, and the one once it was free is told
        QString burst;
        for (int click = 0; click < 20; ++click)
            burst += QStringLiteral(",%1").arg(300 + 10 * click);
        QTest::newRow("held 3 s, changes at 0.2 s and 2.5 s") << "3000" << "200,2500" << true;
        QTest::newRow("held 3 s, one change at 0.2 s") << "3000" << "200" << true;
        QTest::newRow("held 10 s, changes before and during it, a burst among them")
            << "10000" << "200" + burst + ",2500,5500,8000,9900" << true;
        // The lock freed within the first wait, and no lock at all:
        QTest::newRow("held 1.5 s, one change at 0.2 s") << "1500" << "200" << false;
        QTest::newRow("no lock") << "none" << "200,2500" << false;
    }
    void aChangeWaitsForTheLockNotForThePerson()
    {
        QFETCH(QString, hold);
        QFETCH(QString, changes);
        QFETCH(bool, told);
        checkChangesBehindAHeldLock(hold, changes, told);
    }

    // The same, behind a lock held for a minute: a test of its own, for its time.
    void aChangeWaitsForALockHeldAMinute()
    {
        QString burst;
        for (int click = 0; click < 20; ++click)
            burst += QStringLiteral(",%1").arg(6000 + 10 * click);
        checkChangesBehindAHeldLock(QStringLiteral("60000"), "200,2500" + burst + ",30000,59500", true);
    }

    // Changes that still wait for the lock as the store ends get one more try, which waits
    // no longer than what is left of the one wait: written when the lock is free by then,
    // else told lost, once.
    void aChangeStillWaitingAsTheStoreEndsIsTriedOnceMore_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<bool>("saved");
        QTest::newRow("freed before the end") << "freed" << true;
        QTest::newRow("held at the end") << "held" << false;
    }
    void aChangeStillWaitingAsTheStoreEndsIsTriedOnceMore()
    {
        QFETCH(QString, lock);
        QFETCH(bool, saved);
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        settings.runAsTheTestsUser();
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("lockHeldAsTheStoreEnds"), {lock}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString printed = lines.join(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        const qint64 inStore = lines.value(0).section(QLatin1Char('='), 1).toLongLong();
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("store ms=")) && inStore < 2 * 2000, qPrintable(printed));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("pid=")), qPrintable(printed));
        const QString why = QStringLiteral("its lock file \"%1\" is held by process %2 of this host")
                                .arg(settings.lockFile(), lines.value(1).mid(4));
        QCOMPARE(lines.value(2), storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why)));
        QCOMPARE(lines.value(3), saved ? storeMessageLine(QtInfoMsg, savedOnceFreeText(settings.file()))
                                       : storeMessageLine(QtCriticalMsg, lostAtEndText(settings.file(), why)));
        QCOMPARE(readAfresh(settings.file()).second.value(QStringLiteral("common_configs/alpha/m_port")),
                 saved ? QStringLiteral("101") : QStringLiteral("7"));
    }

    // A lock file that a process of this machine left when it ended is taken over, whatever
    // its mode, when the user may remove it, also one the user cannot read in the user's
    // own folder (left by a run under sudo with umask 077), whose flock the kernel lists
    // nobody holding; else the save fails soon and says why.
    void aLockLeftByAnEndedProcessIsTakenOverWhateverItsMode_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("earlierBoot");
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<QString>("reason");   // empty when the save goes through
        QTest::newRow("root's, readable by all") << "root" << 0644 << false << false << "";
        QTest::newRow("the user's own, read-only") << "user" << 0444 << false << false << "";
        QTest::newRow("root's, of an earlier boot, its process id in use")
            << "root" << 0644 << true << false << "";
        QTest::newRow("root's, readable by root only") << "root" << 0600 << false << false << "";
        QTest::newRow("root's, readable by root only, in a folder the user may not change")
            << "root" << 0600 << false << true
            << "is owned by another user and cannot be read: " + QString::fromLocal8Bit(std::strerror(EACCES));
        QTest::newRow("root's, in a folder the user may not change")
            << "root" << 0644 << false << true
            << "is left by process <pid>, which has ended, and cannot be removed: "
                   + QString::fromLocal8Bit(std::strerror(EACCES));
    }
    void aLockLeftByAnEndedProcessIsTakenOverWhateverItsMode()
    {
        QFETCH(QString, owner);
        QFETCH(int, mode);
        QFETCH(bool, earlierBoot);
        QFETCH(bool, folderReadOnly);
        QFETCH(QString, reason);
        if (::getuid() != 0 || pelux_test::secondUserId() < 0)
            QSKIP("Needs root, to leave a lock file of root's, and a second user to save as");
        const int user = pelux_test::secondUserId();
        const QByteArray stored = "[common_configs]\nalpha\\m_port=7\n";
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare(stored));
        QString file = settings.file();
        if (folderReadOnly) {
            // The settings file leads to a folder of the user's; its own folder is root's.
            const QString real = settings.path(QStringLiteral("real"));
            QVERIFY(QDir().mkpath(real));
            QVERIFY(QFile::rename(settings.file(), real + QStringLiteral("/settings.conf")));
            QVERIFY(QFile::link(real + QStringLiteral("/settings.conf"), settings.file()));
            QVERIFY(setOwnerAndMode(real, user, 0755));
            QVERIFY(setOwnerAndMode(settings.folder(), 0, 0755));
            file = real + QStringLiteral("/settings.conf");
        }
        const qint64 pid = earlierBoot ? 1 : endedProcessId();
        const QByteArray lines = earlierBoot ? lockLinesOfThisHost(pid, "00000000-0000-0000-0000-000000000000")
                                             : lockLinesOfThisHost(pid);
        writeFile(settings.lockFile(), lines);
        QVERIFY(setOwnerAndMode(settings.lockFile(), owner == QLatin1String("root") ? 0 : user, mode_t(mode)));
        QVERIFY(makeTenMinutesOld(settings.lockFile()));

        QString failure;
        const QStringList printed = settings.run(QStringLiteral("awkwardSettings"), {}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(printed.mid(0, 2),
                 (QStringList{QStringLiteral("loaded port=7 read=1"), QStringLiteral("held port=101")}));
        if (reason.isEmpty()) {
            QCOMPARE(printed.mid(2).join(QLatin1Char('\n')), QString());
            QCOMPARE(readAfresh(file).second.value(QStringLiteral("common_configs/alpha/m_port")),
                     QStringLiteral("101"));
            QCOMPARE(settings.folderEntries().join(QLatin1Char(',')), QStringLiteral("Store Scenario.conf"));
        } else {
            reason.replace(QStringLiteral("<pid>"), QString::number(pid));
            const QString why = QStringLiteral("its lock file \"%1\" %2").arg(settings.lockFile(), reason);
            QCOMPARE(printed.mid(2).join(QLatin1Char('\n')),
                     storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why)));
            QCOMPARE(fileContents(file), stored);
            QCOMPARE(fileContents(settings.lockFile()), lines);
        }
    }

    // A lock file is held only while a process holds its flock, or, without a flock, while the
    // process it names runs the program it names: one left by an ended panel whose process id
    // an unrelated program has now, or left empty by a save killed as it made the file, is
    // taken over whatever its owner and mode. Whether the flock is held the kernel tells, also
    // where a flock test on a read-only descriptor gives no answer (NFS), and a process whose
    // program cannot be read (another user's) may be the one named.
    void aLockIsHeldOnlyByItsFlockOrTheProgramItNames_data()
    {
        QTest::addColumn<QString>("content");   // "panel", "named program", "this test" or "empty"
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("sleeper");   // who runs the sleep whose id the lock names
        QTest::addColumn<QString>("program");   // the sleep's: "sleep", or "removed copy"
        QTest::addColumn<bool>("flocked");      // this process holds the lock's flock
        QTest::addColumn<QString>("refused");   // what a flock on a read-only descriptor gives the save
        QTest::addColumn<QString>("reason");    // empty when the save goes through
        const QString heldHere = QStringLiteral("is held by process <pid> of this host");
        const QString heldByOther = QStringLiteral("is held by process <pid> of another user");
        QTest::newRow("root's, its id now an unrelated program's")
            << "panel" << "root" << 0644 << "user" << "sleep" << false << "" << "";
        QTest::newRow("the user's own, read-only, its id now an unrelated program's")
            << "panel" << "user" << 0444 << "user" << "sleep" << false << "" << "";
        QTest::newRow("empty and nobody's, root's") << "empty" << "root" << 0644 << "" << "" << false << "" << "";
        QTest::newRow("empty and nobody's, the user's own, read-only")
            << "empty" << "user" << 0444 << "" << "" << false << "" << "";
        QTest::newRow("nobody's, where a read-only descriptor cannot flock (EBADF)")
            << "panel" << "root" << 0644 << "user" << "sleep" << false << "EBADF" << "";
        // Held all the same:
        QTest::newRow("its flock held by another process than the one it names")
            << "panel" << "root" << 0644 << "user" << "sleep" << true << "" << heldHere;
        QTest::newRow("no flock, naming the program its process runs")
            << "named program" << "root" << 0644 << "user" << "sleep" << false << "" << heldHere;
        QTest::newRow("no flock, naming the program its process runs, removed since it started")
            << "named program" << "root" << 0644 << "user" << "removed copy" << false << "" << heldHere;
        QTest::newRow("empty, its flock held") << "empty" << "root" << 0644 << "" << "" << true << "" << "names no process";
        QTest::newRow("no flock, its id a program of another user's, which cannot be read")
            << "panel" << "root" << 0644 << "root" << "sleep" << false << "" << heldByOther;
        QTest::newRow("root's, readable by root only, its flock held")
            << "panel" << "root" << 0600 << "user" << "sleep" << true << ""
            << "is owned by another user and cannot be read: " + QString::fromLocal8Bit(std::strerror(EACCES));
        QTest::newRow("root's, held by a process of root's, where a read-only descriptor cannot flock (EBADF)")
            << "this test" << "root" << 0644 << "" << "" << true << "EBADF" << heldByOther;
        QTest::newRow("root's, held by a process of root's, where flock is emulated and fails (ENOLCK)")
            << "this test" << "root" << 0644 << "" << "" << true << "ENOLCK" << heldByOther;
        QTest::newRow("held by a process of the user's own, where a read-only descriptor cannot flock (EBADF)")
            << "named program" << "root" << 0644 << "user" << "sleep" << true << "EBADF" << heldHere;
    }
    void aLockIsHeldOnlyByItsFlockOrTheProgramItNames()
    {
        QFETCH(QString, content);
        QFETCH(QString, owner);
        QFETCH(int, mode);
        QFETCH(QString, sleeper);
        QFETCH(QString, program);
        QFETCH(bool, flocked);
        QFETCH(QString, refused);
        QFETCH(QString, reason);
        if (::getuid() != 0 || pelux_test::secondUserId() < 0)
            QSKIP("Needs root, to leave a lock file of root's, and a second user to save as");
        const int user = pelux_test::secondUserId();
        const struct passwd* entry = ::getpwuid(uid_t(user));
        QVERIFY(entry != nullptr);
        const gid_t group = entry->pw_gid;
        const QByteArray stored = "[common_configs]\nalpha\\m_port=7\n";
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare(stored));

        // A live process that is not the panel, whose id the lock names.
        QProcess sleep;
        QString sleepProgram = QStringLiteral("/usr/bin/sleep");
        if (program == QLatin1String("removed copy")) {
            sleepProgram = settings.path(QStringLiteral("kestal_sleep"));
            QVERIFY(QFile::copy(QStringLiteral("/usr/bin/sleep"), sleepProgram));
            QVERIFY(setOwnerAndMode(sleepProgram, 0, 0755));
        }
        const auto stop = qScopeGuard([&sleep] {
            sleep.kill();
            sleep.waitForFinished();
        });
        qint64 pid = 0;
        if (!sleeper.isEmpty()) {
            if (sleeper == QLatin1String("user")) {
                sleep.setChildProcessModifier([user, group] {
                    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(uid_t(user)) != 0)
                        ::_exit(127);
                });
            }
            sleep.start(sleepProgram, {QStringLiteral("600")});
            // Started means executed: from now on the id is the program's.
            QVERIFY2(sleep.waitForStarted(5000), qPrintable(sleep.errorString()));
            pid = sleep.processId();
            if (program == QLatin1String("removed copy"))
                QVERIFY(QFile::remove(sleepProgram));
        }
        if (content == QLatin1String("this test"))
            pid = QCoreApplication::applicationPid();
        const QByteArray lines = content == QLatin1String("empty") ? QByteArray()
            : content == QLatin1String("panel")
            ? lockLinesOfThisHost(pid)
            : content == QLatin1String("this test")
            ? lockLinesOfThisHost(pid, QSysInfo::bootUniqueId(),
                                  QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8())
            : lockLinesOfThisHost(pid, QSysInfo::bootUniqueId(), QFileInfo(sleepProgram).fileName().toUtf8());
        {
            QFile lock(settings.lockFile());
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QCOMPARE(lock.write(lines), lines.size());
        }
        QVERIFY(setOwnerAndMode(settings.lockFile(), owner == QLatin1String("root") ? 0 : user, mode_t(mode)));
        QVERIFY(makeTenMinutesOld(settings.lockFile()));
        int holder = -1;
        if (flocked) {
            holder = ::open(QFile::encodeName(settings.lockFile()).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        const auto release = qScopeGuard([holder] {
            if (holder >= 0)
                ::close(holder);
        });
        if (!refused.isEmpty())
            settings.setVariable(QStringLiteral("PELUX_TEST_FLOCK_ON_READ_ONLY"), refused);

        QString failure;
        const QStringList printed = settings.run(QStringLiteral("awkwardSettings"), {}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The process the lock names lived all along.
        QVERIFY2(sleeper.isEmpty() || sleep.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the sleep ended: status %1, code %2")
                                .arg(int(sleep.exitStatus()))
                                .arg(sleep.exitCode())));
        QCOMPARE(printed.mid(0, 2),
                 (QStringList{QStringLiteral("loaded port=7 read=1"), QStringLiteral("held port=101")}));
        if (reason.isEmpty()) {
            QCOMPARE(printed.mid(2).join(QLatin1Char('\n')), QString());
            QCOMPARE(readAfresh(settings.file()).second.value(QStringLiteral("common_configs/alpha/m_port")),
                     QStringLiteral("101"));
            QCOMPARE(settings.folderEntries().join(QLatin1Char(',')), QStringLiteral("Store Scenario.conf"));
        } else {
            reason.replace(QStringLiteral("<pid>"), QString::number(pid));
            const QString why = QStringLiteral("its lock file \"%1\" %2").arg(settings.lockFile(), reason);
            QCOMPARE(printed.mid(2).join(QLatin1Char('\n')),
                     storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why)));
            QCOMPARE(fileContents(settings.file()), stored);
            QCOMPARE(fileContents(settings.lockFile()), lines);
        }
    }

    // The working copy a save makes lives beside the settings file, so a save works
    // whatever becomes of $TMPDIR.
    void aSaveNeedsNoTemporaryFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not writable") << "not writable";
        QTest::newRow("on a full file system") << "full";
    }
    void aSaveNeedsNoTemporaryFolder()
    {
        QFETCH(QString, kind);
        const bool full = kind == QLatin1String("full");
        if (full && ::geteuid() != 0)
            QSKIP("Needs root, to mount a small file system on $TMPDIR");
        if (!full && !OrdinaryUserSettings::canRun())
            QSKIP("Root passes every mode, and there is no second user to try it as");
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        const QString temporary = settings.path(QStringLiteral("tmp"));
        if (kind != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(temporary));
            QVERIFY(setOwnerAndMode(temporary, int(::getuid()), full ? 01777 : 0555));
        }
        settings.setVariable(QStringLiteral("TMPDIR"), temporary);
        if (full)
            settings.runAsTheTestsUser();
        const pelux_test::ChildResult result =
            settings.runChild(full ? QStringLiteral("awkwardSettingsWithAFullTemporaryFolder")
                                   : QStringLiteral("awkwardSettings"), {});
        if (result.exitedWith(pelux_test::kSkipExitCode))
            QSKIP(result.standardOutput.trimmed().constData());
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(QString::fromUtf8(result.standardOutput).trimmed(), QStringLiteral("loaded port=7 read=1\nheld port=101"));
        QCOMPARE(readAfresh(settings.file()).second.value(QStringLiteral("common_configs/alpha/m_port")),
                 QStringLiteral("101"));
        QVERIFY(!QFileInfo::exists(temporary) || pelux_test::holdsNothing(temporary));
        QCOMPARE(settings.folderEntries().join(QLatin1Char(',')), QStringLiteral("Store Scenario.conf"));
    }

    // What a save killed midway leaves, a full copy of the settings among it, goes with the
    // next save, and nothing of it ever goes to $TMPDIR.
    void aSaveKilledMidwayLeavesNothingAfterTheNextSave_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("while the toolkit writes the working copy") << "first";
        QTest::newRow("just before the new file takes its place") << "last";
    }
    void aSaveKilledMidwayLeavesNothingAfterTheNextSave()
    {
        QFETCH(QString, where);
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        settings.runAsTheTestsUser();
        const QString temporary = settings.path(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        settings.setVariable(QStringLiteral("TMPDIR"), temporary);

        const pelux_test::ChildResult killed = settings.runChild(QStringLiteral("saveKilledMidway"), {where});
        QVERIFY2(killed.started && killed.crashed, qPrintable(killed.describe()));
        // Killed holding the lock, with the working copy made beside the file.
        const QString left = settings.folderEntries().join(QLatin1Char(','));
        QVERIFY2(left.contains(QStringLiteral("Store Scenario.conf.lock,")), qPrintable(left));
        QVERIFY2(left.contains(QStringLiteral("Store Scenario.conf.working-")), qPrintable(left));

        QString failure;
        const QStringList lines = settings.run(QStringLiteral("awkwardSettings"), {}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(lines.join(QLatin1Char('\n')), QStringLiteral("loaded port=7 read=1\nheld port=101"));
        QCOMPARE(settings.folderEntries().join(QLatin1Char(',')), QStringLiteral("Store Scenario.conf"));
        QVERIFY2(pelux_test::holdsNothing(temporary),
                 qPrintable(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',')));
    }

    // A program that writes the file without the lock just as the new file is ready, synced,
    // to take its place: the save sees it and saves it over with what it wrote.
    void aWriteWithoutTheLockIsSeenUntilTheRename()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        writeFile(m_settingsFile, "[common_configs]\nalpha\\m_port=100\n");
        registerBoth();
        const QString settingsFile = m_settingsFile;
        const QByteArray temporaries = QFile::encodeName(QFileInfo(m_settingsFile).canonicalFilePath()) + ".tmp-";
        int writes = 0;
        g_afterSync = [&](const QByteArray& synced) {
            if (!synced.startsWith(temporaries))
                return false;
            appendToFile(settingsFile, "[other]\nkey=written meanwhile\n");
            ++writes;
            return true;
        };
        pelux_test::MessageCapture capture;
        changePort(m_config, 101);
        g_afterSync = nullptr;
        QCOMPARE(writes, 1);
        QCOMPARE(capture.texts(), QStringList());
        const auto saved = readAfresh(m_settingsFile);
        QCOMPARE(saved.first, QSettings::NoError);
        QCOMPARE(saved.second.value(QStringLiteral("common_configs/alpha/m_port")), QStringLiteral("101"));
        QCOMPARE(saved.second.value(QStringLiteral("other/key")), QStringLiteral("written meanwhile"));
    }

    // A save is told as done only once its new name is on the disk: the folder is synced
    // after the rename.
    void aSavedFileIsSyncedWithItsFolder()
    {
        registerBoth();
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        const QString folder = QFileInfo(QFileInfo(m_settingsFile).absolutePath()).canonicalFilePath();
        const QByteArray settingsFile =
            QFile::encodeName(folder + QLatin1Char('/') + QFileInfo(m_settingsFile).fileName());
        QByteArrayList events;
        g_afterRename = [&](const char* to) {
            events << "rename " + QByteArray(to);
            return false;
        };
        g_afterSync = [&](const QByteArray& synced) {
            events << "sync " + synced;
            return false;
        };
        changePort(m_config, 101);
        g_afterRename = nullptr;
        g_afterSync = nullptr;
        const qsizetype renamed = events.lastIndexOf("rename " + settingsFile);
        QVERIFY2(renamed >= 0, events.join('\n').constData());
        QVERIFY2(events.mid(renamed).contains("sync " + QFile::encodeName(folder)), events.join('\n').constData());
    }

    // Copies that hold lines a new one lacks stay; the new one goes to the next place, and
    // once every place is taken, to the last one, so that the oldest stay longest.
    void aCopyNeverReplacesOneWithLinesItLacks_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("written");
        QTest::newRow("two places taken") << 2 << 2;
        QTest::newRow("every place taken") << 4 << 3;
    }
    void aCopyNeverReplacesOneWithLinesItLacks()
    {
        QFETCH(int, taken);
        QFETCH(int, written);
        const auto place = [this](int index) { return keptCopyOf(m_settingsFile, index); };
        const auto earlier = [](int index) { return QByteArray("earlier copy ") + QByteArray::number(index) + '\n'; };
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).absolutePath()));
        for (int index = 0; index < taken; ++index)
            writeFile(place(index), earlier(index));
        const QByteArray stored = "[common_configs]\nalpha\\m_port=100\nstray line\n";
        writeFile(m_settingsFile, stored);
        registerBoth();

        pelux_test::MessageCapture capture;
        changePort(m_config, 101);
        QCOMPARE(capture.texts(), QStringList{linesKeptText(m_settingsFile, place(written))});
        QCOMPARE(fileContents(place(written)), stored);
        for (int index = 0; index < taken; ++index) {
            if (index != written)
                QCOMPARE(fileContents(place(index)), earlier(index));
        }
        QVERIFY(!QFileInfo::exists(place(4)));
    }

    // The XDG rules take a relative XDG_CONFIG_HOME as unset. The toolkit's own lookup
    // would take it from the current folder, where a FIFO stands here.
    void relativeConfigHomeGivesTheChecksAndTheStoreOneFile()
    {
        QTemporaryDir temp;
        const QString home = temp.filePath(QStringLiteral("home"));
        const QString file = home + QStringLiteral("/.config/Kestal/Store Scenario.conf");
        const QString work = temp.filePath(QStringLiteral("work"));
        const QString fifo = work + QStringLiteral("/config/Kestal/Store Scenario.conf");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(fifo).absolutePath()));
        writeFile(file, "[common_configs]\nalpha\\m_port=100\n");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        pelux_test::ChildOptions options;
        options.workingDirectory = work;
        options.environment.insert(QStringLiteral("HOME"), home);
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config"));
        options.timeoutMs = 20000;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("awkwardSettings"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("loaded port=100 read=1"), QStringLiteral("held port=101")}));
        QVERIFY2(fileContents(file).contains("alpha\\m_port=101\n"), fileContents(file).constData());
        QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    }

    void violatedPreconditionsEndTheProcess_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("second store") << "secondStore" << "Only one instance of ApplicationConfig is allowed.";
        QTest::newRow("second store is checked before the names")
            << "secondStoreWithoutNames" << "Only one instance of ApplicationConfig is allowed.";
        QTest::newRow("organisation name is checked before the application name")
            << "noNames" << "QCoreApplication::organizationName() is required.";
        QTest::newRow("no organisation name") << "noOrganisationName"
                                              << "QCoreApplication::organizationName() is required.";
        QTest::newRow("no application name") << "noApplicationName"
                                              << "QCoreApplication::applicationName() is required.";
        QTest::newRow("global without store") << "globalWithoutStore" << "s_globalInstance == nullptr";
    }
    void violatedPreconditionsEndTheProcess()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        const pelux_test::ChildResult result = pelux_test::runScenario(scenario);
        QVERIFY2(result.started && !result.timedOut, qPrintable(result.describe()));
        QVERIFY2(result.crashed || result.exitCode != 0, qPrintable(result.describe()));
        const QStringList lines = QString::fromUtf8(result.standardError).split(QLatin1Char('\n'));
        // Fatal, category "default", no source file, line or function; and the only message.
        const QString logged = QStringLiteral("fatal|default|unknown|0|unknown|") + message;
        QVERIFY2(lines.contains(logged), qPrintable(result.describe()));
        QCOMPARE(lines.filter(QStringLiteral("|default|")).size(), 1);
    }

private:
    // Runs changesBehindAHeldLock with a lock held `hold` ms and changes at `changes`, and
    // checks that the file ends with the last change, that the store's calls held the
    // thread for less than two waits of 2 s, and what was told.
    void checkChangesBehindAHeldLock(const QString& hold, const QString& changes, bool told)
    {
        OrdinaryUserSettings settings;
        QVERIFY(settings.prepare("[common_configs]\nalpha\\m_port=7\n"));
        settings.runAsTheTestsUser();
        settings.setTimeoutMs((hold == QLatin1String("none") ? 0 : hold.toInt()) + 60000);
        QString failure;
        const QStringList lines = settings.run(QStringLiteral("changesBehindAHeldLock"), {hold, changes}, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString printed = lines.join(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 4, qPrintable(printed));
        const QString lastPort = lines.value(1).section(QLatin1Char('='), 1).section(QLatin1Char(' '), 0, 0);
        const QString changeCount = QString::number(changes.count(QLatin1Char(',')) + 1);
        QCOMPARE(lines.value(1), QStringLiteral("last port=%1 changes=%2").arg(lastPort, changeCount));
        QCOMPARE(lines.value(0), QStringLiteral("file port=%1 label=first").arg(lastPort));
        const qint64 inStore = lines.value(2).section(QLatin1Char('='), 1).toLongLong();
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("store ms=")) && inStore < 2 * 2000, qPrintable(printed));
        QVERIFY2(lines.value(3).startsWith(QStringLiteral("holder pid=")), qPrintable(printed));
        QStringList messages;
        if (told) {
            const QString why = QStringLiteral("its lock file \"%1\" is held by process %2 of this host")
                                    .arg(settings.lockFile(), lines.value(3).mid(11));
            messages << storeMessageLine(QtCriticalMsg, lockHeldText(settings.file(), why))
                     << storeMessageLine(QtInfoMsg, savedOnceFreeText(settings.file()));
        }
        QCOMPARE(lines.mid(4), messages);
        QCOMPARE(settings.folderEntries().join(QLatin1Char(',')), QStringLiteral("Store Scenario.conf"));
    }

    void registerBoth()
    {
        m_config->registerCommonConfigSections(ConfigSections({new BetaConfig, new AlphaConfig}));
    }

    QPointer<ApplicationConfig> m_config;
    QString m_settingsFile;
    QList<SeenEvent> m_events;
};

PELUX_TEST_GUILESS_MAIN(ConfigStoreTest)
#include "tst_config_store.moc"
