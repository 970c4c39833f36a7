#include "kestal_server_gui/server/server_process.h"

#include "kestal_server_gui/os_layer/child_reaper.h"
#include "kestal_server_gui/os_layer/child_setup.h"
#include "kestal_server_gui/os_layer/storage_lock.h"
#include "pelux_core/os_layer/signal_disposition.h"
#include "pelux_core/os_layer/system_error.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>

namespace {

// How often a group whose leader has gone is looked at until the rest of it has ended;
// the end of a process that the panel reaps is seen at once.
constexpr int kGroupPollMs = 50;
// How many times, 2 ms apart, a give-up looks again for what is still there, when what
// it found has ended or is new.
constexpr int kGiveUpLooks = 25;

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
    if (os_layer::ChildReaper* reaper = os_layer::ChildReaper::global())
        connect(reaper, &os_layer::ChildReaper::childEnded, this, &ServerProcess::onChildEnded);

    const os_layer::ProcessId panel = os_layer::currentProcessId();
    setChildProcessModifier([this, panel] {
        // First, so that no handler of the panel's runs in the child; then no signal
        // blocked, whatever mask the panel was started with.
        os_layer::restoreStartDispositionsInChild();
        os_layer::unblockAllSignals();
        os_layer::killChildWithParent(panel);
        os_layer::becomeProcessGroupLeader();
        // No server that its storage lock does not name.
        if (m_storageLock) {
            if (const int error = m_storageLock->recordThisProcessAsServer())
                m_childFailure.giveUp(error);
        }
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
        const auto lookMs = [this] { return m_killed ? os_layer::kKilledGroupPollMs : 20; };
        // The leader is waited for a look at a time: what leaves the group meanwhile is
        // followed at each (checkEnded), however long the leader takes.
        while (state() != QProcess::NotRunning) {
            if (waitForFinished(qMin(lookMs(), msLeft(deadline))))
                break;
            if (deadline.hasExpired())
                return isIdle();
            checkEnded();
        }
        while (!checkEnded()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(lookMs());
        }
        return true;
    };
    if (!isIdle() && !endsBy(m_killDeadline)) {
        killNow();
        // Given up on after kKillWaitMs unless what is left waits in the kernel.
        endsBy(m_kernelWaitDeadline);
    }
    if (!isIdle())
        giveUp();
}

void ServerProcess::terminateNow()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_killDeadline = QDeadlineTimer(kTerminateWaitMs);
    m_killTimer->start();
    if (!m_group.signal(SIGTERM, &m_told, msLeft(m_killDeadline)) && state() != QProcess::NotRunning) {
        terminate();
        ::kill(pid_t(processId()), SIGCONT);
    }
    // Looked at from now on, the leader's end or not: see checkEnded.
    if (!m_groupPollTimer->isActive())
        m_groupPollTimer->start();
}

void ServerProcess::killNow()
{
    m_killed = true;
    m_giveUpDeadline = QDeadlineTimer(kKillWaitMs);
    m_kernelWaitDeadline = QDeadlineTimer(kKernelWaitMs);
    m_group.signal(SIGKILL, nullptr, msLeft(m_giveUpDeadline));
    if (state() != QProcess::NotRunning)
        kill();
    m_groupPollTimer->start(os_layer::kKilledGroupPollMs);
}

bool ServerProcess::checkEnded()
{
    if (isIdle())
        return true;
    const bool leaderRuns = state() != QProcess::NotRunning;
    if (leaderRuns && !m_terminated)
        return false;
    // What has ended is reaped before the rest is looked at: a stop that waits on the
    // GUI thread turns no event loop, and a worker that forks its successor over and
    // over would leave a zombie for each generation.
    os_layer::ChildReaper::reapOrphans();
    // Once the stop has begun, what is found now (a process whose parent has ended is
    // the panel's child by then) gets what the rest got; while the leader still runs,
    // so does what has left the group meanwhile (a generation of such a worker).
    const bool left = m_killed       ? m_group.signal(SIGKILL, nullptr, msLeft(m_giveUpDeadline))
                      : m_terminated ? m_group.signal(SIGTERM, &m_told, msLeft(m_killDeadline))
                                     : m_group.refresh();
    if (leaderRuns)
        return false;
    if (left) {
        os_layer::endProcessGroupAtExit(m_group);
        if (m_killed && m_giveUpDeadline.hasExpired()) {
            if (giveUp())
                return true;
            // What is left waits in the kernel: looked at as a group whose leader has gone.
            m_groupPollTimer->start(kGroupPollMs);
            return false;
        }
        if (!m_groupPollTimer->isActive())
            m_groupPollTimer->start();
        return false;
    }
    finish(false);
    return true;
}

