#include "kestal_server_gui/log_view/utf8_stream_splitter.h"

#include <QStringDecoder>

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

QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QByteArrayView Utf8StreamSplitter::take(QByteArrayView bytes)
{
    QByteArrayView whole = bytes;
    if (!m_held.isEmpty()) {
        m_joined = m_held;
        m_joined.append(bytes);
        whole = m_joined;
    }
    const qsizetype tail = incompleteTail(whole);
    m_held = whole.last(tail).toByteArray();
    whole.chop(tail);
    if (m_atStart && !whole.isEmpty()) {
        m_atStart = false;
        if (whole.startsWith("\xEF\xBB\xBF"))
            whole = whole.sliced(3);
    }
    return whole;
}

QByteArray Utf8StreamSplitter::finish()
{
    QByteArray held;
    held.swap(m_held);
    m_atStart = true;
    return held;
}

}  // namespace process_viewer_impl
