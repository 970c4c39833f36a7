/*
 * Checks SystemInfo's CPU, memory and OS queries against fixture files in a temporary directory,
 * which os_layer::setProcRoot makes the probes read instead of /proc, and once against the live
 * /proc. Each test creates a FixtureRoot first and writes only the files its case needs. It then
 * installs a MessageCapture just before the query, so only messages from the query itself are
 * counted. Success cases expect no messages, while memory and process-list failures expect one
 * critical message without a source location. realSystemFigures depends on every FixtureRoot
 * having put the root back to /proc.
 */
#include "pelux_core/misc/system_info.h"

#include "pelux_core/os_layer/system_probes.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates missing parent directories first, so nested fixture paths such as self/status or 42/comm
// take one call. A failing QVERIFY only returns from this helper; the failure is still recorded
// and the calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Points the probes at a fixture tree for as long as it lives.
class FixtureRoot
{
public:
    // m_dir is constructed before this body runs, so its directory already exists when the probes
    // are pointed at it.
    FixtureRoot() { os_layer::setProcRoot(m_dir.path()); }
    // Restores the fixed real root, not whatever root was set before, so a nested FixtureRoot
    // would not restore an outer one.
    ~FixtureRoot() { os_layer::setProcRoot(QStringLiteral("/proc")); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    void write(const QString& relative, const QByteArray& content) const { writeFile(path(relative), content); }

private:
    // Removed along with its contents when the fixture is destroyed, after the destructor body has
    // restored /proc.
    QTemporaryDir m_dir;
};

// MemFree and MemAvailable differ so the memory test can tell which one becomes freeRam: 8123456
// kB is expected as 8123456 * 1024 bytes.
const QByteArray kMeminfo = "MemTotal:       16314172 kB\nMemFree:         1200000 kB\nMemAvailable:    8123456 kB\n";
// VmPeak is larger than VmRSS so the test shows that processRam comes from VmRSS: 54321 kB gives
// 55624704 bytes.
const QByteArray kStatus = "Name:\ttst_system_info\nVmPeak:\t  300000 kB\nVmRSS:\t   54321 kB\nThreads:\t4\n";

void checkUnlocatedCritical(const pelux_test::MessageCapture& capture, const QString& text)
{
    QCOMPARE(capture.texts(), QStringList{text});
    const pelux_test::CapturedMessage message = capture.messages().value(0);
    QCOMPARE(message.type, QtCriticalMsg);
    QCOMPARE(message.category, QStringLiteral("default"));
    QCOMPARE(message.file, QString());
    QCOMPARE(message.line, 0);
    QCOMPARE(message.function, QString());
}

}  // namespace

class SystemInfoTest : public QObject
{
    Q_OBJECT

private slots:
    // The x86 row repeats "model name" for every processor, the arm row names the CPU under a
    // capitalised "Processor" key, and the board-only row has no name key at all, so its Hardware
    // value is expected.
    void cpuName_data()
    {
        QTest::addColumn<QByteArray>("cpuinfo");
        QTest::addColumn<QString>("name");
        QTest::newRow("x86") << QByteArray("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
                                           "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n\nprocessor\t: 1\n"
                                           "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n")
                             << "Intel(R) Xeon(R) CPU @ 2.20GHz";
        QTest::newRow("arm") << QByteArray("Processor\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\nHardware\t: BCM2835\n")
                             << "ARMv7 Processor rev 4 (v7l)";
        QTest::newRow("board only") << QByteArray("processor\t: 0\nBogoMIPS\t: 108.00\nHardware\t: Raspberry Pi 4\n")
                                    << "Raspberry Pi 4";
    }
    // The capture starts after the fixture is written, so only messages from the query are
    // counted; processBinaryTranslated must stay false on every fixture.
    void cpuName()
    {
        QFETCH(QByteArray, cpuinfo);
        FixtureRoot root;
        root.write(QStringLiteral("cpuinfo"), cpuinfo);
        pelux_test::MessageCapture capture;
        const CpuInfo info = SystemInfo::cpuInfo();
        QVERIFY(!info.error);
        QTEST(info.cpuName, "name");
        QVERIFY(!info.processBinaryTranslated);
        QCOMPARE(capture.count(), 0);
    }

