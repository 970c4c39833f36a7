/*
 * Tests the single-instance guard by starting copies of this same executable in named scenarios.
 * Each copy sets application, organisation and domain names, starts the guard and prints its role
 * and any later activations or logged messages one line at a time. The test class reads those
 * lines in two ways: through Instance, for a long-lived child it talks to while it runs, and
 * through runRole, keyFor or runScenario, for short children it only waits on. It then checks
 * roles, activation counts, file modes and what was left under the HOME it gave. Some scenarios
 * first move into mount or UTS namespaces of their own so that they appear to run on another
 * machine; that needs root, so those tests skip without it. The in-process guard is shared by
 * every test function after its first use, so its primary role carries over from one test to the
 * next.
 */
#include "pelux_core/single_instance_app_guard/single_instance_app_guard.h"
#include "pelux_core/single_instance_app_guard/single_instance_app_guard_win_impl.h"

#include "pelux_core/os_layer/named_event.h"

#include "pelux_test/child_process.h"
#include "pelux_test/isolated_user_dirs.h"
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

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The parent's limit for a child line or exit, and also the instance scenario's own deadline. A
// primary that never gets its activations exits with 3 after this long, so the test fails instead
// of hanging.
constexpr int kChildTimeoutMs = 10000;

// Index 0 is skipped as the program's own slot, which is why initTestCase prepends an empty
// string. Missing positions come back empty from value(), so a short list gives empty names
// instead of an error.
void applyNames(const QStringList& arguments)
{
    QCoreApplication::setApplicationName(arguments.value(1));
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setOrganizationDomain(arguments.value(3));
}

// The newline is appended and stdout is flushed at once. A parent reading the pipe therefore sees
// each complete line while the child is still running, which waitForLine relies on.
void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// A scenario started with this variable runs under that host name, in a UTS namespace
// of its own (root only).
constexpr char kHostNameVariable[] = "PELUX_TEST_HOST_NAME";
// One started with this variable sees that machine id, in a mount namespace of its own
// where a file holding it stands at /etc/machine-id ("" for a machine without an id),
// as a start on another machine would (root only).
constexpr char kMachineIdVariable[] = "PELUX_TEST_MACHINE_ID";

// Returns true without changing anything when neither variable is set. For a machine id, it writes
// the id to a temporary file, takes a new mount namespace, makes the whole mount tree private and
// bind-mounts the file over /etc/machine-id. For a host name, it takes a new UTS namespace and
// sets the name there. Any failing step returns false, and the scenarios then report it with
// perror and exit with 6.
bool takeMachineFromTheEnvironment()
{
    if (qEnvironmentVariableIsSet(kMachineIdVariable)) {
        const QByteArray id = qgetenv(kMachineIdVariable);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("machine-id")));
        // An empty id is written as an empty file, which stands for a machine without an id.
        // Writing zero bytes returns 0, not a negative value, so that case still passes this
        // check.
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(id.isEmpty() ? id : id + '\n') < 0)
            return false;
        file.close();
        // The recursive MS_PRIVATE on / comes after unshare and before the bind. This keeps the
        // bind mount of the id file inside the new namespace so it does not reach the test's own
        // mount tree.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(QFile::encodeName(file.fileName()).constData(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0) {
            return false;
        }
    }
    if (!qEnvironmentVariableIsSet(kHostNameVariable))
        return true;
    const QByteArray name = qgetenv(kHostNameVariable);
    // sethostname takes an explicit length, so the name needs no terminator. Because of the new
    // UTS namespace, the change is seen only by this process and its children.
    return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(name.constData(), size_t(name.size())) == 0;
}

// The environment of a start with this HOME on a machine of its own: that host name, and
// that machine id where one is given (else the machine's own stands).
QProcessEnvironment onMachine(const QString& home, const QByteArray& hostName,
                              const std::optional<QByteArray>& machineId = std::nullopt)
{
    // Starts from the test's own environment so everything else a child needs passes through
    // unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    // With no optional id, the variable stays unset and the child keeps the real /etc/machine-id.
    // An engaged but empty id is still inserted and gives the child an empty file, that is, a
    // machine without an id.
    if (machineId)
        environment.insert(QString::fromLatin1(kMachineIdVariable), QString::fromLatin1(*machineId));
    // The host name is always set, so every start made with this environment gets its own UTS
    // namespace.
    environment.insert(QString::fromLatin1(kHostNameVariable), QString::fromLatin1(hostName));
    return environment;
}

// This machine's id as /etc/machine-id holds it; empty where it has none.
QByteArray machineId()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    // readLine(65) reads at most 64 bytes of the first line, and trimmed() drops the newline. A
    // missing or unreadable file gives the same empty result as a file that holds no id.
    return file.open(QIODevice::ReadOnly) ? file.readLine(65).trimmed() : QByteArray();
}

// Starts the guard and tells its role, then every message it logged, with its level.
void sayRoleAndMessages()
{
    // The capture is made before the guard's first use so that messages logged while the guard is
    // set up are collected too.
    pelux_test::MessageCapture capture;
    // global() creates the guard on its first call, so this is the point where the role is
    // decided.
    const bool primary = SingleInstanceAppGuard::global()->isPrimaryInstance();
    say(primary ? "primary" : "secondary");
    for (const pelux_test::CapturedMessage& message : capture.messages())
        say((message.type == QtCriticalMsg ? "critical " : "other ") + message.text.toUtf8());
}

// Where the locks of a start with this HOME are, on this machine.
QString lockFolderIn(const QString& home)
{
    // Reads this test process's machine id, so the result matches only children that see the same
    // machine. Children with a substituted id or host name are expected to use other folder names.
    const QByteArray id = machineId();
    // Uses the id, or the host name when there is no id, and percent-encodes it so the result
    // stays one path component. For example, host "a/b" with no id gives ".pelux-runtime-a%2Fb".
    return home + QStringLiteral("/.pelux-runtime-")
        + QString::fromLatin1((id.isEmpty() ? QSysInfo::machineHostName().toUtf8() : id).toPercentEncoding());
}

