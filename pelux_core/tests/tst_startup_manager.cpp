/*
 * Tests start at login, which the code exposes as a Windows-style Run registry key; the tests read
 * that key back as Desktop Entry files in the autostart directory. Scenario functions run in child
 * processes started from this executable, or from a copy of it, through pelux_test::runScenario or
 * runProgram, and print their results on stdout for the test slots to compare. This keeps argv,
 * the application name, the environment and the user of each case apart from the parent. The
 * helpers read entry files on their own, above all parseExecStrictly, so Exec values are checked
 * against the quoting rules and not against the code's own splitter.
 */
#include "pelux_core/startup_manager/startup_manager.h"
#include "pelux_core/startup_manager/startup_manager_win_impl.h"

#include "pelux_core/misc/win_reg_util.h"
#include "pelux_core/os_layer/command_line.h"
#include "pelux_core/os_layer/registry.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The Exec value of a desktop entry read back strictly by the Desktop Entry rules:
// string escapes first, then the quoting of arguments; anything the rules do not allow
// makes it fail.
bool parseExecStrictly(const QString& raw, QStringList* arguments, QString* problem)
{
    // First pass: only the string escapes are collapsed; raw "a\sb" becomes "a b". Any other
    // escaped character keeps its backslash for the quoting pass.
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != QLatin1Char('\\')) {
            value += raw.at(i);
            continue;
        }
        // A backslash as the last character has nothing to escape, so the value is rejected.
        if (++i == raw.size()) {
            *problem = QStringLiteral("trailing backslash");
            return false;
        }
        // A character outside Latin-1 gives 0 here, falls into the last branch and is kept with
        // its backslash.
        const char c = raw.at(i).toLatin1();
        if (c == 's') value += QLatin1Char(' ');
        else if (c == 'n') value += QLatin1Char('\n');
        else if (c == 't') value += QLatin1Char('\t');
        else if (c == 'r') value += QLatin1Char('\r');
        else if (c == '\\') value += QLatin1Char('\\');
        else value += QLatin1Char('\\') + raw.at(i);   // left to the quoting rules
    }
    // Characters that must be quoted when they stand alone. The space is checked before this set
    // is tried, so it only separates arguments; a bare tab or newline is rejected.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList result;
    QString current;
    bool started = false;
    // Second pass: unquoted spaces split arguments. started tells an empty quoted argument,
    // written as "", apart from no argument at all, so the "" still yields an empty string.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char(' ')) {
            if (started)
                result << current;
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            started = true;
            // Inside quotes, the only escapes allowed are \", \`, \$ and \\. A lone backtick or
            // dollar sign fails. Example: the quoted text a\$b gives the argument a$b.
            for (++i;; ++i) {
                if (i == value.size()) {
                    *problem = QStringLiteral("unterminated quote");
                    return false;
                }
                const QChar q = value.at(i);
                if (q == QLatin1Char('"'))
                    break;
                if (q == QLatin1Char('\\')) {
                    // At the end of the value, next is a null QChar. It is not in the escape set,
                    // so the value fails as an unescaped backslash.
                    const QChar next = i + 1 < value.size() ? value.at(i + 1) : QChar();
                    // The two passes stack. Four raw backslashes inside quotes become two after
                    // the first pass, then one in the argument.
                    if (QStringLiteral("\"`$\\").contains(next)) {
                        current += next;
                        ++i;
                        continue;
                    }
                    *problem = QStringLiteral("unescaped backslash in quotes");
                    return false;
                }
                if (q == QLatin1Char('`') || q == QLatin1Char('$')) {
                    *problem = QStringLiteral("unescaped ") + q + QStringLiteral(" in quotes");
                    return false;
                }
                current += q;
            }
        } else if (reserved.contains(c)) {
            *problem = QStringLiteral("reserved character outside quotes: ") + c;
            return false;
        } else {
            current += c;
            started = true;
        }
    }
    // The last argument has no closing space, so it is added here. Trailing spaces add nothing
    // because started is false after them.
    if (started)
        result << current;
    // Field codes: only the literal "%%" may appear.
    for (QString& argument : result) {
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            // A "%%" pair gives one literal percent: "100%%" becomes "100%". A "%" followed by
            // anything else, as in "%u", and a lone trailing "%" both fail.
            if (argument.at(i) == QLatin1Char('%')) {
                if (i + 1 >= argument.size() || argument.at(i + 1) != QLatin1Char('%')) {
                    *problem = QStringLiteral("field code in ") + argument;
                    return false;
                }
                ++i;
            }
            plain += argument.at(i);
        }
        argument = plain;
    }
    *arguments = result;
    // arguments is written only on success; on failure, problem holds the reason.
    return true;
}

