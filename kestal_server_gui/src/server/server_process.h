#pragma once

#include <QDeadlineTimer>
#include <QProcess>

class QTimer;

// The server's child process. It is tied to the panel: the kernel kills it when the
// panel dies in any way, and it inherits none of the panel's descriptors beyond the
// three standard ones.
//
// Ending it keeps one order: a start under way is given up to 2000 ms to finish, then
// the server is asked to end (SIGTERM) and killed (SIGKILL) when it has not ended
// 2000 ms later. stopLater() goes through that order on the event loop; stopAndWait()
// goes through it at once, for the moments when the panel must not go on before the
// server is gone (quitting, destruction).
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

private:
    void terminateNow();
    void onStarted();
    void onStartWaitTimeout();
    void onKillTimeout();
    void onStateChanged(QProcess::ProcessState state);

    QTimer* m_startWaitTimer = nullptr;
    QTimer* m_killTimer = nullptr;
    QDeadlineTimer m_killDeadline;
    bool m_stopping = false;
    bool m_terminated = false;
};