    void cpuNameMissingIsAnErrorWithoutMessage_data()
    {
        QTest::addColumn<QByteArray>("cpuinfo");
        // An empty array means the cpuinfo file is not created at all, rather than created empty.
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("no name") << QByteArray("processor\t: 0\nBogoMIPS\t: 108.00\n");
        // A name key with nothing after the colon counts as missing.
        QTest::newRow("empty name") << QByteArray("model name\t:\n");
    }
    void cpuNameMissingIsAnErrorWithoutMessage()
    {
        QFETCH(QByteArray, cpuinfo);
        FixtureRoot root;
        if (!cpuinfo.isEmpty())
            root.write(QStringLiteral("cpuinfo"), cpuinfo);
        pelux_test::MessageCapture capture;
        const CpuInfo info = SystemInfo::cpuInfo();
        QVERIFY(info.error);
        QCOMPARE(info.cpuName, QString());
        QVERIFY(!info.processBinaryTranslated);
        // Unlike the memory and process-list failures, a missing CPU name sets error without
        // logging anything.
        QCOMPARE(capture.count(), 0);
    }

    void memoryFiguresInBytes()
    {
        FixtureRoot root;
        root.write(QStringLiteral("meminfo"), kMeminfo);
        root.write(QStringLiteral("self/status"), kStatus);
        pelux_test::MessageCapture capture;
        const MemoryInfo info = SystemInfo::memoryInfo();
        QVERIFY(!info.error);
        // totalRam comes from MemTotal and freeRam from MemAvailable rather than MemFree; each kB
        // figure is multiplied by 1024.
        QCOMPARE(info.totalRam, quint64(16314172) * 1024);
        QCOMPARE(info.freeRam, quint64(8123456) * 1024);
        QCOMPARE(info.processRam, quint64(54321) * 1024);
        QCOMPARE(capture.count(), 0);
    }

