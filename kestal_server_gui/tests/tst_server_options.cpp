/*
 * Data-driven tests of the launch options. splitOptions breaks an options string into arguments by
 * shell-like quoting. displayText joins arguments back for the log and quotes those that contain
 * white space. isValidListenHost, portFromText and checkMainOptions validate the listen host, port
 * and storage fields. serverArgumentsOf builds the server's command line from a ServerLaunchConfig
 * section. Each `_data` slot adds rows that QTest feeds, one run per row, to the slot of the same
 * name without the suffix. Two tests create real files in temporary directories, and one changes
 * the current directory, to see where a relative storage path is resolved.
 */
#include "kestal_server_gui/config/server_launch_config.h"
#include "kestal_server_gui/server/server_options.h"

#include "stand_in.h"

#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace server_options;

// Registering std::optional<QString> as a metatype is what lets it be a QTest column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

class ServerOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void splitOptionsFollowsShellWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain words") << "-v --log x" << QStringList{"-v", "--log", "x"};
        QTest::newRow("apostrophes group, backslash escapes")
            << "-v 'a b' c\\ d" << QStringList{"-v", "a b", "c d"};
        // Empty quotes inside a word join its two parts. Standing alone (the next two rows), they
        // add no argument at all, not an empty one.
        QTest::newRow("empty quotes inside a word vanish") << "x''y" << QStringList{"xy"};
        QTest::newRow("empty quotes alone give no argument") << "''" << QStringList{};
        QTest::newRow("empty double quotes alone give no argument") << "a \"\" b" << QStringList{"a", "b"};
        // A backslash with nothing after it escapes nothing and is dropped, and an unclosed quote
        // keeps its text rather than failing.
        QTest::newRow("trailing backslash dropped") << "a\\" << QStringList{"a"};
        QTest::newRow("unterminated quote keeps its text") << "'open end" << QStringList{"open end"};
        QTest::newRow("tab separates") << "a\tb" << QStringList{"a", "b"};
        QTest::newRow("runs of white space separate once") << "  a \r\n\t b  " << QStringList{"a", "b"};
        QTest::newRow("double quotes group") << "\"a b\" c" << QStringList{"a b", "c"};
        QTest::newRow("apostrophe plain inside double quotes") << "\"it's\"" << QStringList{"it's"};
        QTest::newRow("double quote plain inside apostrophes") << "'say \"hi\"'" << QStringList{"say \"hi\""};
        // Unlike a POSIX shell, the backslash still escapes inside apostrophes, so "'a\\'b'" is
        // one argument: a'b.
        QTest::newRow("backslash escapes inside apostrophes") << "'a\\'b'" << QStringList{"a'b"};
        QTest::newRow("escaped quote is plain") << "\\\"a" << QStringList{"\"a"};
        QTest::newRow("escaped blank joins") << "a\\ \\ b" << QStringList{"a  b"};
        QTest::newRow("escaped backslash") << "a\\\\b" << QStringList{"a\\b"};
        // Separation follows Unicode white space, not just ASCII blanks: U+00A0 and U+2028 split
        // words outside quotes and stay as text inside them.
        QTest::newRow("non-breaking space separates")
            << QString::fromUtf8("a\u00A0b") << QStringList{"a", "b"};
        QTest::newRow("non-breaking space kept in quotes")
            << QString::fromUtf8("'a\u00A0b'") << QStringList{QString::fromUtf8("a\u00A0b")};
        QTest::newRow("unicode line separator separates")
            << QString::fromUtf8("a\u2028b") << QStringList{"a", "b"};
        QTest::newRow("only white space") << " \t " << QStringList{};
        QTest::newRow("nothing") << "" << QStringList{};
    }
    void splitOptionsFollowsShellWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, arguments);
        const QStringList split = splitOptions(text);
        // On a mismatch, shownList's rendering of what splitOptions returned becomes the failure
        // message.
        QVERIFY2(split == arguments, qPrintable(shownList(split)));
    }

    // Every argument is followed by one blank, hence the trailing blank in each expected text. An
    // empty argument adds nothing but that blank, so "--storage-dir" followed by "" shows as two
    // blanks.
    void displayTextQuotesArgumentsWithWhiteSpace_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("text");
        QTest::newRow("directory with a blank")
            << QStringList{"--storage-dir", "C:/My Data"} << "--storage-dir 'C:/My Data' ";
        QTest::newRow("tab counts as white space") << QStringList{"a\tb"} << "'a\tb' ";
        // Whatever the splitter separates at: shown bare, one argument would read as two.
        for (const char16_t separator : {u'\u00A0', u'\u0085', u'\u2028', u'\u3000', u'\u1680', u'\u2009'}) {
            const QString argument = QStringLiteral("a") + QChar(separator) + QStringLiteral("b");
            QTest::addRow("U+%04X is quoted", unsigned(separator))
                << QStringList{argument} << QLatin1Char('\'') + argument + QStringLiteral("' ");
        }
        // U+200B has no width but is not white space to the splitter, so it stays bare.
        QTest::newRow("zero-width space separates nothing, so is not quoted")
            << QStringList{QString::fromUtf8("a\u200Bb")} << QString::fromUtf8("a\u200Bb ");
        QTest::newRow("empty argument stays unquoted") << QStringList{"--storage-dir", ""} << "--storage-dir  ";
        QTest::newRow("plain arguments") << QStringList{"--listen", "127.0.0.1:7777"} << "--listen 127.0.0.1:7777 ";
        QTest::newRow("no arguments") << QStringList{} << "";
    }
    void displayTextQuotesArgumentsWithWhiteSpace()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, text);
        QCOMPARE(displayText(arguments), text);
    }

    // Every character the splitter separates at makes the log quote the argument, and
    // nothing else does.
    void displayQuotesExactlyWhatTheSplitterSeparates()
    {
        // All 65536 UTF-16 code units are tried, lone surrogates included. Since each argument
        // begins with "a", a leading apostrophe can only come from quoting.
        for (char32_t code = 0; code <= 0xFFFF; ++code) {
            const QChar c{char16_t(code)};
            const QString argument = QStringLiteral("a") + c + QStringLiteral("b");
            const bool splits = splitOptions(argument).size() > 1;
            const bool quoted = displayText({argument}).startsWith(QLatin1Char('\''));
            QVERIFY2(splits == quoted, qPrintable(QStringLiteral("U+%1 splits: %2, quoted: %3")
                                                      .arg(unsigned(code), 4, 16, QLatin1Char('0'))
                                                      .arg(splits)
                                                      .arg(quoted)));
        }
    }

    void listenHostValidation_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        // Leading zeros are allowed in each IPv4 part. "08" and "009" are accepted, so a leading
        // zero does not make a part octal.
        for (const char* host : {"localhost", "LOCALHOST", "LocalHost", "0.0.0.0", "192.168.1.10", "010.001.000.255",
                                 "08.0.0.1", "192.168.009.1", "255.255.255.255", "::1", "::", "fe80::1", "1:2:3:4:5:6:7:8", "1::", "FE80::ABCD"}) {
            QTest::addRow("accepts %s", host) << QString::fromLatin1(host) << true;
        }
        // Trailing-colon forms such as "::1:" are refused because the host is joined to the port
        // by a bare colon (see "::1:80" below), which would leave the server an ambiguous address.
        for (const char* host : {"192.168.1", "11.22.33.", "256.1.1.1", "1.2.3.4.5", "1234.1.1.1", "server1",
                                 "fe80::1%3", "1::2::3", ":::", "12345::1", "1:2:3:4:5:6:7:8:9", "::ffff:1.2.3.4",
                                 ":1", "1:2:3:4:5:6:7", "g::1", ".1.2.3", "1..2.3", "a", "1.2.3.-4",
                                 // Shaped like addresses, but none: the server would get "::1::7777".
                                 "::1:", "3000::a4:", "1::2:", "fe80::1:", "localhos", "localhost."}) {
            QTest::addRow("rejects %s", host) << QString::fromLatin1(host) << false;
        }
        // Digits of other scripts are digits to Unicode, but no part of an address.
        QTest::newRow("rejects Arabic-Indic digits")
            << QString::fromUtf8("\u0661\u0662\u0667.0.0.1") << false;
        QTest::newRow("rejects fullwidth digits in IPv6")
            << QString::fromUtf8("::\uFF11") << false;
        QTest::newRow("rejects Devanagari digits")
            << QString::fromUtf8("192.168.\u0967.1") << false;
        // A caseless compare folds these to ASCII letters of "localhost".
        QTest::newRow("rejects a long s in localhost") << QString::fromUtf8("localho\u017Ft") << false;
        QTest::newRow("rejects a long s in LOCALHOST") << QString::fromUtf8("LOCALHO\u017FT") << false;
    }
    void listenHostValidation()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(isValidListenHost(host), valid);
    }

    void portFromText_data()
    {
        QTest::addColumn<QString>("text");
        // The test compares value_or(0), so an empty result and a parsed 0 both read as 0 here.
        QTest::addColumn<int>("port");   // 0: not a port
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("65535") << "65535" << 65535;
        QTest::newRow("+80") << "+80" << 80;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("65536") << "65536" << 0;
        // 70000 must be refused, not taken modulo 65536 (which would give 4464).
        QTest::newRow("70000 is not wrapped") << "70000" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("80a") << "80a" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("fullwidth digits") << QString::fromUtf8("\uFF18\uFF10") << 0;
        // QString::toUShort stops at a NUL and reads these as 80.
        QTest::newRow("text after a NUL") << QString::fromUtf8("80\0x", 4) << 0;
        QTest::newRow("NUL at the end") << QString::fromUtf8("80\0", 3) << 0;
        QTest::newRow("digits after a NUL") << QString::fromUtf8("80\0" "1", 4) << 0;
        QTest::newRow("plus sign alone") << "+" << 0;
        QTest::newRow("two plus signs") << "++80" << 0;
        QTest::newRow("blank inside") << "8 0" << 0;
        // Leading zeros count for nothing in the value. "0000065536" is still 65536 and is
        // refused, so the limit is checked on the value, not on the length.
        QTest::newRow("leading zeros") << "00080" << 80;
        QTest::newRow("many leading zeros, then too large") << "0000065536" << 0;
    }
    void portFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        // The name is qualified because this slot is itself called portFromText, and an
        // unqualified call would find the slot.
        const std::optional<quint16> parsed = server_options::portFromText(text);
        QCOMPARE(parsed.value_or(0), port);
    }

    // checkMainOptions reports only the first problem, checking host, then port, then storage. A
    // problem carries a message and, when the message names an input, that input as its value.
    void mainOptionsProblemsCarryTheMessages_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("message");   // empty: valid
        QTest::addColumn<std::optional<QString>>("value");
        const std::optional<QString> none;
        QTest::newRow("valid") << "127.0.0.1" << "7777" << "data" << "" << none;
        QTest::newRow("host empty") << "" << "7777" << "data" << "Listen host is not specified." << none;
        QTest::newRow("host invalid") << "server1" << "7777" << "data" << "Invalid listen host ip address:"
                                      << std::optional<QString>("server1");
        // All three fields are empty, yet only the host's message comes back, which shows the
        // checking order.
        QTest::newRow("host checked before port") << "" << "" << "" << "Listen host is not specified." << none;
        QTest::newRow("port empty names nothing") << "::1" << "" << "data" << "Listen port is not specified." << none;
        QTest::newRow("port 0") << "::1" << "0" << "data" << "Invalid port:" << std::optional<QString>("0");
        QTest::newRow("port 65536") << "::1" << "65536" << "data" << "Invalid port:"
                                    << std::optional<QString>("65536");
        QTest::newRow("port 80a") << "::1" << "80a" << "data" << "Invalid port:" << std::optional<QString>("80a");
        QTest::newRow("port 80 NUL x") << "::1" << QString::fromUtf8("80\0x", 4) << "data" << "Invalid port:"
                                       << std::optional<QString>(QString::fromUtf8("80\0x", 4));
        QTest::newRow("host ::1: named") << "::1:" << "7777" << "data" << "Invalid listen host ip address:"
                                         << std::optional<QString>("::1:");
        QTest::newRow("storage empty") << "localhost" << "1" << "" << "Storage directory is not specified." << none;
        QTest::newRow("storage is a file") << "localhost" << "1" << "file"
                                           << "Specified storage directory is not a directory:"
                                           << std::optional<QString>("file");
        // A storage directory that does not exist yet passes. Only an existing path that is not a
        // directory is refused.
        QTest::newRow("missing storage is fine") << "localhost" << "1" << "not/there/yet" << "" << none;
        // An absolute path is not joined to the server directory, so "/" is checked as it is.
        QTest::newRow("absolute storage is taken as it is") << "localhost" << "1" << "/" << "" << none;
    }
    void mainOptionsProblemsCarryTheMessages()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, storage);
        QFETCH(QString, message);
        QFETCH(std::optional<QString>, value);

        // The temporary directory plays the server directory. It holds a "data" directory and a
        // regular "file", so the rows' relative names "data" and "file" resolve inside it.
        QTemporaryDir serverDir;
        QVERIFY(serverDir.isValid());
        QVERIFY(QDir(serverDir.path()).mkpath("data"));
        QFile file(serverDir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        const std::optional<OptionProblem> problem = checkMainOptions(host, port, storage, serverDir.path());
        // message is read with QString::fromLatin1. A null QString stands for "no problem" against
        // the empty column.
        QCOMPARE(problem ? QString::fromLatin1(problem->message) : QString(), message);
        // The value is compared only when a problem was returned; a valid row's value column goes
        // unread.
        if (problem)
            QCOMPARE(problem->value, value);
    }

    // A relative storage directory is where the server, which runs in its own
    // directory, will look: not in the panel's current directory.
    void relativeStorageIsCheckedWhereTheServerRuns()
    {
        QTemporaryDir serverDir;
        QTemporaryDir panelDir;
        QVERIFY(serverDir.isValid() && panelDir.isValid());
        QFile fileInPanelDir(panelDir.filePath("store"));
        QVERIFY(fileInPanelDir.open(QIODevice::WriteOnly));
        fileInPanelDir.close();
        // The current directory is saved so it can be restored before any of the QVERIFY2 checks
        // below. A failed check returns from the slot at once and would otherwise leave the panel
        // directory current.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(panelDir.path()));

        // At this point "store" exists only in the panel directory, which is now current, as a
        // plain file. The server directory has none, so the options must pass.
        const bool validBesideServer = !checkMainOptions("::1", "80", "store", serverDir.path());
        QFile fileInServerDir(serverDir.filePath("store"));
        QVERIFY(fileInServerDir.open(QIODevice::WriteOnly));
        fileInServerDir.close();
        // With a plain file "store" now in the server directory itself, the same options must
        // fail.
        const std::optional<OptionProblem> besideServer = checkMainOptions("::1", "80", "store", serverDir.path());
        QDir::setCurrent(previous);

        QVERIFY2(validBesideServer, "a file in the panel's directory made the storage invalid");
        QVERIFY2(besideServer.has_value(), "a file where the server runs was taken for a storage directory");
        QCOMPARE(QString::fromLatin1(besideServer->message),
                 QStringLiteral("Specified storage directory is not a directory:"));
    }

    // The expected shape is "--listen", then host:port, then "--storage-dir", then the directory,
    // followed by splitOptions' result for the other options.
    void serverArgumentsComeFromTheSection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("defaults shape") << "127.0.0.1" << 7777 << "C:/data" << ""
                                        << QStringList{"--listen", "127.0.0.1:7777", "--storage-dir", "C:/data"};
        // An empty storage directory is still passed on as its own empty argument, keeping the
        // pairs in place.
        QTest::newRow("empty directory stays an argument")
            << "127.0.0.1" << 7777 << "" << "" << QStringList{"--listen", "127.0.0.1:7777", "--storage-dir", ""};
        // IPv6 hosts get no brackets: "::1" and port 80 become "::1:80".
        QTest::newRow("IPv6 host joined by a colon")
            << "::1" << 80 << "/srv/k" << "" << QStringList{"--listen", "::1:80", "--storage-dir", "/srv/k"};
        QTest::newRow("extra options split after")
            << "localhost" << 1 << "/My Data" << "-v 'a b' c\\ d"
            << QStringList{"--listen", "localhost:1", "--storage-dir", "/My Data", "-v", "a b", "c d"};
        // Options made only of white space split into nothing and add no arguments.
        QTest::newRow("white space options add nothing")
            << "localhost" << 1 << "d" << "  " << QStringList{"--listen", "localhost:1", "--storage-dir", "d"};
    }
    void serverArgumentsComeFromTheSection()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, storage);
        QFETCH(QString, other);
        QFETCH(QStringList, arguments);
        ServerLaunchConfig section;
        section.m_listenHost = host;
        // The port column is an int; every row's value fits in quint16.
        section.m_listenPort = quint16(port);
        section.m_storageDir = storage;
        section.m_otherOptions = other;
        const QStringList built = serverArgumentsOf(section);
        QVERIFY2(built == arguments, qPrintable(shownList(built)));
    }
};

// The .moc include after this line is needed because ServerOptionsTest is a Q_OBJECT class
// declared in this .cpp, so its moc output must be compiled here.
PELUX_TEST_GUILESS_MAIN(ServerOptionsTest)
#include "tst_server_options.moc"
