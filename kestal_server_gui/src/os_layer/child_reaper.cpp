#include "kestal_server_gui/os_layer/child_reaper.h"

#include "kestal_server_gui/os_layer/proc_files.h"
#include "pelux_core/os_layer/signal_disposition.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os_layer {

namespace {

// Written by the handler, so plain globals, set before the handler goes in. The pipe
// is made once and never closed: a handler that runs while the reaper goes never
// writes into a descriptor that was closed and reused.
int g_pipe[2] = {-1, -1};
std::atomic<pid_t> g_owner{0};
struct sigaction g_previous = {};

extern "C" void onChildSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // In a child between fork and exec the pipe is not its own.
    if (::getpid() == g_owner.load(std::memory_order_relaxed)) {
        const unsigned char wake = 1;
        if (::write(g_pipe[1], &wake, 1) < 0) {
            // A full pipe already holds a wake-up.
        }
    }
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction)
            g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
        g_previous.sa_handler(signal);
    }
    errno = savedErrno;
}

// The process in which a reaper was made: only there does every child that Qt or a
// pin waits for have a pidfd, so that the others may be reaped. It stays when the reaper
// goes (what was adopted meanwhile is still this process's to reap); a child forked
// since has another id.
std::atomic<pid_t> g_reapingProcess{0};

// Whether the kernel has pidfds that waitid takes (Linux 5.4): only then do Qt's
// QProcess children have one, and only then can the reaper leave them to Qt.
bool pidfdsWork()
{
    const int pidfd = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidfd < 0)
        return false;
    siginfo_t info{};
    // This process is not its own child: a kernel that knows P_PIDFD says so.
    const bool works = ::waitid(idtype_t(3), id_t(pidfd), &info, WEXITED | WNOHANG) != 0 && errno == ECHILD;
    ::close(pidfd);
    return works;
}

QPointer<ChildReaper> g_reaper;

}  // namespace

ChildReaper* ChildReaper::global()
{
    if (g_reaper)
        return g_reaper;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return nullptr;
    static const bool reapingIsSafe = pidfdsWork();
    if (!reapingIsSafe)
        return nullptr;
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return nullptr;
    }
    g_reaper = new ChildReaper(application);
    return g_reaper;
}

ChildReaper::ChildReaper(QObject* parent)
    : QObject(parent)
{
    // A wake-up left from an earlier reaper was for it.
    unsigned char stale[64];
    while (::read(g_pipe[0], stale, sizeof stale) > 0) {
    }
    g_owner = ::getpid();
    g_reapingProcess = ::getpid();
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChildReaper::onReadable);

    struct sigaction action{};
    action.sa_sigaction = &onChildSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    changeSignalDisposition(SIGCHLD, &action, &g_previous);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Whatever ended before the handler was there.
    reapOrphans();
}

ChildReaper::~ChildReaper()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    changeSignalDisposition(SIGCHLD, &g_previous, nullptr);
    g_owner = 0;
    reapOrphans();
}

int ChildReaper::reapOrphans()
{
    if (g_reapingProcess.load(std::memory_order_relaxed) != ::getpid())
        return 0;
    // A batch at a time, on the stack: this also runs in a signal handler. Reaping while
    // the children's lists are read could skip one of them.
    constexpr int kBatch = 128;
    int reaped = 0;
    for (;;) {
        ProcessId ended[kBatch];
        bool waitedFor[kBatch] = {};
        int count = 0;
        auto visit = [&](ProcessId child) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_t(child))
                ended[count++] = child;
            return count < kBatch;
        };
        forEachChild(visit);
        if (count == 0)
            return reaped;
        // Listed after the ended children: a pidfd is made with its child, and goes only
        // once its owner has reaped it. Where that cannot be told, nothing is reaped.
        if (!markWaitedForThroughAPidfd(ended, count, waitedFor))
            return reaped;
        int reapedNow = 0;
        for (int i = 0; i < count; ++i) {
            siginfo_t info{};
            if (!waitedFor[i] && ::waitid(P_PID, id_t(ended[i]), &info, WEXITED | WNOHANG) == 0
                && info.si_pid == pid_t(ended[i])) {
                ++reapedNow;
            }
        }
        reaped += reapedNow;
        // A full batch may have left more behind it; one that held nothing to reap is
        // left for the next call.
        if (count < kBatch || reapedNow == 0)
            return reaped;
    }
}

void ChildReaper::onReadable()
{
    unsigned char wakes[64];
    while (::read(g_pipe[0], wakes, sizeof wakes) > 0) {
    }
    reapOrphans();
    emit childEnded();
}

}  // namespace os_layer
