#include "kestal_server_gui/log_view/process_viewer.h"

#include "kestal_server_gui/log_view/highlighter.h"
#include "pelux_core/logger/application_logger.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// Whether c could start a line end: the byte scans look for these, lineEndAt decides.
bool isLineEndCandidate(uchar c)
{
    return (c == '\n') | (c == '\r') | (c == 0xE2) | (c == 0xEF);
}

// The length of the line end at p: CR, LF, or a character that the document takes as
// the end of a line or of a block (U+2028, U+2029 and its frame marks U+FDD0, U+FDD1).
qsizetype lineEndAt(const char* p, const char* end)
{
    const uchar c = uchar(*p);
    if (!isLineEndCandidate(c))
        return 0;
    if (c == '\r' || c == '\n')
        return 1;
    if (end - p < 3)
        return 0;
    const uchar second = uchar(p[1]);
    const uchar third = uchar(p[2]);
    if (c == 0xE2 && second == 0x80 && (third == 0xA8 || third == 0xA9))
        return 3;
    if (c == 0xEF && second == 0xB7 && (third == 0x90 || third == 0x91))
        return 3;
    return 0;
}

// The length of the line end that ends just before p.
qsizetype lineEndBefore(const char* begin, const char* p)
{
    const uchar c = uchar(p[-1]);
    if (c == '\r' || c == '\n')
        return 1;
    return p - begin >= 3 && lineEndAt(p - 3, p) == 3 ? 3 : 0;
}

QString enumKey(const char* enumName, int value)
{
    const QMetaObject& meta = QProcess::staticMetaObject;
    const QMetaEnum metaEnum = meta.enumerator(meta.indexOfEnumerator(enumName));
    return QString::fromLatin1(metaEnum.valueToKey(value));
}

// Where the last `blocks` blocks of the text begin: just after the blocks-th last run of
// line ends, or -1 when the text has fewer. A run at the very start does not count when
// it continues a line end before the text.
qsizetype startOfLastBlocks(QByteArrayView text, qsizetype blocks, bool continuesLineEnd)
{
    const char* const begin = text.data();
    const char* p = begin + text.size();
    qsizetype runs = 0;
    while (p > begin) {
        qsizetype length = lineEndBefore(begin, p);
        if (length == 0) {
            --p;
            continue;
        }
        const char* const runEnd = p;
        while (length > 0) {
            p -= length;
            length = p > begin ? lineEndBefore(begin, p) : 0;
        }
        if (p == begin && continuesLineEnd)
            return -1;
        if (++runs == blocks)
            return runEnd - begin;
    }
    return -1;
}

// How many bytes could be part of a line end: at least as many as there are line ends,
// so a read with fewer than kMaxBlocks of them cannot hold the blocks the view keeps.
// Counted in runs of at most 255 bytes in a byte-sized sum, which the compiler adds up
// many bytes at a time.
qsizetype lineEndCandidates(QByteArrayView bytes)
{
    qsizetype count = 0;
    const char* p = bytes.data();
    for (qsizetype left = bytes.size(); left > 0;) {
        const qsizetype run = qMin<qsizetype>(left, 255);
        uchar inRun = 0;
        for (qsizetype i = 0; i < run; ++i)
            inRun += uchar(isLineEndCandidate(uchar(p[i])));
        count += inRun;
        p += run;
        left -= run;
    }
    return count;
}

// The first byte from p on that could start a line end, or end. Runs without one are
// passed over 64 bytes at a time: long lines are mostly such runs.
const char* nextLineEndCandidate(const char* p, const char* end)
{
    constexpr qsizetype kStride = 64;
    for (; end - p >= kStride; p += kStride) {
        uchar any = 0;
        for (qsizetype i = 0; i < kStride; ++i)
            any |= uchar(isLineEndCandidate(uchar(p[i])));
        if (any)
            break;
    }
    while (p < end && !isLineEndCandidate(uchar(*p)))
        ++p;
    return p;
}

}  // namespace

