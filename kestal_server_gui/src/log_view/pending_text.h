#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace process_viewer_impl {

// Bytes on their way to the document: added at the end, taken from the front. While
// output pours in, the view keeps the last lines here and loses one from the front for
// each it gains. Taking from the front only moves the start on; what is left is moved
// down in place once more has been taken than is left, so a full buffer is neither
// copied for every line nor allocated again.
class PendingText
{
public:
    QByteArrayView view() const { return QByteArrayView(m_bytes).sliced(m_start); }
    qsizetype size() const { return m_bytes.size() - m_start; }
    bool isEmpty() const { return size() == 0; }
    bool endsWith(char c) const { return !isEmpty() && m_bytes.back() == c; }
    // The position of the first c from `from` on, or -1.
    qsizetype indexOf(char c, qsizetype from = 0) const;

    void append(QByteArrayView bytes) { m_bytes.append(bytes); }
    void append(char c) { m_bytes.append(c); }
    // Takes the first `bytes` bytes away; taking all of them frees the memory.
    void dropFront(qsizetype bytes);
    void clear();

private:
    QByteArray m_bytes;
    qsizetype m_start = 0;
};

}  // namespace process_viewer_impl
