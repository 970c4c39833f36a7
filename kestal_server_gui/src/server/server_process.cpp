#include "kestal_server_gui/server/server_process.h"

#include "kestal_server_gui/os_layer/child_setup.h"
#include "kestal_server_gui/os_layer/process_group.h"

#include <QTimer>

#include <csignal>

namespace {
// How long a killed server may take to be gone; SIGKILL cannot be refused.
constexpr int kKillWaitMs = 5000;
}  // namespace

ServerProcess::ServerProcess(QObject* parent)
    : QProcess(parent)
    , m_startWaitTimer(new QTimer(this))
    , m_killTimer(new QTimer(this))
{
    m_startWaitTimer->setSingleShot(true);
    m_startWaitTimer->setInterval(kStartWaitMs);
    m_killTimer->setSingleShot(true);
    m_killTimer->setInterval(kTerminateWaitMs);
    connect(m_startWaitTimer, &QTimer::timeout, this, &ServerProcess::onStartWaitTimeout);
    connect(m_killTimer, &QTimer::timeout, this, &ServerProcess::onKillTimeout);
    connect(this, &QProcess::started, this, &ServerProcess::onStarted);
    connect(this, &QProcess::stateChanged, this, &ServerProcess::onStateChanged);

    const os_layer::ProcessId panel = os_layer::currentProcessId();
    setChildProcessModifier([panel] {
        os_layer::killChildWithParent(panel);
        os_layer::becomeProcessGroupLeader();
        os_layer::closeInheritedDescriptorsOnExec();
        os_layer::enlargeOutputPipes();
    });
}

ServerProcess::~ServerProcess()
{
    stopAndWait();
    // A server still there after the kill is waited for once more by QProcess's own
    // destructor, whose signals must not reach this object's half-destroyed handlers.
    m_startWaitTimer->stop();
    m_killTimer->stop();
    disconnect(this, nullptr, this, nullptr);
    m_startWaitTimer->disconnect(this);
    m_killTimer->disconnect(this);
}

void ServerProcess::stopLater()
{
    if (state() == QProcess::NotRunning) {
        // What an ended server left in its group goes as well.
        if (!forgetEndedGroup())
            terminateNow();
        return;
    }
    m_stopping = true;
    if (state() == QProcess::Starting) {
        if (!m_startWaitTimer->isActive())
            m_startWaitTimer->start();
        return;
    }
    terminateNow();
}

void ServerProcess::stopAndWait()
{
    if (state() == QProcess::NotRunning) {
        if (forgetEndedGroup())
            return;
        terminateNow();
    } else {
        m_stopping = true;
        if (state() == QProcess::Starting) {
            const int left = m_startWaitTimer->isActive() ? m_startWaitTimer->remainingTime() : kStartWaitMs;
            m_startWaitTimer->stop();
            waitForStarted(qMax(left, 0));
            if (state() == QProcess::NotRunning && forgetEndedGroup())
                return;
        }
        terminateNow();
    }
    const auto left = [this] { return int(qMax<qint64>(m_killDeadline.remainingTime(), 0)); };
    bool ended = state() == QProcess::NotRunning || waitForFinished(left());
    // The server may be gone while what it started is still ending.
    const qint64 group = m_group;
    if (ended && group)
        ended = os_layer::waitForProcessGroupEnd(group, left());
    if (!ended) {
        killNow();
        if (state() != QProcess::NotRunning)
            waitForFinished(kKillWaitMs);
        if (group)
            os_layer::waitForProcessGroupEnd(group, kKillWaitMs);
    }
    m_killTimer->stop();
    m_terminated = false;
    forgetEndedGroup();
}

void ServerProcess::terminateNow()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (!m_group || !os_layer::signalProcessGroup(m_group, SIGTERM))
        terminate();
    m_killDeadline = QDeadlineTimer(kTerminateWaitMs);
    m_killTimer->start();
}

void ServerProcess::killNow()
{
    if (m_group)
        os_layer::signalProcessGroup(m_group, SIGKILL);
    if (state() != QProcess::NotRunning)
        kill();
}

bool ServerProcess::forgetEndedGroup()
{
    if (m_group && os_layer::liveMemberOfProcessGroup(m_group))
        return false;
    if (m_group) {
        m_group = 0;
        os_layer::endProcessGroupAtExit(0);
    }
    return true;
}

void ServerProcess::onStarted()
{
    if (m_group && m_killTimer->isActive()) {
        // What the last server left is still ending: it must not meet the new one.
        os_layer::signalProcessGroup(m_group, SIGKILL);
    }
    m_killTimer->stop();
    m_terminated = false;
    // The child made itself the leader of this group before it ran the server.
    m_group = processId();
    os_layer::endProcessGroupAtExit(m_group);
    if (m_stopping && m_startWaitTimer->isActive()) {
        m_startWaitTimer->stop();
        terminateNow();
    }
}

void ServerProcess::onStartWaitTimeout()
{
    if (state() != QProcess::NotRunning)
        terminateNow();
}

void ServerProcess::onKillTimeout()
{
    if (state() != QProcess::NotRunning || !forgetEndedGroup())
        killNow();
}

void ServerProcess::onStateChanged(QProcess::ProcessState state)
{
    if (state != QProcess::NotRunning)
        return;
    m_startWaitTimer->stop();
    m_stopping = false;
    if (forgetEndedGroup()) {
        m_killTimer->stop();
        m_terminated = false;
        return;
    }
    // The server has gone and left processes in its group: they go the same way, and
    // the kill at the end of the wait reaches those that stay.
    terminateNow();
}