ProcessViewer::ProcessViewer(QWidget* parent)
    : QTextBrowser(parent)
    , m_flushTimer(new QTimer(this))
{
    connect(ApplicationLogger::global(), &ApplicationLogger::logEvent, this, &ProcessViewer::onLogEvent);
    document()->setUndoRedoEnabled(false);

    QFont font = this->font();
#if defined(Q_OS_WIN)
    font.setFamily(QStringLiteral("Consolas"));
#elif defined(Q_OS_MACOS)
    font.setFamily(QStringLiteral("SF Mono"));
#elif defined(Q_OS_LINUX)
    font.setFamily(QStringLiteral("Monospace"));
#endif
    document()->setDefaultFont(font);

    m_highlighter = new Highlighter(this);
    m_highlighter->setDocument(document());

    m_flushTimer->setSingleShot(true);
    connect(m_flushTimer, &QTimer::timeout, this, &ProcessViewer::flush);
    connect(document(), &QTextDocument::contentsChange, this, &ProcessViewer::onContentsChanged);
}

ProcessViewer::~ProcessViewer() = default;

void ProcessViewer::setProcess(QProcess* process)
{
    m_process = process;
    if (!process)
        return;
    connect(process, &QProcess::errorOccurred, this, &ProcessViewer::onProcessErrorOccurred);
    connect(process, &QProcess::finished, this, &ProcessViewer::onProcessFinished);
    connect(process, &QProcess::readyReadStandardError, this, &ProcessViewer::onReadyReadStandardError);
    connect(process, &QProcess::readyReadStandardOutput, this, &ProcessViewer::onReadyReadStandardOutput);
    connect(process, &QProcess::started, this, &ProcessViewer::onProcessStarted);
    connect(process, &QProcess::stateChanged, this, &ProcessViewer::onProcessStateChanged);
    connect(process, &QObject::destroyed, this, &ProcessViewer::onProcessDestroyed);
}

void ProcessViewer::onLogEvent(const LogEvent& event)
{
    QString text = process_viewer_impl::decodeUtf8(event.formattedLine());
    text += QLatin1Char('\n');
    // A line starts with its level word, or the word is not coloured: a server line
    // without its end yet is ended here, and the rest of it follows on a line of its own.
    if (m_lineChars > 0 || m_lineCut)
        text.prepend(QLatin1Char('\n'));
    appendText(text);
}

void ProcessViewer::logMessage(LogLevel level, const QString& text)
{
    const LogEvent event(level, QString(), QString(), QString(), 0, 0, text,
                         QDateTime::currentMSecsSinceEpoch());
    onLogEvent(event);
}

void ProcessViewer::appendText(QString text)
{
    // Behind output that is still on its way, else now.
    const bool queued = hasPending();
    gatherBytes(text.toUtf8(), OwnText);
    if (queued) {
        scheduleFlush();
        return;
    }
    while (hasPending())
        insertSlice();
}

void ProcessViewer::onContentsChanged()
{
    // Emptied from outside (the panel's "Clear log"): what had arrived before goes too.
    if (m_inserting || !document()->isEmpty())
        return;
    m_flushTimer->stop();
    m_pending.clear();
    m_pendingLineBreaks = 0;
    m_batchBytes = 0;
    m_replaceDocument = false;
    startLine();
}

void ProcessViewer::onProcessErrorOccurred(QProcess::ProcessError error)
{
    const QString errorString = m_process ? m_process->errorString() : QString();
    logMessage(LogLevel::Critical,
               QStringLiteral("ProcessError: %1 (%2)").arg(errorString, enumKey("ProcessError", error)));
}

void ProcessViewer::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::CrashExit)
        logMessage(LogLevel::Fatal, QStringLiteral("Process crashed. Exit code: %1.").arg(exitCode));
    else
        logMessage(LogLevel::Debug, QStringLiteral("Process finished. Exit code: %1.").arg(exitCode));
}

void ProcessViewer::onReadyReadStandardError()
{
    if (m_process)
        gatherOutput(StandardError, m_process->readAllStandardError());
}

void ProcessViewer::onReadyReadStandardOutput()
{
    if (!m_process)
        return;
    const QProcess::ProcessChannel channel = m_process->readChannel();
    m_process->setReadChannel(QProcess::StandardOutput);
    const QByteArray bytes = m_process->readAll();
    m_process->setReadChannel(channel);
    gatherOutput(StandardOutput, bytes);
}

