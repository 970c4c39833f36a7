#include "kestal_server_gui/log_view/utf8_stream_splitter.h"

#include <QStringDecoder>

#include <cstring>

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

// The length of the well-formed character at p, or 0 when the byte there starts none:
// the ranges of the second byte leave out overlong forms, surrogates and code points past
// U+10FFFF, which is what the decoder rejects.
qsizetype wellFormedLength(const uchar* p, const uchar* end)
{
    const uchar c = p[0];
    qsizetype length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

Utf8Prefix utf8Prefix(QByteArrayView bytes, qsizetype maxChars)
{
    // Log lines are mostly ASCII: eight bytes at a time while they are, else byte by
    // byte up to the next eight.
    constexpr qsizetype kWord = 8;
    const uchar* const begin = reinterpret_cast<const uchar*>(bytes.data());
    const uchar* const end = begin + bytes.size();
    const uchar* p = begin;
    qsizetype chars = 0;
    while (p < end && chars < maxChars) {
        if (end - p >= kWord && maxChars - chars >= kWord) {
            quint64 word;
            std::memcpy(&word, p, kWord);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += kWord;
                chars += kWord;
                continue;
            }
        }
        for (const uchar* const stop = p + qMin(kWord, end - p); p < stop && chars < maxChars; ++chars)
            p += *p < 0x80 ? 1 : qMax<qsizetype>(1, wellFormedLength(p, end));
    }
    return {p - begin, chars};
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
