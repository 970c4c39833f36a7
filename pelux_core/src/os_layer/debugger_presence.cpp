/*
 * Tells whether this process is traced from the TracerPid line of its own status file, parsed by a
 * function that takes any status text.
 */
#include "pelux_core/os_layer/debugger_presence.h"

#include "pelux_core/os_layer/file_system.h"

namespace os_layer {

bool isDebuggerPresent()
{
    QByteArray status;
    if (readWholeFile(QStringLiteral("/proc/self/status"), &status) != 0)
        return false;
    return tracerPidFromStatus(status) != 0;
}

qint64 tracerPidFromStatus(const QByteArray& status)
{
    static const QByteArray key("TracerPid:");
    qsizetype at = 0;
    while ((at = status.indexOf(key, at)) >= 0) {
        // A key counts only at a line start; one found mid-line is skipped and the search resumes
        // after it.
        if (at == 0 || status.at(at - 1) == '\n')
            break;
        at += key.size();
    }
    if (at < 0)
        return 0;
    qsizetype end = status.indexOf('\n', at);
    if (end < 0)
        end = status.size();
    bool ok = false;
    const qint64 pid = status.mid(at + key.size(), end - at - key.size()).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

}  // namespace os_layer
