#pragma once

#include "pelux_core/os_layer/system_error.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace os_layer {

// A per-user named auto-reset event that lives as long as the process that created
// it, in the shape of CreateEventW/SetEvent/CloseHandle.
//
// On this OS the event is two files in the per-user runtime directory, one for all of a
// user's sessions (the "Local\\" namespace of a logon becomes the user's, so that a
// second start from `su -`, `sudo -u` or ssh meets the first): $HOME/.pelux-runtime-<machine>,
// made 0700, a folder of the user's reached without a link. Neither $XDG_RUNTIME_DIR nor
// $TMPDIR is used: both may differ between sessions of one user.
// - "<name>.lock": the process that holds an exclusive flock on it owns the event.
//   The kernel drops the lock when that process ends in any way, so a crashed or
//   killed owner never blocks the next one, and flock lets exactly one of several
//   simultaneous creators win.
// - "<name>.event": a FIFO that carries the signal. Every creator opens it before it
//   tries the lock, so once the lock is seen held the owner's end is already open and
//   a signal written then is never lost. Pending bytes are read at once, which
//   coalesces several signals into one wake-up like an auto-reset event.
// Both files are mode 0600, opened without following symlinks, close-on-exec, and
// never removed: removing the lock file would let two processes lock two different
// files of the same name.
struct NamedEvent;
using EventHandle = NamedEvent*;

// Creates the event, or opens it when another process owns it. *lastError is 0 when
// this call created it, kErrorAlreadyExists when another process owns it (the handle
// can signal it), else an errno value and the handle is null.
EventHandle createNamedEvent(const QString& name, int* lastError);

// Signals the event; true on success (also when it is already signalled).
bool setNamedEvent(EventHandle event);

// Releases the event (and ownership, for the owner). Null is accepted.
bool closeNamedEvent(EventHandle event);

// The directory that holds the event files and the panel's other per-user locks, the
// same in every session of the user whatever $XDG_RUNTIME_DIR and $TMPDIR say, one per
// machine (by its id, else its host name, decided once per process); empty with
// *error set when it cannot be made private (there is no second choice).
QString runtimeDirectory(int* error);

// Reports, through the event loop of its thread, each time the event owned by this
// process was signalled (several signals before it runs make one report).
class EventNotifier : public QObject
{
    Q_OBJECT

public:
    EventNotifier(EventHandle event, QObject* parent = nullptr);
    ~EventNotifier() override;

    void setEnabled(bool enabled);

signals:
    void activated();

private:
    void onReadable();

    EventHandle m_event = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace os_layer
