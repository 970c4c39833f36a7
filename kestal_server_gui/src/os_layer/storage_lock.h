#pragma once

#include "kestal_server_gui/os_layer/process_group.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace os_layer {

// A per-user exclusive lock on one server storage directory, held by the panel while
// its server runs on that storage, so that a second panel never starts a second
// server there.
//
// Windows would use a named mutex; this OS takes an exclusive flock on
// "<runtime dir>/<name>.lock" (mode 0600, opened without following links, close-on-
// exec, so the server does not inherit it). The kernel drops the lock when the panel
// ends in any way. The file records the running server: a panel that dies leaves its
// lock free an instant before its server has been killed (see child_setup.h), and a
// server's own children are not killed with it at all; the record lets the next holder
// see that any of them still runs.
//
// The record is one line of kRecordBytes: "<pid> <start time> <group> <session> <boot
// id>", padded with blanks; after a stop that gave up processes of the server that had
// left its group, each of them follows as "<pid>:<start time>", as many as fit. Its
// space is written before the server's child is forked and never given back (an ended
// server's record is blanked in place), so the child writes within the file's own
// space: on a full disk a start still works, once the file has held a record.
class StorageLock
{
public:
    static constexpr int kRecordBytes = 256;

    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    // Takes the lock. *error is 0 on success, kErrorAlreadyExists when another holder
    // has it, else an errno value; on failure the result is null.
    static std::unique_ptr<StorageLock> acquire(const QString& name, int* error);

    QString filePath() const { return m_path; }

    // A process of the server recorded by an earlier holder, when the server or any
    // process of its group still runs; else 0. A record of another boot, or one whose
    // server's id now belongs to a later process, names nothing that runs.
    ProcessId recordedServerStillRunning() const;

    // Makes room for a record, so that the server's child can write one without
    // growing the file: 0, or the errno value of the write (a full disk, a quota).
    int reserveRecord();

    // Adds to the record the processes of the server that left its group and could not
    // be ended, so that they keep the storage as the group's do; as many as fit. 0, or
    // the errno value of the write.
    int recordProcessesOutsideTheGroup(const QList<ProcessId>& processes) const;

    // Run in the server's child between fork and exec, once it leads its process group
    // (async-signal-safe): records it as the server. The record is there before the
    // server runs an instruction of its own, so a panel that dies at any moment after
    // the fork leaves a record of everything that may still run; the lock itself stays
    // taken until the child has executed the server (the child shares the descriptor).
    // 0, or the errno value of what failed: the child must then not run the server.
    int recordThisProcessAsServer() const;

private:
    StorageLock(int fd, const QString& path);
    // The server or a process of its group of the record's first fields, when one runs.
    static ProcessId serverStillRunning(const QList<QByteArray>& fields);

    int m_fd = -1;
    QString m_path;
    char m_bootId[40] = {};   // this boot's id, read once the lock is taken
};

}  // namespace os_layer
