/*
 * Steps for starting a server process, most of them run in the forked child before exec: tie the
 * child's death to its parent, clear the signal mask, lead a process group, mark inherited
 * descriptors close-on-exec and enlarge the output pipes. ChildFailureReport keeps one int in a
 * shared mapping made before the fork, so an errno a child stores in giveUp is read by the parent
 * through error().
 */
#include "kestal_server_gui/os_layer/child_setup.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <atomic>
#include <initializer_list>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace os_layer {

ProcessId currentProcessId()
{
    return ::getpid();
}

void killChildWithParent(ProcessId parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between fork and the request; then we are orphaned already.
    if (::getppid() != pid_t(parent))
        ::_exit(127);
}

void unblockAllSignals()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void becomeProcessGroupLeader()
{
    ::setpgid(0, 0);
}

void makeChildProcessGroupLeader(ProcessId child)
{
    // Skips 0, which setpgid takes as the calling process, 1, and the negative result of a failed
    // fork.
    if (child > 1)
        ::setpgid(pid_t(child), pid_t(child));
}

void closeInheritedDescriptorsOnExec()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // Kernels before 5.11: one descriptor at a time, up to the process's limit.
    struct rlimit limit;
    int highest = 65536;
    // The fallback scan stops at the soft limit when it is below 65536: a limit of 1024 checks
    // descriptors 3 to 1023.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        highest = int(limit.rlim_cur);
    for (int fd = 3; fd < highest; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

ChildFailureReport::ChildFailureReport()
{
    // If the mapping fails, m_error stays null: clear and error do nothing, and giveUp only exits.
    void* page = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        m_error = static_cast<int*>(page);
}

ChildFailureReport::~ChildFailureReport()
{
    if (m_error)
        ::munmap(m_error, sizeof(int));
}

void ChildFailureReport::clear()
{
    if (m_error)
        std::atomic_ref<int>(*m_error).store(0);
}

int ChildFailureReport::error() const
{
    return m_error ? std::atomic_ref<int>(*m_error).load() : 0;
}

void ChildFailureReport::giveUp(int error) const
{
    if (m_error)
        std::atomic_ref<int>(*m_error).store(error ? error : EIO);
    ::_exit(kChildGaveUpExitCode);
}

void enlargeOutputPipes()
{
    constexpr int kPipeBytes = 1 << 18;
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
            ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    }
}

}  // namespace os_layer
