/*
 * Tests FileUtil::readAll and FileUtil::toShortPathName. readAll must read files of any size byte
 * for byte; on failure it must leave its output untouched and log one critical message whose text
 * depends on the cause. toShortPathName must give back the path unchanged, with a message when the
 * path is missing or longer than its buffer. MessageCapture collects the messages of each call so
 * the tests can check their exact text and type. Reads of a FIFO or /dev/zero run in a child
 * scenario, so a read that blocks cannot stall the test.
 */
#include "pelux_core/misc/file_util.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

QString quoted(const QString& text)
{
    // QDebug quotes and escapes the string the same way the code under test prints paths, and
    // trimmed drops the separating space QDebug adds.
    QString result;
    QDebug(&result) << text;
    return result.trimmed();
}

}  // namespace

// Reads the file named by its argument and prints the result and every message; in a
// child, so that a read that never ends cannot stop the test.
PELUX_SCENARIO(readAll)
{
    // The scenario runs in a fresh process, so it creates its own application object.
    QCoreApplication app(argc, argv);
    pelux_test::MessageCapture capture;
    // Starting from "previous" shows in the printed line whether a failed read touched the output.
    QByteArray out("previous");
    const bool read = FileUtil::readAll(QString::fromLocal8Bit(argv[1]), &out);
    // The result and the buffer go on one line, followed by each captured message, so the parent
    // can compare the whole output.
    std::printf("%s %s\n", read ? "true" : "false", out.constData());
    for (const QString& text : capture.texts())
        std::printf("%s\n", qPrintable(text));
    return 0;
}

class FileUtilTest : public QObject
{
    Q_OBJECT

private slots:
    void readAllReadsEveryByte_data()
    {
        QTest::addColumn<int>("size");
        // The sizes sit at the edges of 16384-byte pieces: empty, one byte, exactly one piece, and
        // 40000 = 16384 + 16384 + 7232.
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("one chunk exactly") << 16384;
        QTest::newRow("three chunks") << 40000;
    }
    void readAllReadsEveryByte()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 31 + 7) & 0xff);
        const QString path = dir.filePath(QStringLiteral("data.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        pelux_test::MessageCapture capture;
        QByteArray out("previous");
        QVERIFY(FileUtil::readAll(path, &out));
        QCOMPARE(out, content);
        // A successful read logs nothing.
        QCOMPARE(capture.count(), 0);
    }

    void readAllFailures_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing.svg" << "File does not exist:";
        QTest::newRow("directory") << "folder" << "Cannot open file:";
    }
    void readAllFailures()
    {
        QFETCH(QString, relativePath);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The folder is made in every row so the "directory" row opens a real directory, which
        // fails with a different message than a missing file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString path = dir.filePath(relativePath);
        pelux_test::MessageCapture capture;
        QByteArray out("previous");
        QVERIFY(!FileUtil::readAll(path, &out));
        QCOMPARE(out, QByteArray("previous"));
        // The expected message is the text, a space, the QDebug-quoted path and " .".
        QCOMPARE(capture.texts(), QStringList{message + QLatin1Char(' ') + quoted(path) + QStringLiteral(" .")});
        QCOMPARE(capture.messages().value(0).type, QtCriticalMsg);
    }

    void readAllRefusesWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("endless device") << "device";
    }
    void readAllRefusesWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // /dev/zero never ends, and opening a FIFO with no writer blocks. Both rows must be
        // refused with "Cannot open file" instead.
        QString path = QStringLiteral("/dev/zero");
        if (kind == QLatin1String("fifo")) {
            path = dir.filePath(QStringLiteral("pipe.svg"));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        pelux_test::ChildOptions options;
        options.arguments = QStringList{path};
        // The read runs in a child, so a call that hangs cannot stop the test itself.
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("readAll"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        // SkipEmptyParts drops the empty piece after the final newline.
        QCOMPARE(QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("false previous"),
                              QStringLiteral("Cannot open file: ") + quoted(path) + QStringLiteral(" .")}));
    }

    void shortPathOfAnExistingPathIsThePath_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("file") << "Program Files/panel app";
        QTest::newRow("directory") << "Program Files";
        QTest::newRow("non-ASCII") << "Größe/ä ✓";
    }
    void shortPathOfAnExistingPathIsThePath()
    {
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        // Both trees are created in every row, so each row's path exists, including ones with
        // spaces and non-ASCII characters.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Program Files"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Größe"))));
        for (const QString& name : {QStringLiteral("Program Files/panel app"), QStringLiteral("Größe/ä ✓")}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        pelux_test::MessageCapture capture;
        const QString path = dir.filePath(relativePath);
        // For an existing path the result is the path itself, and no message is logged.
        QCOMPARE(FileUtil::toShortPathName(path), path);
        QCOMPARE(capture.count(), 0);
    }

    void shortPathOfAMissingPathIsThePathWithAMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << "/nonexistent/kestal/panel";
        // An empty path counts as missing and gets the same message.
        QTest::newRow("empty") << "";
    }
    void shortPathOfAMissingPathIsThePathWithAMessage()
    {
        QFETCH(QString, path);
        pelux_test::MessageCapture capture;
        QCOMPARE(FileUtil::toShortPathName(path), path);
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("Cannot convert to short pathname ") + quoted(path) + QStringLiteral(" .")});
        QCOMPARE(capture.messages().value(0).type, QtCriticalMsg);
    }

    void shortPathLongerThanTheBufferIsThePathWithAMessage()
    {
        QTemporaryDir dir;
        QString path = dir.path();
        // 60-character components are appended until the path exceeds 1100 characters, beyond the
        // 1024-character buffer that the message names.
        while (path.size() < 1100)
            path += QLatin1Char('/') + QString(60, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(path));
        pelux_test::MessageCapture capture;
        QCOMPARE(FileUtil::toShortPathName(path), path);
        const QString expected = QStringLiteral("Cannot convert to short pathname ") + quoted(path)
            + QStringLiteral(" . Buffer for short pathname too small.  Required buffer lengh is  %1 , but given buffer length is  1024 .")
                  .arg(path.size() + 1);
        QCOMPARE(capture.texts(), QStringList{expected});
    }
};

PELUX_TEST_GUILESS_MAIN(FileUtilTest)
#include "tst_file_util.moc"