// The permission bits of what stands at `path` (not followed), -1 when nothing does.
int modeOf(const QString& path)
{
    struct stat info;
    // lstat does not follow a link, so a planted link reports its own mode. The 07777 mask keeps
    // the setuid, setgid and sticky bits as well as rwx, so a folder at 0700 compares equal to
    // 0700 and not to a full st_mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A second copy of this executable running the "instance" scenario, read line by line.
class Instance
{
public:
    // Argument order matches the instance scenario: the scenario option and "instance", then
    // application, organisation and domain, then the activation count and the mode. The child
    // starts at once, and callers then wait on role() or waitForLine().
    Instance(const QStringList& names, int activationsToWait, const QString& mode = QStringLiteral("plain"),
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments(QStringList{QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("instance")}
                               + names + QStringList{QString::number(activationsToWait), mode});
        m_process.start();
    }
    // Kills a child that is still running when the object is destroyed, for example after a failed
    // QVERIFY returned early. Without this, a leftover primary would keep its lock and change the
    // roles seen by later tests.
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
        // All output read so far stays in m_output. A line already seen, such as "primary", still
        // counts on a later call, so role() and waitForLine() can be called in any order.
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            // Lines are compared whole, so "activated 1" does not match "activated 10". A trailing
            // piece without a newline is also an element, so a line matches once all of its bytes
            // have arrived.
            if (m_output.split('\n').contains(line))
                return true;
            if (timer.elapsed() > timeoutMs)
                return false;
            // After the child has ended, one last read collects what it wrote just before exiting.
            // The check is then made once more instead of waiting out the timeout.
            if (m_process.state() == QProcess::NotRunning) {
                m_output += m_process.readAllStandardOutput();
                return m_output.split('\n').contains(line);
            }
            // Polls in 50 ms steps so the timeout and the child's exit are both noticed soon after
            // they happen.
            m_process.waitForReadyRead(50);
        }
    }
    // The role line, "primary" or "secondary", once it is there.
    QByteArray role(int timeoutMs = kChildTimeoutMs)
    {
        // Waits only for "primary". A secondary in plain mode exits at once, which ends the wait
        // early, and then its "secondary" line is found in the output already read. A secondary
        // that keeps running would use up the whole timeout here.
        if (waitForLine("primary", timeoutMs))
            return "primary";
        if (m_output.split('\n').contains("secondary"))
            return "secondary";
        // Anything else returns the output and standard error read so far, so a failed QCOMPARE
        // shows what the child did.
        return "none: " + m_output + m_process.readAllStandardError();
    }
    // Waits up to a second so the data has reached the child's stdin before the test goes on.
    // simultaneousStartsGiveOnePrimary depends on this to release both children close together.
    void write(const QByteArray& data) { m_process.write(data); m_process.waitForBytesWritten(1000); }
    // True only for a normal exit with this code; a crash, another code or a timeout gives false.
    // The remaining output is collected first so describe() shows it.
    bool finishedWith(int code)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(kChildTimeoutMs))
            return false;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
    }
    // QProcess::kill sends SIGKILL on Unix, so the child ends without running any cleanup. The
    // tests use this as a crashed primary, which the exit status reports as CrashExit.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray output() const { return m_output; }
    // Reading standard error here uses it up, so a second call shows only what was written since
    // the first.
    QString describe() { return QString::fromUtf8(m_output + "\n--- stderr ---\n" + m_process.readAllStandardError()); }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Activation count 0 makes a primary leave as soon as it has said its role. Only the first output
// line, the role, is returned, and it is empty when the child printed nothing.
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

// The key is computed in a fresh child because the names are process-wide application settings.
// Setting them here would change the in-process guard's names.
QString keyFor(const QStringList& names)
{
    pelux_test::ChildOptions options;
    options.arguments = names;
    const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("printKey"), options);
    return QString::fromLatin1(result.standardOutput.trimmed());
}

// Counts this process's open descriptors whose /proc link target contains the fragment. Entries
// whose target cannot be read give an empty string and do not count.
int openDescriptorsNaming(const QString& fragment)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        count += QFile::symLinkTarget(fds.filePath(fd)).contains(fragment) ? 1 : 0;
    return count;
}

// The in-process names, with an empty domain. Children started with these names meet the guard
// that lives in the test process.
const QStringList kInProcessNames{QStringLiteral("Guard Test"), QStringLiteral("Kestal Tests"), QString()};

}  // namespace

// Says where the lock folder is, then changes the host name and says it again.
PELUX_SCENARIO(renamedWhileItRuns)
{
    // Prints the lock folder twice, before and after renaming the host inside the UTS namespace it
    // took. The test then compares the two paths.
    if (!takeMachineFromTheEnvironment()) {
        std::perror("Cannot take the machine");
        return 6;
    }
    int error = 0;
    // The error out-value is not examined; only the printed path is compared.
    std::printf("%s\n", QFile::encodeName(os_layer::runtimeDirectory(&error)).constData());
    // This succeeds only inside the UTS namespace taken from the environment; otherwise the
    // scenario exits with 7.
    if (::sethostname("after", 5) != 0)
        return 7;
    std::printf("%s\n", QFile::encodeName(os_layer::runtimeDirectory(&error)).constData());
    return 0;
}

