#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace process_viewer_impl {

// Cuts one UTF-8 byte stream into pieces that end on whole characters: a character
// split across two reads is held back until its last byte arrives. Pieces cut this way
// decode, one after the other or joined, to the text of the whole stream.
class Utf8StreamSplitter
{
public:
    // The held bytes and the new ones up to the last whole character. The result views
    // `bytes`, or this object when bytes were held; it is valid until the next call.
    QByteArrayView take(QByteArrayView bytes);
    // The bytes of an unfinished character (they decode as invalid); the stream starts anew.
    QByteArray finish();
    void reset() { m_held.clear(); }

private:
    QByteArray m_held;
    QByteArray m_joined;
};

}  // namespace process_viewer_impl
