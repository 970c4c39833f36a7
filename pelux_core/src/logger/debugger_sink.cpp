#include "pelux_core/logger/debugger_sink.h"

#include "pelux_core/os_layer/debugger_presence.h"

#include <chrono>

namespace application_logger_impl {

namespace {

class ProcStatusDebuggerSink final : public DebuggerSink
{
public:
    bool isDebuggerAttached() override
    {
        // A debugger can attach at any time, but the status file is not read for
        // every line: once a second is soon enough.
        const auto now = std::chrono::steady_clock::now();
        if (!m_checked || now - m_lastCheck >= std::chrono::seconds(1)) {
            m_attached = os_layer::isDebuggerPresent();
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

}  // namespace application_logger_impl
