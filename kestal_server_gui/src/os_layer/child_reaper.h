#pragma once

#include <QObject>

class QSocketNotifier;

namespace os_layer {

// The panel as the reaper of its server's processes. On Windows a job object keeps the
// books of a process tree. On this OS a process whose parent ends goes to init, out of
// the panel's sight, unless the panel is a child subreaper (prctl
// PR_SET_CHILD_SUBREAPER): then every process of the server's tree whose parent ends
// becomes the panel's child, and the panel must reap it once it ends, or zombies pile
// up (a helper of a desktop service, a server's detached child).
//
// SIGCHLD is caught by a handler that only writes to a self-pipe (close-on-exec,
// non-blocking, never closed, as in quit_signals.h) and passes the signal on to a
// handler that was there before; the event loop then reaps every ended child that
// nothing else in this process waits for. The kernel tells who does: each child of
// Qt's QProcess and each group pin (process_group.h) has a pidfd in this process, and
// a child with a pidfd here is left to its owner. A child that someone waits for with
// waitpid() alone must be waited for on the reaper's thread before its event loop
// turns again, as Qt's QProcess::startDetached() does for the child it forks.
class ChildReaper : public QObject
{
    Q_OBJECT

public:
    // The reaper of this process, made on the first call, on the thread of the
    // application object, which then runs it; null without an application object, and
    // on a kernel without pidfds (before Linux 5.4), where Qt's children would look
    // like orphans: the panel is then no subreaper, and the group is followed through
    // /proc alone.
    static ChildReaper* global();

    // Reaps every ended child that no pidfd of this process refers to; returns how
    // many it reaped. Only in the process that made a reaper (also once it has gone);
    // elsewhere nothing. Allocates nothing and is async-signal-safe: a stop that waits
    // on the GUI thread, the exit handlers and the stuck-loop net reap as they wait,
    // so that a worker that forks its successor in a loop leaves no zombies.
    static int reapOrphans();

signals:
    // From the event loop: a child of this process has ended.
    void childEnded();

private:
    explicit ChildReaper(QObject* parent);
    ~ChildReaper() override;
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace os_layer
