#include "pelux_core/single_instance_app_guard/single_instance_app_guard.h"
#include "pelux_core/single_instance_app_guard/single_instance_app_guard_win_impl.h"

#include "pelux_core/os_layer/named_event.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kChildTimeoutMs = 10000;

void applyNames(const QStringList& arguments)
{
    QCoreApplication::setApplicationName(arguments.value(1));
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setOrganizationDomain(arguments.value(3));
}

void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// A second copy of this executable running the "instance" scenario, read line by line.
class Instance
{
public:
    Instance(const QStringList& names, int activationsToWait, const QString& mode = QStringLiteral("plain"),
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments(QStringList{QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("instance")}
                               + names + QStringList{QString::number(activationsToWait), mode});
        m_process.start();
    }
    ~Instance()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits for a complete output line; false on time-out or when the process ended first.
    bool waitForLine(const QByteArray& line, int timeoutMs = kChildTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            if (m_output.split('\n').contains(line))
                return true;
            if (timer.elapsed() > timeoutMs)
                return false;
            if (m_process.state() == QProcess::NotRunning) {
                m_output += m_process.readAllStandardOutput();
                return m_output.split('\n').contains(line);
            }
            m_process.waitForReadyRead(50);
        }
    }
    // The role line, "primary" or "secondary", once it is there.
    QByteArray role(int timeoutMs = kChildTimeoutMs)
    {
        if (waitForLine("primary", timeoutMs))
            return "primary";
        if (m_output.split('\n').contains("secondary"))
            return "secondary";
        return "none: " + m_output + m_process.readAllStandardError();
    }
    void write(const QByteArray& data) { m_process.write(data); m_process.waitForBytesWritten(1000); }
    bool finishedWith(int code)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kChildTimeoutMs))
            return false;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray output() const { return m_output; }
    QString describe() { return QString::fromUtf8(m_output + "\n--- stderr ---\n" + m_process.readAllStandardError()); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

QByteArray runRole(const QStringList& names, const QString& mode = QStringLiteral("plain"), int* exitCode = nullptr,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    pelux_test::ChildOptions options;
    options.environment = environment;
    options.arguments = names + QStringList{QStringLiteral("0"), mode};
    options.timeoutMs = kChildTimeoutMs;
    const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("instance"), options);
    if (exitCode)
        *exitCode = result.exitedWith(0) ? 0 : (result.timedOut || result.crashed ? -1 : result.exitCode);
    return result.standardOutput.split('\n').value(0);
}

QString keyFor(const QStringList& names)
{
    pelux_test::ChildOptions options;
    options.arguments = names;
    const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("printKey"), options);
    return QString::fromLatin1(result.standardOutput.trimmed());
}

int openDescriptorsNaming(const QString& fragment)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        count += QFile::symLinkTarget(fds.filePath(fd)).contains(fragment) ? 1 : 0;
    return count;
}

const QStringList kInProcessNames{QStringLiteral("Guard Test"), QStringLiteral("Kestal Tests"), QString()};

}  // namespace