void ProcessViewer::onProcessStarted()
{
    logMessage(LogLevel::Info, QStringLiteral("Process started."));
}

void ProcessViewer::onProcessStateChanged(QProcess::ProcessState newState)
{
    if (newState == QProcess::NotRunning) {
        // A character the server left unfinished shows as what it is: invalid.
        gatherBytes(m_channels[StandardOutput].finish(), StandardOutput);
        gatherBytes(m_channels[StandardError].finish(), StandardError);
    }
    logMessage(LogLevel::Debug, QStringLiteral("Process state changed to %1.").arg(enumKey("ProcessState", newState)));
}

void ProcessViewer::onProcessDestroyed()
{
    logMessage(LogLevel::Debug, QStringLiteral("Process destroyed."));
}

void ProcessViewer::gatherOutput(Source channel, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_readSinceSlice = true;
    QByteArrayView view = m_channels[channel].take(bytes);
    // A read that holds the last kMaxBlocks blocks on its own replaces all before it,
    // so only its end is looked at.
    const qsizetype start = lineEndCandidates(view) >= kMaxBlocks
        ? startOfLastBlocks(view, kMaxBlocks, endsWithLineBreak())
        : -1;
    if (start >= 0) {
        view = view.sliced(start);
        dropPending(m_pending.size());
        startLine();
    }
    gatherBytes(view, channel);
    scheduleFlush();
}

void ProcessViewer::gatherBytes(QByteArrayView bytes, Source source)
{
    if (bytes.isEmpty())
        return;
    if (m_lineCut && source != m_lineSource) {
        // What another source adds to a cut line would be left out with its rest.
        m_pending.append('\n');
        ++m_pendingLineBreaks;
        startLine();
    }
    m_lineSource = source;
    bool continuesLineEnd = endsWithLineBreak();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* const plain = p;
        qsizetype lineEnd = 0;
        while ((p = nextLineEndCandidate(p, end)) < end && (lineEnd = lineEndAt(p, end)) == 0)
            ++p;
        if (p > plain) {
            gatherLinePart(QByteArrayView(plain, p - plain));
            continuesLineEnd = false;
        }
        if (p == end)
            break;
        while (lineEnd > 0) {
            p += lineEnd;
            lineEnd = p < end ? lineEndAt(p, end) : 0;
        }
        if (!continuesLineEnd) {
            m_pending.append('\n');
            ++m_pendingLineBreaks;
            continuesLineEnd = true;
        }
        startLine();
    }
    if (m_pendingLineBreaks >= kMaxBlocks)
        keepLastBlocksOfPending();
}

void ProcessViewer::gatherLinePart(QByteArrayView part)
{
    // One long line would be laid out and highlighted anew with every read that adds to
    // it, and laying out one line costs more the longer it is: past kMaxLineChars
    // characters, counted as they show (each invalid byte is one), the rest of the line
    // is left out, behind a mark.
    if (m_lineCut)
        return;
    const process_viewer_impl::Utf8Prefix kept = process_viewer_impl::utf8Prefix(part, kMaxLineChars - m_lineChars);
    m_lineChars += kept.chars;
    if (kept.bytes == part.size()) {
        m_pending.append(part);
        return;
    }
    m_pending.append(part.first(kept.bytes));
    m_pending.append(kCutMark);
    m_lineCut = true;
}

void ProcessViewer::startLine()
{
    m_lineChars = 0;
    m_lineCut = false;
}

void ProcessViewer::keepLastBlocksOfPending()
{
    // The pending text's line ends are single line feeds, counted: the lines that go
    // are found from the front, with the quick search for one byte.
    qsizetype start = 0;
    for (qsizetype drop = m_pendingLineBreaks - (kMaxBlocks - 1); drop > 0; --drop) {
        const qsizetype lineFeed = m_pending.indexOf('\n', start);
        if (lineFeed < 0)
            return;
        start = lineFeed + 1;
    }
    if (start == 0)
        return;
    dropPending(start);
    m_pendingLineBreaks = kMaxBlocks - 1;
}

