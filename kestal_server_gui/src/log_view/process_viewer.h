#pragma once

#include "kestal_server_gui/log_view/pending_text.h"
#include "kestal_server_gui/log_view/utf8_stream_splitter.h"
#include "pelux_core/logger/log_event.h"
#include "pelux_core/logger/log_level.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTextBrowser>

class Highlighter;
class QTimer;

// The log view: the panel's own log lines, everything the server writes to its
// standard output and error, and short lines of its own about the server process, in
// one read-only text of at most 1000 blocks that always shows its end.
//
// Line ends of any kind and number become one line feed, so no blank line is ever
// shown, also when a CR LF arrives in two pieces; the characters that the document
// takes as line ends (U+2028, U+2029) count as line ends too. The view's own lines and
// the logger's each start a line, so that their level word is coloured: a server line
// that has no end yet goes on after them on a line of its own. A line longer than
// kMaxLineChars characters keeps its start and ends with kCutMark; the rest of it is
// left out as it arrives, so no block grows without bound. The server's output is
// decoded per channel as a UTF-8 stream, and gathered: it reaches the document at
// most every kFlushIntervalMs, in slices of at most kBlocksPerStep blocks and about
// kBytesPerStep bytes; while output arrives, the pauses between the slices are three
// times as long as the slices took, so that the event loop reads on while the document
// lays text out, and text is held back while output pours in (for at most kMaxHoldMs
// since the last slice), so that lines the block cap would push out at once are never
// laid out. Text that the block cap would remove at once never reaches the
// document. What the view ends up showing is the same as if every read were appended
// at once.
class ProcessViewer : public QTextBrowser
{
public:
    static constexpr int kMaxBlocks = 1000;
    static constexpr int kFlushIntervalMs = 30;
    static constexpr int kMaxHoldMs = 100;
    static constexpr int kBlocksPerStep = 100;
    static constexpr int kBytesPerStep = 8 * 1024;
    // Characters as they show: a byte that is no UTF-8 shows as one U+FFFD and counts one.
    static constexpr int kMaxLineChars = 4096;
    static constexpr char kCutMark[] = " \xE2\x80\xA6 [rest of a long line left out]";

    explicit ProcessViewer(QWidget* parent = nullptr);
    ~ProcessViewer() override;

    void setProcess(QProcess* process);

    void onLogEvent(const LogEvent& event);
    // One line of the view's own, formatted like a logger line; it is not logged.
    void logMessage(LogLevel level, const QString& text);
    // Appends raw text at the end: now, or right behind server output that is still
    // on its way to the document.
    void appendText(QString text);

private:
    // Where gathered text comes from: one of the server's two channels, or the view's
    // own lines and the logger's.
    enum Source { StandardOutput, StandardError, OwnText };
    static constexpr int kChannels = 2;

    void onContentsChanged();
    void onProcessErrorOccurred(QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();
    void onProcessStarted();
    void onProcessStateChanged(QProcess::ProcessState newState);
    void onProcessDestroyed();

    void gatherOutput(Source channel, const QByteArray& bytes);
    void gatherBytes(QByteArrayView bytes, Source source);
    void gatherLinePart(QByteArrayView part);
    void startLine();
    void keepLastBlocksOfPending();
    void dropPending(qsizetype bytes);
    bool endsWithLineBreak() const;
    bool hasPending() const;
    void scheduleFlush();
    void flush();
    void insertSlice();

    QPointer<QProcess> m_process;
    Highlighter* m_highlighter = nullptr;

    process_viewer_impl::Utf8StreamSplitter m_channels[kChannels];
    // UTF-8 text on its way to the document, its line ends made single line feeds.
    process_viewer_impl::PendingText m_pending;
    qsizetype m_pendingLineBreaks = 0;
    // The last line so far, in the document and pending: its characters, whether the
    // rest of it is being left out, and the source that added to it last.
    qsizetype m_lineChars = 0;
    bool m_lineCut = false;
    Source m_lineSource = StandardOutput;
    // The pending text holds the last kMaxBlocks blocks: the document's text goes.
    bool m_replaceDocument = false;
    // How much of the pending text belongs to the batch that is going in.
    qsizetype m_batchBytes = 0;
    bool m_inserting = false;
    // Output arrived since the last slice went in.
    bool m_readSinceSlice = false;
    QTimer* m_flushTimer = nullptr;
    QElapsedTimer m_sinceFlush;
    QElapsedTimer m_sinceSlice;
};
