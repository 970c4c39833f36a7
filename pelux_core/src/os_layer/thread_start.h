#pragma once

#include <QString>

namespace os_layer {

// Whether a thread can be started now: one that does nothing is started and joined.
// 0 when it ran, otherwise the error its start failed with (an errno value; EAGAIN
// when the process limit is reached).
int tryStartThread();

// The soft limit on the user's processes and threads together (RLIMIT_NPROC), the one
// a failed thread start meets first: its value, or "unlimited".
QString processLimitText();

}  // namespace os_layer
