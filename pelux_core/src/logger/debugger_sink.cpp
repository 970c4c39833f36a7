#include "logger/debugger_sink.h"

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace application_logger_impl {

namespace {

// The one place that asks the OS: the process status text, read without Qt so that
// nothing here can log while the logger runs.
QByteArray readOwnProcessStatus()
{
    QByteArray status;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return status;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        status.append(buffer, qsizetype(count));
    }
    ::close(fd);
    return status;
}

class ProcStatusDebuggerSink final : public DebuggerSink
{
public:
    bool isDebuggerAttached() override
    {
        // A debugger can attach at any time, but the status file is not read for
        // every line: once a second is soon enough.
        const auto now = std::chrono::steady_clock::now();
        if (!m_checked || now - m_lastCheck >= std::chrono::seconds(1)) {
            m_attached = tracerPidFromStatus(readOwnProcessStatus()) != 0;
            m_lastCheck = now;
            m_checked = true;
        }
        return m_attached;
    }

    void write(const QString&) override {}

private:
    bool m_checked = false;
    bool m_attached = false;
    std::chrono::steady_clock::time_point m_lastCheck;
};

}  // namespace

DebuggerSink& platformDebuggerSink()
{
    static ProcStatusDebuggerSink sink;
    return sink;
}

qint64 tracerPidFromStatus(const QByteArray& status)
{
    static const QByteArray key("TracerPid:");
    qsizetype at = 0;
    while ((at = status.indexOf(key, at)) >= 0) {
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

}  // namespace application_logger_impl
