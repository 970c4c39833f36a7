/*
 * Checks PendingText, a byte buffer that takes text at its end and drops it from its front,
 * against a plain QByteArray kept alongside as a model. One test appends many lines and drops
 * whole lines from the front at set intervals, comparing size, contents, line-feed searches and
 * endsWith after every round. The other drops more bytes than are held and checks that the buffer
 * ends up empty and still takes new text.
 */
#include "kestal_server_gui/log_view/pending_text.h"

#include "pelux_test/test_main.h"

#include <QTest>

using process_viewer_impl::PendingText;

class PendingTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Lines go in at the end and out at the front, as while output pours in; the text
    // stays what a plain byte array would hold, across every move of the bytes.
    void holdsWhatWasAddedAndNotTaken_data()
    {
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<int>("keptLines");
        // How many rounds pass between drops; with 10, up to ten extra lines pile up before each
        // drop takes them all back to keptLines.
        QTest::addColumn<int>("dropEvery");   // lines added between two drops
        QTest::newRow("a line in, a line out") << 4100 << 1000 << 1;
        QTest::newRow("short lines, dropped in tens") << 37 << 100 << 10;
        QTest::newRow("one line kept") << 9 << 1 << 1;
    }
    void holdsWhatWasAddedAndNotTaken()
    {
        QFETCH(int, lineBytes);
        QFETCH(int, keptLines);
        QFETCH(int, dropEvery);
        PendingText pending;
        QByteArray model;
        int lines = 0;
        // Five times the kept lines plus 50 rounds, e.g. 5050 for 1000 kept, so the front is
        // dropped from many times over.
        for (int round = 0; round < 5 * keptLines + 50; ++round) {
            const QByteArray line = QByteArray(lineBytes, char('a' + round % 26)) + '\n';
            // The line goes in without its line feed, then the line feed alone, so the view
            // overload and the single-byte overload both run.
            pending.append(QByteArrayView(line).chopped(1));
            pending.append('\n');
            model.append(line);
            ++lines;
            if (lines > keptLines && round % dropEvery == 0) {
                qsizetype end = 0;
                // Walks the model's line feeds to find the byte just past the oldest surplus line;
                // end is the number of bytes to drop.
                while (lines > keptLines) {
                    end = model.indexOf('\n', end) + 1;
                    --lines;
                }
                // A search that starts inside the buffer, right at a line feed, must find that
                // very byte.
                QCOMPARE(pending.indexOf('\n', end - 1), end - 1);
                pending.dropFront(end);
                model.remove(0, end);
            }
            QCOMPARE(pending.size(), model.size());
            QVERIFY2(pending.view() == QByteArrayView(model), qPrintable(QString::number(round)));
            QCOMPARE(pending.indexOf('\n'), model.indexOf('\n'));
            // Each round adds a whole line, so the last byte is always a line feed.
            QCOMPARE(pending.indexOf('\n', model.size() - 1), model.size() - 1);
            QCOMPARE(pending.endsWith('\n'), true);
        }
    }

    void takingEverythingLeavesItEmpty()
    {
        PendingText pending;
        pending.append("one\ntwo");
        pending.dropFront(4);
        QVERIFY(pending.view() == "two");
        QCOMPARE(pending.indexOf('\n'), -1);
        QVERIFY(!pending.endsWith('\n'));
        // Only three bytes remain, so dropping ten must empty the buffer rather than fail.
        pending.dropFront(10);
        QVERIFY(pending.isEmpty());
        QVERIFY(!pending.endsWith('\n'));
        pending.append("three");
        QVERIFY(pending.view() == "three");
    }
};

PELUX_TEST_MAIN(PendingTextTest)
#include "tst_pending_text.moc"
