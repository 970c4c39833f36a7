#include "pelux_core/os_layer/signal_disposition.h"

#include <csignal>

namespace os_layer {

namespace {

void ignoreUnlessSet(int signalNumber)
{
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signalNumber, &ignore, nullptr);
    }
}

}  // namespace

void ignoreBrokenPipeSignal()
{
    ignoreUnlessSet(SIGPIPE);
}

void ignoreFileSizeSignal()
{
    ignoreUnlessSet(SIGXFSZ);
}

}  // namespace os_layer