// argv after the scenario name: application, organisation, domain, activations to
// wait for (0: leave at once), mode ("plain", "exec": a secondary runs its event loop,
// "race": wait for a line on standard input before starting the guard).
PELUX_SCENARIO(instance)
{
    // The machine is taken before the application object and the guard exist. The guard's first
    // look therefore already sees the substituted id and host name.
    if (!takeMachineFromTheEnvironment()) {
        std::perror("Cannot take the machine");
        return 6;
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    applyNames(arguments);
    const int activationsToWait = arguments.value(4).toInt();
    const QString mode = arguments.value(5);
    // In race mode, the child says "ready" and then blocks on stdin. The parent can then release
    // two children at nearly the same moment by writing a line to each.
    if (mode == QLatin1String("race")) {
        say("ready");
        char line[16];
        // End of input before any line exits with 4, so the child never reaches the guard.
        if (!std::fgets(line, sizeof line, stdin))
            return 4;
    }
    SingleInstanceAppGuard* guard = SingleInstanceAppGuard::global();
    if (!guard->isPrimaryInstance()) {
        say("secondary");
        // A plain secondary leaves at once. In exec mode it runs its event loop instead, with a 5
        // s fallback that exits with 3. An exit code of 0 therefore shows that the loop ended by
        // itself.
        if (mode != QLatin1String("exec"))
            return 0;
        QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    say("primary");
    // With zero activations requested, the primary leaves at once and releases its hold for the
    // next start.
    if (activationsToWait == 0)
        return 0;
    int activations = 0;
    // Each activation is counted and reported as "activated N". The loop exits with 0 when the
    // requested count is reached, or with 3 from the timer if it is not reached in time.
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
    // The key is printed as Latin-1; the tests expect exactly 40 lowercase hex digits.
    say(SingleInstanceAppGuard::instanceKey().toLatin1());
    return 0;
}

PELUX_SCENARIO(guardWithoutApplication)
{
    // Called with no QCoreApplication at all; misuseIsFatal expects the process to crash with a
    // message about it.
    SingleInstanceAppGuard::global();
    return 0;
}

PELUX_SCENARIO(guardOffMainThread)
{
    QCoreApplication app(argc, argv);
    // The guard is first created on a worker thread; misuseIsFatal expects a fatal message naming
    // the main thread.
    QThread* thread = QThread::create([] { SingleInstanceAppGuard::global(); });
    thread->start();
    thread->wait();
    return 0;
}

// argv: application, organisation, domain.
PELUX_SCENARIO(roleAndMessages)
{
    QCoreApplication app(argc, argv);
    applyNames(QCoreApplication::arguments());
    sayRoleAndMessages();
    return 0;
}

// argv: application, organisation, domain, which file to replace by a link ("lock" or
// "event"), link target. The per-user folder comes from the environment (HOME).
PELUX_SCENARIO(linkedEventFile)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    applyNames(arguments);
    int error = 0;
    // Builds the path of one of the guard's own files: runtime folder, key, a dot, then "lock" or
    // "event". A link is planted there before the guard runs.
    const QString linkPath = os_layer::runtimeDirectory(&error) + QLatin1Char('/')
        + SingleInstanceAppGuard::instanceKey() + QLatin1Char('.') + arguments.value(4);
    // Exits with 5 when the link cannot be made, for example when the runtime folder does not
    // exist yet.
    if (!QFile::link(arguments.value(5), linkPath))
        return 5;
    sayRoleAndMessages();
    return 0;
}

class SingleInstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The empty first entry fills index 0, so applyNames reads the three names from positions
        // 1 to 3.
        applyNames(QStringList{QString()} + kInProcessNames);
    }

    void keyIsFortyHexDigitsOfTheNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("otherNames");
        // Each row changes exactly one of the three names, so a key that ignored that name would
        // fail the inequality check. The unicode row checks that non-ASCII names do not collapse
        // onto ASCII ones.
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
        // The key must be exactly 40 lowercase hex digits, and the key itself is shown when it is
        // not.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(key).hasMatch(), qPrintable(key));
        // A second, separate child with the same names must give the same key, so nothing
        // per-process goes into it.
        QCOMPARE(keyFor(names), key);
        QVERIFY(keyFor(otherNames) != key);
    }

    void keyDoesNotDependOnTheExecutablePath()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("elsewhere/other name"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        // The copy sits in a different folder whose file name contains a space. A key that
        // depended on the executable's path or name would differ from the original's.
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
        // A second call returns the same object, so later calls share one lock and one event.
        QCOMPARE(SingleInstanceAppGuard::global(), guard);
        QCOMPARE(guard->parent(), QCoreApplication::instance());
        QVERIFY(guard->isPrimaryInstance());
        // The guard is also stored on the application as a dynamic property under this name.
        QCOMPARE(QCoreApplication::instance()->property("SingleInstanceAppGuard").value<SingleInstanceAppGuard*>(), guard);

        // One event for both calls: one lock and one FIFO descriptor.
        const QString key = SingleInstanceAppGuard::instanceKey();
        // Exactly one descriptor each after two global() calls shows the second call opened
        // nothing more.
        QCOMPARE(openDescriptorsNaming(key + QStringLiteral(".lock")), 1);
        QCOMPARE(openDescriptorsNaming(key + QStringLiteral(".event")), 1);

        // The implementation's emission returns before the guard's signal arrives.
        auto* impl = guard->findChild<SingleInstanceAppGuardWinImpl*>();
        QVERIFY(impl);
        QStringList order;
        // The order list records which handler ran first. Expecting "impl" before "guard" checks
        // that the guard re-emits only after the implementation's emission has returned.
        connect(impl, &SingleInstanceAppGuardWinImpl::activated, this, [&] { order << QStringLiteral("impl"); });
        connect(guard, &SingleInstanceAppGuard::activated, this, [&] { order << QStringLiteral("guard"); });
        QSignalSpy spy(guard, &SingleInstanceAppGuard::activated);

        int exitCode = -1;
        // A child with the same names is secondary and exits with 0; spy.wait runs the event loop
        // until its activation arrives.
        QCOMPARE(runRole(kInProcessNames, QStringLiteral("plain"), &exitCode), QByteArray("secondary"));
        QCOMPARE(exitCode, 0);
        QVERIFY(spy.wait(5000));
        QCOMPARE(order, (QStringList{"impl", "guard"}));

        QCOMPARE(runRole(kInProcessNames, QStringLiteral("plain"), &exitCode), QByteArray("secondary"));
        QVERIFY(spy.wait(5000));
        // The extra 100 ms lets any duplicate emission arrive. A count of 2 means exactly one
        // activation per secondary start.
        QTest::qWait(100);
        QCOMPARE(spy.count(), 2);
    }

    void eventFilesArePrivateAndNotInherited()
    {
        // Runs in the same process after the previous test, so the shared guard is still primary.
        QVERIFY(SingleInstanceAppGuard::global()->isPrimaryInstance());
        const QString key = SingleInstanceAppGuard::instanceKey();
        int error = 0;
        const QString dir = os_layer::runtimeDirectory(&error);
        QCOMPARE(dir, lockFolderIn(QDir::homePath()));
        struct stat info;
        QCOMPARE(::lstat(QFile::encodeName(dir + QLatin1Char('/') + key + QStringLiteral(".lock")).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        // The lock is a regular file and the event a FIFO, each with mode 0600 and no group or
        // other bits.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(::lstat(QFile::encodeName(dir + QLatin1Char('/') + key + QStringLiteral(".event")).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A child program (such as the server) sees none of the guard's descriptors.
        pelux_test::ChildOptions options;
        // In sh, $$ is the shell's own pid, so the listing shows the descriptors the shell
        // inherited. Any guard descriptor left open across exec would show up with the key in its
        // target.
        options.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")};
        const pelux_test::ChildResult listing = pelux_test::runProgram(QStringLiteral("/bin/sh"), options);
        QVERIFY2(listing.exitedWith(0), qPrintable(listing.describe()));
        QVERIFY2(!listing.standardOutput.contains(key.toLatin1()), listing.standardOutput.constData());
    }

    // Drives the named event layer directly, through two handles with one name: the creator owns
    // it and the second handle signals it.
    void signalsBeforeTheEventLoopRunsCoalesce()
    {
        int lastError = -1;
        const QString name = QStringLiteral("coalesce-test");
        os_layer::EventHandle owner = os_layer::createNamedEvent(name, &lastError);
        QCOMPARE(lastError, 0);
        os_layer::EventHandle other = os_layer::createNamedEvent(name, &lastError);
        // A second create with the same name reports kErrorAlreadyExists yet still returns a
        // handle that can set the event.
        QCOMPARE(lastError, os_layer::kErrorAlreadyExists);
        os_layer::EventNotifier notifier(owner);
        notifier.setEnabled(true);
        QSignalSpy spy(&notifier, &os_layer::EventNotifier::activated);
        for (int i = 0; i < 3; ++i)
            QVERIFY(os_layer::setNamedEvent(other));
        QVERIFY(spy.wait(2000));
        QTest::qWait(100);
        // Three sets made before the event loop ran give one notification, even after an extra 100
        // ms; a later set gives a second one.
        QCOMPARE(spy.count(), 1);
        QVERIFY(os_layer::setNamedEvent(other));
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.count(), 2);
        os_layer::closeNamedEvent(other);
        notifier.setEnabled(false);
        os_layer::closeNamedEvent(owner);

        // Closed by its owner, the event can be created anew.
        os_layer::EventHandle again = os_layer::createNamedEvent(name, &lastError);
        // A last error of 0 shows this is a new event and not the old one still standing.
        QCOMPARE(lastError, 0);
        os_layer::closeNamedEvent(again);
    }

    void secondStartSignalsFirstAndThirdSignalsAgain()
    {
        const QStringList names{QStringLiteral("Repeat"), QStringLiteral("Kestal"), QString()};
        // The first start waits for two activations, so it leaves only after both later starts
        // have signalled it.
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
        // Exit code 0 shows the secondary's event loop ended on its own before its 5 s fallback to
        // code 3.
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
        // CrashExit confirms the primary died without running any cleanup.
        QCOMPARE(first.process().exitStatus(), QProcess::CrashExit);
        // Even so, the next start is primary, so the killed process's hold was released when the
        // process ended.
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
        // Thirty rounds raise the chance of hitting the narrow window where both children start
        // the guard at once.
        for (int round = 0; round < 30; ++round) {
            Instance a(names, 1, QStringLiteral("race"));
            Instance b(names, 1, QStringLiteral("race"));
            QVERIFY2(a.waitForLine("ready"), qPrintable(a.describe()));
            QVERIFY2(b.waitForLine("ready"), qPrintable(b.describe()));
            a.write("go\n");
            b.write("go\n");
            const QByteArray roleA = a.role();
            const QByteArray roleB = b.role();
            // Exactly one of the two must be primary; the failure message gives the round and both
            // roles.
            QVERIFY2((roleA == "primary") != (roleB == "primary"),
                     qPrintable(QStringLiteral("round %1: %2 / %3").arg(round).arg(QString::fromUtf8(roleA), QString::fromUtf8(roleB))));
            Instance& primary = roleA == "primary" ? a : b;
            Instance& secondary = roleA == "primary" ? b : a;
            // The secondary must have exited cleanly before the primary is expected to report its
            // activation.
            QVERIFY2(secondary.finishedWith(0), qPrintable(secondary.describe()));
            // The signal of a start that raced the primary's own start is not lost.
            QVERIFY2(primary.waitForLine("activated 1"), qPrintable(primary.describe()));
            QVERIFY2(primary.finishedWith(0), qPrintable(primary.describe()));
        }
    }

    void differentNamesDoNotMeet_data()
    {
        QTest::addColumn<QStringList>("otherNames");
        // Each row differs from "Meet A", "Kestal" and an empty domain in exactly one name.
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
        // Different names lead to a separate guard, so this start is primary and leaves at once.
        QCOMPARE(runRole(otherNames), QByteArray("primary"));
        // Had the other one signalled the first, the first would have left by now and
        // this start would be primary.
        QCOMPARE(runRole(names), QByteArray("secondary"));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
        // One activation line in total shows that only the start with equal names signalled the
        // first.
        QCOMPARE(first.output().count("activated"), 1);
        QVERIFY(first.output().contains("activated 1"));
    }

    void linkedEventFileIsNotFollowed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("lock") << QStringLiteral("lock");
        QTest::newRow("event") << QStringLiteral("event");
    }
    // A link is planted at the place of the lock file or of the event file, pointing at a file
    // outside the lock folder. The start must end as a secondary with a critical message, and the
    // target must keep its content and not become writable by others.
    void linkedEventFileIsNotFollowed()
    {
        QFETCH(QString, file);
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        {
            QFile targetFile(target);
            QVERIFY(targetFile.open(QIODevice::WriteOnly));
            // The target file is closed at the end of this block, so its content is on disk before
            // the child runs.
            targetFile.write("keep me");
        }
        pelux_test::ChildOptions options;
        // A fresh HOME makes the child create a new lock folder, where the scenario then plants
        // the link.
        options.environment.insert(QStringLiteral("HOME"), temp.path());
        options.arguments = QStringList{"Linked", "Kestal", "", file, target};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("linkedEventFile"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> lines = result.standardOutput.split('\n');
        QCOMPARE(lines.value(0), QByteArray("secondary"));
        // Only the start of the message is fixed; the rest of the line is left free.
        QVERIFY2(lines.value(1).startsWith("critical CreateEventW error: 40 "), lines.value(1).constData());
        QFile targetFile(target);
        QVERIFY(targetFile.open(QIODevice::ReadOnly));
        QCOMPARE(targetFile.readAll(), QByteArray("keep me"));
        QCOMPARE(QFileInfo(target).permissions() & QFile::WriteOther, QFile::Permissions());
    }

    // One user, two sessions: `su -`, `sudo -u` and ssh give another XDG_RUNTIME_DIR or
    // none, and pam_tmpdir gives a login session a TMPDIR of its own that `su -` does not
    // get. The second start still finds the first and hands over: the event lives under
    // HOME, and neither a session folder nor a temporary folder is used, private or not.
    void startsOfOneUserMeetWhateverTheSessionFolderSays_data()
    {
        // XDG_RUNTIME_DIR and TMPDIR of each start: "" unset, else a folder of the test.
        QTest::addColumn<QString>("firstSession");
        QTest::addColumn<QString>("secondSession");
        QTest::addColumn<QString>("firstTemp");
        QTest::addColumn<QString>("secondTemp");
        // Letters name folders from the list in the test, and "" means the variable is unset. The
        // rows vary XDG_RUNTIME_DIR and TMPDIR between two starts that share one HOME.
        QTest::newRow("set, then unset") << "a" << "" << "tmp" << "tmp";
        QTest::newRow("unset, then set") << "" << "a" << "tmp" << "tmp";
        QTest::newRow("two different ones") << "a" << "b" << "tmp" << "tmp";
        QTest::newRow("one open to all, then a private one") << "shared" << "a" << "tmp" << "tmp";
        QTest::newRow("TMPDIR private to the login, then the shared one") << "a" << "a" << "private-tmp" << "tmp";
        QTest::newRow("TMPDIR set, then unset") << "a" << "a" << "tmp" << "";
        QTest::newRow("TMPDIR unset, then set") << "a" << "a" << "" << "private-tmp";
        QTest::newRow("both differ") << "a" << "" << "private-tmp" << "tmp";
    }
    void startsOfOneUserMeetWhateverTheSessionFolderSays()
    {
        QFETCH(QString, firstSession);
        QFETCH(QString, secondSession);
        QFETCH(QString, firstTemp);
        QFETCH(QString, secondTemp);
        QTemporaryDir temp;
        // The folders model real setups: private session folders "a" and "b", a world-open
        // "shared" one, a sticky world-writable "tmp", a private "private-tmp" and a private home.
        const QList<QPair<QString, mode_t>> folders{{QStringLiteral("a"), 0700},           {QStringLiteral("b"), 0700},
                                                    {QStringLiteral("shared"), 0777},      {QStringLiteral("tmp"), 01777},
                                                    {QStringLiteral("private-tmp"), 0700}, {QStringLiteral("home"), 0700}};
        for (const auto& [name, mode] : folders) {
            QVERIFY(QDir().mkpath(temp.filePath(name)));
            // chmod after mkpath because mkdir masks its mode with the umask; without it, 01777
            // and 0777 would not be set as listed.
            QCOMPARE(::chmod(QFile::encodeName(temp.filePath(name)).constData(), mode), 0);
        }
        // Every start gets the same HOME. Each variable is removed for "" and otherwise set to the
        // named folder inside the temporary directory.
        const auto sessionEnvironment = [&](const QString& session, const QString& tmp) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
            for (const auto& [variable, folder] : {std::pair{QStringLiteral("XDG_RUNTIME_DIR"), session},
                                                   std::pair{QStringLiteral("TMPDIR"), tmp}}) {
                if (folder.isEmpty())
                    environment.remove(variable);
                else
                    environment.insert(variable, temp.filePath(folder));
            }
            return environment;
        };
        const QStringList names{QStringLiteral("Sessions"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1, QStringLiteral("plain"), sessionEnvironment(firstSession, firstTemp));
        QCOMPARE(first.role(), QByteArray("primary"));
        int exitCode = -1;
        QCOMPARE(runRole(names, QStringLiteral("plain"), &exitCode, sessionEnvironment(secondSession, secondTemp)),
                 QByteArray("secondary"));
        QCOMPARE(exitCode, 0);
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));

        // Every folder except home must hold nothing afterwards, so neither start wrote into a
        // session or temporary folder.
        for (const auto& [name, mode] : folders) {
            if (name != QLatin1String("home"))
                QVERIFY2(pelux_test::holdsNothing(temp.filePath(name)), qPrintable(name));
        }
        const QString perUser = lockFolderIn(temp.filePath(QStringLiteral("home")));
        QCOMPARE(modeOf(perUser), 0700);
        // Two entries, the lock file and the event FIFO; QDir::System is needed for the FIFO to be
        // listed.
        QCOMPARE(QDir(perUser).entryList(QDir::System | QDir::Files).size(), 2);
    }

    // The lock folder in the home is made 0700, or taken when it is a folder of the
    // user's and narrowed to 0700. Anything else at its place, or a home that cannot
    // hold it, is reported and the start ends as a second start does: a place of its
    // own would be one that the next start might not pick.
    void lockFolderIsTakenOnlyWhenItIsTheUsersOwn_data()
    {
        QTest::addColumn<QString>("home");      // "home", "missing", "unset", "relative", "unwritable" (of root, 0755)
        QTest::addColumn<QString>("planted");   // at the lock folder's place: "", "folder", "link" (to a folder), "file"
        QTest::addColumn<bool>("byAnotherUser");
        QTest::addColumn<int>("mode");          // of a planted folder
        QTest::addColumn<int>("error");         // 0: the start is primary; else the errno it reports
        QTest::newRow("none yet") << "home" << "" << false << 0 << 0;
        QTest::newRow("ours, open to all") << "home" << "folder" << false << 0777 << 0;
        QTest::newRow("ours, readable by all") << "home" << "folder" << false << 0755 << 0;
        QTest::newRow("a link to a folder of ours") << "home" << "link" << false << 0700 << ENOTDIR;
        QTest::newRow("another user's folder") << "home" << "folder" << true << 0700 << EPERM;
        QTest::newRow("another user's folder, open to all") << "home" << "folder" << true << 0777 << EPERM;
        QTest::newRow("another user's link to a folder of ours") << "home" << "link" << true << 0700 << ENOTDIR;
        QTest::newRow("a file") << "home" << "file" << false << 0 << ENOTDIR;
        QTest::newRow("a home that does not exist") << "missing" << "" << false << 0 << ENOENT;
        QTest::newRow("no HOME") << "unset" << "" << false << 0 << ENOENT;
        QTest::newRow("a relative HOME") << "relative" << "" << false << 0 << ENOENT;
        QTest::newRow("a home the user cannot write") << "unwritable" << "" << false << 0 << EACCES;
    }
    // Each row sets up the home and what stands at the lock folder's place, runs roleAndMessages
    // once and checks its role and message. It then checks that the planted item is unchanged.
    void lockFolderIsTakenOnlyWhenItIsTheUsersOwn()
    {
        QFETCH(QString, home);
        QFETCH(QString, planted);
        QFETCH(bool, byAnotherUser);
        QFETCH(int, mode);
        QFETCH(int, error);
        // A negative id means no second user is available, and the rows that need one are skipped.
        const int secondUser = pelux_test::secondUserId();
        if ((byAnotherUser || home == QLatin1String("unwritable")) && secondUser < 0)
            QSKIP("Needs root to plant as another user, or to start as another user (nobody)");

        // Open to the other user, who starts in a home inside it.
        QTemporaryDir temp;
        // The temporary folder is opened to 0755 so that a start run as the second user can reach
        // the home inside it.
        QCOMPARE(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
        const QString homePath = temp.filePath(QStringLiteral("home"));
        if (home != QLatin1String("missing") && home != QLatin1String("unset"))
            QCOMPARE(::mkdir(QFile::encodeName(homePath).constData(), home == QLatin1String("unwritable") ? 0755 : 0700), 0);
        const QString folder = lockFolderIn(homePath);
        const QByteArray encodedFolder = QFile::encodeName(folder);
        const QString linkTarget = temp.filePath(QStringLiteral("link-target"));
        if (planted == QLatin1String("folder")) {
            // The folder is made and then given the row's mode with chmod, because mkdir masks its
            // mode with the umask; for example, 0777 under umask 022 would become 0755.
            QCOMPARE(::mkdir(encodedFolder.constData(), 0700), 0);
            QCOMPARE(::chmod(encodedFolder.constData(), mode_t(mode)), 0);
        } else if (planted == QLatin1String("link")) {
            QCOMPARE(::mkdir(QFile::encodeName(linkTarget).constData(), 0700), 0);
            // The link points at an empty folder of the test's own, so only the fact that it is a
            // link can cause the refusal.
            QVERIFY(QFile::link(linkTarget, folder));
        } else if (planted == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        // lchown changes the owner of the link itself and not its target, so the "another user's
        // link" row leaves the target folder as the test's own.
        if (byAnotherUser)
            QCOMPARE(::lchown(encodedFolder.constData(), uid_t(secondUser), gid_t(secondUser)), 0);

        pelux_test::ChildOptions options;
        // With the working folder set to temp, a relative HOME of "home" names the real folder
        // made above. The relative row therefore checks that a relative HOME is refused even when
        // it resolves.
        options.workingDirectory = temp.path();
        if (home == QLatin1String("unset"))
            options.environment.remove(QStringLiteral("HOME"));
        else
            options.environment.insert(QStringLiteral("HOME"), home == QLatin1String("relative") ? QStringLiteral("home") : homePath);
        // Running as the second user makes the 0755 home, which that user does not own, unwritable
        // for the start.
        if (home == QLatin1String("unwritable"))
            options.runAsUser = secondUser;
        options.arguments = QStringList{"Lock Folder", "Kestal", ""};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("roleAndMessages"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> lines = result.standardOutput.trimmed().split('\n');

        if (error == 0) {
            // A successful start prints only its role, with no messages logged.
            QCOMPARE(lines, QList<QByteArray>{"primary"});
            struct stat info;
            QCOMPARE(::lstat(encodedFolder.constData(), &info), 0);
            QVERIFY(S_ISDIR(info.st_mode));
            QCOMPARE(info.st_uid, ::getuid());
            // A planted folder of the user's, even at 0777 or 0755, ends up at 0700 and owned by
            // the test's user.
            QCOMPARE(modeOf(folder), 0700);
            QCOMPARE(QDir(folder).entryList(QDir::System | QDir::Files).size(), 2);
            return;
        }
        QVERIFY2(lines.size() == 2 && lines.value(0) == "secondary", qPrintable(result.describe()));
        // The errno is compared as a number followed by a space, so for example an expected 2
        // cannot match a reported 20.
        const QByteArray expected = "critical CreateEventW error: " + QByteArray::number(error) + ' ';
        QVERIFY2(lines.value(1).startsWith(expected), lines.value(1).constData());
        // What stood there stays as it was, and no other place was taken instead.
        if (planted == QLatin1String("folder")) {
            QCOMPARE(modeOf(folder), mode);
            QVERIFY(pelux_test::holdsNothing(folder));
        } else if (planted == QLatin1String("link")) {
            QVERIFY(pelux_test::holdsNothing(linkTarget));
        } else if (planted == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep me"));
        } else if (QFileInfo::exists(homePath)) {
            QVERIFY(pelux_test::holdsNothing(homePath));
        }
    }

    // The locks' old place, <tmp>/runtime-<uid>, is a name any local user can take. A
    // folder of another user there, made before the first start, removed and made again
    // while it runs, changes nothing: every later start hands over to the first.
    void anotherUsersFolderAtTheOldPlaceChangesNothing()
    {
        const int secondUser = pelux_test::secondUserId();
        if (secondUser < 0)
            QSKIP("Needs root to make a folder of another user (nobody)");
        QTemporaryDir temp;
        const QString tmp = temp.filePath(QStringLiteral("tmp"));
        const QString home = temp.filePath(QStringLiteral("home"));
        QCOMPARE(::mkdir(QFile::encodeName(tmp).constData(), 01777), 0);
        // chmod repeats the mode because mkdir masks it with the umask, which would drop the
        // other-write bit of 01777.
        QCOMPARE(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
        QCOMPARE(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), tmp);
        environment.insert(QStringLiteral("HOME"), home);
        // The old place is built from TMPDIR and the test's uid; for uid 1000 it would be
        // tmp/runtime-1000.
        const QByteArray oldPlace = QFile::encodeName(tmp + QStringLiteral("/runtime-%1").arg(::getuid()));
        // Makes the old-place folder and gives it to the second user, as another local user taking
        // that name would.
        const auto plant = [&] {
            return ::mkdir(oldPlace.constData(), 0700) == 0
                && ::chown(oldPlace.constData(), uid_t(secondUser), gid_t(secondUser)) == 0;
        };

        QVERIFY(plant());
        const QStringList names{QStringLiteral("Old Place"), QStringLiteral("Kestal"), QString()};
        // The first start waits for three activations, one for each later start.
        Instance first(names, 3, QStringLiteral("plain"), environment);
        QCOMPARE(first.role(), QByteArray("primary"));
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, environment), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QCOMPARE(::rmdir(oldPlace.constData()), 0);
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, environment), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 2"), qPrintable(first.describe()));
        QVERIFY(plant());
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, environment), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 3"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
        // The old place stays empty: no start wrote into another user's folder there.
        QVERIFY(pelux_test::holdsNothing(QFile::decodeName(oldPlace)));
        // The lock and event files are in the home's lock folder instead.
        QCOMPARE(QDir(lockFolderIn(home)).entryList(QDir::System | QDir::Files).size(), 2);
    }

    // A home shared over the network must not make starts on two machines meet: the lock
    // folder carries the machine's id, or its host name where it has none, one name in
    // the home whatever characters it holds.
    void startsMeetOnTheirOwnMachineOnly_data()
    {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<QByteArray>("hostName");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("by the machine's id") << QByteArray("0123456789abcdef0123456789abcdef") << QByteArray("alpha")
                                             << QStringLiteral(".pelux-runtime-0123456789abcdef0123456789abcdef");
        // The slash in an id is percent-encoded, so the folder name remains a single path
        // component.
        QTest::newRow("an id with a slash") << QByteArray("a/b") << QByteArray("alpha") << QStringLiteral(".pelux-runtime-a%2Fb");
        QTest::newRow("no id: by the host name") << QByteArray() << QByteArray("alpha.example")
                                                 << QStringLiteral(".pelux-runtime-alpha.example");
        QTest::newRow("no id: a host name with a slash") << QByteArray() << QByteArray("a/b") << QStringLiteral(".pelux-runtime-a%2Fb");
        // Dots stay as they are, since toPercentEncoding leaves unreserved characters alone, while
        // "/" becomes %2F and "%" becomes %25. "../" therefore cannot climb out of the home.
        QTest::newRow("no id: dots, a slash and a percent sign") << QByteArray() << QByteArray("../%")
                                                                 << QStringLiteral(".pelux-runtime-..%2F%25");
        // Sixty-four slashes each become %2F, a name of 192 encoded characters after the prefix.
        QTest::newRow("no id: 64 bytes, each encoded") << QByteArray() << QByteArray(64, '/')
                                                       << QStringLiteral(".pelux-runtime-") + QStringLiteral("%2F").repeated(64);
    }
    void startsMeetOnTheirOwnMachineOnly()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(QByteArray, hostName);
        QFETCH(QString, folderName);
        if (::getuid() != 0)
            QSKIP("Needs root to give a start a machine of its own");
        if (!QFile::exists(QStringLiteral("/etc/machine-id")))
            QSKIP("Needs /etc/machine-id to stand another machine's id in its place");
        QTemporaryDir temp;
        const QString home = temp.filePath(QStringLiteral("home"));
        QCOMPARE(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        // The other machine differs where this one is told apart.
        const QByteArray otherId = machineId.isEmpty() ? QByteArray() : QByteArray("fedcba9876543210fedcba9876543210");
        const QByteArray otherHost = machineId.isEmpty() ? QByteArray("other-machine") : hostName;
        const QStringList names{QStringLiteral("Hosts"), QStringLiteral("Kestal"), QString()};
        Instance first(names, 1, QStringLiteral("plain"), onMachine(home, hostName, machineId));
        QCOMPARE(first.role(), QByteArray("primary"));
        // The same HOME on another machine gives a primary of its own: the two do not meet.
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, onMachine(home, otherHost, otherId)), QByteArray("primary"));
        // A start on the first machine's id and host name meets the first and hands over.
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, onMachine(home, hostName, machineId)), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));

        // The home must hold exactly the two machines' folders, each named from id or host name
        // the same way as lockFolderIn.
        QStringList expected{folderName, QStringLiteral(".pelux-runtime-")
                                             + QString::fromLatin1((otherId.isEmpty() ? otherHost : otherId).toPercentEncoding())};
        QStringList found = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        expected.sort();
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(modeOf(home + QLatin1Char('/') + folderName), 0700);
        QCOMPARE(QDir(home + QLatin1Char('/') + folderName).entryList(QDir::System | QDir::Files).size(), 2);
    }

    // A machine whose host name changes (from DHCP) is still one machine: a start after
    // the change meets the one from before it.
    void startsOfOneMachineMeetWhateverItsHostNameSays()
    {
        if (::getuid() != 0)
            QSKIP("Needs root to give a start a host name of its own");
        // Without an id the host name is the folder's name, so a renamed host would be another
        // machine and the test cannot apply.
        if (machineId().isEmpty())
            QSKIP("This machine has no id; its host name is all that tells it apart");
        QTemporaryDir temp;
        const QString home = temp.filePath(QStringLiteral("home"));
        QCOMPARE(::mkdir(QFile::encodeName(home).constData(), 0700), 0);
        const QStringList names{QStringLiteral("Renamed"), QStringLiteral("Kestal"), QString()};
        // No machine id is passed, so both starts keep the real id while their host names differ.
        Instance first(names, 1, QStringLiteral("plain"), onMachine(home, "host-a"));
        QCOMPARE(first.role(), QByteArray("primary"));
        QCOMPARE(runRole(names, QStringLiteral("plain"), nullptr, onMachine(home, "host-b")), QByteArray("secondary"));
        QVERIFY2(first.waitForLine("activated 1"), qPrintable(first.describe()));
        QVERIFY2(first.finishedWith(0), qPrintable(first.describe()));
        // Only one folder exists in the home, named after the real machine id, so the host names
        // did not enter it.
        QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".pelux-runtime-") + QString::fromLatin1(machineId().toPercentEncoding())});
    }

    // Where the machine has no id, the host name it had when the process first looked
    // stays the folder's name for the rest of the process: its later locks (a storage
    // lock taken at a Start) are where its first one is.
    void lockFolderIsDecidedOncePerProcess()
    {
        if (::getuid() != 0)
            QSKIP("Needs root to give a start a machine and host name of its own");
        if (!QFile::exists(QStringLiteral("/etc/machine-id")))
            QSKIP("Needs /etc/machine-id to stand an empty one in its place");
        pelux_test::ChildOptions options;
        // An empty but set variable binds an empty /etc/machine-id, giving a machine without an id
        // whose folder name comes from its host name.
        options.environment.insert(QString::fromLatin1(kMachineIdVariable), QString());
        options.environment.insert(QString::fromLatin1(kHostNameVariable), QStringLiteral("before"));
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("renamedWhileItRuns"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> folders = result.standardOutput.trimmed().split('\n');
        QCOMPARE(folders.size(), 2);
        // The first path uses the host name the process had first. The second, printed after the
        // rename to "after", must be identical.
        QVERIFY2(folders.first().endsWith("/.pelux-runtime-before"), folders.first().constData());
        QCOMPARE(folders.last(), folders.first());
    }

    void misuseIsFatal_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        // Each row pairs a misuse scenario with the fatal message it must print.
        QTest::newRow("no application") << "guardWithoutApplication" << "QCoreApplication::instance() cannot be nullptr";
        QTest::newRow("other thread") << "guardOffMainThread" << "SingleInstanceAppGuard must be constructed in main thread";
    }
    void misuseIsFatal()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        const pelux_test::ChildResult result = pelux_test::runScenario(scenario);
        // The child must crash, as qFatal aborts the process, and its standard error must contain
        // the expected message.
        QVERIFY2(result.crashed, qPrintable(result.describe()));
        QVERIFY2(result.standardError.contains(message.toUtf8()), qPrintable(result.describe()));
    }
};

PELUX_TEST_GUILESS_MAIN(SingleInstanceGuardTest)
#include "tst_single_instance_guard.moc"