void ProcessViewer::dropPending(qsizetype bytes)
{
    m_pending.dropFront(bytes);
    if (m_pending.isEmpty())
        m_pendingLineBreaks = 0;
    m_replaceDocument = true;
    if (m_batchBytes == 0)
        return;
    // The batch under way is out of date: the next one waits its turn.
    m_batchBytes = qMax<qsizetype>(0, m_batchBytes - bytes);
    if (m_batchBytes == 0) {
        m_flushTimer->stop();
        m_sinceFlush.start();
    }
}

bool ProcessViewer::endsWithLineBreak() const
{
    if (!m_pending.isEmpty())
        return m_pending.endsWith('\n');
    if (m_replaceDocument)
        return true;
    const QTextDocument* doc = document();
    return doc->blockCount() > 1 && doc->lastBlock().text().isEmpty();
}

void ProcessViewer::scheduleFlush()
{
    if (m_flushTimer->isActive() || !hasPending())
        return;
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
    m_flushTimer->start(int(qBound(qint64(0), qint64(kFlushIntervalMs) - since, qint64(kFlushIntervalMs))));
}

bool ProcessViewer::hasPending() const
{
    return !m_pending.isEmpty() || m_replaceDocument || m_batchBytes > 0;
}

void ProcessViewer::flush()
{
    m_flushTimer->stop();
    if (!hasPending())
        return;
    if (m_readSinceSlice && m_sinceSlice.isValid() && m_sinceSlice.elapsed() < kMaxHoldMs) {
        // Output is still pouring in: what would go in now may be pushed out by what
        // follows before anyone could read it, and laying text out costs far more than
        // reading it. The pipe is drained meanwhile; the text goes in once the output
        // pauses, and at least every kMaxHoldMs.
        m_readSinceSlice = false;
        m_flushTimer->start(kFlushIntervalMs);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    insertSlice();
    if (m_batchBytes > 0) {
        // Long lines take the document long to lay out: while output is arriving, three
        // quarters of the time go to reading it, so that the server never waits on a
        // full pipe for long.
        const qint64 pause = m_readSinceSlice ? qMin<qint64>(3 * slice.elapsed(), kFlushIntervalMs) : 0;
        m_readSinceSlice = false;
        m_flushTimer->start(int(pause));
        return;
    }
    m_readSinceSlice = false;
    m_sinceFlush.start();
    scheduleFlush();
}

void ProcessViewer::insertSlice()
{
    if (m_batchBytes == 0) {
        if (m_pendingLineBreaks >= kMaxBlocks)
            keepLastBlocksOfPending();
        m_batchBytes = m_pending.size();
    }

    // The batch goes in at most kBlocksPerStep blocks and, unless one line is longer,
    // kBytesPerStep bytes at a time, so that laying them out never holds the event loop
    // for long; the rest follows once the loop has turned.
    qsizetype sliceEnd = 0;
    qsizetype sliceLineBreaks = 0;
    while (sliceEnd < m_batchBytes && sliceLineBreaks < kBlocksPerStep) {
        const qsizetype lineBreak = m_pending.indexOf('\n', sliceEnd);
        const bool wholeLine = lineBreak >= 0 && lineBreak < m_batchBytes;
        const qsizetype next = wholeLine ? lineBreak + 1 : m_batchBytes;
        if (sliceEnd > 0 && next > kBytesPerStep)
            break;
        sliceEnd = next;
        if (wholeLine)
            ++sliceLineBreaks;
    }

    const QScopedValueRollback inserting(m_inserting, true);
    QTextCursor cursor(document());
    if (m_replaceDocument)
        cursor.select(QTextCursor::Document);
    else
        cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    if (sliceEnd == 0)
        cursor.removeSelectedText();
    else
        cursor.insertText(process_viewer_impl::decodeUtf8(m_pending.view().first(sliceEnd)));
    m_pending.dropFront(sliceEnd);
    m_pendingLineBreaks -= sliceLineBreaks;
    m_batchBytes -= sliceEnd;
    m_replaceDocument = false;

    const int blocks = document()->blockCount();
    if (blocks > kMaxBlocks) {
        cursor.movePosition(QTextCursor::Start, QTextCursor::MoveAnchor);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, blocks - kMaxBlocks);
        cursor.removeSelectedText();
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_sinceSlice.start();
}