bool ServerProcess::giveUp()
{
    // Only what is still there, and has outlived a SIGKILL, is given up: a process that
    // has ended since it was last looked at is not named, and one that came meanwhile
    // (the successor of a worker that forks over and over) gets its SIGKILL first.
    os_layer::ProcessId member = 0;
    os_layer::ProcessId seen = 0;
    long long seenStartTime = -1;
    QString why;
    for (int look = 0; look < kGiveUpLooks && !member; ++look) {
        if (look > 0)
            QThread::msleep(os_layer::kKilledGroupPollMs);
        os_layer::ChildReaper::reapOrphans();
        os_layer::ProcessStatus status;
        const os_layer::ProcessId candidate =
            state() != QProcess::NotRunning && os_layer::readProcessStatus(processId(), &status) ? processId()
                                                                                                 : m_group.liveMember();
        if (!candidate)
            break;
        const long long startTime = os_layer::processStartTime(candidate);
        if ((candidate != seen || startTime != seenStartTime) && look + 1 < kGiveUpLooks) {
            seen = candidate;
            seenStartTime = startTime;
            m_group.signal(SIGKILL);
            continue;
        }
        if (const int error = os_layer::signalError(candidate)) {
            if (error == ESRCH)
                continue;
            bool known = false;
            why = os_layer::systemErrorText(error, &known);
        } else if (!os_layer::readProcessStatus(candidate, &status)) {
            continue;
        } else if (status.state == 'D') {
            if (!m_kernelWaitDeadline.hasExpired())
                return false;
            why = QStringLiteral("it waits in the kernel (uninterruptible sleep)");
        } else {
            why = QStringLiteral("it still runs after SIGKILL");
        }
        member = candidate;
    }
    if (member) {
        qCritical() << "A process of the server could not be ended:" << member << why;
        // The group is in the lock's record already; those that left it are named too,
        // so that they keep the storage from the next server as the group does. Each is
        // a live child of the panel when it is listed.
        if (m_storageLock) {
            QList<os_layer::ProcessId> outside;
            auto collect = [&outside](os_layer::ProcessId process) {
                outside << process;
                return true;
            };
            m_group.forEachAdopted(collect);
            if (!outside.isEmpty())
                m_storageLock->recordProcessesOutsideTheGroup(outside);
        }
    }
    finish(member != 0);
    return true;
}

void ServerProcess::finish(bool leftBehind)
{
    m_startWaitTimer->stop();
    m_killTimer->stop();
    m_groupPollTimer->stop();
    m_groupPollTimer->setInterval(kGroupPollMs);
    // What ended while the last look went on: none of it stays a zombie.
    os_layer::ChildReaper::reapOrphans();
    m_group.forget();
    m_pin.release();
    os_layer::endProcessGroupAtExit(m_group);
    m_told.clear();
    m_stopping = false;
    m_terminated = false;
    m_killed = false;
    if (m_active) {
        m_active = false;
        if (leftBehind)
            emit this->leftBehind();
        else
            emit ended();
    }
}

void ServerProcess::onChildEnded()
{
    // A process of the group that the panel reaped may have been its last.
    if (!isIdle() && state() == QProcess::NotRunning)
        checkEnded();
}

void ServerProcess::startServer(QIODevice::OpenMode mode)
{
    start(mode);
    // A start that could not fork has said so and ended already.
    if (state() != QProcess::NotRunning)
        followGroup();
}

void ServerProcess::followGroup()
{
    const os_layer::ProcessId leader = processId();
    // The child makes itself the leader of its group before it runs the server. Qt 6.4
    // vforks, so its start returns once the child has run the server or ended; one that
    // forks returns at once, maybe before the child has got that far: the panel does the
    // same, so the group is there either way. The child's end reaches this object only
    // on the event loop or in a wait, so it has not been reaped, ended or not, and the
    // pin joins the group while the leader holds its id.
    os_layer::makeChildProcessGroupLeader(leader);
    m_group.watch(leader);
    if (m_group.isWatched())
        m_pin.pin(leader);
    os_layer::endProcessGroupAtExit(m_group);
}

void ServerProcess::onStarted()
{
    // A start through QProcess::start alone is followed from here.
    if (m_group.id() != processId())
        followGroup();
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
        m_childFailure.clear();
        break;
    case QProcess::Running:
        break;
    case QProcess::NotRunning:
        m_startWaitTimer->stop();
        if (const int error = m_childFailure.error()) {
            m_childFailure.clear();
            emit recordFailed(error);
        }
        if (!checkEnded()) {
            // The server has gone and left processes in its group: they go the same
            // way, and the kill at the end of the wait reaches those that stay.
            terminateNow();
        }
        break;
    }
}