// A Run value named "Probe" is expected as <autostart>/Probe.desktop, so value names are used
// directly as file base names.
QString entryPath(const QString& name)
{
    return os_layer::autostartDirectory() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

// A file that cannot be opened reads as "<missing>". A comparison then shows a readable mismatch,
// and entryKeys returns nothing because the first line is not the group header.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent directories are created first so an entry can be written before the autostart directory
// exists. An open failure is recorded by QVERIFY, which returns from this helper only.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The Exec value and the other keys of the entry's group.
QMap<QString, QString> entryKeys(const QString& path)
{
    // Keys are read only when the first line is exactly "[Desktop Entry]". Each later line is
    // split at its first '='. Lines with no '=', or beginning with one, are ignored, and a
    // repeated key keeps its last value.
    QMap<QString, QString> keys;
    const QList<QByteArray> lines = readFile(path).split('\n');
    if (lines.value(0) != "[Desktop Entry]")
        return keys;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return keys;
}

QStringList entryArguments(const QString& name)
{
    QStringList arguments;
    QString problem;
    // With no Exec key, the value is empty; it parses to an empty list without a problem.
    const QString exec = entryKeys(entryPath(name)).value(QStringLiteral("Exec"));
    if (!parseExecStrictly(exec, &arguments, &problem))
        return QStringList{QStringLiteral("<unparsable: %1: %2>").arg(problem, exec)};
    return arguments;
}

QStringList entryFiles()
{
    // QDir::System also lists broken links, fifos and other special files, so the unreadable
    // entries made by the tests are counted. Sorting by Name is case-sensitive: "Same
    // Program.desktop" sorts before "other.desktop".
    return QDir(os_layer::autostartDirectory()).entryList(QDir::Files | QDir::System, QDir::Name);
}

void say(const QString& line)
{
    // Each line is flushed at once, so the parent reads every line the child printed, in order.
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

}  // namespace

// The application is built from the child's own argv, so each data row's arguments reach
// isStartedAtSystemStartup.
PELUX_SCENARIO(startedAtSystemStartup)
{
    QCoreApplication app(argc, argv);
    say(StartupManager::isStartedAtSystemStartup() ? QStringLiteral("true") : QStringLiteral("false"));
    return 0;
}

// No QCoreApplication exists here; the test expects "false" even when --autostart is passed.
PELUX_SCENARIO(startedWithoutApplication)
{
    say(StartupManager::isStartedAtSystemStartup() ? QStringLiteral("true") : QStringLiteral("false"));
    return 0;
}

// Run from a copy of this executable: an empty argv[0] leaves the application
// without a name, so the value name comes from the executable's file name.
PELUX_SCENARIO(valueNameWithoutApplicationName)
{
    // An empty argv[0] gives QCoreApplication no program name to take its application name from.
    // The first printed line, wrapped in brackets, shows that the name is empty.
    char empty[] = "";
    char* arguments[] = {empty, nullptr};
    int count = 1;
    QCoreApplication app(count, arguments);
    say(QStringLiteral("[%1]").arg(QCoreApplication::applicationName()));
    // With no application name, the test expects the executable's file name with ".exe" stripped
    // in any letter case: "Panel.EXE" gives "Panel", and "panel.exe.bak" stays as it is.
    say(StartupManagerWinImpl::runValueName());
    return 0;
}

// Enumerates the Run key and prints the result, every value and every message.
PELUX_SCENARIO(enumerateRunKey)
{
    QCoreApplication app(argc, argv);
    // The capture starts before the enumeration so every Qt message it raises is printed after the
    // values.
    pelux_test::MessageCapture capture;
    StringToStringSerialMap values;
    const bool enumerated = WinRegUtil::enumStringValues(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), values);
    say(enumerated ? QStringLiteral("enumerated") : QStringLiteral("failed"));
    // Values print in the map's order; the test expects alpha, then omega.
    for (int i = 0; i < values.count(); ++i) {
        QString name;
        QString data;
        values.entryAt(i, &name, &data);
        say(QStringLiteral("value ") + name + QLatin1Char('=') + data);
    }
    for (const pelux_test::CapturedMessage& message : capture.messages())
        say((message.type == QtWarningMsg ? QStringLiteral("warning ") : QStringLiteral("other ")) + message.text);
    return 0;
}

