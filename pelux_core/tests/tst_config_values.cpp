/*
 * Tests ConfigSectionValues, a key/value set with nested child sets. The tests cover reading
 * booleans, unsigned 16-bit numbers and strings with defaults, and the text that setBool and
 * setUShort store. They also cover slash-separated keys that create child sets, order and case
 * rules, and destroying and moving nested sets. For malformed values, pelux_test::MessageCapture
 * collects the messages a read emits, and these are compared with texts built by boolMessage and
 * numberMessage. The program replaces the global operator new and delete with counting versions,
 * so a test can compare the live allocation count before and after a set's lifetime.
 */
#include "pelux_core/config/config_section_values.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

// Child sets are allocated with new: counting the live allocations of this program shows
// whether destroying a set really destroys every set below it.
namespace {
// Counts every allocation made through the replaced operators across the whole program, not only
// those of ConfigSectionValues, so tests compare it only around a scope.
std::atomic<long long> g_liveAllocations{0};
}  // namespace

void* operator new(std::size_t size)
{
    // malloc(0) may return null, so a zero-size request asks for one byte; failure aborts instead
    // of throwing std::bad_alloc.
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        std::abort();
    g_liveAllocations.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void operator delete(void* memory) noexcept
{
    // Deleting null does nothing and must not lower the count.
    if (!memory)
        return;
    g_liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    // The sized form forwards here so that both kinds of delete lower the same counter.
    operator delete(memory);
}

namespace {

// The texts as QDebug writes them: the string values quoted, one blank between parts.
QString boolMessage(const char* quotedText)
{
    // The caller passes the trimmed, upper-cased stored text with its escapes already written, for
    // example TR\"UE for a stored tr"ue.
    return QStringLiteral("Invalid strValue: \"%1\" ; TRUE or FALSE expected.").arg(QLatin1String(quotedText));
}

QString numberMessage(const char* text, const char* key, int defaultValue)
{
    // text and key arrive in their escaped form, and defaultValue is printed as a plain decimal
    // number.
    return QStringLiteral("Cannot parse string \"%1\" as  quint16  (found by name \"%2\" ); "
                          "Default value will be returned: %3 .")
        .arg(QString::fromUtf8(text), QString::fromUtf8(key))
        .arg(defaultValue);
}

// A stored text or, when null, no value at all under the key.
void storeUnless(ConfigSectionValues& values, const QString& key, const QString& stored)
{
    // Keeping null apart from empty lets the data tables test both a missing key and an empty
    // stored text.
    if (!stored.isNull())
        values.setString(key, stored);
}

void verifyOneCriticalWithoutLocation(const pelux_test::MessageCapture& capture, const QString& expectedText)
{
    const QList<pelux_test::CapturedMessage> messages = capture.messages();
    // A null expected text means the read must emit nothing; if it did, the captured texts are
    // printed as the failure reason.
    if (expectedText.isNull()) {
        QVERIFY2(messages.isEmpty(), qPrintable(capture.texts().join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(messages.size(), 1);
    const pelux_test::CapturedMessage& message = messages.first();
    // The single message must be a critical in the default category, with no file, function or
    // line attached.
    QCOMPARE(message.type, QtCriticalMsg);
    QCOMPARE(message.category, QStringLiteral("default"));
    QCOMPARE(message.text, expectedText);
    QCOMPARE(message.file, QString());
    QCOMPARE(message.function, QString());
    QCOMPARE(message.line, 0);
}

QStringList pairsOf(const ConfigSectionValues& values)
{
    QStringList pairs;
    // Pairs keep the set's stored order, so comparing these lists also checks that order.
    for (const auto& pair : values.values())
        pairs << pair.first + QLatin1Char('=') + pair.second;
    return pairs;
}

QStringList childNamesOf(const ConfigSectionValues& values)
{
    QStringList names;
    // Child names in the order the set holds them.
    for (const auto& child : values.children().items())
        names << child.first;
    return names;
}

}  // namespace

class ConfigValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void readBool_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("message");

        // A null QString stands for both "nothing stored" and "no message expected".
        const QString none;
        QTest::newRow("missing") << none << true << true << none;
        QTest::newRow("TRUE") << "TRUE" << false << true << none;
        QTest::newRow("FALSE") << "FALSE" << true << false << none;
        QTest::newRow("lower true, blanks before") << "  true" << false << true << none;
        QTest::newRow("True") << "True" << false << true << none;
        QTest::newRow("false, white space around") << "\t false \n" << true << false << none;
        // Any text other than TRUE or FALSE, after trimming and case folding, returns the default
        // and is reported; TRUE1 therefore gives the default false.
        QTest::newRow("TRUE1") << "TRUE1" << false << false
                               << boolMessage("TRUE1");
        // " yes " is reported as YES, and the default true is returned.
        QTest::newRow("trimmed and upper-cased in message") << " yes " << true << true
                                                            << boolMessage("YES");
        QTest::newRow("1") << "1" << false << false << boolMessage("1");
        QTest::newRow("empty") << "" << true << true << boolMessage("");
        QTest::newRow("quote escaped") << "tr\"ue" << false << false
                                       << boolMessage("TR\\\"UE");
    }
    void readBool()
    {
        QFETCH(QString, stored);
        QFETCH(bool, defaultValue);
        QFETCH(QString, message);
        ConfigSectionValues values;
        storeUnless(values, QStringLiteral("k"), stored);

        pelux_test::MessageCapture capture;
        // The capture starts after storeUnless, so it only holds messages from this single read.
        QTEST(values.getBool(QStringLiteral("k"), defaultValue), "expected");
        verifyOneCriticalWithoutLocation(capture, message);
    }

    void readNumber_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("defaultValue");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("message");

        const QString none;
        const QString k = QStringLiteral("k");
        // The rows below accept only decimal digits in 0..65535, after trimming, with an optional
        // plus sign. Every other text returns the default and is reported once.
        QTest::newRow("missing") << k << none << 9 << 9 << none;
        QTest::newRow("blanks around") << k << "  42 " << 9 << 42 << none;
        QTest::newRow("largest") << k << "65535" << 9 << 65535 << none;
        QTest::newRow("zero") << k << "0" << 9 << 0 << none;
        QTest::newRow("leading zeros") << k << "007" << 9 << 7 << none;
        // 65536 must not wrap to 0.
        QTest::newRow("too large, no wrap")
            << k << "65536" << 9 << 9
            << numberMessage("65536", "k", 9);
        QTest::newRow("negative")
            << k << "-1" << 9 << 9
            << numberMessage("-1", "k", 9);
        QTest::newRow("blank inside")
            << k << "4 2" << 9 << 9
            << numberMessage("4 2", "k", 9);
        QTest::newRow("empty")
            << k << "" << 9 << 9
            << numberMessage("", "k", 9);
        // A default of 65535 checks that the largest value passes through unchanged and is printed
        // as it is.
        QTest::newRow("hexadecimal")
            << k << " 0x10 " << 65535 << 65535
            << numberMessage("0x10", "k", 65535);
        // QString::toUShort stops at a NUL and reads this as 80.
        QTest::newRow("text after a NUL")
            << k << QString::fromUtf8("80\0x", 4) << 9 << 9
            << numberMessage("80\\u0000x", "k", 9);
        // Full-width digits are Unicode digits but are still rejected.
        QTest::newRow("digits of another script")
            << k << QString::fromUtf8("\uFF18\uFF10") << 9 << 9
            << numberMessage("\uFF18\uFF10", "k", 9);
        QTest::newRow("plus sign") << k << "+7" << 9 << 7 << none;
        QTest::newRow("plus sign alone")
            << k << "+" << 9 << 9
            << numberMessage("+", "k", 9);
        // A slashed key is reported under its full path g/port, not under the leaf key.
        QTest::newRow("message names the whole path")
            << "g/port" << "seven" << 7777 << 7777
            << numberMessage("seven", "g/port", 7777);
    }
    void readNumber()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, defaultValue);
        QFETCH(QString, message);
        ConfigSectionValues values;
        storeUnless(values, key, stored);

        pelux_test::MessageCapture capture;
        // The quint16 result is widened to int to match the int column.
        QTEST(int(values.getUShort(key, quint16(defaultValue))), "expected");
        verifyOneCriticalWithoutLocation(capture, message);
    }

    // A bad text stays stored. Each read reports it again and returns the default of that call, so
    // true and then false come back.
    void unreadableTextStaysAndIsReportedAgain()
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("k"), QStringLiteral("maybe"));
        pelux_test::MessageCapture capture;
        QCOMPARE(values.getBool(QStringLiteral("k"), true), true);
        QCOMPARE(values.getBool(QStringLiteral("k"), false), false);
        QCOMPARE(capture.count(), 2);
        // Reading the same key as a string returns the original text unchanged.
        QCOMPARE(values.getString(QStringLiteral("k"), QString()), QStringLiteral("maybe"));
    }

    void readString_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing gives default") << QString() << "default";
        // Unlike booleans and numbers, strings are returned without trimming.
        QTest::newRow("not trimmed") << "  a b  " << "  a b  ";
        QTest::newRow("line breaks kept") << "one\r\ntwo\nthree" << "one\r\ntwo\nthree";
        QTest::newRow("empty is a value") << "" << "";
    }
    void readString()
    {
        QFETCH(QString, stored);
        ConfigSectionValues values;
        storeUnless(values, QStringLiteral("k"), stored);
        pelux_test::MessageCapture capture;
        QTEST(values.getString(QStringLiteral("k"), QStringLiteral("default")), "expected");
        QCOMPARE(capture.count(), 0);
    }

    void writtenTextForms_data()
    {
        QTest::addColumn<int>("kind");  // 0 bool, 1 number
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("true") << 0 << 1 << "TRUE";
        QTest::newRow("false") << 0 << 0 << "FALSE";
        QTest::newRow("seven") << 1 << 7 << "7";
        QTest::newRow("zero") << 1 << 0 << "0";
        QTest::newRow("largest") << 1 << 65535 << "65535";
        QTest::newRow("no separators") << 1 << 7777 << "7777";
    }
    void writtenTextForms()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        ConfigSectionValues values;
        // Reading back with getString shows the stored form: TRUE or FALSE in upper case, and
        // decimal numbers without group separators.
        if (kind == 0)
            values.setBool(QStringLiteral("k"), value != 0);
        else
            values.setUShort(QStringLiteral("k"), quint16(value));
        QTEST(values.getString(QStringLiteral("k"), QString()), "text");
    }

    void settingAgainReplacesInPlace()
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("k"), QStringLiteral("a"));
        values.setString(QStringLiteral("j"), QStringLiteral("1"));
        values.setString(QStringLiteral("k"), QStringLiteral("b"));
        // Setting k again keeps its first position instead of appending it.
        QCOMPARE(pairsOf(values), (QStringList{"k=b", "j=1"}));
    }

    void keysAreCaseSensitive()
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("Key"), QStringLiteral("v"));
        QString found = QStringLiteral("untouched");
        // A miss returns false and leaves the output argument untouched.
        QVERIFY(!values.find(QStringLiteral("key"), &found));
        QCOMPARE(found, QStringLiteral("untouched"));
        QVERIFY(values.find(QStringLiteral("Key"), &found));
        QCOMPARE(found, QStringLiteral("v"));
    }

    void pathCreatesChildSets()
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("g/k"), QStringLiteral("v"));
        // The slashed key puts its pair in child set g, and the top level gets no pair of its own.
        QVERIFY(values.values().isEmpty());
        QCOMPARE(childNamesOf(values), QStringList{"g"});
        QCOMPARE(pairsOf(*values.findChild(QStringLiteral("g"))), QStringList{"k=v"});
        QCOMPARE(values.getString(QStringLiteral("g/k"), QString()), QStringLiteral("v"));

        // Reading a missing path creates nothing.
        QCOMPARE(values.getString(QStringLiteral("h/k"), QStringLiteral("d")), QStringLiteral("d"));
        // getBool on a missing path returns the default without creating child h.
        QCOMPARE(values.getBool(QStringLiteral("h/k"), true), true);
        QVERIFY(!values.findChild(QStringLiteral("h")));
        QCOMPARE(childNamesOf(values), QStringList{"g"});
    }

    void pathsSplitAtTheFirstSlash_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("childPath");  // the child sets that hold the pair
        QTest::addColumn<QString>("leafKey");
        // Each slash adds one child level, so a/b/c gives children a and b holding key c.
        QTest::newRow("deep") << "a/b/c" << QStringList{"a", "b"} << "c";
        QTest::newRow("empty key in a child") << "a/" << QStringList{"a"} << "";
        QTest::newRow("child without a name") << "/x" << QStringList{""} << "x";
        // "//" gives two unnamed child sets and an empty leaf key.
        QTest::newRow("empty names all the way") << "//" << QStringList{"", ""} << "";
    }
    void pathsSplitAtTheFirstSlash()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, childPath);
        QFETCH(QString, leafKey);
        ConfigSectionValues values;
        values.setString(key, QStringLiteral("v"));

        // Even an empty value creates the whole chain.
        ConfigSectionValues emptyValue;
        // A null text still creates the whole chain and a pair whose value prints as empty.
        emptyValue.setString(key, QString());

        const ConfigSectionValues* holder = &values;
        const ConfigSectionValues* emptyHolder = &emptyValue;
        for (const QString& name : childPath) {
            // Each level must hold exactly one child and no pairs of its own.
            QCOMPARE(childNamesOf(*holder), QStringList{name});
            QVERIFY(holder->values().isEmpty());
            holder = holder->findChild(name);
            emptyHolder = emptyHolder->findChild(name);
            QVERIFY(holder);
            QVERIFY(emptyHolder);
        }
        QCOMPARE(pairsOf(*holder), QStringList{leafKey + "=v"});
        QCOMPARE(pairsOf(*emptyHolder), QStringList{leafKey + "="});
        QCOMPARE(values.getString(key, QString()), QStringLiteral("v"));
    }

    void childrenKeepCreationOrder()
    {
        ConfigSectionValues values;
        // child() creates the set on its first call and returns the same pointer on later calls.
        ConfigSectionValues* second = values.child(QStringLiteral("second"));
        values.setString(QStringLiteral("first/k"), QStringLiteral("1"));
        QCOMPARE(values.child(QStringLiteral("second")), second);  // found, not added again
        // Child names are case-sensitive too.
        QVERIFY(!values.findChild(QStringLiteral("SECOND")));
        // Children come in creation order, not alphabetical order.
        QCOMPARE(childNamesOf(values), (QStringList{"second", "first"}));
    }

    void destroyingASetDestroysEveryChildSet_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("destroyed") << 0;
        QTest::newRow("moved, then both destroyed") << 1;
        QTest::newRow("replaced by a moved set") << 2;
    }
    void destroyingASetDestroysEveryChildSet()
    {
        QFETCH(int, way);
        // Read inside the test so that only this scope's allocations are measured.
        const long long before = g_liveAllocations.load();
        long long whileFilled = 0;
        {
            ConfigSectionValues values;
            // Creates child sets a and a/b; the next line reuses a, and the line after adds empty
            // and empty/deeper, four child sets in all.
            values.setString(QStringLiteral("a/b/c"), QStringLiteral("1"));
            values.setString(QStringLiteral("a/x"), QStringLiteral("2"));
            values.child(QStringLiteral("empty"))->child(QStringLiteral("deeper"));
            values.setString(QStringLiteral("k"), QStringLiteral("v"));
            whileFilled = g_liveAllocations.load();
            if (way == 1) {
                // moved is destroyed at the end of this block and the moved-from values at the end
                // of the outer block; together they must free each child once.
                const ConfigSectionValues moved(std::move(values));
            } else if (way == 2) {
                ConfigSectionValues other;
                other.setString(QStringLiteral("old/older/k"), QStringLiteral("gone"));
                // Move assignment must release the children values held, and the children taken
                // from other are freed when values goes out of scope.
                values = std::move(other);
            }
        }
        const long long after = g_liveAllocations.load();
        // Each of the four child sets is allocated with new, so the count grows by at least four
        // while the set is filled.
        QVERIFY2(whileFilled - before >= 4, "the four child sets are counted");
        // Equal counts mean that everything allocated in the scope, strings included, was
        // released.
        QCOMPARE(after, before);
    }

    void movedSetTakesItsChildren()
    {
        ConfigSectionValues source;
        source.setString(QStringLiteral("a/b/c"), QStringLiteral("v"));
        source.setString(QStringLiteral("k"), QStringLiteral("1"));
        // Move construction takes over both the nested children and the top-level pairs.
        ConfigSectionValues target(std::move(source));
        QCOMPARE(target.getString(QStringLiteral("a/b/c"), QString()), QStringLiteral("v"));
        QCOMPARE(pairsOf(target), QStringList{"k=1"});

        ConfigSectionValues replaced;
        replaced.setString(QStringLiteral("old/k"), QStringLiteral("gone"));
        replaced = std::move(target);
        // Move assignment drops the child sets the target held before.
        QVERIFY(!replaced.findChild(QStringLiteral("old")));
        QCOMPARE(replaced.getString(QStringLiteral("a/b/c"), QString()), QStringLiteral("v"));
    }
};

PELUX_TEST_GUILESS_MAIN(ConfigValuesTest)
#include "tst_config_values.moc"
