#pragma once

#include <QList>

#include <sys/types.h>

namespace os_layer {

// The locks the kernel of this machine holds on one file, as `/proc/locks` lists them: every
// flock, POSIX and open-file-description lock and lease of every process, with the device
// and inode of its file. So whether a file's flock is held is told without opening the file
// (one of another user's that cannot be read) and without a flock test, which tells nothing
// where the file system refuses it (EBADF for a read-only descriptor on NFS, ENOLCK).
//
// A process of another pid namespace than this one's `/proc` is left out by the kernel, and a
// file system whose `stat` gives another device than the one its locks are filed under (a
// btrfs subvolume) lists nothing under the file's identity: a file beside it whose flock this
// process holds, listed with this process, shows that the list can be trusted there.
struct KernelFileLocks
{
    bool known = false;         // `/proc/locks` was read
    QList<qint64> holders;      // the processes that hold a lock on the file (0: not told)

    bool held() const { return !holders.isEmpty(); }
    bool heldBy(qint64 pid) const { return holders.contains(pid); }
};

// The locks held on the file of device `device` and inode `inode`. Waiters are left out: they
// hold nothing yet.
KernelFileLocks kernelFileLocks(dev_t device, ino_t inode);

}  // namespace os_layer
