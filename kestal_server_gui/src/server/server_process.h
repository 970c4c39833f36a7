#pragma once

#include <QDeadlineTimer>
#include <QProcess>

class QTimer;

// The server's child process. It leads a process group of its own, which holds the
// processes it starts (a wrapper's real server, workers); it inherits none of the
// panel's descriptors beyond the three standard ones. The kernel kills it when the
// panel dies in any way; when the panel ends through exit() (a lost X connection) its
// group is ended first, in the order below.
//
// Ending it keeps one order: a start under way is given up to 2000 ms to finish, then
// the whole group is asked to end (SIGTERM) and killed (SIGKILL) when any of it is
// still there 2000 ms later. stopLater() goes through that order on the event loop;
// stopAndWait() goes through it at once, for the moments when the panel must not go on
// before the server is gone (quitting, destruction). What the server leaves in its
// group when it ends by itself is ended the same way.
class ServerProcess : public QProcess
{
    Q_OBJECT

public:
    static constexpr int kStartWaitMs = 2000;
    static constexpr int kTerminateWaitMs = 2000;

    explicit ServerProcess(QObject* parent = nullptr);
    // Ends a running server with stopAndWait().
    ~ServerProcess() override;

    void stopLater();
    void stopAndWait();
    // A stop has begun and the process has not ended yet.
    bool isStopping() const { return m_stopping; }
    // The process group of the last server while any of it may still run; else 0.
    qint64 processGroup() const { return m_group; }

private:
    void terminateNow();
    void killNow();
    // Forgets the group once none of it runs; true then.
    bool forgetEndedGroup();
    void onStarted();
    void onStartWaitTimeout();
    void onKillTimeout();
    void onStateChanged(QProcess::ProcessState state);

    QTimer* m_startWaitTimer = nullptr;
    QTimer* m_killTimer = nullptr;
    QDeadlineTimer m_killDeadline;
    bool m_stopping = false;
    bool m_terminated = false;
    qint64 m_group = 0;
};
