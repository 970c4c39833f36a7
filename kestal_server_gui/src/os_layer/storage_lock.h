#pragma once

#include "kestal_server_gui/os_layer/process_group.h"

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
// ends in any way. The file records the running server's process id, start time,
// process group and session: a panel that dies leaves its lock free an instant before
// its server has been killed (see child_setup.h), and a server's own children are not
// killed with it at all; the record lets the next holder see that any of them still
// runs. Releasing the lock empties the record only when nothing it names runs.
class StorageLock
{
public:
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    // Takes the lock. *error is 0 on success, kErrorAlreadyExists when another holder
    // has it, else an errno value; on failure the result is null.
    static std::unique_ptr<StorageLock> acquire(const QString& name, int* error);

    // A process of the server recorded by an earlier holder, when the server or any
    // process of its group still runs; else 0.
    ProcessId recordedServerStillRunning() const;
    // Run in the server's child between fork and exec, once it leads its process group
    // (async-signal-safe): records it as the server. The record is there before the
    // server runs an instruction of its own, so a panel that dies at any moment after
    // the fork leaves a record of everything that may still run; the lock itself stays
    // taken until the child has executed the server (the child shares the descriptor).
    void recordThisProcessAsServer() const;

private:
    explicit StorageLock(int fd);

    int m_fd = -1;
};

}  // namespace os_layer
