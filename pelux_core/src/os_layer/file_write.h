#pragma once

#include <QByteArrayView>

namespace os_layer {

// Writes `text` followed by `end` to the open file `fd` in one call, as WriteFile writes
// one buffer: a log line and its line end reach the file together without being copied
// into one buffer first. A short write goes on with the rest. Returns 0 or an errno value.
int writeTwoParts(int fd, QByteArrayView text, QByteArrayView end);

// Cuts the open file `fd` back to `size` bytes and writes on from there, as
// SetFilePointerEx and SetEndOfFile do: what a failed write left of a line is gone, and
// the next line follows the last whole one. Returns 0 or an errno value.
int cutBack(int fd, qint64 size);

// The largest size a file of this process may grow to (the soft file size limit), or -1
// when there is none, as on Windows, where only a full disk or a quota stops a write.
qint64 fileSizeLimit();

}  // namespace os_layer
