/*
 * Qt Test cases for version text formatting, distribution channel naming, resource directory
 * resolution and recursive directory copying. Each data-driven slot pairs a `_data` function that
 * declares columns and rows with a test function that fetches them, and QTest runs the test once
 * per row. The two anonymous helpers build and read small trees inside `QTemporaryDir` instances,
 * which delete themselves when the test returns. The trailing moc include is required because the
 * `Q_OBJECT` class is declared in this `.cpp` file.
 */
#include "pelux_core/prime/app_version.h"
#include "pelux_core/prime/distribution_channel.h"
#include "pelux_core/prime/standard_dirs.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    // `mkpath` creates every missing parent, so nested paths such as `sub/deeper/c.txt` can be
    // opened directly. A failing `QVERIFY` here only returns from this helper, not from the
    // calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The sentinel keeps an absent file from comparing equal to an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

class PrimeTest : public QObject
{
    Q_OBJECT

private slots:
    void versionTexts_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("text");
        // Expected: the short text joins the first three numbers with dots and the full text
        // appends the build, so 2, 5, 1, 25031316 gives "2.5.1" and "2.5.1.25031316".
        QTest::newRow("release") << 2 << 5 << 1 << 25031316 << "2.5.1" << "2.5.1.25031316";
        QTest::newRow("zeros") << 0 << 0 << 0 << 0 << "0.0.0" << "0.0.0.0";
        // Negative parts are expected to print with their minus sign, with no clamping or
        // rejection.
        QTest::newRow("negative") << -1 << 2 << -3 << -4 << "-1.2.-3" << "-1.2.-3.-4";
    }
    void versionTexts()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, patch);
        QFETCH(int, build);
        const AppVersion version(major, minor, patch, build);
        QTEST(version.toShortString(), "shortText");
        QTEST(version.toString(), "text");
        // Every row expects the flag to be unset for a version built from four numbers.
        QVERIFY(!version.flag());
    }

    void channelIsWebAndComputedOnce()
    {
        QCOMPARE(DistributionChannel::channelName(), QStringLiteral("Web"));
        QCOMPARE(DistributionChannel::channelType(), DistributionChannel::Web);
        // A count of 1 after asking for both the name and the type means the channel is computed
        // once and then reused.
        QCOMPARE(DistributionChannel::computationCount(), 1);
    }

    void channelNames_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("web") << 0 << "Web";
        QTest::newRow("app store") << 1 << "AppStore";
        QTest::newRow("google play") << 2 << "GooglePlay";
    }
    void channelNames()
    {
        QFETCH(int, value);
        // The int is converted straight to the enum, so rows 0 to 2 cover each named value.
        QTEST(DistributionChannel::nameOf(DistributionChannel::ChannelType(value)), "name");
    }

    void unknownChannelIsNullWithCritical_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        // The text's own trailing blank and the stream's separator: two blanks.
        QTest::newRow("just past the last") << 3 << "Unprocessed DistributionChannel::ChannelType:  3";
        QTest::newRow("far out") << 7 << "Unprocessed DistributionChannel::ChannelType:  7";
        QTest::newRow("negative") << -1 << "Unprocessed DistributionChannel::ChannelType:  -1";
    }
    void unknownChannelIsNullWithCritical()
    {
        QFETCH(int, value);
        // The capture must exist before the call so the single critical message is collected.
        pelux_test::MessageCapture capture;
        QVERIFY(DistributionChannel::nameOf(DistributionChannel::ChannelType(value)).isNull());
        QCOMPARE(capture.count(), 1);
        QCOMPARE(capture.messages()[0].type, QtCriticalMsg);
        // "default" is the category of messages logged without an explicit category.
        QCOMPARE(capture.messages()[0].category, QStringLiteral("default"));
        QTEST(capture.messages()[0].text, "message");
    }

    void resourcesDir_data()
    {
        QTest::addColumn<QString>("applicationDir");
        QTest::addColumn<QString>("expected");
        // The expectation cuts the path at the first "/GeneratedFiles/":
        // "C:/work/out/GeneratedFiles/Release" becomes "C:/work/out". The other rows show the
        // match is case-sensitive and needs the slash after the marker.
        QTest::newRow("build tree") << "C:/work/out/GeneratedFiles/Release" << "C:/work/out";
        QTest::newRow("installed") << "C:/Program Files/App" << "C:/Program Files/App";
        QTest::newRow("lower-case marker") << "C:/work/out/generatedfiles/Release"
                                           << "C:/work/out/generatedfiles/Release";
        QTest::newRow("marker without slash") << "C:/work/out/GeneratedFiles" << "C:/work/out/GeneratedFiles";
        QTest::newRow("first occurrence") << "/a/GeneratedFiles/b/GeneratedFiles/c" << "/a";
        QTest::newRow("linux bin") << "/usr/bin" << "/usr/bin";
    }
    void resourcesDir()
    {
        QFETCH(QString, applicationDir);
        QFETCH(QString, expected);
        QCOMPARE(StandardDirs::resourcesDirFor(applicationDir, QStringLiteral("App")).path(), expected);
    }

    void resourcesDirOfThisExecutable()
    {
        // The test binary's folder holds no marker, so the resources folder equals the application
        // folder.
        QCOMPARE(StandardDirs::resourcesDir().absolutePath(), QCoreApplication::applicationDirPath());
    }

    void copyKeepsExistingAndCreatesSubdirectories()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        const QString to = dir.filePath(QStringLiteral("to"));
        writeFile(from + QStringLiteral("/a.txt"), "new a");
        writeFile(from + QStringLiteral("/b.txt"), "new b");
        writeFile(from + QStringLiteral("/sub/deeper/c.txt"), "new c");
        // An existing `a.txt` in the target is written first to show the copy never overwrites a
        // file.
        writeFile(to + QStringLiteral("/a.txt"), "old a");

        StandardDirs::copyDirRecursively(from, to);

        QCOMPARE(readFile(to + QStringLiteral("/a.txt")), QByteArray("old a"));
        QCOMPARE(readFile(to + QStringLiteral("/b.txt")), QByteArray("new b"));
        QCOMPARE(readFile(to + QStringLiteral("/sub/deeper/c.txt")), QByteArray("new c"));
    }

    void copyOfMissingSourceDoesNothing()
    {
        QTemporaryDir dir;
        StandardDirs::copyDirRecursively(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("to")));
        // A missing source must not even create the destination folder.
        QVERIFY(!QDir(dir.filePath(QStringLiteral("to"))).exists());
    }

    void copyDoesNotFollowDirectoryLinks()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("from"));
        writeFile(from + QStringLiteral("/file.txt"), "x");
        // A link back to the source's parent would recurse without end if followed.
        QVERIFY(QFile::link(dir.path(), from + QStringLiteral("/loop")));
        const QString to = dir.filePath(QStringLiteral("to"));

        StandardDirs::copyDirRecursively(from, to);

        QCOMPARE(readFile(to + QStringLiteral("/file.txt")), QByteArray("x"));
        // The link is neither copied as a link nor descended into.
        QVERIFY(!QFileInfo::exists(to + QStringLiteral("/loop")));
    }

    void copyIntoOwnSubtreeTerminates()
    {
        QTemporaryDir dir;
        const QString from = dir.filePath(QStringLiteral("tree"));
        writeFile(from + QStringLiteral("/file.txt"), "x");
        writeFile(from + QStringLiteral("/sub/inner.txt"), "y");
        // The destination lies inside the source, so the copy must not walk into what it has just
        // created. The check below expects no `copy/sub/copy`.
        const QString to = from + QStringLiteral("/sub/copy");

        StandardDirs::copyDirRecursively(from, to);

        QCOMPARE(readFile(to + QStringLiteral("/file.txt")), QByteArray("x"));
        QCOMPARE(readFile(to + QStringLiteral("/sub/inner.txt")), QByteArray("y"));
        QVERIFY(!QFileInfo::exists(to + QStringLiteral("/sub/copy")));
    }
};

PELUX_TEST_GUILESS_MAIN(PrimeTest)
#include "tst_prime.moc"
