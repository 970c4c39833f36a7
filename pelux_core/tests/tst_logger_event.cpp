/*
 * Tests LogLevel and LogEvent: level names and order, events built from Qt message contexts, and
 * unescaping of text that QDebug quoted. It also covers the short function name cut from a
 * signature and the line format: local time, level, short name, line and message. Further tests
 * check that the formatted line and short name are computed once and shared by copies, that texts
 * at a reused context address are read again, and that events fit in a QVariant. Local-time output
 * around daylight-saving changes is checked in a child scenario whose TZ the parent sets.
 */
#include "pelux_core/logger/log_event.h"
#include "pelux_core/logger/log_level.h"

#include "pelux_test/child_process.h"
#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QDateTime>
#include <QDebug>
#include <QTest>
#include <QVariant>

#include <array>
#include <cstring>
#include <memory>

#include <cstdio>

namespace {

LogEvent eventAt(qint64 timestampMs, const QString& message = QStringLiteral("text"))
{
    // An Info event in category "default" with no file, function or line, so only the timestamp
    // and message vary between calls.
    return LogEvent(LogLevel::Info, QStringLiteral("default"), QString(), QString(), 0, 0, message,
                    timestampMs);
}

QString timeOfLine(const LogEvent& event)
{
    // The first 12 characters of a line are the time hh:mm:ss:zzz, that is 2+1+2+1+2+1+3.
    return event.formatLine().left(12);
}

}  // namespace

// Formats instants around the local zone's changes; TZ is set by the parent.
PELUX_SCENARIO(print_local_times)
{
    // Each argument is one millisecond timestamp. The event's time and Qt's local time are printed
    // side by side, split by '|', so the parent can compare the two under the same TZ.
    for (int i = 1; i < argc; ++i) {
        const qint64 ms = QByteArray(argv[i]).toLongLong();
        std::printf("%s|%s\n", qPrintable(timeOfLine(eventAt(ms))),
                    qPrintable(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
                                   .toString(QStringLiteral("hh:mm:ss:zzz"))));
    }
    return 0;
}

class LoggerEventTest : public QObject
{
    Q_OBJECT

private slots:
    void levelNamesAndOrder()
    {
        // values() lists the levels by number, from Fatal at 0 to Debug at 4. A lower number means
        // more severe, so Critical < Warning.
        const QList<LogLevel> levels = LogLevel::values();
        QCOMPARE(levels.size(), 5);
        const QStringList names{"Fatal", "Critical", "Warning", "Info", "Debug"};
        for (int i = 0; i < levels.size(); ++i) {
            QCOMPARE(int(levels[i]), i);
            QCOMPARE(levels[i].toString(), names[i]);
        }
        QVERIFY(LogLevel(LogLevel::Critical) < LogLevel(LogLevel::Warning));
        QVERIFY(LogLevel(3) == LogLevel(LogLevel::Info));
    }

