#include "kestal_server_gui/log_view/pending_text.h"

#include <cstring>

namespace process_viewer_impl {

qsizetype PendingText::indexOf(char c, qsizetype from) const
{
    const qsizetype found = m_bytes.indexOf(c, m_start + from);
    return found < 0 ? -1 : found - m_start;
}

void PendingText::dropFront(qsizetype bytes)
{
    if (bytes >= size()) {
        clear();
        return;
    }
    m_start += bytes;
    if (m_start <= size())
        return;
    // Moving what is left costs less than what was taken since the last move.
    char* const data = m_bytes.data();
    const qsizetype left = size();
    std::memmove(data, data + m_start, size_t(left));
    m_bytes.truncate(left);
    m_start = 0;
}

void PendingText::clear()
{
    m_bytes = QByteArray();
    m_start = 0;
}

}  // namespace process_viewer_impl
