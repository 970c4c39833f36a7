#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace process_viewer_impl {

// UTF-8 to text, leniently (invalid bytes become U+FFFD). A U+FEFF is a character
// wherever it stands: QString::fromUtf8 would drop it at the start of every piece.
QString decodeUtf8(QByteArrayView bytes);

// The first characters of UTF-8 bytes, counted as decodeUtf8 shows them: a well-formed
// character counts one, and so does every byte that is not part of one (each shows as
// one U+FFFD).
struct Utf8Prefix
{
    qsizetype bytes = 0;   // how far the characters reach; never into a character
    qsizetype chars = 0;
};
// The first maxChars characters of the bytes, or all of them when there are fewer.
Utf8Prefix utf8Prefix(QByteArrayView bytes, qsizetype maxChars);

// Cuts one UTF-8 byte stream into pieces that end on whole characters: a character
// split across two reads is held back until its last byte arrives. A byte-order mark
// that opens the stream is left out; any later U+FEFF stays. Pieces cut this way decode
// with decodeUtf8, one after the other or joined, to the text of the whole stream.
class Utf8StreamSplitter
{
public:
    // The held bytes and the new ones up to the last whole character. The result views
    // `bytes`, or this object when bytes were held; it is valid until the next call.
    QByteArrayView take(QByteArrayView bytes);
    // The bytes of an unfinished character (they decode as invalid); the stream starts anew.
    QByteArray finish();

private:
    QByteArray m_held;
    QByteArray m_joined;
    bool m_atStart = true;
};

}  // namespace process_viewer_impl
