#include "server/server_process.h"

#include "os_layer/child_setup.h"

#include <QTimer>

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
    if (state() == QProcess::NotRunning)
        return;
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
    if (state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    if (state() == QProcess::Starting) {
        const int left = m_startWaitTimer->isActive() ? m_startWaitTimer->remainingTime() : kStartWaitMs;
        m_startWaitTimer->stop();
        waitForStarted(qMax(left, 0));
        if (state() == QProcess::NotRunning)
            return;
    }
    terminateNow();
    if (waitForFinished(int(qMax<qint64>(m_killDeadline.remainingTime(), 0))))
        return;
    kill();
    waitForFinished(kKillWaitMs);
}

void ServerProcess::terminateNow()
{
    if (m_terminated)
        return;
    m_terminated = true;
    terminate();
    m_killDeadline = QDeadlineTimer(kTerminateWaitMs);
    m_killTimer->start();
}

void ServerProcess::onStarted()
{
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
    if (state() != QProcess::NotRunning)
        kill();
}

void ServerProcess::onStateChanged(QProcess::ProcessState state)
{
    if (state != QProcess::NotRunning)
        return;
    m_startWaitTimer->stop();
    m_killTimer->stop();
    m_stopping = false;
    m_terminated = false;
}