    void unknownLevelNamesItsNumber_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("name");
        QTest::newRow("7") << 7 << "7";
        QTest::newRow("-1") << -1 << "-1";
        QTest::newRow("5") << 5 << "5";
    }
    void unknownLevelNamesItsNumber()
    {
        QFETCH(int, value);
        QFETCH(QString, name);
        pelux_test::MessageCapture capture;
        // An out-of-range value is named by its number, and naming it logs exactly one critical
        // message in category "default". 5 is just past Debug.
        QCOMPARE(LogLevel(value).toString(), name);
        QCOMPARE(capture.count(), 1);
        const pelux_test::CapturedMessage message = capture.messages().first();
        QCOMPARE(message.type, QtCriticalMsg);
        QCOMPARE(message.category, QStringLiteral("default"));
        QCOMPARE(message.text, QStringLiteral("Unexpected m_value: \"%1\"").arg(name));
    }

    void nullAndConstructedEvents()
    {
        // A default-constructed event is null and reads as Fatal, with empty texts and zero
        // numbers.
        const LogEvent null;
        QVERIFY(null.isNull());
        QCOMPARE(int(null.level()), int(LogLevel::Fatal));
        QVERIFY(null.category().isEmpty() && null.file().isEmpty() && null.function().isEmpty());
        QVERIFY(null.message().isEmpty());
        QCOMPARE(null.line(), 0);
        QCOMPARE(null.contextVersion(), 0);
        QCOMPARE(null.timestamp(), qint64(0));

        const LogEvent empty(LogLevel::Fatal, {}, {}, {}, 0, 0, {}, 0);
        // Built from the same empty values, the event is not null, so nullness does not follow
        // from the field values.
        QVERIFY(!empty.isNull());

        const LogEvent full(LogLevel::Warning, "cat", "a.cpp", "void A::b(int)", 12, 2, "msg", 1234);
        QVERIFY(!full.isNull());
        QCOMPARE(int(full.level()), int(LogLevel::Warning));
        QCOMPARE(full.category(), QStringLiteral("cat"));
        QCOMPARE(full.file(), QStringLiteral("a.cpp"));
        QCOMPARE(full.function(), QStringLiteral("void A::b(int)"));
        QCOMPARE(full.line(), 12);
        QCOMPARE(full.contextVersion(), 2);
        QCOMPARE(full.message(), QStringLiteral("msg"));
        QCOMPARE(full.timestamp(), qint64(1234));
    }

    void levelFromMessageType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << int(LogLevel::Debug);
        QTest::newRow("warning") << int(QtWarningMsg) << int(LogLevel::Warning);
        QTest::newRow("critical") << int(QtCriticalMsg) << int(LogLevel::Critical);
        QTest::newRow("fatal") << int(QtFatalMsg) << int(LogLevel::Fatal);
        QTest::newRow("info") << int(QtInfoMsg) << int(LogLevel::Info);
        // A message type outside Qt's known ones is treated as Debug.
        QTest::newRow("unknown") << 99 << int(LogLevel::Debug);
    }
    void levelFromMessageType()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        const QMessageLogContext context("f.cpp", 3, "void F::g()", "default");
        const LogEvent event = LogEvent::fromQtMessage(QtMsgType(type), context, QStringLiteral("m"));
        QCOMPARE(int(event.level()), level);
    }

    void eventFromQtMessageTakesTheContext()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // The function text is UTF-8 bytes and must come back decoded as UTF-8, not Latin-1.
        const QMessageLogContext context("src/f.cpp", 31, "void F::g(\xC3\xA4)", "net.io");
        const LogEvent event = LogEvent::fromQtMessage(QtInfoMsg, context, QStringLiteral("hello"));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(!event.isNull());
        QCOMPARE(event.file(), QStringLiteral("src/f.cpp"));
        QCOMPARE(event.line(), 31);
        QCOMPARE(event.function(), QString::fromUtf8("void F::g(\xC3\xA4)"));
        QCOMPARE(event.category(), QStringLiteral("net.io"));
        QCOMPARE(event.contextVersion(), context.version);
        QCOMPARE(event.message(), QStringLiteral("hello"));
        // The timestamp is taken in milliseconds when the event is built, between the two clock
        // readings.
        QVERIFY(event.timestamp() >= before && event.timestamp() <= after);

        // A default context has no texts, so every field comes back empty and the line is 0.
        const QMessageLogContext bare;
        const LogEvent noContext = LogEvent::fromQtMessage(QtDebugMsg, bare, QStringLiteral("x"));
        QVERIFY(noContext.file().isEmpty());
        QVERIFY(noContext.function().isEmpty());
        QVERIFY(noContext.category().isEmpty());
        QCOMPARE(noContext.line(), 0);
    }

    void unescapesMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "no escapes" << "no escapes";
        // The escapes \r\n, a lone \r and a lone \n each become CRLF. "\n\r" becomes two CRLFs
        // because each escape is turned into one.
        QTest::newRow("cr lf") << "a\\r\\nb" << "a\r\nb";
        QTest::newRow("lone cr") << "a\\rb" << "a\r\nb";
        QTest::newRow("lone lf") << "a\\nb" << "a\r\nb";
        QTest::newRow("lf cr") << "a\\n\\rb" << "a\r\n\r\nb";
        // Escaped tabs and quotes become the real characters, while real line breaks and tabs
        // already in the text stay as they are.
        QTest::newRow("tab") << "a\\tb" << "a\tb";
        QTest::newRow("quote") << "say \\\"hi\\\"" << "say \"hi\"";
        QTest::newRow("raw breaks stay") << "a\nb\rc\td" << "a\nb\rc\td";
        // A doubled backslash stays doubled and shields the next character, so "\\n" after it is
        // not a line break.
        QTest::newRow("doubled backslash stays") << "a\\\\b" << "a\\\\b";
        QTest::newRow("doubled backslash before n") << "C:\\\\Users\\\\nick" << "C:\\\\Users\\\\nick";
        QTest::newRow("doubled backslash before r") << "x\\\\r" << "x\\\\r";
        QTest::newRow("doubled backslash before t") << "x\\\\tab" << "x\\\\tab";
        QTest::newRow("doubled backslash before quote") << "x\\\\\"" << "x\\\\\"";
        // After a doubled backslash a following escape still counts: "\\" stays and "\n" becomes
        // CRLF.
        QTest::newRow("doubled then escape") << "x\\\\\\n" << "x\\\\\r\n";
        QTest::newRow("other escapes untouched") << "\\u00e4\\x01\\b" << "\\u00e4\\x01\\b";
        QTest::newRow("trailing backslash") << "end\\" << "end\\";
        QTest::newRow("only escapes") << "\\n\\n" << "\r\n\r\n";
    }
    void unescapesMessages()
    {
        QFETCH(QString, message);
        const QMessageLogContext context;
        QTEST(LogEvent::fromQtMessage(QtDebugMsg, context, message).message(), "expected");
    }

    void unescapesWhatTheDebugStreamQuotes()
    {
        pelux_test::MessageCapture capture;
        // QDebug quotes each string and escapes backslashes, newlines, quotes and tabs. Unescaping
        // restores the newline as CRLF and the quote and tab, but leaves the doubled backslashes
        // doubled.
        qDebug() << "path" << QStringLiteral("C:\\Users\\nick") << QStringLiteral("two\nlines")
                 << QStringLiteral("a \"quote\"\tand tab");
        QCOMPARE(capture.count(), 1);
        const QMessageLogContext context;
        const LogEvent event = LogEvent::fromQtMessage(QtDebugMsg, context, capture.texts().first());
        QCOMPARE(event.message(),
                 QStringLiteral("path \"C:\\\\Users\\\\nick\" \"two\r\nlines\" \"a \"quote\"\tand tab\""));
    }

    void shortFunctionNames_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("expected");
        // The rows pin down these rules. Parameters are cut from the last '(', so
        // "operator()(int)" keeps "operator()". Only the first "__thiscall " is removed, and
        // "__cdecl" stays. A leading lowercase "void " is dropped. Only the last two "::" parts
        // are kept, split without regard to templates, so "Holder<std::string>::set" gives
        // "string>::set" and "a::b::C::d" gives "C::d".
        QTest::newRow("cdecl") << "void __cdecl CentralWidget::start(void)" << "__cdecl CentralWidget::start";
        QTest::newRow("pointer result")
            << "class SingleInstanceAppGuard *__cdecl SingleInstanceAppGuard::global(void)"
            << "class SingleInstanceAppGuard *__cdecl SingleInstanceAppGuard::global";
        QTest::newRow("many arguments")
            << "bool __cdecl WinRegUtil::writeString(struct HKEY__ *,const class QString &,"
               "const class QString &,const class QString &)"
            << "bool __cdecl WinRegUtil::writeString";
        QTest::newRow("gcc") << "void MainWindow::closeEvent(QCloseEvent*)" << "MainWindow::closeEvent";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("thiscall") << "void __thiscall MainWindow::show(void)" << "MainWindow::show";
        QTest::newRow("thiscall with result")
            << "bool __thiscall Foo::bar(int)" << "bool Foo::bar";
        // The first "__thiscall " goes; cutting at the last '(' then leaves the second one with
        // its trailing space.
        QTest::newRow("thiscall only first") << "int __thiscall A::b __thiscall (x)" << "int A::b __thiscall ";
        QTest::newRow("no parenthesis") << "Foo::bar" << "Foo::bar";
        QTest::newRow("free void function") << "void helper(int)" << "helper";
        QTest::newRow("free function with result") << "int helper()" << "int helper";
        QTest::newRow("namespaces") << "void a::b::C::d() const" << "C::d";
        QTest::newRow("void prefix only at start") << "QList<void *> Foo::list()" << "QList<void *> Foo::list";
        QTest::newRow("Void is not void") << "Void Foo::bar()" << "Void Foo::bar";
        QTest::newRow("template class")
            << "void QList<QString>::append(const QString&)" << "QList<QString>::append";
        QTest::newRow("template with scope")
            << "void Holder<std::string>::set(std::string)" << "string>::set";
        QTest::newRow("call operator") << "void Functor::operator()(int)" << "Functor::operator()";
        QTest::newRow("less operator")
            << "bool Version::operator<(const Version&) const" << "bool Version::operator<";
        QTest::newRow("scope operator") << "int main()::<lambda()>::operator()() const" << "<lambda()>::operator()";
        // An empty part before "::" is not kept, so "::global" gives "global" and "::" alone gives
        // "".
        QTest::newRow("leading scope") << "void ::global()" << "global";
        QTest::newRow("only scopes") << "::" << "";
        // [pre] markup stays in the short name. Only the formatted line removes it.
        QTest::newRow("pre mark-up kept") << "void [pre]Foo::bar()" << "[pre]Foo::bar";
    }
    void shortFunctionNames()
    {
        QFETCH(QString, signature);
        const LogEvent event(LogLevel::Debug, {}, {}, signature, 1, 0, {}, 0);
        QTEST(event.shortFunctionName(), "expected");
        // The member function and the static one must give the same name.
        QTEST(LogEvent::shortFunctionNameOf(signature), "expected");
    }

    void formatsLines_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // After the time, a line reads: space, the level in capitals, space, short name, ':' and
        // line number, " - ", then the message with [pre] and [/pre] removed.
        QTest::newRow("info") << 3 << "void __cdecl CentralWidget::start(void)" << 120 << "Started"
                              << " INFO __cdecl CentralWidget::start:120 - Started";
        QTest::newRow("fatal") << 0 << "void A::b()" << 1 << "x" << " FATAL A::b:1 - x";
        QTest::newRow("critical") << 1 << "void A::b()" << 2 << "x" << " CRITICAL A::b:2 - x";
        QTest::newRow("warning") << 2 << "void A::b()" << 3 << "x" << " WARNING A::b:3 - x";
        QTest::newRow("debug") << 4 << "void A::b()" << 4 << "x" << " DEBUG A::b:4 - x";
        // An unknown level prints its number. Naming it logs a critical message, which the capture
        // below collects.
        QTest::newRow("unknown level") << 9 << "void A::b()" << 5 << "x" << " 9 A::b:5 - x";
        QTest::newRow("no context") << 3 << "" << 0 << "text" << " INFO :0 - text";
        QTest::newRow("negative line") << 3 << "" << -7 << "t" << " INFO :-7 - t";
        QTest::newRow("pre mark-up") << 3 << "" << 0 << "[pre]x[/pre]" << " INFO :0 - x";
        QTest::newRow("pre in function") << 4 << "void [pre]Foo::bar()" << 9 << "m"
                                         << " DEBUG Foo::bar:9 - m";
        // "[pre]" is removed before "[/pre]", so "[/pr[pre]e]y" becomes "[/pre]y" and then "y".
        QTest::newRow("pre removed before closing tag") << 3 << "" << 0 << "[/pr[pre]e]y" << " INFO :0 - y";
        // The markup must be lowercase; "[PRE]" and "[/Pre]" stay.
        QTest::newRow("pre is case-sensitive") << 3 << "" << 0 << "[PRE]y[/Pre]" << " INFO :0 - [PRE]y[/Pre]";
        QTest::newRow("line breaks kept") << 3 << "" << 0 << "a\r\nb" << " INFO :0 - a\r\nb";
        QTest::newRow("non-ASCII") << 3 << "" << 0 << QString::fromUtf8("gr\xC3\xBC\xC3\x9F") << QString::fromUtf8(" INFO :0 - gr\xC3\xBC\xC3\x9F");
        QTest::newRow("non-ASCII function") << 4 << QString::fromUtf8("void \xC3\x9C::f()") << 8 << "m"
                                            << QString::fromUtf8(" DEBUG \xC3\x9C::f:8 - m");
        // As QString::toUtf8 writes one.
        QTest::newRow("lone surrogate") << 3 << "" << 0 << QString(QChar(0xD800)) + QStringLiteral("x")
                                        << QStringLiteral(" INFO :0 - ?x");
        // The most negative int is printed in full as the line number.
        QTest::newRow("extreme line") << 3 << "" << int(-2147483647 - 1) << "t" << " INFO :-2147483648 - t";
    }
    void formatsLines()
    {
        QFETCH(int, level);
        QFETCH(QString, function);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const qint64 timestamp = 1736158502007;   // 2025-01-06T10:15:02.007Z
        std::unique_ptr<pelux_test::MessageCapture> capture;
        if (level > 4)
            capture = std::make_unique<pelux_test::MessageCapture>();
        const LogEvent event(level, QStringLiteral("default"), QStringLiteral("f.cpp"), function, line, 2,
                             message, timestamp);
        // The expected time comes from Qt in the test's own local zone, so the check holds in any
        // TZ.
        const QString time = QDateTime::fromMSecsSinceEpoch(timestamp, Qt::LocalTime)
                                 .toString(QStringLiteral("hh:mm:ss:zzz"));
        QCOMPARE(event.formatLine(), time + expected);
        // formattedLine must be formatLine's text as UTF-8.
        QCOMPARE(event.formattedLine(), (time + expected).toUtf8());
    }

    void timeOfDayMatchesLocalTime_data()
    {
        QTest::addColumn<qint64>("timestamp");
        QTest::newRow("epoch") << qint64(0);
        // Millisecond 7 checks that zzz is padded to three digits.
        QTest::newRow("millisecond 7") << qint64(1736158502007);
        QTest::newRow("just before midnight UTC") << qint64(1736207999999);
        QTest::newRow("midnight UTC") << qint64(1736208000000);
        QTest::newRow("summer") << qint64(1751371199123);
        // Before the epoch the millisecond part must be taken downward: -1234567 ms is -1235 s
        // plus 433 ms, so zzz is 433, not -567.
        QTest::newRow("before 1970") << qint64(-1234567);
        QTest::newRow("far future") << qint64(4102444800555);
    }
    void timeOfDayMatchesLocalTime()
    {
        QFETCH(qint64, timestamp);
        QCOMPARE(timeOfLine(eventAt(timestamp)),
                 QDateTime::fromMSecsSinceEpoch(timestamp, Qt::LocalTime).toString(QStringLiteral("hh:mm:ss:zzz")));
    }

    void timeOfDayFollowsDaylightSavingChanges()
    {
        // Berlin goes to summer time at 2025-03-30T01:00Z and back at 2025-10-26T01:00Z.
        const QList<QPair<qint64, QString>> cases{
            {1743296399999, "01:59:59:999"}, {1743296400000, "03:00:00:000"},
            {1743296460001, "03:01:00:001"}, {1761440399999, "02:59:59:999"},
            {1761440400000, "02:00:00:000"}, {1736158502007, "11:15:02:007"},
        };
        // Each case's millisecond value becomes one argument to the scenario, and the output is
        // read back in the same order.
        QStringList arguments;
        for (const auto& item : cases)
            arguments << QString::number(item.first);
        pelux_test::ChildOptions options;
        options.arguments = arguments;
        // TZ is set only in the child's environment, so the parent's zone is untouched. The cases
        // cross the skipped hour (01:59:59:999 then 03:00:00:000) and the repeated hour
        // (02:59:59:999 then 02:00:00:000 again).
        options.environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        const pelux_test::ChildResult result = pelux_test::runScenario(QStringLiteral("print_local_times"), options);
        QVERIFY2(result.exitedWith(0), qPrintable(result.describe()));
        const QList<QByteArray> lines = result.standardOutput.trimmed().split('\n');
        QCOMPARE(lines.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            const QList<QByteArray> parts = lines[i].split('|');
            QCOMPARE(QString::fromUtf8(parts[0]), cases[i].second);
            // The event's time and Qt's must be identical, not only the expected text.
            QCOMPARE(parts[0], parts[1]);
        }
    }

    // Texts at an address already seen (a library unloaded, another loaded there) are
    // read again, not taken from what was worked out for the old ones.
    void contextTextsAreReadAgainWhenTheyChange()
    {
        // The same buffers are reused, so every context points at the same addresses while the
        // text in them changes. Results remembered by address alone would come back stale.
        char function[64];
        char file[32];
        char category[16];
        const auto eventWith = [&](const char* functionText, const char* fileText, const char* categoryText) {
            std::strcpy(function, functionText);
            std::strcpy(file, fileText);
            std::strcpy(category, categoryText);
            const QMessageLogContext context(file, 7, function, category);
            return LogEvent::fromQtMessage(QtInfoMsg, context, QStringLiteral("m"));
        };
        // Each row lists function, file, category and the expected short name. The second row
        // repeats the first, and each later row changes one text at a time.
        const QList<std::array<const char*, 4>> cases{
            {"void A::first()", "a.cpp", "default", "A::first"},
            {"void A::first()", "a.cpp", "default", "A::first"},
            {"int B::second(int)", "a.cpp", "default", "int B::second"},
            {"int B::second(int)", "b.cpp", "default", "int B::second"},
            {"int B::second(int)", "b.cpp", "crash", "int B::second"},
            {"void C::third()", "c.cpp", "default", "C::third"},
        };
        for (const auto& [functionText, fileText, categoryText, shortName] : cases) {
            const LogEvent event = eventWith(functionText, fileText, categoryText);
            QCOMPARE(event.function(), QString::fromUtf8(functionText));
            QCOMPARE(event.file(), QString::fromUtf8(fileText));
            QCOMPARE(event.category(), QString::fromUtf8(categoryText));
            QCOMPARE(event.shortFunctionName(), QString::fromUtf8(shortName));
            QVERIFY2(event.formattedLine().contains(QByteArray(" INFO ") + shortName + ":7 - m"),
                     event.formattedLine().constData());
        }
        // A bare context after the cached ones still gives empty texts and an empty short name.
        const QMessageLogContext none;
        const LogEvent bare = LogEvent::fromQtMessage(QtWarningMsg, none, QStringLiteral("m"));
        QVERIFY(bare.function().isEmpty() && bare.file().isEmpty() && bare.category().isEmpty());
        QCOMPARE(bare.shortFunctionName(), QString());
    }

    void cachesAreFilledOnceAndTravelWithCopies()
    {
        const LogEvent event(LogLevel::Info, {}, {}, QStringLiteral("void A::b()"), 1, 0, QStringLiteral("m"), 5);
        const QByteArray& first = event.formattedLine();
        const QByteArray& second = event.formattedLine();
        // Repeated calls return a reference to the same stored array, so the line is formatted
        // once.
        QCOMPARE(&first, &second);
        QVERIFY(first.isSharedWith(second));
        const LogEvent copy = event;
        // A copy shares the already formatted data instead of building its own.
        QVERIFY(copy.formattedLine().isSharedWith(event.formattedLine()));
        QVERIFY(copy.shortFunctionName().isSharedWith(event.shortFunctionName()));
    }

    void registeredAsMetaType()
    {
        QVERIFY(QMetaType::fromType<LogEvent>().isValid());
        const LogEvent event(LogLevel::Info, {}, {}, {}, 1, 0, QStringLiteral("m"), 5);
        // The event must survive a round trip through a QVariant.
        const QVariant variant = QVariant::fromValue(event);
        QCOMPARE(variant.value<LogEvent>().message(), QStringLiteral("m"));
    }
};

PELUX_TEST_GUILESS_MAIN(LoggerEventTest)
#include "tst_logger_event.moc"
