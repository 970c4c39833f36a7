#include "pelux_core/os_layer/kernel_file_locks.h"

#include "pelux_core/os_layer/file_system.h"

#include <QByteArray>
#include <QString>

#include <sys/sysmacros.h>

namespace os_layer {

namespace {

// One line of /proc/locks, as the kernel prints it:
//   "12: FLOCK  ADVISORY  WRITE 4711 fe:00:10954017 0 EOF"
// and for a waiter "12: -> FLOCK  ADVISORY  WRITE ...". The device is major:minor in hex,
// the inode decimal.
bool parseLine(const QByteArray& line, dev_t device, ino_t inode, qint64* pid)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields.at(1) == "->")
        return false;
    const QList<QByteArray> place = fields.at(5).split(':');
    if (place.size() != 3)
        return false;
    bool majorOk = false;
    bool minorOk = false;
    bool inodeOk = false;
    const unsigned major = place.at(0).toUInt(&majorOk, 16);
    const unsigned minor = place.at(1).toUInt(&minorOk, 16);
    const qulonglong number = place.at(2).toULongLong(&inodeOk, 10);
    if (!majorOk || !minorOk || !inodeOk || ::makedev(major, minor) != device || number != inode)
        return false;
    bool pidOk = false;
    *pid = fields.at(4).toLongLong(&pidOk);
    if (!pidOk || *pid < 0)
        *pid = 0;   // an open-file-description lock has no process: -1
    return true;
}

}  // namespace

KernelFileLocks kernelFileLocks(dev_t device, ino_t inode)
{
    KernelFileLocks locks;
    QByteArray text;
    if (readWholeFile(QStringLiteral("/proc/locks"), &text) != 0)
        return locks;
    locks.known = true;
    for (const QByteArray& line : text.split('\n')) {
        qint64 pid = 0;
        if (parseLine(line, device, inode, &pid))
            locks.holders.append(pid);
    }
    return locks;
}

}  // namespace os_layer
