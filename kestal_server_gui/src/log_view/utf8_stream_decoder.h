#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace process_viewer_impl {

// Decodes one byte stream as UTF-8 piece by piece: a character split across two
// pieces is held back until its last byte arrives. Invalid bytes become replacement
// characters, as QString::fromUtf8 makes them.
class Utf8StreamDecoder
{
public:
    QString decode(QByteArrayView bytes);
    // The bytes of an unfinished character, as replacement text; the decoder starts anew.
    QString finish();
    void reset() { m_held.clear(); }

private:
    QByteArray m_held;
};

}  // namespace process_viewer_impl
