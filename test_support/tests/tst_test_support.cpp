/*
 * Tests the test-support library itself. It checks that each test gets an isolated home and user
 * directories. It checks that a message capture records type, category, text and line, and that a
 * nested capture hands messages back to the outer one once it ends. It checks that scenarios,
 * declared with PELUX_SCENARIO and started by name through runScenario, report their exit code,
 * output streams and fatal ends.
 */
#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

// Its name "support.test" is the category that the capture test expects for the critical message.
Q_LOGGING_CATEGORY(lcSupportTest, "support.test")

PELUX_SCENARIO(echo_and_exit)
{
    std::fputs("to stdout\n", stdout);
    std::fputs("to stderr\n", stderr);
    // The exit code comes from the first argument, so "5" gives 5; with no argument the child
    // exits with 0.
    return argc > 1 ? QByteArray(argv[1]).toInt() : 0;
}

PELUX_SCENARIO(fatal)
{
    QCoreApplication app(argc, argv);
    // qFatal ends the process, so the return below is never reached.
    qFatal("fatal from child");
    return 0;
}

PELUX_SCENARIO(print_home)
{
    // HOME is written with no newline so the parent can compare the output to its own home path
    // exactly.
    std::fputs(qgetenv("HOME").constData(), stdout);
    return 0;
}

class TestSupportTest : public QObject
{
    Q_OBJECT

private slots:
    void userDirsAreIsolated()
    {
        const QString home = QDir::homePath();
        QVERIFY2(home.contains(QStringLiteral("pelux-test-")), qPrintable(home));
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY2(config.startsWith(home), qPrintable(config));
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        QVERIFY2(data.startsWith(home), qPrintable(data));
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        // absolutePath of the home gives its parent directory, so the runtime directory only has
        // to lie under the same parent, not inside home.
        QVERIFY2(QFileInfo(runtime).absoluteFilePath().startsWith(QFileInfo(home).absolutePath()),
                 qPrintable(runtime));
    }

    void captureRecordsTypeCategoryAndText()
    {
        pelux_test::MessageCapture capture;
        qWarning() << "warned" << QStringLiteral("text");
        qCCritical(lcSupportTest) << "critical";
        const auto messages = capture.messages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].type, QtWarningMsg);
        QCOMPARE(messages[0].category, QStringLiteral("default"));
        // QDebug puts a space between parts and quotes a QString, so the text reads warned "text".
        QCOMPARE(messages[0].text, QStringLiteral("warned \"text\""));
        QVERIFY(messages[0].line > 0);
        QCOMPARE(messages[1].type, QtCriticalMsg);
        QCOMPARE(messages[1].category, QStringLiteral("support.test"));
    }

    void nestedCaptureRestoresOuter()
    {
        pelux_test::MessageCapture outer;
        {
            pelux_test::MessageCapture inner;
            qWarning("inner");
            // The inner capture took this warning, so the outer capture must hold only the later
            // one.
            QCOMPARE(inner.count(), 1);
        }
        qWarning("outer");
        QCOMPARE(outer.texts(), QStringList{QStringLiteral("outer")});
    }

    void scenarioExitCodeAndStreams()
    {
        pelux_test::ChildOptions options;
        options.arguments = {QStringLiteral("5")};
        const auto result = pelux_test::runScenario(QStringLiteral("echo_and_exit"), options);
        QVERIFY2(result.exitedWith(5), qPrintable(result.describe()));
        QCOMPARE(result.standardOutput, QByteArray("to stdout\n"));
        QCOMPARE(result.standardError, QByteArray("to stderr\n"));
    }

    void fatalScenarioEndsTheChild()
    {
        const auto result = pelux_test::runScenario(QStringLiteral("fatal"));
        QVERIFY(result.started);
        // A fatal end need not be a normal exit, so the test only rules out a clean exit with 0.
        QVERIFY(!result.exitedWith(0));
        QVERIFY2(result.standardError.contains("fatal from child"), qPrintable(result.describe()));
    }

    void childInheritsIsolatedHome()
    {
        const auto result = pelux_test::runScenario(QStringLiteral("print_home"));
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(QString::fromLocal8Bit(result.standardOutput), QDir::homePath());
    }
};

PELUX_TEST_GUILESS_MAIN(TestSupportTest)
#include "tst_test_support.moc"
