#include "kestal_server_gui/log_view/process_viewer.h"
#include "kestal_server_gui/server/server_process.h"
#include "pelux_core/logger/application_logger.h"

#include "stand_in.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <signal.h>

namespace {

constexpr int kLongWaitMs = 20000;

// Returns each block's text in document order; a document that ends in a line feed yields a
// trailing empty string, which many expected lists below include.
QStringList blockTexts(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// The view's rules applied to each read at once, straight into a document: what the
// gathering of the view must not change.
class PerReadView
{
public:
    void append(QString text)
    {
        // Any run of the listed line-end characters becomes one line feed, so "a\r\n\r\nb" gives
        // the blocks a and b with no blank block between them.
        static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{FDD0}\\x{FDD1}]+"));
        text.replace(lineEnds, QStringLiteral("\n"));
        // When the last read already ended a line, a leading line feed here would add a blank
        // line, so it is dropped; this joins a line end split over reads, such as "\r" then "\n".
        // Requiring more than one block keeps the first line feed into an empty document, which
        // makes an empty first block.
        if (m_document.blockCount() > 1 && m_document.lastBlock().text().isEmpty() && text.startsWith('\n'))
            text.remove(0, 1);
        // A read trimmed to nothing makes no edit at all.
        if (text.isEmpty())
            return;
        QTextCursor cursor(&m_document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        const int blocks = m_document.blockCount();
        // Past the limit, select from the start across the surplus blocks and delete them; e.g.
        // 1003 blocks with a limit of 1000 selects three blocks forward, leaving the newest 1000.
        if (blocks > ProcessViewer::kMaxBlocks) {
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, blocks - ProcessViewer::kMaxBlocks);
            cursor.removeSelectedText();
        }
    }
    const QTextDocument* document() const { return &m_document; }

private:
    QTextDocument m_document;
};

// One coloured range of a block: where, and in which colours.
struct Highlight
{
    int start = -1;
    int length = 0;
    QColor foreground;
    QColor background;
};

// Collects the extra format ranges set on the block's layout, one Highlight each; an uncoloured
// block gives an empty list.
QList<Highlight> highlightsOf(const QTextBlock& block)
{
    QList<Highlight> result;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        result << Highlight{range.start, range.length, range.format.foreground().color(),
                            range.format.background().color()};
    }
    return result;
}

// An own line: "hh:mm:ss:zzz LEVEL :0 - text".
bool isOwnLine(const QString& block)
{
    // The ":0" in place of a function and line number sets the view's own lines apart from logger
    // lines, which show e.g. "ProcessViewerTest::loggerLinesAreShown:451" there.
    static const QRegularExpression own(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} [A-Z]+ :0 - .*$"));
    return own.match(block).hasMatch();
}

QString ownLinePattern(const char* level, const QString& text)
{
    // Builds an anchored pattern for one own line of the given level; the text is escaped so the
    // period in "Process started." matches only itself, and the timestamp is matched as digits.
    return QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} %1 :0 - %2$")
        .arg(QString::fromLatin1(level), QRegularExpression::escape(text));
}

QString cutMark()
{
    // kCutMark is taken as UTF-8 bytes, as the view shows it.
    return QString::fromUtf8(ProcessViewer::kCutMark);
}

// What the view keeps of a line of that many bytes, the fill over and over: its first
// characters as the decoder shows them, each invalid byte one U+FFFD.
QString keptOfLongLine(const QByteArray& fill, qsizetype bytes)
{
    // Repeats the fill enough times to cover the byte count, then cuts to exactly that count, so
    // the line can end inside a multi-byte fill; e.g. a two-byte fill and 5 bytes gives three
    // copies cut to five bytes.
    const QByteArray line = fill.repeated(bytes / fill.size() + 1).left(bytes);
    // Counting code points makes a four-byte character count once and each invalid byte count as
    // one replacement character, the way the view counts toward kMaxLineChars.
    const QList<uint> characters = QString::fromUtf8(line).toUcs4();
    const qsizetype kept = std::min<qsizetype>(characters.size(), ProcessViewer::kMaxLineChars);
    const QString start = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), kept);
    // The mark is added only when characters were left out, so a line of exactly kMaxLineChars
    // characters stays whole.
    return kept < characters.size() ? start + cutMark() : start;
}

// The longest gap between the ticks of a fine timer while it lives: how long the event
// loop was held.
class StallProbe
{
public:
    // A 5 ms timer restarts the clock on each tick and keeps the longest gap seen; while the event
    // loop is blocked no tick fires, so the next gap spans the whole block. It measures only while
    // it lives, so it must exist before the work it watches starts.
    StallProbe()
    {
        m_sinceTick.start();
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_sinceTick.elapsed());
            m_sinceTick.start();
        });
        m_ticker.start(5);
    }
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
};

// Returns the number of the first block that matches, or -1; the tests compare these numbers to
// check the order and adjacency of lines.
int findBlock(const QTextDocument* document, const QString& pattern)
{
    const QRegularExpression expression(pattern);
    int index = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++index) {
        if (expression.match(block.text()).hasMatch())
            return index;
    }
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(QList<QColor>)

class ProcessViewerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
        // Every test's record file and the missing-server path are placed in this directory.
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        // A shown, sized view lays out its document, so the vertical scroll bar gets a range that
        // the scrolling tests rely on.
        m_viewer = std::make_unique<ProcessViewer>();
        m_viewer->resize(540, 300);
        m_viewer->show();
        m_record = m_dir.filePath(QStringLiteral("record-%1.jsonl").arg(++m_count));
    }

    void cleanup()
    {
        // Destroying the viewer after each test keeps one test's text and process connections out
        // of the next.
        m_viewer.reset();
    }

    void lineEndsBecomeOneLineFeed_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("runs of CR LF make one line end")
            << QStringList{"a\r\n\r\nb\r\n"} << QStringList{"a", "b", ""};
        QTest::newRow("a partial line continues with the next chunk")
            << QStringList{"abc", "def\n"} << QStringList{"abcdef", ""};
        QTest::newRow("CR LF split over two chunks")
            << QStringList{"a\r", "\nb\r\n"} << QStringList{"a", "b", ""};
        QTest::newRow("line ends over three chunks")
            << QStringList{"a\n", "\r", "\r\nb"} << QStringList{"a", "b"};
        QTest::newRow("a lone CR ends a line") << QStringList{"a\rb"} << QStringList{"a", "b"};
        QTest::newRow("empty chunks add nothing") << QStringList{"", "a", "", "\n", ""} << QStringList{"a", ""};
        QTest::newRow("a leading line feed into an empty view") << QStringList{"\n", "\n", "x"}
                                                               << QStringList{"", "x"};
    }
    void lineEndsBecomeOneLineFeed()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, blocks);
        for (const QString& chunk : chunks)
            m_viewer->appendText(chunk);
        const QStringList seen = blockTexts(m_viewer->document());
        QVERIFY2(seen == blocks, qPrintable(shownList(seen)));
    }

    void emptyChunkDoesNotScroll_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::newRow("empty text") << "";
        // After text that ends in "\n", this chunk is trimmed to nothing, so it must act like an
        // empty one.
        QTest::newRow("a line end after a line end") << "\r\n";
    }
    void emptyChunkDoesNotScroll()
    {
        QFETCH(QString, chunk);
        // A hundred lines overflow the 300-pixel-high view so the bar has a range, which is
        // checked next.
        for (int i = 0; i < 100; ++i)
            m_viewer->appendText(QStringLiteral("line %1\n").arg(i));
        QScrollBar* bar = m_viewer->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The view is scrolled to the top, away from the bottom that an append would follow.
        bar->setValue(0);
        const QString before = m_viewer->toPlainText();
        m_viewer->appendText(chunk);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(m_viewer->toPlainText(), before);
    }

    void viewKeepsTheLastThousandBlocksInView()
    {
        // kMaxBlocks - 1 lines, each ending in a line feed, give exactly kMaxBlocks blocks,
        // counting the empty one after the last line feed.
        for (int i = 0; i < ProcessViewer::kMaxBlocks - 1; ++i)
            m_viewer->appendText(QStringLiteral("line %1\n").arg(i));
        QCOMPARE(m_viewer->document()->blockCount(), ProcessViewer::kMaxBlocks);
        QCOMPARE(m_viewer->document()->firstBlock().text(), QStringLiteral("line 0"));

        // Even from the top, after the oldest block is dropped the view must end at the bottom, as
        // checked below.
        m_viewer->verticalScrollBar()->setValue(0);
        m_viewer->appendText(QStringLiteral("newest\n"));   // 1001 blocks
        QCOMPARE(m_viewer->document()->blockCount(), ProcessViewer::kMaxBlocks);
        QCOMPARE(m_viewer->document()->firstBlock().text(), QStringLiteral("line 1"));
        // The last block is the empty one after the final line feed, so the newest line is the one
        // before it.
        QCOMPARE(m_viewer->document()->lastBlock().previous().text(), QStringLiteral("newest"));
        QScrollBar* bar = m_viewer->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void oneLargeTextKeepsItsLastThousandBlocks()
    {
        QString text;
        for (int i = 0; i < 2500; ++i)
            text += QStringLiteral("row %1\r\n").arg(i);
        // 2500 rows in one append give 2501 blocks with the trailing empty one; dropping the 1501
        // oldest, rows 0 to 1500, leaves row 1501 first.
        m_viewer->appendText(text);
        const QStringList blocks = blockTexts(m_viewer->document());
        QCOMPARE(blocks.size(), ProcessViewer::kMaxBlocks);
        QCOMPARE(blocks.first(), QStringLiteral("row 1501"));
        QCOMPARE(blocks.at(blocks.size() - 2), QStringLiteral("row 2499"));
    }

    void levelWordIsColoured_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("start");      // -1: nothing coloured
        QTest::addColumn<int>("length");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        const QColor white(0xFF, 0xFF, 0xFF);
        const QColor black(0, 0, 0);
        // From these rows: the level word may open the line or follow digits, punctuation, spaces
        // or a tab; a space or colon must come after it; lower-case and capitalised forms count
        // too, and only the first level word is coloured. Start 13 is the length of "12:00:00:000
        // ". White on blue marks INFO, white on dark red FATAL, white on red CRITICAL, black on
        // yellow WARNING and black on white DEBUG.
        QTest::newRow("info in a logger line")
            << "12:00:00:000 INFO Main::run:1 - hello" << 13 << 4 << white << QColor(0, 0, 0xFF);
        QTest::newRow("fatal") << "12:00:00:000 FATAL x" << 13 << 5 << white << QColor(0x80, 0, 0);
        QTest::newRow("critical") << "CRITICAL x" << 0 << 8 << white << QColor(0xFF, 0, 0);
        QTest::newRow("warning") << "1.2|3 WARNING: x" << 6 << 7 << black << QColor(0xFF, 0xFF, 0);
        QTest::newRow("debug") << "09:00 DEBUG x" << 6 << 5 << black << white;
        QTest::newRow("lower case info with a colon") << "info: started" << 0 << 4 << white << QColor(0, 0, 0xFF);
        QTest::newRow("a tab before the word") << "\tWarning x" << 1 << 7 << black << QColor(0xFF, 0xFF, 0);
        QTest::newRow("only the first level word")
            << "12:00:00:000 WARNING some text FATAL" << 13 << 7 << black << QColor(0xFF, 0xFF, 0);
        QTest::newRow("own line") << "12:00:00:000 CRITICAL :0 - ProcessError" << 13 << 8 << white
                                  << QColor(0xFF, 0, 0);
        // A bracket or a word before the level word, letters running on after it, or the line
        // ending right after it leaves the line uncoloured.
        QTest::newRow("a bracket before the word") << "[INFO] x" << -1 << 0 << QColor() << QColor();
        QTest::newRow("the word runs on") << "INFORMATION x" << -1 << 0 << QColor() << QColor();
        QTest::newRow("the line ends after the word") << "12:00 INFO" << -1 << 0 << QColor() << QColor();
        QTest::newRow("a word before the level") << "server INFO x" << -1 << 0 << QColor() << QColor();
    }
    void levelWordIsColoured()
    {
        QFETCH(QString, line);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        m_viewer->appendText(line + QLatin1Char('\n'));
        const QList<Highlight> highlights = highlightsOf(m_viewer->document()->firstBlock());
        if (start < 0) {
            // On failure the message names where colouring began.
            QVERIFY2(highlights.isEmpty(), qPrintable(QStringLiteral("coloured from %1").arg(highlights.value(0).start)));
            return;
        }
        QCOMPARE(highlights.size(), 1);
        QCOMPARE(highlights.first().start, start);
        QCOMPARE(highlights.first().length, length);
        QCOMPARE(highlights.first().foreground, foreground);
        QCOMPARE(highlights.first().background, background);
    }

    void documentUsesTheMonospacedFamilyWithoutUndo()
    {
        QCOMPARE(m_viewer->document()->defaultFont().family(), QStringLiteral("Monospace"));
        QVERIFY(!m_viewer->document()->isUndoRedoEnabled());
        QVERIFY(m_viewer->isReadOnly());
    }

    void clearEmptiesTheViewAndLinesKeepComing()
    {
        m_viewer->appendText(QStringLiteral("old\n"));
        m_viewer->clear();
        QCOMPARE(m_viewer->toPlainText(), QString());
        m_viewer->appendText(QStringLiteral("new\n"));
        QCOMPARE(blockTexts(m_viewer->document()), (QStringList{"new", ""}));
        // The monospaced family must survive clear().
        QCOMPARE(m_viewer->document()->defaultFont().family(), QStringLiteral("Monospace"));
    }

    void ownLinesBypassTheLogger()
    {
        // logMessage writes straight into the view: the spy on the global logger's logEvent must
        // see nothing, and the logger's recent text must lack the message, yet the view shows it
        // in the own-line format.
        QSignalSpy logged(ApplicationLogger::global(), &ApplicationLogger::logEvent);
        m_viewer->logMessage(LogLevel::Info, QStringLiteral("Process started."));
        QCOMPARE(logged.count(), 0);
        const QString line = m_viewer->document()->firstBlock().text();
        QVERIFY2(QRegularExpression(ownLinePattern("INFO", "Process started.")).match(line).hasMatch(),
                 qPrintable(line));
        const QString logText = ApplicationLogger::global()->recentLogText(-1);
        QVERIFY2(!logText.contains(QStringLiteral("Process started.")), qPrintable(logText));
    }

    // Each step is raw text, or with "own:" a line of the view's own, with "log:" one of
    // the logger's; each expected block a pattern.
    void ownLinesStartALineOfTheirOwn_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("blocks");
        const QString own = ownLinePattern("INFO", "own");
        // A logger line carries this test's function and a line number where an own line has ":0".
        const QString logged = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} WARNING ProcessViewerTest::"
                                              "ownLinesStartALineOfTheirOwn:\\d+ - logged$");
        QTest::newRow("after an unfinished line, which goes on after it")
            << QStringList{"abc", "own:own", "def\n"} << QStringList{"^abc$", own, "^def$", "^$"};
        QTest::newRow("a logger line after an unfinished line")
            << QStringList{"abc", "log:logged", "def"} << QStringList{"^abc$", logged, "^def$"};
        QTest::newRow("after a whole line") << QStringList{"abc\n", "own:own"} << QStringList{"^abc$", own, "^$"};
        QTest::newRow("after a line ended by a CR whose LF follows")
            << QStringList{"abc\r", "own:own", "\ndef"} << QStringList{"^abc$", own, "^def$"};
        QTest::newRow("into an empty view") << QStringList{"own:own"} << QStringList{own, "^$"};
        QTest::newRow("two after an unfinished line")
            << QStringList{"abc", "own:own", "log:logged"} << QStringList{"^abc$", own, logged, "^$"};
        QTest::newRow("after a cut line without its end")
            << QStringList{QString(ProcessViewer::kMaxLineChars + 1, QLatin1Char('a')), "own:own"}
            << QStringList{QStringLiteral("^a{%1}%2$").arg(ProcessViewer::kMaxLineChars).arg(QRegularExpression::escape(cutMark())),
                           own, "^$"};
    }
    void ownLinesStartALineOfTheirOwn()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, blocks);
        for (const QString& step : steps) {
            // "own:" goes through the view's logMessage; "log:" goes through qWarning and so
            // through the logger; anything else is raw process text.
            if (step.startsWith(QLatin1String("own:")))
                m_viewer->logMessage(LogLevel::Info, step.mid(4));
            else if (step.startsWith(QLatin1String("log:")))
                qWarning("%s", qPrintable(step.mid(4)));
            else
                m_viewer->appendText(step);
        }
        const QStringList seen = blockTexts(m_viewer->document());
        // A count mismatch fails at once; otherwise each block is matched against its pattern
        // until the first one that fails.
        bool matches = seen.size() == blocks.size();
        for (int i = 0; matches && i < seen.size(); ++i)
            matches = QRegularExpression(blocks.at(i)).match(seen.at(i)).hasMatch();
        QVERIFY2(matches, qPrintable(shownList(seen)));
    }

    void loggerLinesAreShown()
    {
        // A qInfo line reaches the view through the logger, with its function and line number
        // after the level.
        qInfo("a line of the panel's own log");
        const int index = findBlock(m_viewer->document(), QStringLiteral(" INFO ProcessViewerTest::loggerLinesAreShown:\\d+ - "
                                                                         "a line of the panel's own log$"));
        QVERIFY2(index >= 0, qPrintable(m_viewer->toPlainText()));
    }

    void processLinesTellItsLife_data()
    {
        QTest::addColumn<QByteArray>("exitVariable");
        QTest::addColumn<QByteArray>("exitValue");
        QTest::addColumn<bool>("crashes");
        QTest::addColumn<QByteArray>("output");
        // A normal end with exit code 3, a death by signal 9, and a death just after a line the
        // server left unfinished.
        QTest::newRow("normal end") << QByteArray("KESTAL_STAND_IN_EXIT_CODE") << QByteArray("3") << false << QByteArray();
        QTest::newRow("crash") << QByteArray("KESTAL_STAND_IN_DIE_SIGNAL") << QByteArray("9") << true << QByteArray();
        QTest::newRow("crash after an unfinished line")
            << QByteArray("KESTAL_STAND_IN_DIE_SIGNAL") << QByteArray("9") << true << QByteArray("12:00:00:000 INFO half");
    }
    void processLinesTellItsLife()
    {
        QFETCH(QByteArray, exitVariable);
        QFETCH(QByteArray, exitValue);
        QFETCH(bool, crashes);
        QFETCH(QByteArray, output);
        // The server is on the heap so it can be deleted while the viewer still lives, which must
        // produce "Process destroyed.".
        auto* server = new ServerProcess;
        m_viewer->setProcess(server);
        stand_in::Settings settings(m_record);
        settings.set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0").set(exitVariable.constData(), exitValue);
        if (!output.isEmpty())
            settings.output({{1, output}});
        startStandIn(*server, settings);
        QVERIFY(server->waitForFinished(kLongWaitMs));
        // For a crash, the exit code in the text is read back from the process rather than fixed
        // in the test.
        const QString endText = crashes
            ? QStringLiteral("Process crashed. Exit code: %1.").arg(server->exitCode())
            : QStringLiteral("Process finished. Exit code: 3.");
        const QTextDocument* document = m_viewer->document();
        // The test waits for the end line before deleting the server, so the destroyed line can
        // only come after it.
        QTRY_VERIFY_WITH_TIMEOUT(findBlock(document, ownLinePattern(crashes ? "FATAL" : "DEBUG", endText)) >= 0,
                                 kLongWaitMs);
        delete server;

        // Each life line must be found, and their block numbers must rise in this order.
        const QList<int> order{
            findBlock(document, ownLinePattern("DEBUG", "Process state changed to Starting.")),
            findBlock(document, ownLinePattern("DEBUG", "Process state changed to Running.")),
            findBlock(document, ownLinePattern("INFO", "Process started.")),
            findBlock(document, ownLinePattern("DEBUG", "Process state changed to NotRunning.")),
            findBlock(document, ownLinePattern(crashes ? "FATAL" : "DEBUG", endText)),
            findBlock(document, ownLinePattern("DEBUG", "Process destroyed.")),
        };
        QVERIFY2(!order.contains(-1) && std::is_sorted(order.begin(), order.end()), qPrintable(m_viewer->toPlainText()));
        if (!output.isEmpty())
            QCOMPARE(findBlock(document, QStringLiteral("^") + QRegularExpression::escape(output) + "$"), order.at(3) - 1);
        const QList<Highlight> end = highlightsOf(document->findBlockByNumber(order.at(4)));
        QCOMPARE(end.size(), 1);
        // The end line takes its level's colour: dark red for FATAL, white for DEBUG.
        QCOMPARE(end.first().background, crashes ? QColor(0x80, 0, 0) : QColor(0xFF, 0xFF, 0xFF));
    }

    // The server leaves a line unfinished, the panel logs, then the server ends its line
    // (the stand-in says it stops, at SIGTERM): the panel's line stands alone, coloured,
    // whether the server's text is still on its way to the document or already in it.
    void panelLineWithinAnUnfinishedServerLineStandsAlone_data()
    {
        QTest::addColumn<bool>("whileOnItsWay");
        QTest::newRow("while the server's text is on its way") << true;
        QTest::newRow("once the server's text is shown") << false;
    }
    void panelLineWithinAnUnfinishedServerLineStandsAlone()
    {
        QFETCH(bool, whileOnItsWay);
        const QString unfinished = QStringLiteral("12:00:00:000 INFO Server::run:1 - unfinished ");
        ServerProcess server;
        m_viewer->setProcess(&server);
        bool logged = false;
        bool shownWhenLogged = false;
        // Records whether the server's text was already in the view at logging time; this tells
        // the two rows apart and is checked after the wait.
        const auto logPanelLine = [&] {
            logged = true;
            shownWhenLogged = m_viewer->toPlainText().contains(unfinished);
            qWarning("a line of the panel's");
        };
        if (whileOnItsWay) {
            // Connected after the view: runs right behind the view's read.
            connect(&server, &QProcess::readyReadStandardOutput, this, [&] {
                // The panel line is logged once, at the first read only.
                if (!logged)
                    logPanelLine();
            });
        }
        startStandIn(server, stand_in::Settings(m_record).output({{1, unfinished.toUtf8()}}));
        if (!whileOnItsWay) {
            // Here the test waits until the server's text is shown, then logs.
            QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(unfinished), kLongWaitMs);
            logPanelLine();
        }
        QTRY_VERIFY_WITH_TIMEOUT(logged, kLongWaitMs);
        QCOMPARE(shownWhenLogged, !whileOnItsWay);
        server.stopAndWait();
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("Process finished.")), kLongWaitMs);

        const QTextDocument* document = m_viewer->document();
        const int serverLine = findBlock(document, QStringLiteral("^") + QRegularExpression::escape(unfinished) + "$");
        const int panelLine = findBlock(document, QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} WARNING \\S.* - "
                                                                 "a line of the panel's$"));
        const int rest = findBlock(document, QStringLiteral("^Stopping on request\\.$"));
        QVERIFY2(serverLine >= 0 && panelLine == serverLine + 1 && rest == panelLine + 1,
                 qPrintable(m_viewer->toPlainText()));
        const QList<Highlight> highlights = highlightsOf(document->findBlockByNumber(panelLine));
        QCOMPARE(highlights.size(), 1);
        // Yellow from 13, after "hh:mm:ss:zzz ", colours the WARNING word of the panel line.
        QCOMPARE(highlights.first().start, 13);
        QCOMPARE(highlights.first().background, QColor(0xFF, 0xFF, 0));
    }

    void missingServerShowsTheError()
    {
        ServerProcess server;
        m_viewer->setProcess(&server);
        // The program path lies inside the temporary directory and names no file there, so the
        // start fails.
        server.setProgram(m_dir.filePath(QStringLiteral("no-such-server")));
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("(FailedToStart)")), kLongWaitMs);
        // The error line is a CRITICAL own line ending with the ProcessError name in parentheses.
        const int index = findBlock(m_viewer->document(), QStringLiteral(" CRITICAL :0 - ProcessError: .+ \\(FailedToStart\\)$"));
        QVERIFY2(index >= 0, qPrintable(m_viewer->toPlainText()));
    }

    // Output is decoded as one stream per channel: a character or a CR LF that arrives
    // in two reads is whole in the view.
    void splitCharactersAndLineEndsArriveWhole()
    {
        ServerProcess server;
        m_viewer->setProcess(&server);
        // The pieces split characters and CR LF pairs across reads on both channels; the expected
        // list below shows them whole.
        startStandIn(server, stand_in::Settings(m_record)
                                 .output({{1, "first line\n"},
                                          {1, "caf\xC3"},
                                          {1, "\xA9 \xE2\x82"},
                                          {1, "\xAC\r"},
                                          {1, "\nnext\r\n"},
                                          {2, "err \xF0\x9F"},
                                          {2, "\x98\x80\r"},
                                          {2, "\n"},
                                          {1, "tail \xE2\x82"}})
                                 .set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0"));
        QVERIFY(server.waitForFinished(kLongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("Process finished.")), kLongWaitMs);
        QStringList output;
        for (const QString& block : blockTexts(m_viewer->document())) {
            if (!isOwnLine(block))
                output << block;
        }
        const QStringList expected{"first line", QString::fromUtf8("café €"), "next", QString::fromUtf8("err 😀")};
        // Only the first four output lines are compared here; the fifth, left without a line end,
        // is checked next.
        QVERIFY2(output.mid(0, 4) == expected, qPrintable(shownList(output)));
        // The unfinished character at the very end shows as invalid bytes, on the line
        // before the one that says the server has ended.
        QCOMPARE(output.value(4), QString::fromUtf8("tail \uFFFD\uFFFD"));
        const QTextDocument* document = m_viewer->document();
        // Block numbers one apart prove that nothing falls between the tail and the state-change
        // line.
        QCOMPARE(findBlock(document, ownLinePattern("DEBUG", "Process state changed to NotRunning.")),
                 findBlock(document, QString::fromUtf8("^tail \uFFFD\uFFFD$")) + 1);
    }

    void oneLargeReadKeepsItsLastThousandBlocks()
    {
        QByteArray rows;
        for (int i = 0; i < 2500; ++i)
            rows += "row " + QByteArray::number(i) + "\r\n";
        ServerProcess server;
        m_viewer->setProcess(&server);
        startStandIn(server, stand_in::Settings(m_record).output({{1, rows}}));
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("row 2499")), kLongWaitMs);
        const QStringList blocks = blockTexts(m_viewer->document());
        QCOMPARE(blocks.size(), ProcessViewer::kMaxBlocks);
        QCOMPARE(blocks.first(), QStringLiteral("row 1501"));
        QCOMPARE(blocks.at(blocks.size() - 2), QStringLiteral("row 2499"));
        server.stopAndWait();
    }

    // The view gathers and drops, yet ends up with the very blocks that appending each
    // read at once gives.
    void floodEndsWithTheBlocksOfPerReadAppending()
    {
        // A standard output line, then a standard error line split inside a character, then a
        // standard output piece without a line end that the flood goes on from.
        const QList<QPair<int, QByteArray>> pieces{{1, "before the flood\r\n"},
                                                   {2, "warn \xE2\x82"},
                                                   {2, "\xAC done\n"},
                                                   {1, "joined to the flood: "}};
        const QByteArray floodBytes = QByteArray::number(6 * 1000 * 1000);

        ServerProcess server;
        m_viewer->setProcess(&server);
        startStandIn(server, stand_in::Settings(m_record)
                                 .output(pieces)
                                 .set("KESTAL_STAND_IN_FLOOD_BYTES", floodBytes)
                                 .set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0"));
        QVERIFY(server.waitForFinished(kLongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("Process finished.")), kLongWaitMs);
        QStringList viewed;
        for (const QString& block : blockTexts(m_viewer->document())) {
            if (!isOwnLine(block))
                viewed << block;
        }
        // After six million flood bytes the document must be full and scrolled to the bottom.
        QCOMPARE(m_viewer->document()->blockCount(), ProcessViewer::kMaxBlocks);
        QScrollBar* bar = m_viewer->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());

        // The same output, read whole, then appended in reads of many sizes.
        stand_in::Settings settings;
        // The same output again, with no record file, run through a plain QProcess so every byte
        // can be read at once after it ends.
        settings.output(pieces).set("KESTAL_STAND_IN_FLOOD_BYTES", floodBytes).set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0");
        QProcess whole;
        whole.setProcessEnvironment(settings.environment());
        whole.start(stand_in::serverPath(), stand_in::minimalArguments());
        QVERIFY(whole.waitForFinished(kLongWaitMs));
        const QByteArray errorBytes = whole.readAllStandardError();
        const QByteArray outputBytes = whole.readAllStandardOutput();
        PerReadView reference;
        // The expected order is the first standard output line, then standard error whole, then
        // the rest of standard output.
        const qsizetype firstPiece = outputBytes.indexOf('\n') + 1;
        reference.append(QString::fromUtf8(outputBytes.left(firstPiece)));
        reference.append(QString::fromUtf8(errorBytes));
        QStringDecoder decoder(QStringDecoder::Utf8);
        // One stateful decoder keeps partial characters across reads; sizes step as size * 7 %
        // 65521 + 1, i.e. 1, 8, 57, 400, 2801, 19608, 6215, …, so characters and line ends are
        // split at many points.
        for (qsizetype at = firstPiece, size = 1; at < outputBytes.size(); at += size, size = size * 7 % 65521 + 1)
            reference.append(decoder(outputBytes.mid(at, size)));
        QStringList expected = blockTexts(reference.document());
        // The view's kMaxBlocks include its own lines, which are left out of viewed, so only that
        // many of the reference's last blocks are compared.
        expected = expected.mid(expected.size() - viewed.size());
        QCOMPARE(viewed.first(), expected.first());
        QCOMPARE(viewed, expected);
    }

    void longLinesKeepTheirStartAndAMark_data()
    {
        const int limit = ProcessViewer::kMaxLineChars;
        const QString a(limit, QLatin1Char('a'));
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("a line of the longest kept length stays whole") << QStringList{a + "\n"} << QStringList{a, ""};
        QTest::newRow("one byte more is cut") << QStringList{a + "b\n"} << QStringList{a + cutMark(), ""};
        QTest::newRow("a line gathered from many chunks")
            << QStringList(9, QString(limit / 4, QLatin1Char('a'))) + QStringList{"\n"}
            << QStringList{a + cutMark(), ""};
        QTest::newRow("the line after a cut line is whole")
            << QStringList{a + a, a + "\r\nnext\r\n"} << QStringList{a + cutMark(), "next", ""};
        const QString e(limit, QChar(0xE9));
        // Each QChar(0xE9) is two UTF-8 bytes; a line of limit of them stays whole, so the limit
        // counts characters.
        QTest::newRow("characters count, not bytes") << QStringList{e + "\n"} << QStringList{e, ""};
        QTest::newRow("a line of two-byte characters is cut after as many")
            << QStringList{e + e + "\n"} << QStringList{e + cutMark(), ""};
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("a line of four-byte characters is cut between them")
            << QStringList{a.left(limit - 1) + face + face + "\n"} << QStringList{a.left(limit - 1) + face + cutMark(), ""};
        QTest::newRow("a cut line without a line end goes on being left out")
            << QStringList{a + "b", "more", "\nx"} << QStringList{a + cutMark(), "x"};
    }
    void longLinesKeepTheirStartAndAMark()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, blocks);
        for (const QString& chunk : chunks)
            m_viewer->appendText(chunk);
        const QStringList seen = blockTexts(m_viewer->document());
        QCOMPARE(seen.size(), blocks.size());
        for (int i = 0; i < seen.size(); ++i)
            QVERIFY2(seen.at(i) == blocks.at(i), qPrintable(QStringLiteral("block %1 has %2 characters, ends with %3")
                                                                .arg(i)
                                                                .arg(seen.at(i).size())
                                                                .arg(seen.at(i).right(40))));
    }

    void cutLineKeepsItsLevelColour()
    {
        // A WARNING prefix followed by 1 << 20 x's, far past the limit.
        m_viewer->appendText(QStringLiteral("12:00:00:000 WARNING ") + QString(1 << 20, QLatin1Char('x')) + "\n");
        const QTextBlock block = m_viewer->document()->firstBlock();
        // The kept text is all single-byte characters, so its UTF-8 size is kMaxLineChars plus the
        // mark's bytes.
        QCOMPARE(block.text().toUtf8().size(), ProcessViewer::kMaxLineChars + qsizetype(qstrlen(ProcessViewer::kCutMark)));
        QVERIFY(block.text().endsWith(cutMark()));
        const QList<Highlight> highlights = highlightsOf(block);
        QCOMPARE(highlights.size(), 1);
        // The level colour stays on the cut line: yellow from 13 for the seven letters of WARNING.
        QCOMPARE(highlights.first().start, 13);
        QCOMPARE(highlights.first().length, 7);
        QCOMPARE(highlights.first().background, QColor(0xFF, 0xFF, 0));
    }

    // A server that writes lines far longer than the view keeps: the view keeps their
    // start, takes the rest as fast as the server writes it, and goes on answering.
    // Bytes that are no UTF-8 make a line as long as the characters they show as.
    void serverLongLinesStayBounded_data()
    {
        QTest::addColumn<QByteArray>("fill");
        QTest::addColumn<QByteArray>("lineBytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("one line of 16 MB without a line end")
            << QByteArray("a") << QByteArray::number(16 << 20) << 1 << QByteArray();
        QTest::newRow("ten lines of 1 MB ending in CR LF")
            << QByteArray("a") << QByteArray::number(1 << 20) << 10 << QByteArray("\r\n");
        QTest::newRow("one line of stray continuation bytes without a line end")
            << QByteArray("\x80") << QByteArray::number(1 << 20) << 1 << QByteArray();
        QTest::newRow("lines of bytes that never start a character, ending in LF")
            << QByteArray("\xFF") << QByteArray::number(64 << 10) << 3 << QByteArray("\n");
        QTest::newRow("lines of unfinished characters, ending in CR LF")
            << QByteArray("\xE2\x82") << QByteArray::number(64 << 10) << 3 << QByteArray("\r\n");
        QTest::newRow("characters and invalid bytes in turn, without a line end")
            << QByteArray("\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80\xC0") << QByteArray::number(1 << 20) << 1
            << QByteArray();
        QTest::newRow("invalid bytes as many as a line keeps stay whole")
            << QByteArray("\x80") << QByteArray::number(ProcessViewer::kMaxLineChars) << 2 << QByteArray("\n");
        QTest::newRow("one invalid byte more is cut")
            << QByteArray("\x80") << QByteArray::number(ProcessViewer::kMaxLineChars + 1) << 2 << QByteArray("\n");
    }
    void serverLongLinesStayBounded()
    {
        QFETCH(QByteArray, fill);
        QFETCH(QByteArray, lineBytes);
        QFETCH(int, lines);
        QFETCH(QByteArray, lineEnd);
        ServerProcess server;
        m_viewer->setProcess(&server);
        stand_in::Settings settings(m_record);
        settings.set("KESTAL_STAND_IN_LONG_LINE_BYTES", lineBytes)
            .set("KESTAL_STAND_IN_LONG_LINES", QByteArray::number(lines))
            .set("KESTAL_STAND_IN_LONG_LINE_FILL", fill.toPercentEncoding())
            .set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0");
        if (!lineEnd.isEmpty())
            settings.set("KESTAL_STAND_IN_LONG_LINE_END", lineEnd.toPercentEncoding());
        const StallProbe probe;
        startStandIn(server, settings);
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("Process finished.")), kLongWaitMs);
        QVERIFY2(probe.longestMs() < 3000, qPrintable(QStringLiteral("the view held the event loop for %1 ms")
                                                          .arg(probe.longestMs())));

        QStringList output;
        for (const QString& block : blockTexts(m_viewer->document())) {
            // Empty blocks and own lines are skipped, leaving one entry per server line.
            if (!block.isEmpty() && !isOwnLine(block))
                output << block;
        }
        QCOMPARE(output.size(), lines);
        // The expected line is worked out with the same character counting the view uses.
        const QString kept = keptOfLongLine(fill, lineBytes.toLongLong());
        for (const QString& line : output) {
            QVERIFY2(line == kept, qPrintable(QStringLiteral("%1 characters, ending in %2")
                                                  .arg(line.toUcs4().size())
                                                  .arg(line.right(40))));
        }
        // The view's own line after an unfinished cut line is not left out with it.
        QVERIFY2(findBlock(m_viewer->document(), ownLinePattern("DEBUG", "Process state changed to NotRunning.")) >= 0,
                 qPrintable(m_viewer->toPlainText().right(400)));
    }

    // A byte-order mark opens each of the server's streams and is left out; a U+FEFF
    // later is a character; U+2028 and U+2029 next to line ends make no blank line.
    // Characters arrive split between reads.
    void markAndSeparatorsArriveAsWritten()
    {
        ServerProcess server;
        m_viewer->setProcess(&server);
        startStandIn(server, stand_in::Settings(m_record)
                                 .output({{1, "\xEF"},
                                          {1, "\xBB\xBF" "first\r\n"},
                                          {1, "\xE2\x80"},
                                          {1, "\xA9second \xEF\xBB"},
                                          {1, "\xBF\xE2\x80\xA8\n"},
                                          {2, "\xEF\xBB\xBF" "err\xE2\x80\xA9\r\n"}})
                                 .set("KESTAL_STAND_IN_EXIT_AFTER_MS", "0"));
        QTRY_VERIFY_WITH_TIMEOUT(m_viewer->toPlainText().contains(QStringLiteral("Process finished.")), kLongWaitMs);
        QStringList output;
        for (const QString& block : blockTexts(m_viewer->document())) {
            if (!isOwnLine(block))
                output << block;
        }
        // The final empty string is the empty block that ends the document after its last own
        // line; isOwnLine does not drop it.
        const QStringList expected{"first", QString::fromUtf8("second \uFEFF"), "err", ""};
        QVERIFY2(output == expected, qPrintable(shownList(output)));
    }

    void cleanupTestCase()
    {
        stand_in::killRecordedServers(m_dir.path());
    }

private:
    void startStandIn(ServerProcess& server, const stand_in::Settings& settings)
    {
        stand_in::start(server, settings);
    }

    // Replaced by init and destroyed by cleanup, so each test sees a new view.
    std::unique_ptr<ProcessViewer> m_viewer;
    QTemporaryDir m_dir;
    QString m_record;
    // Grows once per test, numbering the record files.
    int m_count = 0;
};

PELUX_TEST_MAIN(ProcessViewerTest)
#include "tst_process_viewer.moc"