PELUX_SCENARIO(registerFromHere)
{
    QCoreApplication app(argc, argv);
    // A separate name makes this child's entry distinct from the parent's and lets the parent find
    // it as "Copied Panel".
    QCoreApplication::setApplicationName(QStringLiteral("Copied Panel"));
    StartupManager::setStartAtSystemStartup(true);
    // The parent compares this path with the copy it started, which confirms the child ran from
    // the copy.
    say(QCoreApplication::applicationFilePath());
    return 0;
}

// Runs in-process checks plus child-process scenarios, all under one application name. The Run key
// and the autostart directory are shared by all slots and emptied after each one.
class StartupManagerTest : public QObject
{
    Q_OBJECT

private slots:
    // Sets the names before any call to runValueName, since the value name stays fixed from the
    // first call on. Every later slot relies on "Kestal Server GUI" being that name.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCOMPARE(StartupManagerWinImpl::runValueName(), QStringLiteral("Kestal Server GUI"));
        QCOMPARE(StartupManagerWinImpl::runKeyPath(), QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
    }

    void cleanup()
    {
        // Removes the whole autostart directory after every slot, so each slot starts with no
        // entries and no Run values.
        QDir(os_layer::autostartDirectory()).removeRecursively();
    }

    // Only an argument exactly equal to "--autostart" counts. A different letter case, an attached
    // value, a single dash or a leading space all give "false".
    void startedAtSystemStartup_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << QStringList{"--autostart"} << "true";
        QTest::newRow("among others") << QStringList{"-x", "--autostart", "y"} << "true";
        QTest::newRow("none") << QStringList{} << "false";
        QTest::newRow("letter case") << QStringList{"--AutoStart"} << "false";
        QTest::newRow("with value") << QStringList{"--autostart=1"} << "false";
        QTest::newRow("single dash") << QStringList{"-autostart"} << "false";
        QTest::newRow("padded") << QStringList{" --autostart"} << "false";
    }
    // A child runs for each row because the arguments of this process's QCoreApplication cannot be
    // changed once it exists.
    void startedAtSystemStartup()
    {
        QFETCH(QStringList, arguments);
        pelux_test::ChildOptions options;
        options.arguments = arguments;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("startedAtSystemStartup"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        // QTEST compares the trimmed output with the row's "expected" column.
        QTEST(QString::fromUtf8(result.standardOutput.trimmed()), "expected");
    }

    void notStartedAtSystemStartupWithoutApplication()
    {
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QStringLiteral("--autostart")};
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("startedWithoutApplication"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        QCOMPARE(result.standardOutput.trimmed(), QByteArray("false"));
    }

    // Renaming the application after the first call leaves the value name unchanged. The old name
    // is set back so later slots see the name they expect.
    void valueNameIsFixedAtTheFirstCall()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Renamed"));
        QCOMPARE(StartupManagerWinImpl::runValueName(), QStringLiteral("Kestal Server GUI"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    }

    void valueNameFromTheExecutable_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("valueName");
        QTest::newRow("upper-case extension") << "Panel.EXE" << "Panel";
        QTest::newRow("no extension") << "panel.exe.bak" << "panel.exe.bak";
    }
    void valueNameFromTheExecutable()
    {
        // The executable is copied under the row's file name, because the value name comes from
        // the file name when no application name is set.
        QFETCH(QString, fileName);
        QTemporaryDir dir;
        const QString copy = dir.filePath(fileName);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QString::fromLatin1(pelux_test::kScenarioOption),
                                        QStringLiteral("valueNameWithoutApplicationName")};
        const pelux_test::ChildResult result = pelux_test::runProgram(copy, options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> lines = result.standardOutput.split('\n');
        // The first printed line is the bracketed application name; "[]" confirms it was empty.
        QCOMPARE(lines.value(0), QByteArray("[]"));
        QTEST(QString::fromUtf8(lines.value(1)), "valueName");
    }

    void enablingTwiceLeavesOneEntry()
    {
        // The capture checks that two enablings in a row raise no critical message.
        pelux_test::MessageCapture capture;
        StartupManager::setStartAtSystemStartup(true);
        StartupManager::setStartAtSystemStartup(true);
        // The second enabling rewrites the same file instead of adding a second one.
        QCOMPARE(entryFiles(), QStringList{QStringLiteral("Kestal Server GUI.desktop")});
        const QMap<QString, QString> keys = entryKeys(entryPath(QStringLiteral("Kestal Server GUI")));
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Kestal Server GUI"));
        // The strict parse must give back this executable's path and "--autostart" as separate
        // arguments.
        QCOMPARE(entryArguments(QStringLiteral("Kestal Server GUI")),
                 (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--autostart")}));

        StringToStringSerialMap values;
        // Read through the registry layer, the same entry must be the only Run value, and its data
        // must equal the command line that commandLineFor builds.
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), values));
        QCOMPARE(values.count(), 1);
        QString name;
        QString data;
        QVERIFY(values.entryAt(0, &name, &data));
        QCOMPARE(name, QStringLiteral("Kestal Server GUI"));
        QVERIFY(data.endsWith(QLatin1String(" --autostart")));
        QCOMPARE(data, StartupManagerWinImpl::commandLineFor(QCoreApplication::applicationFilePath()));
        QCOMPARE(capture.messagesOfType(QtCriticalMsg).size(), 0);
    }

    void disablingRemovesOnlyOurEntry()
    {
        // Two foreign entries: one for another program, and one named differently that starts this
        // same executable with --autostart.
        const QByteArray other = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other --flag\n";
        const QByteArray sameProgram = "[Desktop Entry]\nType=Application\nName=Same\nExec=\""
            + QCoreApplication::applicationFilePath().toUtf8() + "\" --autostart\n";
        writeFile(entryPath(QStringLiteral("other")), other);
        writeFile(entryPath(QStringLiteral("Same Program")), sameProgram);
        StartupManager::setStartAtSystemStartup(true);
        // 3 files: the two foreign entries plus ours.
        QCOMPARE(entryFiles().size(), 3);

        pelux_test::MessageCapture capture;
        // Disabling removes the entry by its name, not by its Exec value, so "Same Program" stays
        // even though it starts the same executable.
        StartupManager::setStartAtSystemStartup(false);
        QCOMPARE(entryFiles(), (QStringList{"Same Program.desktop", "other.desktop"}));
        QCOMPARE(readFile(entryPath(QStringLiteral("other"))), other);
        // Both foreign files must keep their exact bytes.
        QCOMPARE(readFile(entryPath(QStringLiteral("Same Program"))), sameProgram);

        // Nothing left to remove: nothing to say.
        StartupManager::setStartAtSystemStartup(false);
        // Removing the whole directory makes the last disabling run with no autostart directory at
        // all; it too must stay silent.
        cleanup();
        StartupManager::setStartAtSystemStartup(false);
        QCOMPARE(capture.count(), 0);
    }

    // An oversized value fails the whole enumeration with one critical message. A broken link
    // still enumerates, with one warning.
    void unreadableUnrelatedEntryDoesNotBlockRemoval_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enumerates");
        QTest::newRow("oversized") << "oversized" << false;
        QTest::newRow("broken link") << "broken link" << true;
    }
    void unreadableUnrelatedEntryDoesNotBlockRemoval()
    {
        QFETCH(QString, kind);
        QFETCH(bool, enumerates);
        // QFile::link does not create parent directories, so the directory is made first.
        QVERIFY(QDir().mkpath(os_layer::autostartDirectory()));
        if (kind == QLatin1String("oversized"))
            writeFile(entryPath(QStringLiteral("huge")), "[Desktop Entry]\nExec=/bin/echo " + QByteArray(17000, 'x') + "\n");
        else
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/entry.desktop"), entryPath(QStringLiteral("gone"))));

        pelux_test::MessageCapture capture;
        // A value too large for the buffers fails the enumeration; an entry that cannot
        // be read is skipped with a warning.
        StringToStringSerialMap values;
        QCOMPARE(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), values),
                 enumerates);
        // Exactly one message is expected: a warning when enumeration goes on, a critical message
        // when it fails.
        QCOMPARE(capture.messagesOfType(enumerates ? QtWarningMsg : QtCriticalMsg).size(), 1);
        QCOMPARE(capture.count(), 1);
        if (!enumerates)
            QVERIFY(capture.texts().value(0).startsWith(QLatin1String("::SHEnumValue(..) falied;")));
        // Cleared so the check below sees only messages raised by enabling and disabling.
        capture.clear();

        // ...while registering and removing ours work and say nothing.
        StartupManager::setStartAtSystemStartup(true);
        QVERIFY(QFileInfo::exists(entryPath(QStringLiteral("Kestal Server GUI"))));
        StartupManager::setStartAtSystemStartup(false);
        QVERIFY(!QFileInfo::exists(entryPath(QStringLiteral("Kestal Server GUI"))));
        QCOMPARE(capture.texts(), QStringList());
        // Only the unreadable foreign entry remains.
        QCOMPARE(entryFiles().size(), 1);
    }

    // One entry that cannot be read must not hide the others: start at login stays
    // queryable. A file without read access is tried as the second user when the tests
    // run as root, since root reads it anyway.
    void unreadableEntriesAreSkippedWhenEnumerating_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("broken link") << "broken link";
        QTest::newRow("link loop") << "link loop";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("no read access") << "no read access";
    }
    void unreadableEntriesAreSkippedWhenEnumerating()
    {
        QFETCH(QString, kind);
        // Only the no-read-access row needs a second user, and only when the tests run as root.
        const bool asSecondUser = kind == QLatin1String("no read access") && ::getuid() == 0;
        const int secondUser = pelux_test::secondUserId();
        if (asSecondUser && secondUser < 0)
            QSKIP("Root reads every file, and there is no second user to try it as");

        // QTemporaryDir is private to its owner, so read and search rights are added for others; a
        // second user can then reach the config directory inside.
        QTemporaryDir temp;
        QVERIFY(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
        // Passing config as XDG_CONFIG_HOME makes the child's autostart directory
        // config/autostart, away from the one the other slots use.
        const QString config = temp.filePath(QStringLiteral("config"));
        const QString autostart = config + QStringLiteral("/autostart");
        QVERIFY(QDir().mkpath(autostart));
        writeFile(autostart + QStringLiteral("/alpha.desktop"), "[Desktop Entry]\nExec=/usr/bin/alpha --one\n");
        writeFile(autostart + QStringLiteral("/omega.desktop"), "[Desktop Entry]\nExec=/usr/bin/omega\n");
        const QString bad = autostart + QStringLiteral("/middle.desktop");
        if (kind == QLatin1String("broken link")) {
            QVERIFY(QFile::link(QStringLiteral("/nonexistent/entry.desktop"), bad));
        } else if (kind == QLatin1String("link loop")) {
            // A link to itself cannot be resolved, so opening it fails.
            QVERIFY(QFile::link(bad, bad));
        } else if (kind == QLatin1String("fifo")) {
            // Opening a fifo for reading can block until a writer appears; the expected output
            // shows it skipped with a warning.
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else {
            writeFile(bad, "[Desktop Entry]\nExec=/usr/bin/secret\n");
            // Empty permissions leave mode 000 on the file.
            QVERIFY(QFile::setPermissions(bad, QFileDevice::Permissions()));
            if (asSecondUser) {
                // Giving the directories and the readable entries to the second user, while
                // middle.desktop stays with root, leaves exactly one entry that user cannot read.
                // A group of -1 leaves the group unchanged.
                for (const QString& path : {config, autostart, autostart + QStringLiteral("/alpha.desktop"),
                                            autostart + QStringLiteral("/omega.desktop")})
                    QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(secondUser), gid_t(-1)), 0);
            }
        }

        pelux_test::ChildOptions options;
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        if (asSecondUser)
            options.runAsUser = secondUser;
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("enumerateRunKey"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Value names are file names without ".desktop". Alpha and omega come in name order, and
        // the skipped entry shows up only as the warning naming "middle".
        QCOMPARE(lines, (QStringList{
            QStringLiteral("enumerated"),
            QStringLiteral("value alpha=/usr/bin/alpha --one"),
            QStringLiteral("value omega=/usr/bin/omega"),
            QStringLiteral("warning Skipped a value that cannot be read: \"middle\""),
        }));
    }

    void linkAtTheEntryIsNotFollowed_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::newRow("enable") << true;
        QTest::newRow("disable") << false;
    }
    // A link stands at our entry's path and points to a file elsewhere. Enabling must replace the
    // link with a regular file, and disabling must remove the link itself; neither may write
    // through to the target.
    void linkAtTheEntryIsNotFollowed()
    {
        QFETCH(bool, enable);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target.desktop"));
        const QByteArray content = "[Desktop Entry]\nExec=/bin/keep\n";
        writeFile(target, content);
        QVERIFY(QDir().mkpath(os_layer::autostartDirectory()));
        const QString entry = entryPath(QStringLiteral("Kestal Server GUI"));
        QVERIFY(QFile::link(target, entry));

        pelux_test::MessageCapture capture;
        StartupManager::setStartAtSystemStartup(enable);
        QCOMPARE(capture.count(), 0);
        // The target keeps its bytes in both rows.
        QCOMPARE(readFile(target), content);
        if (enable) {
            QVERIFY(!QFileInfo(entry).isSymLink());
            QCOMPARE(entryArguments(QStringLiteral("Kestal Server GUI")),
                     (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--autostart")}));
        } else {
            QCOMPARE(entryFiles(), QStringList());
        }
    }

    // Each row puts a character that the Exec quoting must handle into the directory, the file
    // name, or both.
    void execLineSurvivesSpecialPaths_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "bin" << "panel";
        QTest::newRow("blanks") << "Program Files" << "Kestal Panel";
        QTest::newRow("double quotes") << "say \"hi\"" << "pa\"nel";
        QTest::newRow("single quotes") << "it's" << "'panel'";
        QTest::newRow("dollar signs") << "$HOME" << "pa$(id)nel${x}";
        QTest::newRow("backslashes") << "back\\slash\\" << "\\\\panel\\";
        QTest::newRow("backslash before quote") << "a\\\"b" << "c\\\\\"";
        QTest::newRow("percent") << "100%" << "%u %%f";
        QTest::newRow("backticks") << "`id`" << "pan`el";
        QTest::newRow("shell operators") << "a;b&c|d" << "<in>out*?#()~";
        QTest::newRow("tab and newline") << "tab\there" << "new\nline";
        QTest::newRow("non-ASCII") << "Ünïcödé" << "pänel ✓";
    }
    void execLineSurvivesSpecialPaths()
    {
        QFETCH(QString, directory);
        QFETCH(QString, fileName);
        QTemporaryDir root;
        const QString program = root.filePath(directory + QLatin1Char('/') + fileName);
        // The script prints $0 and each argument on its own line, showing exactly how it was
        // started.
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\"\n");
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The command line is written as a Run value named "Probe". The registry layer must then
        // store it as a Probe entry that parses strictly.
        const QString commandLine = StartupManagerWinImpl::commandLineFor(program);
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), QStringLiteral("Probe"),
                                        commandLine));
        const QStringList arguments = entryArguments(QStringLiteral("Probe"));
        QCOMPARE(arguments, (QStringList{program, QStringLiteral("--autostart")}));

        // The program starts from what the entry says.
        QProcess process;
        // Started without a shell, straight from the parsed arguments. The output therefore shows
        // what a launcher following the entry would run.
        process.start(arguments.value(0), arguments.mid(1));
        QVERIFY2(process.waitForFinished(5000), qPrintable(process.errorString()));
        QCOMPARE(process.exitCode(), 0);
        // Expected output: the program path and "--autostart", one per line, each ending in a
        // newline.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), program + QStringLiteral("\n--autostart\n"));

        // And the value reads back as it was written.
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), values));
        QString data;
        // Index 0 is used because cleanup left "Probe" as the only Run value.
        QVERIFY(values.entryAt(0, nullptr, &data));
        // Reading the value back must give the exact command line written, so the conversion to an
        // entry and back loses nothing.
        QCOMPARE(data, commandLine);
    }

    // Every blank the toolkit knows, at either end of the program or an argument, and
    // so at either end of the Exec value, comes back from the entry as it was written.
    void commandLineKeepsBlanksAtItsEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Code points by name: C0 controls, NEL, no-break spaces and Unicode spaces, which a
        // trimming step could drop.
        const QList<QPair<const char*, QChar>> blanks{
            {"space", QChar(0x20)}, {"tab", QChar(0x09)}, {"vertical tab", QChar(0x0B)}, {"form feed", QChar(0x0C)},
            {"carriage return", QChar(0x0D)}, {"next line", QChar(0x85)}, {"no-break space", QChar(0xA0)},
            {"ogham space", QChar(0x1680)}, {"en quad", QChar(0x2000)}, {"line separator", QChar(0x2028)},
            {"narrow no-break space", QChar(0x202F)}, {"ideographic space", QChar(0x3000)},
        };
        // 3 rows per blank, 36 in all: a blank leading the program, a blank trailing the last
        // argument, and an argument made only of the blank.
        for (const auto& [name, blank] : blanks) {
            QTest::addRow("%s before the program", name) << QStringList{blank + QStringLiteral("panel"), QStringLiteral("--autostart")};
            QTest::addRow("%s after the last argument", name) << QStringList{QStringLiteral("/bin/panel"), QStringLiteral("--autostart") + blank};
            QTest::addRow("%s alone", name) << QStringList{QStringLiteral("/bin/panel"), QString(blank)};
        }
    }
    void commandLineKeepsBlanksAtItsEnds()
    {
        QFETCH(QStringList, arguments);
        // The join and split of os_layer must round-trip first, before the registry layer takes
        // part.
        const QString commandLine = os_layer::joinCommandLine(arguments);
        QCOMPARE(os_layer::splitCommandLine(commandLine), arguments);
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), QStringLiteral("Blanks"),
                                        commandLine));
        // The strict parse of the stored entry must give back the same list, blanks included.
        QCOMPARE(entryArguments(QStringLiteral("Blanks")), arguments);

        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, StartupManagerWinImpl::runKeyPath(), values));
        QString data;
        QVERIFY(values.entryAt(0, nullptr, &data));
        QCOMPARE(data, commandLine);
    }

    void registersTheExecutableItRunsFrom()
    {
        QTemporaryDir root;
        // The copy's directory and file name mix an apostrophe, double quotes, a dollar sign and
        // spaces. Registering from there must quote all of them.
        const QString copy = root.filePath(QStringLiteral("Kestal's \"Panel\" $1/kestal panel"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        pelux_test::ChildOptions options;
        options.arguments = QStringList{QString::fromLatin1(pelux_test::kScenarioOption), QStringLiteral("registerFromHere")};
        const pelux_test::ChildResult result = pelux_test::runProgram(copy, options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        // Confirms the child ran from the copy and not from the original executable.
        QCOMPARE(QString::fromUtf8(result.standardOutput.trimmed()), copy);
        // The entry must name the copy's path, which shows registration uses the running
        // executable's path.
        QCOMPARE(entryArguments(QStringLiteral("Copied Panel")), (QStringList{copy, QStringLiteral("--autostart")}));
    }
};

// The moc output is included because a Q_OBJECT class is declared in this .cpp file.
PELUX_TEST_GUILESS_MAIN(StartupManagerTest)
#include "tst_startup_manager.moc"
