/*
 * Tests for an insertion-ordered string map and a registry-style layer. In that layer, values live
 * in a text store file, and the Run key maps to `.desktop` files in the autostart folder. Writes,
 * enumeration and deletion go through the `WinRegUtil` calls, and one test uses the raw `os_layer`
 * calls. Log output is checked with `MessageCapture`, permissions with `stat`, and survival of a
 * killed writer with a child scenario. `cleanup` runs after every test function and data row and
 * deletes the autostart folder and the store's folder, so each row starts with no store and no
 * entries.
 */
#include "pelux_core/misc/string_to_string_serial_map.h"
#include "pelux_core/misc/win_reg_util.h"

#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/registry.h"
#include "pelux_core/os_layer/system_error.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Values written under this key are expected to become autostart desktop entries rather than store
// lines.
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// An ordinary key, kept in the store file.
const QString kKey = QStringLiteral("Software\\Kestal\\Tests");

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // `Truncate` makes a rewrite replace longer earlier content completely.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Walks indices 0 to count-1, so comparing the list checks order as well as content.
QList<QPair<QString, QString>> entries(const StringToStringSerialMap& map)
{
    QList<QPair<QString, QString>> result;
    for (int i = 0; i < map.count(); ++i) {
        QString key;
        QString value;
        map.entryAt(i, &key, &value);
        result.append({key, value});
    }
    return result;
}

using Entries = QList<QPair<QString, QString>>;

// Inserts in list order. A repeated key would replace the earlier value in place, as the first map
// test shows.
StringToStringSerialMap mapOf(const Entries& pairs)
{
    StringToStringSerialMap map;
    for (const auto& [key, value] : pairs)
        map.insert(key, value);
    return map;
}

// Expected log texts hold the message in double quotes, as a `QString` streamed into `qDebug` or
// `qCritical` prints.
QString quotedMessage(int code)
{
    return QLatin1Char('"') + WinRegUtil::errorMessage(code) + QLatin1Char('"');
}

}  // namespace

// Writes a value too large for the file size limit it sets, so the kernel kills it
// (SIGXFSZ) in the middle of writing the store's temporary.
PELUX_SCENARIO(killedStoreWriter)
{
    // 4096 bytes for both the soft and hard limit, far below the 100000-character value. Returning
    // 3 lets a failed `setrlimit` show up as a normal exit instead of a crash.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("big"), QString(100000, QLatin1Char('x')));
    return 0;
}

class RegUtilTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Removes the autostart folder itself, not only the entries inside it.
        QDir(os_layer::autostartDirectory()).removeRecursively();
        // Removing the store's whole folder also clears any temporaries a write left beside the
        // store.
        QDir(QFileInfo(os_layer::registryStorePath()).absolutePath()).removeRecursively();
    }

    void serialMapKeepsFirstInsertionOrder()
    {
        StringToStringSerialMap map;
        map.insert(QStringLiteral("b"), QStringLiteral("1"));
        map.insert(QStringLiteral("a"), QStringLiteral("2"));
        map.insert(QStringLiteral("B"), QStringLiteral("3"));
        map.insert(QStringLiteral("b"), QStringLiteral("4"));
        // Rewriting "b" keeps its first position with the new value 4, and "B" is a separate key,
        // so the count is 3.
        QCOMPARE(entries(map), (Entries{{"b", "4"}, {"a", "2"}, {"B", "3"}}));
        QCOMPARE(map.count(), 3);
    }

    void serialMapEntryAtBounds_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("found");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("last") << 1 << true;
        QTest::newRow("count") << 2 << false;
        QTest::newRow("negative") << -1 << false;
    }
    void serialMapEntryAtBounds()
    {
        QFETCH(int, index);
        const StringToStringSerialMap map = mapOf({{"k0", "v0"}, {"k1", "v1"}});
        QString key = QStringLiteral("untouched");
        QString value = QStringLiteral("untouched");
        // On a miss the output strings must stay as they were.
        QTEST(map.entryAt(index, &key, &value), "found");
        // The same call with null outputs must return the same answer, so null pointers are
        // accepted.
        if (map.entryAt(index, nullptr, nullptr)) {
            QCOMPARE(key, QStringLiteral("k%1").arg(index));
            QCOMPARE(value, QStringLiteral("v%1").arg(index));
        } else {
            QCOMPARE(key, QStringLiteral("untouched"));
        }
    }

    void errorMessageTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Known codes give "Error(code) - " followed by the system text, and unknown or negative
        // codes give the fallback sentence.
        QTest::newRow("not found") << 2 << "Error(2) - No such file or directory";
        QTest::newRow("invalid") << 22 << "Error(22) - Invalid argument";
        // `EOVERFLOW` (75 here) is also the code reported when enumeration buffers are too small.
        QTest::newRow("more data") << int(EOVERFLOW) << "Error(75) - Value too large for defined data type";
        QTest::newRow("unknown") << 99999 << "Cannot extract error message by error code: 99999";
        QTest::newRow("negative") << -5 << "Cannot extract error message by error code: -5";
    }
    void errorMessageTexts()
    {
        QFETCH(int, code);
        QTEST(WinRegUtil::errorMessage(code), "message");
    }

    void storeWritesReplaceInPlaceAndEnumerateInOrder()
    {
        pelux_test::MessageCapture capture;
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("first"), QStringLiteral("1")));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("second"), QStringLiteral("two words")));
        // An empty `QString` is stored and later enumerates as an empty text.
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("third"), QString()));
        // Key paths and value names compare without regard to case, as in the registry.
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, QStringLiteral("software\\KESTAL\\tests\\"),
                                        QStringLiteral("FIRST"), QStringLiteral("one")));
        // Same value name under a sibling key: it must not appear in the Tests key's listing.
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, QStringLiteral("Software\\Kestal\\Other"),
                                        QStringLiteral("first"), QStringLiteral("elsewhere")));
        // The stale entry disappears, so a successful enumeration replaces the map's contents
        // rather than adding to them.
        StringToStringSerialMap values = mapOf({{"stale", "entry"}});
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        // The case-different rewrite keeps the stored spelling "first" and its position, with only
        // the value changed to "one".
        QCOMPARE(entries(values), (Entries{{"first", "one"}, {"second", "two words"}, {"third", ""}}));
        QCOMPARE(capture.count(), 0);

        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(os_layer::registryStorePath()).constData(), &info), 0);
        // The store file is expected to be readable by its owner only (0600), and its folder to be
        // 0700.
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(os_layer::registryStorePath()).absolutePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void storeKeepsAnyText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        // Each row holds characters that the line-based store format must escape to keep a value
        // on one line and inside its quotes.
        QTest::newRow("quotes and backslashes") << "na\"me\\" << "C:\\Program Files\\\"x\"";
        QTest::newRow("line breaks") << "multi\nline" << "a\r\nb\n";
        QTest::newRow("brackets and equals") << "[not a key]" << "\"x\"=y";
        QTest::newRow("non-ASCII") << "Kästchen ✓" << "Größe: 10 €";
    }
    void storeKeepsAnyText()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("before"), QStringLiteral("b")));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, name, value));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("after"), QStringLiteral("a")));
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        // Neighbours written before and after show that an odd name or value does not disturb the
        // lines around it.
        QCOMPARE(entries(values), (Entries{{"before", "b"}, {name, value}, {"after", "a"}}));
    }

    void enumerationListsStringValuesOnly()
    {
        // The store is written by hand in its text form: a bracketed key path, then quoted names
        // with either a quoted string or a typed `hex(n):` byte list.
        writeFile(os_layer::registryStorePath(),
                  "[Software\\Kestal\\Tests]\n"
                  "\"text\"=\"value\"\n"
                  "\"expandable\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n"
                  "\"number\"=hex(4):2a,00,00,00\n"
                  "\"binary\"=hex(3):01,02\n");
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        // Only the plain string value is listed; the typed hex values are skipped.
        QCOMPARE(entries(values), (Entries{{"text", "value"}}));
        // Rewriting the store keeps the values of other types.
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("text"), QStringLiteral("new")));
        const QByteArray stored = readFile(os_layer::registryStorePath());
        QVERIFY(stored.contains("\"number\"=hex(4):2a,00,00,00"));
        QVERIFY(stored.contains("\"expandable\"=hex(2):25,00,50,00"));
        QVERIFY(stored.contains("\"binary\"=hex(3):01,02"));
    }

    void valuesOfEveryTypeSurviveTheStore()
    {
        const QByteArray key = kKey.toUtf8();
        // Raw type and byte pairs. String data includes its terminating NUL, and the last entry is
        // kept byte for byte even though it is not valid UTF-8 and has no terminator.
        const QList<QPair<quint32, QByteArray>> written{
            {os_layer::kRegSz, QByteArray("text\0", 5)},
            {os_layer::kRegExpandSz, QByteArray("%PATH%\0", 7)},
            {os_layer::kRegDword, QByteArray("\x2a\0\0\0", 4)},
            {os_layer::kRegBinary, QByteArray()},
            {os_layer::kRegSz, QByteArray("\xff\xfe", 2)},   // neither UTF-8 nor terminated
        };
        // Value names are "0" to "4", in write order, and each write must return 0.
        for (int i = 0; i < written.size(); ++i)
            QCOMPARE(os_layer::regSetValue(os_layer::RegistryRoot::CurrentUser, key, QByteArray::number(i),
                                           written.at(i).first, written.at(i).second), 0);
        os_layer::RegKeyHandle handle = nullptr;
        QCOMPARE(os_layer::regOpenKey(os_layer::RegistryRoot::CurrentUser, key, &handle), 0);
        for (int i = 0; i < written.size(); ++i) {
            QByteArray name;
            QByteArray data;
            quint32 type = os_layer::kRegNone;
            // Buffers of 100 for both name and data. The enumeration index is expected to follow
            // write order.
            QCOMPARE(os_layer::regEnumValue(handle, quint32(i), &name, 100, &type, &data, 100), 0);
            QCOMPARE(name, QByteArray::number(i));
            QCOMPARE(type, written.at(i).first);
            QCOMPARE(data, written.at(i).second);
        }
        QByteArray name;
        QByteArray data;
        quint32 type = os_layer::kRegNone;
        // One index past the last value gives `kErrorNoMoreItems` instead of 0.
        QCOMPARE(os_layer::regEnumValue(handle, quint32(written.size()), &name, 100, &type, &data, 100),
                 os_layer::kErrorNoMoreItems);
        QCOMPARE(os_layer::regCloseKey(handle), 0);
    }

    void missingKeyEnumeratesAsEmpty_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("storeExists");
        // Rows: no store at all, a store without this key, and the Run key with no autostart
        // folder.
        QTest::newRow("no store file") << kKey << false;
        QTest::newRow("no such key") << "Software\\Kestal\\Absent" << true;
        QTest::newRow("no autostart folder") << kRunKey << false;
    }
    void missingKeyEnumeratesAsEmpty()
    {
        QFETCH(QString, key);
        QFETCH(bool, storeExists);
        if (storeExists)
            QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("x"), QStringLiteral("y")));
        pelux_test::MessageCapture capture;
        StringToStringSerialMap values = mapOf({{"kept", "as it was"}});
        // A missing key still returns true, and the map keeps its previous contents.
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, key, values));
        QCOMPARE(entries(values), (Entries{{"kept", "as it was"}}));
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage message = capture.messages().value(0);
        QCOMPARE(message.type, QtDebugMsg);
        // QDebug quotes the key and doubles each backslash, so the expected text doubles them too.
        QCOMPARE(message.text, QStringLiteral("::RegOpenKey(..) failed; No keys found by subKey= \"%1\" .")
                                   .arg(QString(key).replace(QLatin1String("\\"), QLatin1String("\\\\"))));
        QCOMPARE(message.category, QStringLiteral("default"));
        // The file name comes from the logging context of the message.
        QVERIFY(message.file.endsWith(QLatin1String("win_reg_util.cpp")));
    }

    void deletingWhatIsNotThereSucceedsSilently_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("storeExists");
        QTest::newRow("no store file") << kKey << "x" << false;
        QTest::newRow("no such key") << "Software\\Kestal\\Absent" << "x" << true;
        QTest::newRow("no such value") << kKey << "absent" << true;
        QTest::newRow("no autostart folder") << kRunKey << "Kestal Server GUI" << false;
        QTest::newRow("no such entry") << kRunKey << "absent" << true;
        // "../escape" must not be joined as a path that reaches the `escape.desktop` created one
        // level above the autostart folder.
        QTest::newRow("name outside the folder") << kRunKey << "../escape" << true;
    }
    void deletingWhatIsNotThereSucceedsSilently()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(bool, storeExists);
        if (storeExists) {
            QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("x"), QStringLiteral("y")));
            QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kRunKey, QStringLiteral("x"), QStringLiteral("/bin/x")));
        }
        // Placed in the config home, the parent of the autostart folder, so a path escape would
        // delete it.
        writeFile(os_layer::userConfigHome() + QStringLiteral("/escape.desktop"), "[Desktop Entry]\nExec=/bin/x\n");
        pelux_test::MessageCapture capture;
        QVERIFY(WinRegUtil::deleteStringIfAny(HKEY_CURRENT_USER, key, name));
        // None of the rows may log anything.
        QCOMPARE(capture.count(), 0);
        QVERIFY(QFileInfo::exists(os_layer::userConfigHome() + QStringLiteral("/escape.desktop")));
        QFile::remove(os_layer::userConfigHome() + QStringLiteral("/escape.desktop"));
    }

    void deletingRemovesTheValueOnly()
    {
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("b"), QStringLiteral("2")));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("c"), QStringLiteral("3")));
        // The value name is matched without regard to case, so "B" removes "b" and leaves "a" and
        // "c".
        QVERIFY(WinRegUtil::deleteStringIfAny(HKEY_CURRENT_USER, kKey, QStringLiteral("B")));
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        QCOMPARE(entries(values), (Entries{{"a", "1"}, {"c", "3"}}));
    }

    void enumerationBufferLimits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("valueLength");
        QTest::addColumn<bool>("fits");
        // 16300 bytes each for the name and the data, terminating NUL included.
        QTest::newRow("store, longest value") << kKey << 8 << 16299 << true;
        QTest::newRow("store, value too long") << kKey << 8 << 16300 << false;
        QTest::newRow("store, longest name") << kKey << 16299 << 8 << true;
        QTest::newRow("store, name too long") << kKey << 16300 << 8 << false;
        QTest::newRow("autostart, longest command") << kRunKey << 8 << 16299 << true;
        QTest::newRow("autostart, command too long") << kRunKey << 8 << 16300 << false;
    }
    void enumerationBufferLimits()
    {
        QFETCH(QString, key);
        QFETCH(int, nameLength);
        QFETCH(int, valueLength);
        QFETCH(bool, fits);
        const QString name(nameLength, QLatin1Char('n'));
        // The leading "/" gives the Run key a non-blank command, and the total length stays
        // `valueLength`.
        const QString value = QStringLiteral("/") + QString(valueLength - 1, QLatin1Char('v'));
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, key, name, value));
        pelux_test::MessageCapture capture;
        StringToStringSerialMap values = mapOf({{"kept", "as it was"}});
        // The return value must equal `fits`.
        QCOMPARE(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, key, values), fits);
        if (fits) {
            QCOMPARE(entries(values), (Entries{{name, value}}));
            QCOMPARE(capture.count(), 0);
        } else {
            // On overflow the map is left untouched and one critical message with `EOVERFLOW` is
            // logged.
            QCOMPARE(entries(values), (Entries{{"kept", "as it was"}}));
            QCOMPARE(capture.texts(), QStringList{QStringLiteral("::SHEnumValue(..) falied; ") + quotedMessage(EOVERFLOW)});
            QCOMPARE(capture.messages().value(0).type, QtCriticalMsg);
        }
    }

    void autostartValuesAreDesktopEntries()
    {
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kRunKey, QStringLiteral("Tool"),
                                        QStringLiteral("\"/opt/my tools/tool\" --autostart")));
        const QString path = os_layer::autostartDirectory() + QStringLiteral("/Tool.desktop");
        // The entry is expected to contain exactly these four lines, with the command kept
        // verbatim in `Exec`.
        QCOMPARE(readFile(path), QByteArray("[Desktop Entry]\nType=Application\nName=Tool\n"
                                            "Exec=\"/opt/my tools/tool\" --autostart\n"));
        // Entries of other programs: field codes are not part of the command line, and
        // an entry without Exec is no string value.
        writeFile(os_layer::autostartDirectory() + QStringLiteral("/viewer.desktop"),
                  "[Desktop Entry]\nName=Viewer\nExec[de]=/bin/betrachter\nExec = /usr/bin/viewer %U --x\n");
        writeFile(os_layer::autostartDirectory() + QStringLiteral("/hook.desktop"), "[Desktop Entry]\nName=Hook\n");
        writeFile(os_layer::autostartDirectory() + QStringLiteral("/notes.txt"), "not an entry");
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kRunKey, values));
        // Each entry is named by its file's base name. The spaced "Exec =" key is read, the
        // localized `Exec[de]` is ignored, and `%U` is dropped. The entry without `Exec` and the
        // `.txt` file are not listed.
        QCOMPARE(entries(values), (Entries{{"Tool", "\"/opt/my tools/tool\" --autostart"}, {"viewer", "/usr/bin/viewer --x"}}));
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        // Every row must fail with `EINVAL`: entry names with a slash or empty, a blank command, a
        // key naming nothing, and a key whose line break could start a new section in the store.
        QTest::newRow("entry name with a slash") << kRunKey << "../escape" << "/bin/x" << int(EINVAL);
        QTest::newRow("entry name with a folder") << kRunKey << "sub/entry" << "/bin/x" << int(EINVAL);
        QTest::newRow("empty entry name") << kRunKey << "" << "/bin/x" << int(EINVAL);
        QTest::newRow("empty command") << kRunKey << "Tool" << "  " << int(EINVAL);
        QTest::newRow("no key") << "\\" << "x" << "y" << int(EINVAL);
        QTest::newRow("key with a line break") << "Software\\Kestal\n[Other]" << "x" << "y" << int(EINVAL);
    }
    void writeFailures()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, code);
        pelux_test::MessageCapture capture;
        QVERIFY(!WinRegUtil::writeString(HKEY_CURRENT_USER, key, name, value));
        // Exactly one critical message, with nothing written outside or inside the autostart
        // folder.
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("::SHSetValueA(..) falied; ") + quotedMessage(code)});
        QCOMPARE(capture.messages().value(0).type, QtCriticalMsg);
        QVERIFY(!QFileInfo::exists(os_layer::userConfigHome() + QStringLiteral("/escape.desktop")));
        QCOMPARE(QDir(os_layer::autostartDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void autostartFolderThatIsAFileFails()
    {
        // A plain file where the autostart folder should be.
        writeFile(os_layer::autostartDirectory(), "a file in the way");
        pelux_test::MessageCapture capture;
        QVERIFY(!WinRegUtil::writeString(HKEY_CURRENT_USER, kRunKey, QStringLiteral("Tool"), QStringLiteral("/bin/x")));
        // The write reports `ENOTDIR`, enumeration reports `EBADF` and deletion reports `ENOTDIR`.
        QCOMPARE(capture.texts(), QStringList{QStringLiteral("::SHSetValueA(..) falied; ") + quotedMessage(ENOTDIR)});
        capture.clear();
        StringToStringSerialMap values;
        QVERIFY(!WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kRunKey, values));
        // After `clear`, the enumeration message is the first captured one.
        QCOMPARE(capture.texts().value(0), QStringLiteral("::SHEnumValue(..) falied; ") + quotedMessage(EBADF));
        QVERIFY(!WinRegUtil::deleteStringIfAny(HKEY_CURRENT_USER, kRunKey, QStringLiteral("Tool")));
        QCOMPARE(capture.texts().value(1), QStringLiteral("::SHDeleteValue(..) falied; ") + quotedMessage(ENOTDIR));
        // Deleted here because `cleanup` removes folders through `QDir`, and this path is a plain
        // file.
        QFile::remove(os_layer::autostartDirectory());
    }

    void unreadableStoreIsLeftAlone()
    {
        // The third line matches neither a section header nor a value line.
        const QByteArray foreign = "[Software\\Kestal\\Tests]\n\"a\"=\"1\"\nthis line is not ours\n";
        writeFile(os_layer::registryStorePath(), foreign);
        pelux_test::MessageCapture capture;
        QVERIFY(!WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("b"), QStringLiteral("2")));
        QVERIFY(!WinRegUtil::deleteStringIfAny(HKEY_CURRENT_USER, kKey, QStringLiteral("a")));
        StringToStringSerialMap values;
        QVERIFY(!WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        // Writing and deleting report `EBADMSG`, enumeration reports `EBADF`, and the file must
        // stay byte-identical.
        QCOMPARE(capture.texts(), (QStringList{QStringLiteral("::SHSetValueA(..) falied; ") + quotedMessage(EBADMSG),
                                               QStringLiteral("::SHDeleteValue(..) falied; ") + quotedMessage(EBADMSG),
                                               QStringLiteral("::SHEnumValue(..) falied; ") + quotedMessage(EBADF)}));
        QCOMPARE(readFile(os_layer::registryStorePath()), foreign);
    }

    void linkedStoreIsReplacedNotFollowed()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("registry.ini"));
        const QByteArray content = "[Software\\Kestal\\Tests]\n\"a\"=\"1\"\n";
        writeFile(target, content);
        QVERIFY(QDir().mkpath(QFileInfo(os_layer::registryStorePath()).absolutePath()));
        // The store path is made a symbolic link to a file elsewhere.
        QVERIFY(QFile::link(target, os_layer::registryStorePath()));
        // The write must replace the link with a regular 0600 file and leave the link target's
        // content unchanged.
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(readFile(target), content);
        QVERIFY(!QFileInfo(os_layer::registryStorePath()).isSymLink());
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(os_layer::registryStorePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
    }

    void storeWriteRemovesWhatAKilledWriterLeft()
    {
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("a"), QStringLiteral("1")));
        const QString store = os_layer::registryStorePath();
        const QDir dir = QFileInfo(store).absoluteDir();
        // Temporaries are named after the store file plus ".tmp-" and a suffix.
        const QStringList pattern{QFileInfo(store).fileName() + QStringLiteral(".tmp-*")};

        const pelux_test::ChildResult killed = pelux_test::runScenario(QStringLiteral("killedStoreWriter"));
        QVERIFY2(killed.crashed, qPrintable(killed.describe()));
        const QStringList left = dir.entryList(pattern, QDir::Files);
        // The killed child leaves exactly one temporary behind.
        QCOMPARE(left.size(), 1);

        // Names like ours that are no temporaries of ours stay.
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        writeFile(target, "keep");
        // A link and a regular file with temporary-like names that the next write must not remove.
        QVERIFY(QFile::link(target, store + QStringLiteral(".tmp-0badcafe")));
        writeFile(store + QStringLiteral(".tmp-notours"), "keep");

        // This write must delete the killed writer's temporary but keep both look-alikes, and the
        // link's target stays "keep".
        QVERIFY(WinRegUtil::writeString(HKEY_CURRENT_USER, kKey, QStringLiteral("b"), QStringLiteral("2")));
        // `QDir::System` is included so the link is listed whatever state its target is in.
        QCOMPARE(dir.entryList(pattern, QDir::Files | QDir::System),
                 (QStringList{QFileInfo(store).fileName() + QStringLiteral(".tmp-0badcafe"),
                              QFileInfo(store).fileName() + QStringLiteral(".tmp-notours")}));
        QCOMPARE(readFile(target), QByteArray("keep"));
        StringToStringSerialMap values;
        QVERIFY(WinRegUtil::enumStringValues(HKEY_CURRENT_USER, kKey, values));
        // The value written before the crash survives, and the killed child's oversized value
        // never reached the store.
        QCOMPARE(entries(values), (Entries{{"a", "1"}, {"b", "2"}}));
    }

    void configHomeFallsBackToTheHomeFolder_data()
    {
        QTest::addColumn<QByteArray>("configHome");
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("relative") << QByteArray("relative/config");
    }
    void configHomeFallsBackToTheHomeFolder()
    {
        QFETCH(QByteArray, configHome);
        // The variable is saved first and restored before the checks, so a failed check cannot
        // leave it changed for later tests.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        const bool written = WinRegUtil::writeString(HKEY_CURRENT_USER, kRunKey, QStringLiteral("Tool"), QStringLiteral("/bin/x"));
        // An unset or relative `XDG_CONFIG_HOME` is expected to fall back to `~/.config`.
        const QString expected = QDir::homePath() + QStringLiteral("/.config/autostart/Tool.desktop");
        const bool found = QFileInfo::exists(expected);
        // Removed before the checks so a failure leaves no entry in the real home folder.
        QFile::remove(expected);
        qputenv("XDG_CONFIG_HOME", saved);
        QVERIFY(written);
        QVERIFY2(found, qPrintable(expected));
    }
};

PELUX_TEST_GUILESS_MAIN(RegUtilTest)
#include "tst_reg_util.moc"
