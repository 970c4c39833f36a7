/*
 * Tests how the panel reads, stores and converts its settings sections, and how it works out its
 * default storage folder and the server executable's path. The test case setup writes stored texts
 * and sets the organization and application names before anything calls Config::global(), so the
 * first test sees them loaded; the order of these steps matters. Most tests build GeneralConfig
 * and ServerLaunchConfig objects directly and check their defaults, how texts become fields, round
 * trips, equality and lookups. The missing-server case copies this executable into a temporary
 * folder and runs the serverMissing scenario there, then parses what that child prints.
 */
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/config/path_util.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "pelux_core/config/application_config.h"
#include "pelux_core/config/config_section_values.h"
#include "pelux_core/config/config_sections.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// A panel whose executable has no server beside it.
PELUX_SCENARIO(serverMissing)
{
    // The scenario runs in a copy of this executable inside a temporary folder, so
    // applicationDirPath() is that folder and no server executable sits beside it.
    QCoreApplication app(argc, argv);
    // The capture starts before the lookup so that the "File not found" message is caught; each
    // message is printed as "type|text", the form the parent test searches for.
    pelux_test::MessageCapture capture;
    const QString path = PathUtil::kestalServerAppPathName();
    for (const pelux_test::CapturedMessage& message : capture.messages())
        std::printf("%d|%s\n", int(message.type), qPrintable(message.text));
    std::printf("PATH %s\n", qPrintable(path));
    return 0;
}

}  // namespace

class PanelConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These names set where QSettings stores the settings, and defaultStorageDir() builds its
        // path from them; the storage tests restore exactly these two values.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        // Stored before the store exists: the first Config::global() loads it.
        QSettings settings;
        // The blanks around 8080 and the upper-case FALSE check that loading trims and ignores
        // case: they read as port 8080 and closeToTray false.
        settings.setValue(QStringLiteral("common_configs/server_launch/m_listenPort"), QStringLiteral(" 8080 "));
        settings.setValue(QStringLiteral("common_configs/general/m_closeToTray"), QStringLiteral("FALSE"));
    }

    void storeLoadsBothSectionsOnce()
    {
        pelux_test::MessageCapture capture;
        Config* config = Config::global();
        QVERIFY(config);
        // A second call returns the same pointer, so there is one store and the stored texts are
        // loaded only once.
        QCOMPARE(Config::global(), config);
        // Its parent is the application object, so Qt deletes the store together with the
        // application.
        QCOMPARE(config->parent(), QCoreApplication::instance());
        QCOMPARE(int(ServerLaunchConfig::getFromConfig(config).m_listenPort), 8080);
        QCOMPARE(GeneralConfig::getFromConfig(config).m_closeToTray, false);
        // No host was stored, so the host keeps its default.
        QCOMPARE(ServerLaunchConfig::getFromConfig(config).m_listenHost, QStringLiteral("127.0.0.1"));
        // No critical messages means both sections were found in the loaded store.
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 0);
    }

    void freshSectionsHoldTheDefaults()
    {
        const GeneralConfig general;
        QCOMPARE(general.name(), QStringLiteral("general"));
        QCOMPARE(general.className(), QStringLiteral("GeneralConfig"));
        // The list order is startAtSystemStartup, startMinimized, closeToTray,
        // showCloseToTrayNotification, which gives false, false, true, true.
        QCOMPARE((QList<bool>{general.m_startAtSystemStartup, general.m_startMinimized, general.m_closeToTray,
                              general.m_showCloseToTrayNotification}),
                 (QList<bool>{false, false, true, true}));
        const ServerLaunchConfig launch;
        QCOMPARE(launch.name(), QStringLiteral("server_launch"));
        QCOMPARE(launch.className(), QStringLiteral("ServerLaunchConfig"));
        QCOMPARE(launch.m_listenHost, QStringLiteral("127.0.0.1"));
        QCOMPARE(int(launch.m_listenPort), 7777);
        QCOMPARE(launch.m_storageDir, PathUtil::defaultStorageDir());
        QCOMPARE(launch.m_otherOptions, QString());
    }

    void storedTextsReadAsTheirFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        // A port text that is out of range or not a number leaves the field at its default 7777.
        QTest::newRow("port out of range") << "m_listenPort" << "70000" << "7777";
        QTest::newRow("port not a number") << "m_listenPort" << "abc" << "7777";
        // A number with blanks is trimmed: " 81 " reads as 81.
        QTest::newRow("port with blanks") << "m_listenPort" << " 81 " << "81";
        // "yes" also reads as true, so booleans accept more than TRUE and FALSE.
        QTest::newRow("close to tray yes") << "m_closeToTray" << "yes" << "true";
        QTest::newRow("close to tray FALSE") << "m_closeToTray" << "FALSE" << "false";
        QTest::newRow("start minimized lower case") << "m_startMinimized" << " true " << "true";
        // The host is kept exactly as stored, blanks and case included, unlike the trimmed port
        // and booleans.
        QTest::newRow("host as stored") << "m_listenHost" << " Any Text " << " Any Text ";
    }
    void storedTextsReadAsTheirFields()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, read);
        // Only one key is set; both sections read the same values, and only the field named by
        // that key is compared.
        ConfigSectionValues values;
        values.setString(key, text);
        GeneralConfig general;
        ServerLaunchConfig launch;
        {
            // The bad rows may log messages; the inner scope keeps them captured and out of the
            // test output.
            pelux_test::MessageCapture quiet;
            general.fromValues(values);
            launch.fromValues(values);
        }
        const QMap<QString, QString> fields{
            {"m_listenPort", QString::number(launch.m_listenPort)},
            {"m_listenHost", launch.m_listenHost},
            {"m_closeToTray", general.m_closeToTray ? "true" : "false"},
            {"m_startMinimized", general.m_startMinimized ? "true" : "false"},
        };
        QCOMPARE(fields.value(key), read);
    }

    void sectionsConvertBothWays()
    {
        ServerLaunchConfig launch;
        launch.m_listenHost = QStringLiteral("::1");
        launch.m_listenPort = 65535;
        launch.m_storageDir = QStringLiteral("/srv/k");
        launch.m_otherOptions = QStringLiteral("-v 'a b'");
        // toValues() lists the fields in declaration order: host, port, storage, options.
        const ConfigSectionValues values = launch.toValues();
        QStringList keys;
        for (const auto& pair : values.values())
            keys << pair.first + QLatin1Char('=') + pair.second;
        QCOMPARE(keys, (QStringList{"m_listenHost=::1", "m_listenPort=65535", "m_storageDir=/srv/k",
                                    "m_otherOptions=-v 'a b'"}));
        ServerLaunchConfig read;
        read.fromValues(values);
        // Reading back what toValues() wrote gives a section equal to the source.
        QVERIFY(read.equals(launch));

        GeneralConfig general;
        general.m_startMinimized = true;
        QStringList generalKeys;
        const ConfigSectionValues generalValues = general.toValues();
        for (const auto& pair : generalValues.values())
            generalKeys << pair.first + QLatin1Char('=') + pair.second;
        // Booleans are written as upper-case TRUE or FALSE.
        QCOMPARE(generalKeys, (QStringList{"m_startAtSystemStartup=FALSE", "m_startMinimized=TRUE",
                                           "m_closeToTray=TRUE", "m_showCloseToTrayNotification=TRUE"}));
    }

    void equalityComparesFieldsOnly()
    {
        ServerLaunchConfig a;
        // clone() returns a ConfigSection pointer; the className comparison checks that the copy
        // is still a ServerLaunchConfig.
        std::unique_ptr<ConfigSection> copy(a.clone());
        QVERIFY(copy->equals(a));
        QCOMPARE(copy->className(), a.className());
        ServerLaunchConfig renamed;
        renamed.assign(a);
        QVERIFY(renamed.equals(a));
        ServerLaunchConfig upper;
        upper.m_listenHost = QStringLiteral("LOCALHOST");
        ServerLaunchConfig lower;
        lower.m_listenHost = QStringLiteral("localhost");
        // The host is compared case-sensitively.
        QVERIFY(!upper.equals(lower));
        GeneralConfig g1;
        GeneralConfig g2;
        g2.m_showCloseToTrayNotification = false;
        QVERIFY(!g1.equals(g2));
        g1.assign(g2);
        QVERIFY(g1.equals(g2));
    }

    void missingSectionGivesTheDefaultWithAMessage()
    {
        const ConfigSections empty;
        pelux_test::MessageCapture capture;
        // Looking up a section in an empty collection returns a default one and logs one critical
        // message per class.
        const ServerLaunchConfig& launch = ServerLaunchConfig::getFrom(empty);
        const GeneralConfig& general = GeneralConfig::getFrom(empty);
        QCOMPARE(int(launch.m_listenPort), 7777);
        QCOMPARE(general.m_closeToTray, true);
        QCOMPARE(capture.texts(), (QStringList{"\"ConfigSection not found by configSectionClassName=ServerLaunchConfig\"",
                                               "\"ConfigSection not found by configSectionClassName=GeneralConfig\""}));
        QCOMPARE(capture.messages().first().type, QtCriticalMsg);
        // A second lookup returns the same address, so the default is kept rather than built
        // again.
        QCOMPARE(&ServerLaunchConfig::getFrom(empty), &launch);   // one default, kept
    }

    void defaultStorageDropsTheGuiWord_data()
    {
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("ending");
        // " GUI" is dropped from both names: "Kestal Server GUI" becomes "Kestal Server", and in
        // the next row the organization "Kestal GUI" becomes "Kestal".
        QTest::newRow("the panel's names") << "Kestal" << "Kestal Server GUI" << "/Kestal/Kestal Server";
        QTest::newRow("twice") << "Kestal GUI" << "Kestal Server GUI" << "/Kestal/Kestal Server";
        // Only " GUI" with a blank before it is removed, even inside a word: "KestalGUI GUIde"
        // becomes "KestalGUIde".
        QTest::newRow("only with a blank before") << "Kestal" << "KestalGUI GUIde" << "/Kestal/KestalGUIde";
    }
    void defaultStorageDropsTheGuiWord()
    {
        QFETCH(QString, organisation);
        QFETCH(QString, application);
        QFETCH(QString, ending);
        QCoreApplication::setOrganizationName(organisation);
        QCoreApplication::setApplicationName(application);
        const QString dir = PathUtil::defaultStorageDir();
        // The names are restored before any QVERIFY, because a failing check returns early and
        // would leave the later tests with the wrong names.
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        QVERIFY2(dir.endsWith(ending), qPrintable(dir));
        // Working out the default path must not create the folder.
        QVERIFY2(!QFileInfo::exists(dir), "the default storage directory was created");
    }

    void serverPathFollowsTheLayout_data()
    {
        QTest::addColumn<QString>("applicationDir");
        QTest::addColumn<QString>("serverPath");
        // In a build tree the panel's GeneratedFiles/<configuration> folder maps to the same
        // configuration folder under the sibling kestal_server_app.
        QTest::newRow("build tree, Debug") << "/b/kestal_server_gui/GeneratedFiles/Debug"
                                           << "/b/kestal_server_app/GeneratedFiles/Debug/kestal_server_app";
        QTest::newRow("build tree, Release") << "/b/kestal_server_gui/GeneratedFiles/Release"
                                             << "/b/kestal_server_app/GeneratedFiles/Release/kestal_server_app";
        // Any configuration other than Debug maps to the Release folder of the server.
        QTest::newRow("build tree, another configuration is Release")
            << "/b/kestal_server_gui/GeneratedFiles/MinSizeRel"
            << "/b/kestal_server_app/GeneratedFiles/Release/kestal_server_app";
        QTest::newRow("installed") << "/opt/Program Files/Kestal" << "/opt/Program Files/Kestal/kestal_server_app";
        // Outside the GeneratedFiles layout the server is expected beside the panel.
        QTest::newRow("this build tree: beside the panel")
            << "/w/build/kestal_server_gui" << "/w/build/kestal_server_gui/kestal_server_app";
    }
    void serverPathFollowsTheLayout()
    {
        QFETCH(QString, applicationDir);
        QFETCH(QString, serverPath);
        QCOMPARE(PathUtil::serverAppPathNameFor(applicationDir), serverPath);
    }

    void serverBesideThePanelIsFoundQuietly()
    {
        pelux_test::MessageCapture capture;
        // This check passes only where a kestal_server_app sits beside the test executable; a zero
        // message count shows that a found server is not reported.
        QCOMPARE(PathUtil::kestalServerAppPathName(), QCoreApplication::applicationDirPath() + "/kestal_server_app");
        QCOMPARE(PathUtil::serverAppDir(), QCoreApplication::applicationDirPath());
        QCOMPARE(capture.count(), 0);
    }

    void missingServerIsReportedAndItsPathReturned()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("panel"));
        // Running a copy makes the child's application folder the temporary one, where no server
        // exists.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("serverMissing")};
        const pelux_test::ChildResult result = pelux_test::runProgram(copy, options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QString expected = dir.path() + QStringLiteral("/kestal_server_app");
        const QString output = QString::fromUtf8(result.standardOutput);
        // The line the child prints for the critical message: the numeric QtCriticalMsg, a bar,
        // then the quoted missing path.
        QVERIFY2(output.contains(QStringLiteral("%1|File not found: \"%2\"\n").arg(int(QtCriticalMsg)).arg(expected)),
                 qPrintable(output));
        // Even when the server is missing, the expected path is still returned.
        QVERIFY2(output.contains(QStringLiteral("PATH ") + expected), qPrintable(output));
    }
};

// Runs PanelConfigTest without a GUI application.
PELUX_TEST_GUILESS_MAIN(PanelConfigTest)
#include "tst_panel_config.moc"
