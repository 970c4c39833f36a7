#pragma once

#include <QtGlobal>

namespace os_layer {

// Milliseconds from a fixed point, never jumping with the wall clock, as GetTickCount64
// gives them: at the timer tick's resolution (a few milliseconds), and read without a
// system call, cheap enough for every log line.
qint64 coarseMonotonicMs();

}  // namespace os_layer
