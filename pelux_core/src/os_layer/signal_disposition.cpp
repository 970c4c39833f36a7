/*
 * Records each signal's disposition as it was before the process first changed it, so a child can
 * get back what the process inherited. Changes made through changeSignalDisposition store that
 * start state once per signal before calling sigaction; the compare-exchange keeps only the first
 * record. wasIgnoredAtStart answers from the record, or from the current disposition when none is
 * recorded. restoreStartDispositionsInChild resets the recorded signals after fork.
 */
#include "pelux_core/os_layer/signal_disposition.h"

#include <atomic>

namespace os_layer {

namespace {

// Per signal: 0 unchanged, 1 changed and at the default at start, 2 changed and ignored
// at start. Written before the change is made, read by children after fork.
std::atomic<unsigned char> g_start[NSIG] = {};

constexpr unsigned char kDefaultAtStart = 1;
constexpr unsigned char kIgnoredAtStart = 2;

// Leaves any handler or ignore already set alone; only SIG_DFL becomes SIG_IGN, and it goes
// through changeSignalDisposition so the start is recorded as default.
void ignoreUnlessSet(int signalNumber)
{
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        changeSignalDisposition(signalNumber, &ignore, nullptr);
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

int changeSignalDisposition(int signal, const struct sigaction* action, struct sigaction* previous)
{
    // Out-of-range numbers go to sigaction unchanged, which reports the error, and nothing is
    // recorded.
    if (signal <= 0 || signal >= NSIG)
        return ::sigaction(signal, action, previous);
    if (action && g_start[signal].load() == 0) {
        struct sigaction current = {};
        if (::sigaction(signal, nullptr, &current) == 0) {
            // Only a plain SIG_IGN counts as ignored; a handler present at start is recorded as
            // the default.
            const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
            unsigned char expected = 0;
            g_start[signal].compare_exchange_strong(expected, ignored ? kIgnoredAtStart : kDefaultAtStart);
        }
    }
    return ::sigaction(signal, action, previous);
}

bool wasIgnoredAtStart(int signal)
{
    if (signal <= 0 || signal >= NSIG)
        return false;
    const unsigned char start = g_start[signal].load();
    if (start != 0)
        return start == kIgnoredAtStart;
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
        && current.sa_handler == SIG_IGN;
}

void restoreStartDispositionsInChild()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        // Relaxed loads and sigaction only, so it works in a child straight after fork; signals
        // never changed are left as inherited.
        const unsigned char start = g_start[signal].load(std::memory_order_relaxed);
        if (start == 0)
            continue;
        struct sigaction action = {};
        action.sa_handler = start == kIgnoredAtStart ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace os_layer
