#include "kestal_server_gui/os_layer/child_reaper.h"

#include "kestal_server_gui/os_layer/proc_files.h"
#include "pelux_core/os_layer/signal_disposition.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// The processes that a pidfd of this process refers to; false when that could not be
// told of every descriptor.
bool processesWithAPidfd(std::vector<long long>* processes)
{
    auto collect = [processes](ProcessId process) {
        processes->push_back(process);
        return true;
    };
    return forEachPidfdProcess(collect);
}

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
    std::vector<ProcessId> ended;
    auto visit = [&](ProcessId child) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_t(child))
            ended.push_back(child);
        return true;
    };
    forEachChild(visit);
    if (ended.empty())
        return 0;
    // Listed after the ended children: a pidfd is made with its child, and goes only
    // once its owner has reaped it. Where that cannot be told, nothing is reaped.
    std::vector<long long> waitedFor;
    if (!processesWithAPidfd(&waitedFor))
        return 0;
    int reaped = 0;
    for (const ProcessId child : ended) {
        if (std::find(waitedFor.begin(), waitedFor.end(), child) != waitedFor.end())
            continue;
        siginfo_t info{};
        if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid_t(child))
            ++reaped;
    }
    return reaped;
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