// argv after the scenario name: application, organisation, domain, activations to
// wait for (0: leave at once), mode ("plain", "exec": a secondary runs its event loop,
// "race": wait for a line on standard input before starting the guard).
PELUX_SCENARIO(instance)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    applyNames(arguments);
    const int activationsToWait = arguments.value(4).toInt();
    const QString mode = arguments.value(5);
    if (mode == QLatin1String("race")) {
        say("ready");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 4;
    }
    SingleInstanceAppGuard* guard = SingleInstanceAppGuard::global();
    if (!guard->isPrimaryInstance()) {
        say("secondary");
        if (mode != QLatin1String("exec"))
            return 0;
        QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    say("primary");
    if (activationsToWait == 0)
        return 0;
    int activations = 0;
    QObject::connect(guard, &SingleInstanceAppGuard::activated, &app, [&] {
        ++activations;
        say("activated " + QByteArray::number(activations));
        if (activations == activationsToWait)
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(kChildTimeoutMs, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

PELUX_SCENARIO(printKey)
{
    QCoreApplication app(argc, argv);
    applyNames(QCoreApplication::arguments());
    say(SingleInstanceAppGuard::instanceKey().toLatin1());
    return 0;
}

PELUX_SCENARIO(guardWithoutApplication)
{
    SingleInstanceAppGuard::global();
    return 0;
}

PELUX_SCENARIO(guardOffMainThread)
{
    QCoreApplication app(argc, argv);
    QThread* thread = QThread::create([] { SingleInstanceAppGuard::global(); });
    thread->start();
    thread->wait();
    return 0;
}

// argv: application, organisation, domain, which file to replace by a link ("lock" or
// "event"), link target. The per-user folder comes from the environment (TMPDIR).
PELUX_SCENARIO(linkedEventFile)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    applyNames(arguments);
    int error = 0;
    const QString linkPath = os_layer::runtimeDirectory(&error) + QLatin1Char('/')
        + SingleInstanceAppGuard::instanceKey() + QLatin1Char('.') + arguments.value(4);
    if (!QFile::link(arguments.value(5), linkPath))
        return 5;
    pelux_test::MessageCapture capture;
    const bool primary = SingleInstanceAppGuard::global()->isPrimaryInstance();
    say(primary ? "primary" : "secondary");
    for (const QString& text : capture.texts())
        say(text.toUtf8());
    return 0;
}

class SingleInstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyNames(QStringList{QString()} + kInProcessNames);
    }

    void keyIsFortyHexDigitsOfTheNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("otherNames");
        QTest::newRow("application") << QStringList{"A", "Org", ""} << QStringList{"B", "Org", ""};
        QTest::newRow("organisation") << QStringList{"A", "Org", ""} << QStringList{"A", "Org2", ""};
        QTest::newRow("domain") << QStringList{"A", "Org", "a.example"} << QStringList{"A", "Org", "b.example"};
        QTest::newRow("unicode") << QStringList{"Ä", "Örg", ""} << QStringList{"A", "Org", ""};
    }
    void keyIsFortyHexDigitsOfTheNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, otherNames);
        const QString key = keyFor(names);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch(), qPrintable(key));
        QCOMPARE(keyFor(names), key);
        QVERIFY(keyFor(otherNames) != key);
    }

    void keyDoesNotDependOnTheExecutablePath()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("elsewhere/other name"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("printKey"),
                                        QStringLiteral("A"), QStringLiteral("Org"), QString()};
        const pelux_test::ChildResult fromCopy = pelux_test::runProgram(copy, options);
        QVERIFY2(fromCopy.exitedWith(0), qPrintable(fromCopy.describe()));
        QCOMPARE(QString::fromLatin1(fromCopy.standardOutput.trimmed()), keyFor({"A", "Org", ""}));
    }

    void inProcessGuardIsPrimaryAndActivatedFromTheEventLoop()
    {
        SingleInstanceAppGuard* guard = SingleInstanceAppGuard::global();
        QVERIFY(guard);
        QCOMPARE(SingleInstanceAppGuard::global(), guard);
        QCOMPARE(guard->parent(), QCoreApplication::instance());
        QVERIFY(guard->isPrimaryInstance());
        QCOMPARE(QCoreApplication::instance()->property("SingleInstanceAppGuard").value<SingleInstanceAppGuard*>(), guard);

        // One event for both calls: one lock and one FIFO descriptor.
        const QString key = SingleInstanceAppGuard::instanceKey();
        QCOMPARE(openDescriptorsNaming(key + QStringLiteral(".lock")), 1);
        QCOMPARE(openDescriptorsNaming(key + QStringLiteral(".event")), 1);

        // The implementation's emission returns before the guard's signal arrives.
        auto* impl = guard->findChild<SingleInstanceAppGuardWinImpl*>();
        QVERIFY(impl);
        QStringList order;
        connect(impl, &SingleInstanceAppGuardWinImpl::activated, this, [&] { order << QStringLiteral("impl"); });
        connect(guard, &SingleInstanceAppGuard::activated, this, [&] { order << QStringLiteral("guard"); });
        QSignalSpy spy(guard, &SingleInstanceAppGuard::activated);

        int exitCode = -1;
        QCOMPARE(runRole(kInProcessNames, QStringLiteral("plain"), &exitCode), QByteArray("secondary"));
        QCOMPARE(exitCode, 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(order, (QStringList{"impl", "guard"}));

        QCOMPARE(runRole(kInProcessNames, QStringLiteral("plain"), &exitCode), QByteArray("secondary"));
        QVERIFY(spy.wait(5000));
        QTest::qWait(100);
        QCOMPARE(spy.count(), 2);
    }

    void eventFilesArePrivateAndNotInherited()
    {
        QVERIFY(SingleInstanceAppGuard::global()->isPrimaryInstance());
        const QString key = SingleInstanceAppGuard::instanceKey();
        int error = 0;
        const QString dir = os_layer::runtimeDirectory(&error);
        QCOMPARE(dir, QDir::tempPath() + QStringLiteral("/runtime-%1").arg(::getuid()));
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(dir + QLatin1Char('/') + key + QStringLiteral(".lock")).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(::lstat(QFile::encodeName(dir + QLatin1Char('/') + key + QStringLiteral(".event")).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A child program (such as the server) sees none of the guard's descriptors.
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")};
        const pelux_test::ChildResult listing = pelux_test::runProgram(QStringLiteral("/bin/sh"), options);
        QVERIFY2(listing.exitedWith(0), qPrintable(listing.describe()));
        QVERIFY2(!listing.standardOutput.contains(key.toLatin1()), listing.standardOutput.constData());
    }

    void signalsBeforeTheEventLoopRunsCoalesce()
    {
        int lastError = -1;
        const QString name = QStringLiteral("coalesce-test");
        os_layer::EventHandle owner = os_layer::createNamedEvent(name, &lastError);
        QCOMPARE(lastError, 0);
        os_layer::EventHandle other = os_layer::createNamedEvent(name, &lastError);
        QCOMPARE(lastError, os_layer::kErrorAlreadyExists);
        os_layer::EventNotifier notifier(owner);
        notifier.setEnabled(true);
        QSignalSpy spy(&notifier, &os_layer::EventNotifier::activated);
        for (int i = 0; i < 3; ++i)
            QVERIFY(os_layer::setNamedEvent(other));
        QVERIFY(spy.wait(2000));
        QTest::qWait(100);
        QCOMPARE(spy.count(), 1);
        QVERIFY(os_layer::setNamedEvent(other));
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 2);
        os_layer::closeNamedEvent(other);
        notifier.setEnabled(false);
        os_layer::closeNamedEvent(owner);

        // Closed by its owner, the event can be created anew.
        os_layer::EventHandle again = os_layer::createNamedEvent(name, &lastError);
        QCOMPARE(lastError, 0);
        os_layer::closeNamedEvent(again);
    }

    void secondStartSignalsFirstAndThirdSignalsAgain()
    {
        const QStringList names{QStringLiteral("Repeat"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 2);
        QCOMPARE(first.role(), QByteArray("primary"));
        QCOMPARE(runRole(names), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QCOMPARE(runRole(names), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 2"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
    }

    void secondaryEventLoopQuitsByItself()
    {
        const QStringList names{QStringLiteral("Loop"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1);
        QCOMPARE(first.role(), QByteArray("primary"));
        int exitCode = -1;
        QCOMPARE(runRole(names, QStringLiteral("exec"), &exitCode), QByteArray("secondary"));
        QCOMPARE(exitCode, 0);
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
    }

    void killedPrimaryDoesNotBlockTheNextStart()
    {
        const QStringList names{QStringLiteral("Killed"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1);
        QCOMPARE(first.role(), QByteArray("primary"));
        first.kill();
        QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
        QCOMPARE(runRole(names), QByteArray("primary"));
        // The next one is primary for its whole life and is signalled as usual.
        Instance next(names, 1);
        QCOMPARE(next.role(), QByteArray("primary"));
        QCOMPARE(runRole(names), QByteArray("secondary"));
        QVERIFY2(next.finishedWith(0), qPrintable(next.describe()));
    }

    void simultaneousStartsGiveOnePrimary()
    {
        const QStringList names{QStringLiteral("Race"), QStringLiteral("Kestal"), QString()};
        for (int round = 0; round < 30; ++round) {
            Instance a(names, 1, QStringLiteral("race"));
            Instance b(names, 1, QStringLiteral("race"));
            QVERIFY2(a.waitForLine("ready"), qPrintable(a.describe()));
            QVERIFY2(b.waitForLine("ready"), qPrintable(b.describe()));
            a.write("go\n");
            b.write("go\n");
            const QByteArray roleA = a.role();
            const QByteArray roleB = b.role();
            QVERIFY2((roleA == "primary") != (roleB == "primary"),
                     qPrintable(QStringLiteral("round %1: %2 / %3").arg(round).arg(QString::fromUtf8(roleA), QString::fromUtf8(roleB))));
            Instance& primary = roleA == "primary" ? a : b;
            Instance& secondary = roleA == "primary" ? b : a;
            QVERIFY2(secondary.finishedWith(0), qPrintable(secondary.describe()));
            // The signal of a start that raced the primary's own start is not lost.
            QVERIFY2(primary.waitForLine("activated 1"), qPrintable(primary.describe()));
            QVERIFY2(primary.finishedWith(0), qPrintable(primary.describe()));
        }
    }

    void differentNamesDoNotMeet_data()
    {
        QTest::addColumn<QStringList>("otherNames");
        QTest::newRow("application") << QStringList{"Meet B", "Kestal", ""};
        QTest::newRow("organisation") << QStringList{"Meet A", "Other", ""};
        QTest::newRow("domain") << QStringList{"Meet A", "Kestal", "example.org"};
    }
    void differentNamesDoNotMeet()
    {
        QFETCH(QStringList, otherNames);
        const QStringList names{QStringLiteral("Meet A"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1);
        QCOMPARE(first.role(), QByteArray("primary"));
        QCOMPARE(runRole(otherNames), QByteArray("primary"));
        // Had the other one signalled the first, the first would have left by now and
        // this start would be primary.
        QCOMPARE(runRole(names), QByteArray("secondary"));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
        QCOMPARE(first.output().count("activated"), 1);
        QVERIFY(first.output().contains("activated 1"));
    }

    void linkedEventFileIsNotFollowed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("lock") << QStringLiteral("lock");
        QTest::newRow("event") << QStringLiteral("event");
    }
    void linkedEventFileIsNotFollowed()
    {
        QFETCH(QString, file);
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        {
            QFile targetFile(target);
            QVERIFY(targetFile.open(QIODevice::WriteOnly));
            targetFile.write("keep me");
        }
        pelux_test::ChildOptions options;
        options.environment.insert(QStringLiteral("TMPDIR"), temp.path());
        options.arguments = QStringList{"Linked", "Kestal", "", file, target};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("linkedEventFile"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> lines = result.standardOutput.split('\n');
        QCOMPARE(lines.value(0), QByteArray("secondary"));
        QVERIFY2(lines.value(1).startsWith("CreateEventW error: 40 "), lines.value(1).constData());
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::ReadOnly));
        QCOMPARE(targetFile.readAll(), QByteArray("keep me"));
        QCOMPARE(QFileInfo(target).permissions() & QFile::WriteOther, QFile::Permissions());
    }

    // One user, two sessions: `su -`, `sudo -u` and ssh give another XDG_RUNTIME_DIR or
    // none. The second start still finds the first and hands over; the event lives in
    // <tmp>/runtime-<uid>, and no session folder is used, private or not.
    void startsOfOneUserMeetWhateverTheSessionFolderSays_data()
    {
        QTest::addColumn<QString>("firstSession");    // "": unset; else a folder of the test
        QTest::addColumn<QString>("secondSession");
        QTest::newRow("set, then unset") << "a" << "";
        QTest::newRow("unset, then set") << "" << "a";
        QTest::newRow("two different ones") << "a" << "b";
        QTest::newRow("one open to all, then a private one") << "shared" << "a";
    }
    void startsOfOneUserMeetWhateverTheSessionFolderSays()
    {
        QFETCH(QString, firstSession);
        QFETCH(QString, secondSession);
        QTemporaryDir temp;
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("shared")}) {
            QVERIFY(QDir().mkpath(temp.filePath(name)));
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
            if (name == QLatin1String("shared"))
                mode |= QFile::ReadOther | QFile::ExeOther | QFile::WriteOther;
            QVERIFY(QFile::setPermissions(temp.filePath(name), mode));
        }
        const auto sessionEnvironment = [&](const QString& session) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), temp.path());
            if (session.isEmpty())
                environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            else
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.filePath(session));
            return environment;
        };
        const QStringList names{QStringLiteral("Sessions"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1, QStringLiteral("plain"), sessionEnvironment(firstSession));
        QCOMPARE(first.role(), QByteArray("primary"));
        int exitCode = -1;
        QCOMPARE(runRole(names, QStringLiteral("plain"), &exitCode, sessionEnvironment(secondSession)),
                 QByteArray("secondary"));
        QCOMPARE(exitCode, 0);
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));

        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("shared")})
            QVERIFY2(QDir(temp.filePath(name)).isEmpty(), qPrintable(name));
        const QString perUser = temp.filePath(QStringLiteral("runtime-%1").arg(::getuid()));
        QCOMPARE(QFileInfo(perUser).permissions() & 0x0777,
                 QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser) & 0x0777);
        QCOMPARE(QDir(perUser).entryList(QDir::System | QDir::Files).size(), 2);
    }

    // The event lives in <tmp>/runtime-<uid>, a name any local
    // user can take first. A folder of ours is narrowed to 0700; another user's folder or
    // a link there sends the event to a folder under our own cache, so nobody else can
    // keep the panel from starting. Another user's rows plant as root and start the
    // panel as the second user.
    void sharedRuntimeFolderCannotKeepThePanelFromStarting_data()
    {
        QTest::addColumn<bool>("byAnotherUser");
        QTest::addColumn<QString>("planted");      // "folder" or "link" to a folder of the panel's user
        QTest::addColumn<int>("mode");             // of the planted folder
        QTest::addColumn<bool>("usesTheShared");   // the event files go there, else to the cache
        QTest::newRow("ours, open to all") << false << "folder" << 0777 << true;
        QTest::newRow("ours, readable by all") << false << "folder" << 0755 << true;
        QTest::newRow("a link to a folder of ours") << false << "link" << 0700 << false;
        QTest::newRow("another user's folder") << true << "folder" << 0700 << false;
        QTest::newRow("another user's folder, open to all") << true << "folder" << 0777 << false;
        QTest::newRow("another user's link to a folder of ours") << true << "link" << 0700 << false;
    }
    void sharedRuntimeFolderCannotKeepThePanelFromStarting()
    {
        QFETCH(bool, byAnotherUser);
        QFETCH(QString, planted);
        QFETCH(int, mode);
        QFETCH(bool, usesTheShared);
        const int secondUser = pelux_test::secondUserId();
        if (byAnotherUser && secondUser < 0)
            QSKIP("Needs root to plant as one user and start the panel as another (nobody)");
        const uid_t panelUser = byAnotherUser ? uid_t(secondUser) : ::getuid();

        // Beside the test's own temporary folder, which the other user cannot enter.
        QTemporaryDir temp(QStringLiteral("/tmp/pelux-planted-XXXXXX"));
        QCOMPARE(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
        const QString cache = temp.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        QCOMPARE(::chown(QFile::encodeName(cache).constData(), panelUser, panelUser), 0);
        const QString shared = temp.filePath(QStringLiteral("runtime-%1").arg(panelUser));
        const QString linkTarget = temp.filePath(QStringLiteral("link-target"));
        if (planted == QLatin1String("link")) {
            QCOMPARE(::mkdir(QFile::encodeName(linkTarget).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(linkTarget).constData(), panelUser, panelUser), 0);
            QVERIFY(QFile::link(linkTarget, shared));
        } else {
            QCOMPARE(::mkdir(QFile::encodeName(shared).constData(), 0700), 0);
            QCOMPARE(::chmod(QFile::encodeName(shared).constData(), mode_t(mode)), 0);
        }

        pelux_test::ChildOptions options;
        options.environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        options.environment.insert(QStringLiteral("TMPDIR"), temp.path());
        options.environment.insert(QStringLiteral("HOME"), cache);
        options.environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        if (byAnotherUser)
            options.runAsUser = secondUser;
        options.arguments = QStringList{"Planted", "Kestal", "", "0", "plain"};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("instance"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QVERIFY2(result.standardOutput.trimmed() == "primary", qPrintable(result.describe()));

        const QString own = cache + QStringLiteral("/Kestal/Planted/runtime-") + QSysInfo::machineHostName();
        const QString used = usesTheShared ? shared : own;
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(used).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, panelUser);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(QDir(used).entryList(QDir::System | QDir::Files).size(), 2);
        if (!usesTheShared) {
            // What was planted stays as it was.
            QCOMPARE(::lstat(QFile::encodeName(shared).constData(), &info), 0);
            if (planted == QLatin1String("folder"))
                QCOMPARE(int(info.st_mode & 0777), mode);
            QVERIFY(QDir(planted == QLatin1String("link") ? linkTarget : shared).isEmpty());
        }
    }

    void misuseIsFatal_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::newRow("no application") << "guardWithoutApplication" << "QCoreApplication::instance() cannot be nullptr";
        QTest::newRow("other thread") << "guardOffMainThread" << "SingleInstanceAppGuard must be constructed in main thread";
    }
    void misuseIsFatal()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        const pelux_test::ChildResult result = pelux_test::runScenario(scenario);
        QVERIFY2(result.crashed, qPrintable(result.describe()));
        QVERIFY2(result.standardError.contains(message.toUtf8()), qPrintable(result.describe()));
    }
};

PELUX_TEST_GUILESS_MAIN(SingleInstanceGuardTest)
#include "tst_single_instance_guard.moc"
