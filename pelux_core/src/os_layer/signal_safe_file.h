#pragma once

#include <cstddef>
#include <cstdint>

// File calls that are safe in a signal handler: plain descriptors, no allocation, no
// locks, errno values handed back. The crash report file is made with them, so that a
// fault on a thread that holds a lock, or with the heap in ruins, still leaves it.
namespace os_layer {

// Opens a directory to create files in later with createFileIn. Returns the
// descriptor or -1 with errno set.
int openDirectory(const char* path);

// Creates `name` inside the directory only if nothing of that name exists there
// (never through a link), readable by others as the umask allows, or, when
// `onlyForTheUser`, by the user alone (0600). Returns the descriptor or -1 with errno
// set (EEXIST when the name is taken).
int createFileIn(int directory, const char* name, bool onlyForTheUser = false);

// Creates `path` only if nothing exists there (never through a link).
int createFile(const char* path);

// Writes all `size` bytes, at the current position or, with `offset` >= 0, there.
// Returns 0 or an errno value; a short write that makes no progress is ENOSPC.
int writeAll(int fd, const void* data, size_t size, int64_t offset = -1);

// Cuts the file to `size` bytes. Returns 0 or an errno value.
int truncateFile(int fd, int64_t size);

// Closes the descriptor and says whether the close went through (the last writes may
// only fail there). Returns 0 or an errno value.
int closeChecked(int fd);

// Seconds since the epoch, UTC, from the system clock.
int64_t utcSeconds();

}  // namespace os_layer
