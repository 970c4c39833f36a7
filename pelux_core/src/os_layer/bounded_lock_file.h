#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>

namespace os_layer {

// The toolkit's lock file (QLockFile, the lock QSettings takes beside a settings file),
// taken with a bounded wait.
//
// QLockFile waits for good on a lock file it finds stale but cannot remove (it opens the
// file for writing first, so one of another user's, or a read-only one, stays), and until
// it is 30 s old on one that names no process or another host. This takes the lock through
// QLockFile, so the file and its locks are the toolkit's own and other programs that use it
// meet them, but waits at most the bound and then says who stands in the way.
//
// A lock file is held while a process holds the flock that every live QLockFile holds on
// its file (a process it forked may hold it too), or, for a writer that takes none (a file
// system without flock), while the process it names runs the program it names, as the
// toolkit compares them; a process whose program may not be read (another user's) counts as
// running it. Whether the flock is held the kernel's list of locks tells (`/proc/locks`,
// kernel_file_locks.h), and a flock test where that list names nobody; a test that gives no
// answer (EBADF, ENOLCK) is never taken for a free lock. A lock file of this machine that
// nobody holds is removed, whatever its owner and mode: removing a name needs only the
// folder. So is an empty one that nobody holds and that is not just being made (a writer
// killed between making and writing it), and one in the user's own folder that cannot be
// read (another user's, left by a run under sudo) once the kernel's list names no holder
// and it is not just being made. Removed under `<name>.rmlock`, as QLockFile removes one, so
// that two removers never remove a new lock.
struct LockHolder
{
    enum Kind {
        None,           // the lock is taken
        ThisHost,       // a process of this machine holds it: `pid` (of another user when `othersProcess`)
        OtherHost,      // a process of another machine holds it: `pid` of host `host`
        NoProcess,      // the file names no process (`error` when it is empty and cannot be removed)
        Unreadable,     // the file cannot be read: `error`
        Unremovable,    // its writer `pid` has ended, but the file cannot be removed: `error`
        CannotCreate,   // the lock file cannot be made: `error`, or 0 when the toolkit did not say
    };
    Kind kind = None;
    qint64 pid = 0;
    QString host;
    int error = 0;
    bool othersProcess = false;
    bool othersFile = false;   // the lock file belongs to another user
};

class BoundedLockFile
{
public:
    explicit BoundedLockFile(const QString& path);

    // Takes the lock, trying again for at most `bound`; it is held until this object goes.
    // Returns who stands in the way (None once it is taken).
    LockHolder lock(std::chrono::milliseconds bound);

private:
    QString m_path;
    QLockFile m_lock;
};

}  // namespace os_layer
