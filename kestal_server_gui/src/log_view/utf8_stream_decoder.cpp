#include "log_view/utf8_stream_decoder.h"

namespace process_viewer_impl {

namespace {

// The length of the incomplete character at the end of the bytes: the last lead byte
// within the last three, when fewer bytes than it announces follow it.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const uchar c = uchar(bytes.at(size - back));
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte: keep looking for its lead
        qsizetype needed = 0;
        if ((c & 0xE0) == 0xC0)
            needed = 2;
        else if ((c & 0xF0) == 0xE0)
            needed = 3;
        else if ((c & 0xF8) == 0xF0)
            needed = 4;
        return needed > back ? back : 0;
    }
    return 0;
}

}  // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    if (m_held.isEmpty()) {
        const qsizetype tail = incompleteTail(bytes);
        m_held = bytes.last(tail).toByteArray();
        return QString::fromUtf8(bytes.first(bytes.size() - tail));
    }
    QByteArray joined = m_held + bytes.toByteArray();
    const qsizetype tail = incompleteTail(joined);
    m_held = joined.right(tail);
    joined.chop(tail);
    return QString::fromUtf8(joined);
}

QString Utf8StreamDecoder::finish()
{
    const QString text = QString::fromUtf8(m_held);
    m_held.clear();
    return text;
}

}  // namespace process_viewer_impl
