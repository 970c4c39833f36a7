#pragma once

#include "kestal_server_gui/os_layer/process_group.h"

#include <QDeadlineTimer>
#include <QProcess>

class QTimer;

namespace os_layer {
class StorageLock;
}

// The server's child process. It leads a process group of its own, which holds the
// processes it starts (a wrapper's real server, workers); it inherits none of the
// panel's descriptors beyond the three standard ones, and none of the signal
// dispositions the panel changed. The kernel kills it when the panel dies in any way;
// when the panel ends through exit() (a lost X connection) its group is ended first,
// in the order below.
//
// Ending it keeps one order: a start under way is given up to 2000 ms to finish, then
// the whole group is asked to end (SIGTERM) and killed (SIGKILL) when any of it is
// still there 2000 ms later. stopLater() goes through that order on the event loop;
// stopAndWait() goes through it at once, for the moments when the panel must not go on
// before the server is gone (quitting, destruction). What the server leaves in its
// group when it ends by itself is ended the same way.
//
// The server has ended when no process of it is left, in its group or adopted by the
// panel after it left the group: only then is it idle and ended() emitted, so nothing
// of one server ever meets the next on its storage.
// The group's id is held for the panel meanwhile (a pin, see process_group.h), and
// every process of it whose parent ends becomes the panel's child (child_reaper.h), so
// "none is left" is what the kernel says, however many processes the group has and
// however they fork and end. Processes that even SIGKILL does not end at once (one the
// panel may not signal, one in uninterruptible sleep on a hung network storage) are
// given up after a short wait: the panel says which and why, and they keep the
// storage's record (leftBehind() instead of ended()).
class ServerProcess : public QProcess
{
    Q_OBJECT

public:
    static constexpr int kStartWaitMs = 2000;
    static constexpr int kTerminateWaitMs = 2000;
    // How long a killed group may take to be gone before the panel goes on without it...
    static constexpr int kKillWaitMs = 500;
    // ... and, from the same kill, a process of it that waits in the kernel: on a crowded
    // machine the kernel may take that long to tear a killed process down (its exit
    // waiting for a shared library's mapping), where one hung on a storage that no longer
    // answers stays so.
    static constexpr int kKernelWaitMs = 2000;

    explicit ServerProcess(QObject* parent = nullptr);
    // Ends a running server with stopAndWait().
    ~ServerProcess() override;

    // The lock the server's child records itself in before it executes the server (see
    // StorageLock::recordThisProcessAsServer); null for none. It must outlive the start.
    void setStorageLock(const os_layer::StorageLock* lock) { m_storageLock = lock; }

    // Starts the server (QProcess::start) and follows its group from the moment the start
    // has returned: watched, pinned and given to the exit handlers before anything else of
    // the panel runs, so that a panel stuck right after it (its first paint waiting on a
    // display that no longer answers) still ends the server in order. A start through
    // QProcess::start alone is followed from started(), a turn of the event loop later.
    void startServer(QIODevice::OpenMode mode = QIODevice::ReadWrite);
    void stopLater();
    void stopAndWait();
    // A stop has begun and the server has not ended yet.
    bool isStopping() const { return m_stopping && !isIdle(); }
    // No server has been started, or the last one has ended with all of its group.
    bool isIdle() const { return !m_active; }
    // The process group of the last server while any of it may still run; else 0.
    qint64 processGroup() const { return m_group.id(); }

signals:
    // The server and all of its group have ended; once per start, or leftBehind().
    void ended();
    // The server has ended, and processes of its group that the kill did not end were
    // given up (logged): the panel no longer follows them. Once per start, instead of
    // ended().
    void leftBehind();
    // The server's child could not record the server in the storage lock (an errno
    // value) and ended before it ran the server; ended() follows.
    void recordFailed(int error);

private:
    void terminateNow();
    void killNow();
    // Checks the group; once none of it is left, the server has ended.
    bool checkEnded();
    // Gives up on what of the group the kill did not end, saying which and why; false,
    // giving up nothing, while what is left waits in the kernel within its time.
    bool giveUp();
    void finish(bool leftBehind);
    // Watches and pins the group the child of this start leads, and gives it to the exit
    // handlers.
    void followGroup();
    void onChildEnded();
    void onStarted();
    void onStartWaitTimeout();
    void onKillTimeout();
    void onStateChanged(QProcess::ProcessState state);

    QTimer* m_startWaitTimer = nullptr;
    QTimer* m_killTimer = nullptr;
    QTimer* m_groupPollTimer = nullptr;
    QDeadlineTimer m_killDeadline;
    QDeadlineTimer m_giveUpDeadline;
    QDeadlineTimer m_kernelWaitDeadline;
    const os_layer::StorageLock* m_storageLock = nullptr;
    os_layer::ChildFailureReport m_childFailure;
    bool m_active = false;
    bool m_stopping = false;
    bool m_terminated = false;
    bool m_killed = false;
    os_layer::WatchedProcessGroup m_group;
    // What of the server has had its SIGTERM in this stop.
    os_layer::ProcessSet m_told;
    os_layer::ProcessGroupPin m_pin;
};
