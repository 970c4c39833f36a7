#pragma once

#include <QByteArrayView>

namespace os_layer {

// Writes `text` followed by `end` to the open file `fd` in one call, as WriteFile writes
// one buffer: a log line and its line end reach the file together without being copied
// into one buffer first. A short write goes on with the rest. Returns 0 or an errno value.
int writeTwoParts(int fd, QByteArrayView text, QByteArrayView end);

}  // namespace os_layer
