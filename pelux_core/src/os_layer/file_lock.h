#pragma once

#include "pelux_core/os_layer/system_error.h"

#include <QString>

#include <cerrno>

namespace os_layer {

// Keeps the log file that a process writes from being removed by another process.
//
// Windows refuses to delete a file that is open. This OS deletes it all the same and the
// writer goes on writing to a file nobody can see. So every writer holds a shared flock
// on its open file, and removal first tries an exclusive flock without waiting: a file
// that someone holds stays. The kernel drops a lock with the last descriptor of the
// open file, so a crashed writer never keeps its file for ever. The descriptors must be
// close-on-exec, or a child process would hold the lock on.

// A file that another process holds (or is removing).
inline constexpr int kErrorFileInUse = EWOULDBLOCK;

// Takes a shared lock on the open file `fd`, held until the file is closed. Returns 0;
// kErrorFileInUse when another process is just removing the file; kErrorFileNotFound
// when it has been removed already; any other errno value when the file system cannot
// lock, and then the file is written unprotected.
int holdSharedFileLock(int fd);

// Removes the file at `path` unless a process holds a lock on it; never waits. A link is
// removed itself, never what it points to. Returns 0, kErrorFileInUse or an errno value.
int removeFileUnlessLocked(const QString& path);

}  // namespace os_layer
