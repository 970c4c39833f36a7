#pragma once

namespace os_layer {

// Makes a write to a pipe or terminal whose reader has gone fail with EPIPE instead of
// ending the process, as such a write simply fails on Windows: sets SIGPIPE to be
// ignored. A disposition that someone set on purpose is left alone, as Qt's own process
// and socket classes do.
void ignoreBrokenPipeSignal();

// Makes a write beyond the process's file size limit fail with EFBIG instead of ending
// the process, as such a write simply fails on Windows: sets SIGXFSZ to be ignored,
// under the same rule as above.
void ignoreFileSizeSignal();

}  // namespace os_layer