    void memoryFailures_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("message");
        // Each meminfo problem expects one message text and each status problem the other, so the
        // text shows which source failed.
        QTest::newRow("no meminfo") << QByteArray() << kStatus << "Error on GlobalMemoryStatusEx call";
        QTest::newRow("no available figure") << QByteArray("MemTotal: 1000 kB\nMemFree: 10 kB\n") << kStatus
                                             << "Error on GlobalMemoryStatusEx call";
        // A non-numeric MemTotal fails the whole query even though MemAvailable can be read.
        QTest::newRow("unreadable figure") << QByteArray("MemTotal: lots kB\nMemAvailable: 10 kB\n") << kStatus
                                           << "Error on GlobalMemoryStatusEx call";
        QTest::newRow("no status") << kMeminfo << QByteArray() << "Error on GetProcessMemoryInfo call";
        QTest::newRow("no resident figure") << kMeminfo << QByteArray("Name:\tkthreadd\nThreads:\t1\n")
                                            << "Error on GetProcessMemoryInfo call";
    }
    void memoryFailures()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(QByteArray, status);
        QFETCH(QString, message);
        FixtureRoot root;
        if (!meminfo.isEmpty())
            root.write(QStringLiteral("meminfo"), meminfo);
        if (!status.isEmpty())
            root.write(QStringLiteral("self/status"), status);
        pelux_test::MessageCapture capture;
        const MemoryInfo info = SystemInfo::memoryInfo();
        QVERIFY(info.error);
        // On any failure all three figures are zero, even those whose source file could be read.
        QCOMPARE(info.totalRam, quint64(0));
        QCOMPARE(info.freeRam, quint64(0));
        QCOMPARE(info.processRam, quint64(0));
        checkUnlocatedCritical(capture, message);
    }

    // Names are expected in numeric process ID order 1, 2, 3, 4, 5, 7, 10, not text order, which
    // would put 10 before 2. Directory 9 (no files), sys, the plain file 12 and self are not
    // process entries and add nothing.
    void processNamesInProcessOrder()
    {
        FixtureRoot root;
        // exe links need not lead anywhere: only their text is read.
        QVERIFY(QDir().mkpath(root.path(QStringLiteral("10"))));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/bash"), root.path(QStringLiteral("10/exe"))));
        QVERIFY(QDir().mkpath(root.path(QStringLiteral("2"))));
        QVERIFY(QFile::link(QStringLiteral("/usr/bin/bash"), root.path(QStringLiteral("2/exe"))));
        QVERIFY(QDir().mkpath(root.path(QStringLiteral("3"))));
        // The name from this link target is expected without its " (deleted)" suffix.
        QVERIFY(QFile::link(QStringLiteral("/opt/kestal/kestal_server_app (deleted)"), root.path(QStringLiteral("3/exe"))));
        // Another user's process: only its command line and short name can be read.
        root.write(QStringLiteral("1/cmdline"), QByteArray("/sbin/init\0splash\0", 18));
        root.write(QStringLiteral("1/comm"), "init\n");
        // A kernel thread: an empty command line and a short name.
        root.write(QStringLiteral("7/cmdline"), QByteArray());
        root.write(QStringLiteral("7/comm"), "kworker/0:1\n");
        // Other users' processes: a name longer than the short one, and a process
        // that rewrote its first argument.
        root.write(QStringLiteral("4/cmdline"), QByteArray("/opt/kestal/kestal_server_app\0--listen\0", 39));
        root.write(QStringLiteral("4/comm"), "kestal_server_a\n");
        root.write(QStringLiteral("5/cmdline"), QByteArray("sshd: user@pts/0\0", 17));
        root.write(QStringLiteral("5/comm"), "sshd\n");
        // A process that ended while the list was taken, and entries that are no processes.
        QVERIFY(QDir().mkpath(root.path(QStringLiteral("9"))));
        QVERIFY(QDir().mkpath(root.path(QStringLiteral("sys"))));
        root.write(QStringLiteral("12"), "a file, not a process");
        // self is a directory here too, and must be skipped like any other entry whose name is not
        // a number.
        root.write(QStringLiteral("self/status"), kStatus);

        pelux_test::MessageCapture capture;
        const OsInfo info = SystemInfo::osInfo();
        QVERIFY(!info.error);
        QCOMPARE(info.osName, QSysInfo::prettyProductName());
        // Process 4's 15-character short name is completed from its argument's file name, process
        // 5 keeps its short name despite a rewritten argument, and the kernel thread with an empty
        // command line uses its short name.
        QCOMPARE(info.processes, (QStringList{"init", "bash", "kestal_server_app", "kestal_server_app", "sshd", "kworker/0:1", "bash"}));
        QCOMPARE(capture.count(), 0);
    }

    // Any process can rewrite its first argument, so another user's process would put
    // any text it likes there; only a short name the kernel cut is completed from it,
    // and only with the argument's file name.
    void otherUsersArgumentsOnlyCompleteACutName_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<QByteArray>("cmdline");
        QTest::addColumn<QString>("expected");
        // Converts the expected name from UTF-8 so each row can be written with plain literals.
        auto row = [](const char* name, const QByteArray& comm, const QByteArray& cmdline, const char* expected) {
            QTest::newRow(name) << comm << cmdline << QString::fromUtf8(expected);
        };
        row("rewritten, with a user", "sshd", QByteArray("sshd: alice [priv]\0", 19), "sshd");
        row("rewritten, with an address", "postgres", QByteArray("postgres: bob db 10.0.0.5 idle\0", 31), "postgres");
        // A 14-character short name is not treated as cut, so the longer argument is ignored; the
        // cut names in the other rows are all 15 characters long.
        row("name not cut, longer argument", "abcdefghijklmn", QByteArray("/usr/bin/abcdefghijklmnop\0", 26), "abcdefghijklmn");
        row("cut name completed", "kestal_server_a", QByteArray("/opt/kestal/kestal_server_app\0--listen\0", 39), "kestal_server_app");
        row("cut name, only the file name", "gnome-shell-cal",
            QByteArray("/home/alice/.local/bin/gnome-shell-calendar-server\0", 51), "gnome-shell-calendar-server");
        // An argument that begins with the short name but carries further text after the program
        // name leaves the short name unchanged.
        row("cut name, rewritten", "very-long-daemo", QByteArray("very-long-daemon: alice 10.0.0.5\0", 33), "very-long-daemo");
        row("cut name, rewritten with a blank", "very-long-daemo", QByteArray("very-long-daemon alice\0", 23), "very-long-daemo");
        // The argument must begin with the short name; an unrelated path is ignored.
        row("cut name, other program", "kworker/u16:3-e", QByteArray("/usr/bin/other\0", 15), "kworker/u16:3-e");
        row("cut name, no arguments", "kworker/u16:3-e", QByteArray(), "kworker/u16:3-e");
    }
    void otherUsersArgumentsOnlyCompleteACutName()
    {
        QFETCH(QByteArray, comm);
        QFETCH(QByteArray, cmdline);
        QFETCH(QString, expected);
        FixtureRoot root;
        // The trailing newline matches the other short-name fixtures and must not appear in the
        // name.
        root.write(QStringLiteral("42/comm"), comm + '\n');
        root.write(QStringLiteral("42/cmdline"), cmdline);
        const OsInfo info = SystemInfo::osInfo();
        QVERIFY(!info.error);
        // Only one process directory exists, so the list must hold exactly the one expected name.
        QCOMPARE(info.processes, QStringList{expected});
    }

    void processListFailure()
    {
        // No FixtureRoot is used, so /proc is restored right after the query, before any QVERIFY
        // can return early.
        os_layer::setProcRoot(QStringLiteral("/nonexistent/proc"));
        pelux_test::MessageCapture capture;
        const OsInfo info = SystemInfo::osInfo();
        os_layer::setProcRoot(QStringLiteral("/proc"));
        QVERIFY(info.error);
        // osName is cleared as well when the process list fails.
        QCOMPARE(info.osName, QString());
        QVERIFY(info.processes.isEmpty());
        checkUnlocatedCritical(capture, QStringLiteral("Error on CreateToolhelp32Snapshot call"));
    }

    // Runs against the live system, so the bounds are loose sanity checks, such as a resident size
    // above 1 MiB and below total RAM.
    void realSystemFigures()
    {
        QCOMPARE(os_layer::procRoot(), QStringLiteral("/proc"));
        pelux_test::MessageCapture capture;
        const MemoryInfo memory = SystemInfo::memoryInfo();
        QVERIFY(!memory.error);
        QVERIFY(memory.totalRam > memory.freeRam);
        QVERIFY(memory.freeRam > 0);
        QVERIFY(memory.processRam > 1024 * 1024);
        QVERIFY(memory.processRam < memory.totalRam);
        const OsInfo os = SystemInfo::osInfo();
        QVERIFY(!os.error);
        QVERIFY(!os.osName.isEmpty());
        // The running test binary's own file name must appear in the live process list.
        QVERIFY(os.processes.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
        // cpuinfo may be missing or may have no name on some systems, so the CPU check runs only
        // when the file opens and the query succeeds.
        if (QFile(QStringLiteral("/proc/cpuinfo")).open(QIODevice::ReadOnly)) {
            const CpuInfo cpu = SystemInfo::cpuInfo();
            if (!cpu.error)
                QVERIFY(!cpu.cpuName.isEmpty());
        }
        QCOMPARE(capture.count(), 0);
    }
};

PELUX_TEST_GUILESS_MAIN(SystemInfoTest)
#include "tst_system_info.moc"
