#include "pelux_core/os_layer/monotonic_clock.h"

#include <time.h>

namespace os_layer {

qint64 coarseMonotonicMs()
{
    // The coarse clock is the kernel's last tick, read from the vDSO: several times
    // cheaper than CLOCK_MONOTONIC, which reads the hardware counter.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace os_layer
