#include "kestal_server_gui/os_layer/quit_signals.h"

#include "kestal_server_gui/os_layer/process_group.h"
#include "pelux_core/logger/signal_safe_log.h"
#include "pelux_core/os_layer/signal_disposition.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace os_layer {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kQuitSignalCount = 3;

// Written by the handler, so plain globals: set before the handlers go in. The pipe is
// made once and never closed (see the header).
int g_pipe[2] = {-1, -1};
std::atomic<pid_t> g_owner{0};
struct sigaction g_previous[kQuitSignalCount];
bool g_installed[kQuitSignalCount] = {};

// A request to quit that the event loop has not taken this long after it came finds
// the panel stuck (the toolkit waits for good on a thread that never started): the
// process then ends (a timer armed in the handler), rather than hold its single-instance
// lock with no way out but `kill -9`.
constexpr long kStuckAfterSeconds = 5;
timer_t g_stuckTimer{};
bool g_haveStuckTimer = false;
// Set once a request has come; cleared when the loop takes it. A request while one is
// under way (the loop took it and the panel is quitting) arms nothing.
std::atomic<bool> g_requestPending{false};
std::atomic<bool> g_quitting{false};
// The signal of the request that armed the timer.
std::atomic<int> g_pendingSignal{0};
bool g_stuckHandlerInstalled = false;
struct sigaction g_previousStuck = {};

// The stuck timer's signal: a real-time one that nothing else in the panel uses.
int stuckSignal()
{
    return SIGRTMAX - 3;
}

extern "C" void onQuitRequestNotTaken(int)
{
    if (::getpid() != g_owner.load(std::memory_order_relaxed))
        return;   // timers are not inherited: never a child's
    const int pending = g_pendingSignal.load();
    const char* message = pending == SIGINT
        ? "The event loop did not take the quit request (SIGINT) within 5 s: the server is asked to end, then the panel ends"
        : pending == SIGHUP
        ? "The event loop did not take the quit request (SIGHUP) within 5 s: the server is asked to end, then the panel ends"
        : "The event loop did not take the quit request (SIGTERM) within 5 s: the server is asked to end, then the panel ends";
    application_logger_impl::logCriticalFromSignalHandler(message);
    endProcessGroupOfExitNow();
    ::kill(::getpid(), SIGKILL);
}

extern "C" void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    if (::getpid() != g_owner.load(std::memory_order_relaxed)) {
        // A child that has not run its program yet: the signal is its own.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    const unsigned char number = static_cast<unsigned char>(signal);
    if (::write(g_pipe[1], &number, 1) < 0) {
        // A full pipe already holds a request to quit: losing this one changes nothing.
    }
    if (g_haveStuckTimer && !g_quitting.load() && !g_requestPending.exchange(true)) {
        g_pendingSignal = signal;
        const struct itimerspec stuck = {{0, 0}, {kStuckAfterSeconds, 0}};
        ::timer_settime(g_stuckTimer, 0, &stuck, nullptr);
    }
    errno = savedErrno;
}

// What the pipe holds, a piece at a time; 0 or less once it is empty.
ssize_t readPending(unsigned char* numbers, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(g_pipe[0], numbers, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject* parent)
    : QObject(parent)
{
    if (g_owner.load() != 0)
        return;   // another notifier is in place
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    // What an earlier notifier left unread was meant for it.
    unsigned char stale[64];
    while (readPending(stale, sizeof stale) > 0) {
    }
    if (!g_stuckHandlerInstalled) {
        struct sigaction stuck{};
        stuck.sa_handler = &onQuitRequestNotTaken;
        sigemptyset(&stuck.sa_mask);
        g_stuckHandlerInstalled = changeSignalDisposition(stuckSignal(), &stuck, &g_previousStuck) == 0;
    }
    if (!g_haveStuckTimer && g_stuckHandlerInstalled) {
        struct sigevent end = {};
        end.sigev_notify = SIGEV_SIGNAL;
        end.sigev_signo = stuckSignal();
        g_haveStuckTimer = ::timer_create(CLOCK_MONOTONIC, &end, &g_stuckTimer) == 0;
    }
    g_requestPending = false;
    g_quitting = false;
    g_owner = ::getpid();
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalNotifier::onReadable);

    struct sigaction action{};
    action.sa_handler = &onQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kQuitSignalCount; ++i) {
        const int signal = kQuitSignals[i];
        g_installed[i] = signal == SIGTERM || !wasIgnoredAtStart(signal);
        if (g_installed[i])
            changeSignalDisposition(signal, &action, &g_previous[i]);
    }
}

QuitSignalNotifier::~QuitSignalNotifier()
{
    if (!m_notifier)
        return;
    for (int i = 0; i < kQuitSignalCount; ++i) {
        if (g_installed[i])
            changeSignalDisposition(kQuitSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    delete m_notifier;
    g_owner = 0;
    if (g_haveStuckTimer) {
        const struct itimerspec never = {};
        ::timer_settime(g_stuckTimer, 0, &never, nullptr);
    }
}

void QuitSignalNotifier::onReadable()
{
    // The loop runs: whatever comes now is handled by it, however long quitting takes.
    g_quitting = true;
    if (g_haveStuckTimer) {
        const struct itimerspec never = {};
        ::timer_settime(g_stuckTimer, 0, &never, nullptr);
    }
    unsigned char numbers[64];
    ssize_t got;
    while ((got = readPending(numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            emit received(numbers[i]);
    }
}

void unblockHandledSignals()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, stuckSignal()})
        sigaddset(&handled, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

}  // namespace os_layer
