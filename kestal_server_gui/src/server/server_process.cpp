#include "kestal_server_gui/server/server_process.h"

#include "kestal_server_gui/os_layer/child_setup.h"
#include "kestal_server_gui/os_layer/storage_lock.h"
#include "pelux_core/os_layer/signal_disposition.h"

#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

// How often a group whose leader has gone is looked at until the rest of it has ended.
constexpr int kGroupPollMs = 50;

int msLeft(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

ServerProcess::ServerProcess(QObject* parent)
    : QProcess(parent)
    , m_startWaitTimer(new QTimer(this))
    , m_killTimer(new QTimer(this))
    , m_groupPollTimer(new QTimer(this))
{
    m_startWaitTimer->setSingleShot(true);
    m_startWaitTimer->setInterval(kStartWaitMs);
    m_killTimer->setSingleShot(true);
    m_killTimer->setInterval(kTerminateWaitMs);
    m_groupPollTimer->setInterval(kGroupPollMs);
    connect(m_startWaitTimer, &QTimer::timeout, this, &ServerProcess::onStartWaitTimeout);
    connect(m_killTimer, &QTimer::timeout, this, &ServerProcess::onKillTimeout);
    connect(m_groupPollTimer, &QTimer::timeout, this, &ServerProcess::checkEnded);
    connect(this, &QProcess::started, this, &ServerProcess::onStarted);
    connect(this, &QProcess::stateChanged, this, &ServerProcess::onStateChanged);

    const os_layer::ProcessId panel = os_layer::currentProcessId();
    setChildProcessModifier([this, panel] {
        // First, so that no handler of the panel's runs in the child.
        os_layer::restoreStartDispositionsInChild();
        os_layer::killChildWithParent(panel);
        os_layer::becomeProcessGroupLeader();
        if (m_storageLock)
            m_storageLock->recordThisProcessAsServer();
        os_layer::closeInheritedDescriptorsOnExec();
        os_layer::enlargeOutputPipes();
    });
}

ServerProcess::~ServerProcess()
{
    stopAndWait();
    // From here on no signal of the process reaches this object's half-destroyed
    // handlers, nor anyone else's.
    m_startWaitTimer->stop();
    m_killTimer->stop();
    m_groupPollTimer->stop();
    disconnect(this, nullptr, this, nullptr);
    m_startWaitTimer->disconnect(this);
    m_killTimer->disconnect(this);
    m_groupPollTimer->disconnect(this);
    if (state() != QProcess::NotRunning) {
        // A server that even SIGKILL did not end has been given up: QProcess's own
        // destructor would wait 30 s more for it.
        const QSignalBlocker blocker(this);
        setProcessState(QProcess::NotRunning);
    }
}

void ServerProcess::stopLater()
{
    if (isIdle())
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
    if (isIdle())
        return;
    m_stopping = true;
    if (state() == QProcess::Starting) {
        const int left = m_startWaitTimer->isActive() ? m_startWaitTimer->remainingTime() : kStartWaitMs;
        m_startWaitTimer->stop();
        waitForStarted(qMax(left, 0));
    }
    terminateNow();
    // The leader first, then what it leaves in its group; each wait reports the end
    // through the state handler, which may find the server ended.
    const auto endsBy = [this](const QDeadlineTimer& deadline) {
        if (state() != QProcess::NotRunning && !waitForFinished(msLeft(deadline)))
            return isIdle();
        while (!checkEnded()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    };
    if (!isIdle() && !endsBy(m_killDeadline)) {
        killNow();
        endsBy(m_giveUpDeadline);
    }
    finish();
}

void ServerProcess::terminateNow()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (!m_group.signal(SIGTERM) && state() != QProcess::NotRunning)
        terminate();
    m_killDeadline = QDeadlineTimer(kTerminateWaitMs);
    m_killTimer->start();
}

void ServerProcess::killNow()
{
    m_killed = true;
    m_giveUpDeadline = QDeadlineTimer(kKillWaitMs);
    m_group.signal(SIGKILL);
    if (state() != QProcess::NotRunning)
        kill();
    if (!m_groupPollTimer->isActive())
        m_groupPollTimer->start();
}

bool ServerProcess::checkEnded()
{
    if (isIdle())
        return true;
    if (state() != QProcess::NotRunning)
        return false;
    const bool left = m_group.refresh();
    os_layer::endProcessGroupAtExit(m_group);
    if (left && !(m_killed && m_giveUpDeadline.hasExpired())) {
        if (!m_groupPollTimer->isActive())
            m_groupPollTimer->start();
        return false;
    }
    finish();
    return true;
}

void ServerProcess::finish()
{
    m_startWaitTimer->stop();
    m_killTimer->stop();
    m_groupPollTimer->stop();
    m_group.forget();
    os_layer::endProcessGroupAtExit(m_group);
    m_stopping = false;
    m_terminated = false;
    m_killed = false;
    if (m_active) {
        m_active = false;
        emit ended();
    }
}

void ServerProcess::onStarted()
{
    // The child made itself the leader of this group before it ran the server.
    m_group.watch(processId());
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
    if (!checkEnded())
        killNow();
}

void ServerProcess::onStateChanged(QProcess::ProcessState state)
{
    switch (state) {
    case QProcess::Starting:
        m_active = true;
        break;
    case QProcess::Running:
        break;
    case QProcess::NotRunning:
        m_startWaitTimer->stop();
        m_group.leaderReaped();
        if (!checkEnded()) {
            // The server has gone and left processes in its group: they go the same
            // way, and the kill at the end of the wait reaches those that stay.
            terminateNow();
        }
        break;
    }
}
