#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace os_layer {

// The requests to end that come from outside the panel, delivered to its event loop:
// on Windows the end of the session arrives as a window message (WM_ENDSESSION); on
// this OS as SIGTERM (log-out, shutdown, `kill`), SIGHUP (the terminal went away) or
// SIGINT (Ctrl+C). Left at their defaults they end the process at once, and the server
// would then be killed by the parent-death signal without a chance to flush its
// storage.
//
// The handler only writes the signal's number to a pipe, close-on-exec and
// non-blocking (the self-pipe: write is safe in a signal handler, and the loop reads
// the other end through a socket notifier). A signal that comes before the event loop
// runs waits in the pipe. One notifier exists at a time; its destruction puts the
// dispositions back as they were. The pipe stays open for the life of the process, so
// a handler that runs while a notifier goes never writes into a descriptor that was
// closed and reused.
//
// A request that the event loop has not taken 5 s after it came finds the panel stuck
// (the toolkit waiting for good on a thread that the process limit did not let start,
// before the window shows): a timer armed by the handler then ends the process, so that
// it does not hold its single-instance lock with no way out. Its signal's handler
// first says why in the log, and ends the server's group as a quit does (SIGTERM, up to
// 2000 ms, SIGKILL), so the server is always told before it is ended; then SIGKILL.
// Once the loop has taken a request, the panel quits in order, however long that takes.
//
// SIGHUP and SIGINT that were ignored when the panel started stay ignored: started
// under nohup, it outlives its terminal; as a background job, it does not take a
// Ctrl+C meant for the foreground. In a child between fork and exec (the server's)
// the handler passes the signal on to its default action instead of writing: that
// pipe is the panel's.
class QuitSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignalNotifier(QObject* parent = nullptr);
    ~QuitSignalNotifier() override;

    // Whether the handlers are in place.
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // From the event loop, once per signal that arrived.
    void received(int signal);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

// "SIGTERM", "SIGINT", "SIGHUP", or "signal <n>".
QString signalName(int signal);

// Run first in main, before any thread starts (threads take their mask from the thread
// that starts them): unblocks the signals the panel handles, its quit signals, SIGCHLD
// and the stuck-loop timer's. A blocked mask survives exec, and a launcher that forgot
// to reset its own would leave SIGTERM to wait for good and SIGCHLD unreaped on.
void unblockHandledSignals();

}  // namespace os_layer
