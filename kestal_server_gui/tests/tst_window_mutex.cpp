// The main window's per-user lock: held for the life of the process, never handed to a
// child, gone with the process however it ends.

#include "kestal_server_gui/os_layer/window_mutex.h"
#include "pelux_core/os_layer/named_event.h"
#include "pelux_test/child_process.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The lock name shared by the tests in this process.
const QString kName = QStringLiteral("Local\\0b9f4c1e-2d7a-4e35-9c60-7a1d3e5f8b24");

// The per-user folder of the locks.
QString lockDir()
{
    int error = 0;
    return os_layer::runtimeDirectory(&error);
}

QString lockPath()
{
    // Where the lock for kName is expected: the part of the name after the backslash, plus
    // ".lock", in lockDir(); "Local\\linked-lock" maps to "linked-lock.lock" the same way.
    return lockDir() + QStringLiteral("/0b9f4c1e-2d7a-4e35-9c60-7a1d3e5f8b24.lock");
}

// The descriptors of this process open on the file.
QList<int> descriptorsOn(const QString& path)
{
    QList<int> result;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Each entry of /proc/self/fd is a link to what that descriptor has open. QDir::System also
    // lists links whose targets are not regular files.
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(QStringLiteral("/proc/self/fd/") + entry).symLinkTarget() == canonical)
            result << entry.toInt();
    }
    return result;
}

}  // namespace

// argv: a lock name and how to end. Creates the lock, checks that it is seen held, then
// ends that way.
PELUX_SCENARIO(hold_window_mutex)
{
    // The exit codes tell the parent what failed: 2 for missing arguments, 3 when the lock is not
    // seen held.
    if (argc < 3)
        return 2;
    const QString name = QString::fromLocal8Bit(argv[1]);
    os_layer::createWindowMutex(name);
    if (!os_layer::isWindowMutexHeld(name))
        return 3;
    if (QByteArray(argv[2]) == "crash")
        ::_exit(7);
    return 0;
}

class TestWindowMutex : public QObject
{
    Q_OBJECT

private slots:
    void heldForTheProcessOnceAndCloseOnExec()
    {
        QVERIFY(!os_layer::isWindowMutexHeld(kName));
        os_layer::createWindowMutex(kName);
        // A second create for the same name must not open a second descriptor.
        os_layer::createWindowMutex(kName);
        QVERIFY(os_layer::isWindowMutexHeld(kName));
        const QList<int> descriptors = descriptorsOn(lockPath());
        QCOMPARE(descriptors.size(), 1);
        // FD_CLOEXEC keeps the descriptor from passing to programs this process executes.
        QVERIFY((::fcntl(descriptors.first(), F_GETFD) & FD_CLOEXEC) != 0);
        // Neither the group nor others may read the lock file.
        QCOMPARE(QFileInfo(lockPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    void goneWithTheProcessHowEverItEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("returns") << "return" << 0;
        QTest::newRow("ends without cleaning up") << "crash" << 7;
    }

    void goneWithTheProcessHowEverItEnds()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        // A name per row, so the two rows never share a lock.
        const QString name = QStringLiteral("Local\\held-by-child-") + how;
        pelux_test::ChildOptions options;
        options.arguments = {name, how};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("hold_window_mutex"), options);
        QVERIFY2(result.exitedWith(exitCode), qPrintable(result.describe()));
        // Checked only after the child has ended, so a lock still held here would be held by a
        // process that is gone.
        QVERIFY2(!os_layer::isWindowMutexHeld(name), "the lock outlived its process");
    }

    void aLinkAtTheLockIsNotFollowed()
    {
        const QString name = QStringLiteral("Local\\linked-lock");
        const QString path = lockDir() + QStringLiteral("/linked-lock.lock");
        const QString target = lockDir() + QStringLiteral("/elsewhere");
        // A link at the lock's path pointing at a file that does not exist.
        QVERIFY(QFile::link(target, path));
        os_layer::createWindowMutex(name);
        // Creating the lock must not create the link's target.
        QVERIFY(!QFileInfo::exists(target));
        // Nor may a lock reached only through the link count as held.
        QVERIFY(!os_layer::isWindowMutexHeld(name));
    }
};

PELUX_TEST_GUILESS_MAIN(TestWindowMutex)
#include "tst_window_mutex.moc"
