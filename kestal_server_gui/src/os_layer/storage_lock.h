#pragma once

#include "os_layer/child_setup.h"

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
// ends in any way. The file records the running server's process id and start time:
// a panel that dies leaves its lock free an instant before its server has been killed
// (see child_setup.h), and the record lets the next holder see that server still runs.
class StorageLock
{
public:
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    // Takes the lock. *error is 0 on success, kErrorAlreadyExists when another holder
    // has it, else an errno value; on failure the result is null.
    static std::unique_ptr<StorageLock> acquire(const QString& name, int* error);

    // The server recorded by an earlier holder, when that server still runs; else 0.
    ProcessId recordedServerStillRunning() const;
    // Records the running server (0 clears the record).
    void recordServer(ProcessId server);

private:
    explicit StorageLock(int fd);

    int m_fd = -1;
};

// The start time of a running process in clock ticks since boot, or -1 when no process
// with that id runs (a zombie counts as ended). Tells a process from a later one that
// got the same id.
long long processStartTime(ProcessId process);

}  // namespace os_layer
