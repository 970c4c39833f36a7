/*
 * Tests the log view's UTF-8 handling and the text view behind it. Utf8StreamSplitter takes a
 * stream in arbitrary byte pieces and returns views that decodeUtf8 turns into text; finish()
 * flushes what it still holds. utf8Prefix(bytes, maxChars) reports how many whole characters, and
 * how many bytes, fit under a character limit. The tests cut each stream of one shared table in
 * every possible way into three pieces. They check that the decoded text, the character count and
 * the ProcessViewer's blocks come out the same as for the uncut stream. Separate tests cover
 * prefix counting on bytes at the edges of UTF-8's ranges and restarting after finish().
 */
#include "kestal_server_gui/log_view/process_viewer.h"
#include "kestal_server_gui/log_view/utf8_stream_splitter.h"

#include "stand_in.h"

#include "pelux_test/test_main.h"

#include <QCoreApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

using process_viewer_impl::Utf8StreamSplitter;
using process_viewer_impl::decodeUtf8;
using process_viewer_impl::utf8Prefix;

namespace {

// Yields one entry per QTextBlock, so a trailing line end gives a final empty entry; "ab\r\ncd\n"
// is expected as "ab", "cd", "".
QStringList blockTexts(const QTextDocument* document)
{
    QStringList texts;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// The stream cut in three pieces at `first` and `second`.
QList<QByteArray> cutAt(const QByteArray& stream, qsizetype first, qsizetype second)
{
    // For a 5-byte stream cut at 1 and 3, the pieces are bytes 0, 1 to 2, and 3 to 4. Any piece
    // may be empty, when the two cuts meet or lie at an end.
    return {stream.left(first), stream.mid(first, second - first), stream.mid(second)};
}

// Every way of cutting the stream in three, told apart in failure messages.
QList<QPair<qsizetype, qsizetype>> allCuts(const QByteArray& stream)
{
    // Both cuts run from 0 to the size inclusive, with second never before first, giving
    // (n+1)(n+2)/2 pairs; the 7-byte "ab\r\ncd\n" row is tried 36 ways.
    QList<QPair<qsizetype, qsizetype>> cuts;
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        for (qsizetype second = first; second <= stream.size(); ++second)
            cuts.append({first, second});
    }
    return cuts;
}

// QString::fromUtf8 would drop it at the start of a literal.
QString feff()
{
    return QString(QChar(0xFEFF));
}

// Characters as they show: code points, each invalid byte one U+FFFD.
qsizetype shownChars(QByteArrayView bytes)
{
    // toUcs4 counts a surrogate pair once, so the 4-byte emoji in the table counts as one
    // character.
    return decodeUtf8(bytes).toUcs4().size();
}

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

// Makes failure messages printable: control and non-ASCII UTF-16 units become lowercase hex, so
// "a" followed by U+FFFD prints as "a<U+fffd>", and a surrogate pair prints as two entries.
QString shown(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            result += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

}  // namespace

class Utf8StreamSplitterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestal Server GUI"));
    }

    // Pieces decode, and count one by one, as the whole stream: the view counts a line's
    // characters piece by piece.
    void piecesDecodeAndCountAsTheWholeStream_data() { streamTable(); }
    void piecesDecodeAndCountAsTheWholeStream()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, text);
        for (const auto& [first, second] : allCuts(stream)) {
            // A fresh splitter for each cut, so bytes held back by one cut cannot leak into the
            // next.
            Utf8StreamSplitter splitter;
            QString decoded;
            qsizetype chars = 0;
            const auto add = [&](QByteArrayView piece) {
                decoded += decodeUtf8(piece);
                // The limit is the stream's byte count, which no character count can exceed, so
                // each piece is counted whole; the sum only matches if no piece ends inside a
                // character.
                chars += utf8Prefix(piece, stream.size()).chars;
            };
            for (const QByteArray& piece : cutAt(stream, first, second))
                add(splitter.take(piece));
            // finish() hands back the unfinished tail; without it, a stream ending mid-character
            // would lose its replacement characters.
            add(splitter.finish());
            QVERIFY2(decoded == text, qPrintable(QStringLiteral("cut at %1 and %2: %3").arg(first).arg(second).arg(shown(decoded))));
            QVERIFY2(chars == text.toUcs4().size(),
                     qPrintable(QStringLiteral("cut at %1 and %2: %3 characters").arg(first).arg(second).arg(chars)));
        }
    }

    void viewShowsTheSameBlocksHoweverTheStreamIsCut_data() { streamTable(); }
    void viewShowsTheSameBlocksHoweverTheStreamIsCut()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, blocks);
        ProcessViewer viewer;
        for (const auto& [first, second] : allCuts(stream)) {
            // One viewer serves every cut, so clear() must leave no block or pending line-end
            // state behind.
            viewer.clear();
            Utf8StreamSplitter splitter;
            for (const QByteArray& piece : cutAt(stream, first, second))
                viewer.appendText(decodeUtf8(splitter.take(piece)));
            viewer.appendText(decodeUtf8(splitter.finish()));
            const QStringList seen = blockTexts(viewer.document());
            QVERIFY2(seen == blocks, qPrintable(QStringLiteral("cut at %1 and %2: %3")
                                                    .arg(first)
                                                    .arg(second)
                                                    .arg(shown(shownList(seen)))));
        }
    }

    // Every sequence of up to four bytes from the edges of UTF-8's ranges, alone and
    // between ASCII runs: the prefix holds as many characters as the decoder shows there,
    // never ends inside one, and stops at the count asked for.
    void prefixCountsCharactersAsTheyShow()
    {
        static const uchar edges[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC1, 0xC2,
                                      0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
        constexpr int kEdges = int(sizeof edges);
        // Starts with the empty sequence, so the prefix of nothing is checked too.
        QList<QByteArray> sequences{QByteArray()};
        for (int length = 1; length <= 4; ++length) {
            // Each code's base-kEdges digits, lowest first, pick the bytes. With the table's 16
            // entries this makes 16, 256, 4096 and 65536 sequences of lengths one to four.
            for (int code = 0, codes = int(std::pow(kEdges, length)); code < codes; ++code) {
                QByteArray sequence;
                // For length 2 and code 17, rest % 16 is 1 both times, so the sequence is edges[1]
                // twice.
                for (int i = 0, rest = code; i < length; ++i, rest /= kEdges)
                    sequence += char(edges[rest % kEdges]);
                sequences << sequence;
            }
        }
        const QByteArray before("0123456789");
        for (const QByteArray& sequence : sequences) {
            // The ASCII runs are passed over many bytes at a time: around the sequence,
            // every count matters.
            for (const auto& [bytes, from] : {std::pair{sequence, qsizetype(0)},
                                              std::pair{before + sequence + "abcdefghi", before.size() - 2}}) {
                const qsizetype total = shownChars(bytes);
                const QString whole = decodeUtf8(bytes);
                // Starting at before.size() - 2, that is 8, skips the counts that stay deep in the
                // leading ASCII run. Going to total + 1 checks that asking for more than exists
                // returns everything.
                for (qsizetype maxChars = from; maxChars <= total + 1; ++maxChars) {
                    const auto prefix = utf8Prefix(bytes, maxChars);
                    const QByteArrayView head = QByteArrayView(bytes).first(prefix.bytes);
                    // The count must be the smaller of limit and total, the head must show exactly
                    // that many characters, and decoding the two halves must rebuild the whole
                    // text, which fails if the cut falls inside a character.
                    const bool right = prefix.chars == std::min(maxChars, total) && shownChars(head) == prefix.chars
                        && decodeUtf8(head) + decodeUtf8(QByteArrayView(bytes).sliced(prefix.bytes)) == whole;
                    if (!right) {
                        QFAIL(qPrintable(QStringLiteral("%1, at most %2: %3 bytes, %4 characters")
                                             .arg(hex(bytes))
                                             .arg(maxChars)
                                             .arg(prefix.bytes)
                                             .arg(prefix.chars)));
                    }
                }
            }
        }
    }

    // A stream that ends starts anew: the next one may open with its own mark.
    void finishStartsTheStreamAnew()
    {
        Utf8StreamSplitter splitter;
        // The opening mark is dropped and the lone lead byte after "a" is held back.
        QCOMPARE(decodeUtf8(splitter.take("\xEF\xBB\xBF" "a\xE2")), QStringLiteral("a"));
        // finish() releases the held byte as one replacement character and resets the splitter.
        QCOMPARE(decodeUtf8(splitter.finish()), QString(QChar::ReplacementCharacter));
        // A mark split over two takes at the start of the new stream yields nothing yet.
        QCOMPARE(decodeUtf8(splitter.take("\xEF\xBB")), QString());
        // The mark's last byte completes it and it is dropped; the later mark, not at the stream's
        // start, is kept as U+FEFF.
        QCOMPARE(decodeUtf8(splitter.take("\xBF" "b\xEF\xBB\xBF")), QString::fromUtf8("b\uFEFF"));
    }

private:
    // One table for the splitter and for the view behind it: the text the stream stands
    // for, and the blocks the view shows of it.
    static void streamTable()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("ASCII lines") << QByteArray("ab\r\ncd\n") << QStringLiteral("ab\r\ncd\n")
                                     << QStringList{"ab", "cd", ""};
        QTest::newRow("characters of two, three and four bytes")
            << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80!") << QString::fromUtf8("é€😀!")
            << QStringList{QString::fromUtf8("é€😀!")};
        // A two-byte run of a three-byte character decodes as two replacement characters, one per
        // byte, matching what shownChars counts.
        QTest::newRow("invalid bytes stay invalid")
            << QByteArray("a\xFF" "b\xE2\x82" "c") << QString::fromUtf8("a\uFFFDb\uFFFD\uFFFDc")
            << QStringList{QString::fromUtf8("a\uFFFDb\uFFFD\uFFFDc")};
        // The tail stays held until finish(), then gives one replacement character per byte.
        QTest::newRow("an unfinished character at the end")
            << QByteArray("x\xF0\x9F\x98") << QString::fromUtf8("x\uFFFD\uFFFD\uFFFD")
            << QStringList{QString::fromUtf8("x\uFFFD\uFFFD\uFFFD")};
        QTest::newRow("a byte-order mark opening the stream is left out")
            << QByteArray("\xEF\xBB\xBF" "ab\n") << QStringLiteral("ab\n") << QStringList{"ab", ""};
        // Only the first mark of the stream is dropped; a second one at the start stays as text.
        QTest::newRow("a second U+FEFF at the start stays")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "ab") << feff() + "ab"
            << QStringList{feff() + "ab"};
        QTest::newRow("U+FEFF within a line")
            << QByteArray("a\xEF\xBB\xBF" "b") << QString::fromUtf8("a\uFEFFb") << QStringList{QString::fromUtf8("a\uFEFFb")};
        QTest::newRow("U+FEFF after a line end")
            << QByteArray("a\n\xEF\xBB\xBF" "b") << QString::fromUtf8("a\n\uFEFFb")
            << QStringList{"a", feff() + "b"};
        // The expected blocks show that adjacent line ends, here U+2029 followed by CR LF, give
        // one break and not an empty block between them.
        QTest::newRow("U+2029 before a CR LF")
            << QByteArray("a\xE2\x80\xA9\r\nb\n") << QString::fromUtf8("a\u2029\r\nb\n") << QStringList{"a", "b", ""};
        QTest::newRow("U+2029 after a line feed")
            << QByteArray("a\n\xE2\x80\xA9" "b") << QString::fromUtf8("a\n\u2029b") << QStringList{"a", "b"};
        QTest::newRow("U+2028 before a line feed")
            << QByteArray("a\xE2\x80\xA8\nb") << QString::fromUtf8("a\u2028\nb") << QStringList{"a", "b"};
        // The whole run of CR LF, U+2028, U+2029 and CR gives a single break between "a" and "b".
        QTest::newRow("U+2028 and U+2029 between line ends")
            << QByteArray("a\r\n\xE2\x80\xA8\xE2\x80\xA9\rb") << QString::fromUtf8("a\r\n\u2028\u2029\rb")
            << QStringList{"a", "b"};
        QTest::newRow("U+2029 alone ends a line")
            << QByteArray("a\xE2\x80\xA9" "b") << QString::fromUtf8("a\u2029b") << QStringList{"a", "b"};
        // The text keeps U+FDD0 and U+FDD1, which QTextDocument uses to mark frames, but the view
        // must not show them or let them add blocks.
        QTest::newRow("the document's frame marks next to a line end")
            << QByteArray("a\xEF\xB7\x90\n\xEF\xB7\x91" "b") << QString::fromUtf8("a\uFDD0\n\uFDD1b")
            << QStringList{"a", "b"};
    }
};

PELUX_TEST_MAIN(Utf8StreamSplitterTest)
#include "tst_utf8_stream_splitter.moc"
