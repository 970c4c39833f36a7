#include "pelux_core/os_layer/bounded_lock_file.h"

#include "pelux_core/os_layer/file_lock.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/kernel_file_locks.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os_layer {

namespace {

using namespace std::chrono_literals;

// The first pause between tries, doubled up to the last one.
constexpr std::chrono::milliseconds kFirstPause = 20ms;
constexpr std::chrono::milliseconds kLongestPause = 200ms;
// More than QLockFile writes: its five short lines.
constexpr qsizetype kLongestLockFile = 64 * 1024;
// QLockFile makes its file with O_EXCL, then takes the flock and writes: an empty file that
// nobody holds may be one being made at this moment. One older than this (or dated ahead by
// more, as the toolkit compares ages) is left by a writer killed in between.
constexpr std::chrono::seconds kLongestLockFileMaking = 5s;

// The lines QLockFile writes: the process id, the program's name, the host name, the
// machine id and the boot id, each ended by a line end.
struct LockFileLines
{
    qint64 pid = 0;
    QString program;
    QString host;
    QByteArray machineId;
    QByteArray bootId;
};

// As QLockFile reads them: without a process id above 0 the file names nobody.
bool parseLockFile(const QByteArray& bytes, LockFileLines* lines)
{
    QList<QByteArray> parts = QByteArray(bytes).replace("\r\n", "\n").split('\n');
    while (parts.size() < 5)
        parts.append(QByteArray());
    bool ok = false;
    lines->pid = parts.at(0).toLongLong(&ok);
    lines->program = QString::fromUtf8(parts.at(1));
    lines->host = QString::fromUtf8(parts.at(2));
    lines->machineId = parts.at(3);
    lines->bootId = parts.at(4);
    return ok && lines->pid > 0;
}

// QLockFile's own test: the machine id where the file has one, else the host name.
bool namesThisHost(const LockFileLines& lines)
{
    bool same = lines.host.isEmpty() || lines.host == QSysInfo::machineHostName();
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!lines.machineId.isEmpty() && !ours.isEmpty())
        same = lines.machineId == ours;
    return same;
}

enum class ProcessState { Running, RunningAsOtherUser, Gone };

ProcessState stateOf(qint64 pid)
{
    if (pid > std::numeric_limits<pid_t>::max())
        return ProcessState::Gone;
    if (::kill(pid_t(pid), 0) == 0)
        return ProcessState::Running;
    if (errno == ESRCH)
        return ProcessState::Gone;
    return errno == EPERM ? ProcessState::RunningAsOtherUser : ProcessState::Running;
}

// The file name of the program that process `pid` runs, as QLockFile writes it for itself:
// the last part of `/proc/<pid>/exe`, without the " (deleted)" of a program replaced since it
// started. 0, or the errno value of the read: ENOENT when the process has ended or is a
// kernel thread, EACCES when it is another user's.
int programNameOf(qint64 pid, QString* name)
{
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    if (size < 0)
        return errno;
    if (size == 0 || size_t(size) >= sizeof target)
        return ENAMETOOLONG;
    QByteArray path(target, size);
    static constexpr char kDeleted[] = " (deleted)";
    if (path.endsWith(kDeleted))
        path.chop(qsizetype(sizeof kDeleted - 1));
    *name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    return 0;
}

// Whether process `pid` runs the program a lock file names, by QLockFile's own test: the
// name compared with the running program's (a named link followed first). A process whose
// program may not be read (another user's) may well be the one named: it counts as such,
// for a lock is removed only on what tells. Without /proc the id alone tells, as there.
bool runsNamedProgram(qint64 pid, const QString& program)
{
    static const bool haveProc = ::access("/proc/version", F_OK) == 0;
    if (!haveProc)
        return true;
    QFileInfo named(program);
    if (named.isSymLink())
        named.setFile(named.symLinkTarget());
    QString running;
    const int error = programNameOf(pid, &running);
    if (error == EACCES || error == EPERM)
        return true;
    return error == 0 && running == named.fileName();
}

// Whether the kernel's list of locks can be trusted for the folder of `path`, a lock file
// whose flock this process holds: it names this process under the file's identity.
bool kernelListsOwnLock(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return kernelFileLocks(info.st_dev, info.st_ino).heldBy(::getpid());
}

// Whether a file of modification time `mtime` may be one being made now.
bool madeAMomentAgo(const timespec& mtime)
{
    timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    const auto age = std::chrono::seconds(now.tv_sec - mtime.tv_sec)
        + std::chrono::nanoseconds(now.tv_nsec - mtime.tv_nsec);
    return age < kLongestLockFileMaking && age > -kLongestLockFileMaking;
}

// One look at the lock file through a descriptor of its own; the descriptor holds the
// file's flock when the look found it free, until the look goes.
class LockFileLook
{
public:
    explicit LockFileLook(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info;
        if (m_fd < 0) {
            m_error = errno;
            if (::lstat(name.constData(), &info) == 0) {
                m_othersFile = info.st_uid != ::geteuid();
                if (S_ISREG(info.st_mode)) {
                    m_identified = true;
                    m_device = info.st_dev;
                    m_inode = info.st_ino;
                    m_modified = info.st_mtim;
                }
            }
            struct stat folder;
            const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
            m_inOwnFolder = ::lstat(folderName.constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
                && folder.st_uid == ::geteuid();
            return;
        }
        if (::fstat(m_fd, &info) != 0) {
            m_error = errno;
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            m_error = EINVAL;
            return;
        }
        m_identified = true;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_modified = info.st_mtim;
        m_othersFile = info.st_uid != ::geteuid();
        QByteArray bytes;
        char chunk[4096];
        while (bytes.size() < kLongestLockFile) {
            const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                m_error = errno;
                return;
            }
            if (got == 0)
                break;
            bytes.append(chunk, got);
        }
        m_empty = bytes.isEmpty();
        m_named = parseLockFile(bytes, &m_lines);
    }
    ~LockFileLook()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LockFileLook(const LockFileLook&) = delete;
    LockFileLook& operator=(const LockFileLook&) = delete;

    bool gone() const { return m_error == ENOENT; }
    // Whether the last flock judgement rested on the kernel's list alone, no test answering.
    bool judgedByKernelListAlone() const { return m_kernelListAlone; }

    // Who holds the lock; `*stale` when nobody does (the file's flock then taken here, for
    // the removal, where the file system lets it be taken). Every live QLockFile holds a
    // flock on its file, and so does a process it forked; a writer that takes none (a file
    // system without flock) holds the lock while the process it names runs the program it
    // names. One that cannot be read names nobody: in the user's own folder it is stale
    // once no process holds its flock, by the kernel's list, and it is not just being made.
    LockHolder holder(bool* stale)
    {
        *stale = false;
        LockHolder holder;
        holder.othersFile = m_othersFile;
        holder.pid = m_lines.pid;
        if (m_error != 0) {
            holder.kind = LockHolder::Unreadable;
            holder.error = m_error;
            *stale = m_error == EACCES && m_identified && m_inOwnFolder && !madeAMomentAgo(m_modified)
                && flockState() == Flock::NotHeld;
            return holder;
        }
        if (!m_named) {
            holder.kind = LockHolder::NoProcess;
            // Being made now has it empty and not yet flocked: no flock is tried then, which
            // would keep its writer from taking one.
            *stale = m_empty && !madeAMomentAgo(m_modified) && flockState() == Flock::NotHeld;
            return holder;
        }
        if (!namesThisHost(m_lines)) {
            holder.kind = LockHolder::OtherHost;
            holder.host = m_lines.host;
            return holder;
        }
        holder.kind = LockHolder::ThisHost;
        const ProcessState state = stateOf(m_lines.pid);
        holder.othersProcess = state == ProcessState::RunningAsOtherUser;
        if (flockState() != Flock::NotHeld)
            return holder;
        const QByteArray boot = QSysInfo::bootUniqueId();
        const bool earlierBoot = !m_lines.bootId.isEmpty() && !boot.isEmpty() && m_lines.bootId != boot;
        *stale = earlierBoot || state == ProcessState::Gone || !runsNamedProgram(m_lines.pid, m_lines.program);
        return holder;
    }

    // Whether `path` still names the file looked at.
    bool stillNamedBy(const QByteArray& path) const
    {
        struct stat info;
        return m_identified && ::lstat(path.constData(), &info) == 0 && info.st_dev == m_device
            && info.st_ino == m_inode;
    }

private:
    enum class Flock { Held, NotHeld, Unknown };

    // Whether a process holds the file's flock: the kernel's list where it names one, else
    // a flock test on this look's descriptor, which holds the flock from then on when it is
    // free. A test that gives no answer (a file system that refuses a flock on a read-only
    // descriptor, or emulates it and runs out: EBADF, ENOLCK) tells nothing; the kernel's list
    // then tells for the processes of this machine, and without it nothing is known.
    Flock flockState() const
    {
        m_kernelListAlone = false;
        const KernelFileLocks kernel = kernelFileLocks(m_device, m_inode);
        if (kernel.held())
            return Flock::Held;
        if (m_fd >= 0) {
            int locked;
            do {
                locked = ::flock(m_fd, LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            if (locked == 0)
                return Flock::NotHeld;
            if (errno == EWOULDBLOCK)
                return Flock::Held;
        }
        m_kernelListAlone = kernel.known;
        return kernel.known ? Flock::NotHeld : Flock::Unknown;
    }

    int m_fd = -1;
    int m_error = 0;
    bool m_identified = false;   // m_device, m_inode and m_modified are the file's
    bool m_inOwnFolder = false;  // told only for a file that cannot be opened
    bool m_empty = false;
    bool m_named = false;
    bool m_othersFile = false;
    mutable bool m_kernelListAlone = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    timespec m_modified = {};
    LockFileLines m_lines;
};

// Removes a lock file that nobody holds, if it still is what was seen. 0 when it is gone,
// kErrorFileInUse when another process holds or removes it now, else the errno value that
// stops the removal.
int removeStaleLock(const QString& path)
{
    QLockFile removal(path + QStringLiteral(".rmlock"));
    if (!removal.tryLock(0)) {
        if (removal.error() == QLockFile::LockFailedError)
            return kErrorFileInUse;
        const int error = checkReplaceable(path);
        return error != 0 ? error : EACCES;
    }
    LockFileLook look(path);
    if (look.gone())
        return 0;
    bool stale = false;
    look.holder(&stale);
    const QByteArray name = QFile::encodeName(path);
    if (!stale || !look.stillNamedBy(name))
        return kErrorFileInUse;
    // Judged by the kernel's list alone (a file that cannot be read, a flock test without an
    // answer): only where that list shows the flock this removal holds beside it.
    if (look.judgedByKernelListAlone() && !kernelListsOwnLock(removal.fileName()))
        return kErrorFileInUse;
    return ::unlink(name.constData()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

BoundedLockFile::BoundedLockFile(const QString& path)
    : m_path(path)
    , m_lock(path)
{
}

LockHolder BoundedLockFile::lock(std::chrono::milliseconds bound)
{
    const QDeadlineTimer deadline(bound);
    std::chrono::milliseconds pause = kFirstPause;
    // Who stood in the way at the last look that found someone.
    LockHolder seen;
    seen.kind = LockHolder::ThisHost;
    for (int lateTries = 0;;) {
        // This also removes a stale lock that the toolkit itself can remove.
        if (m_lock.tryLock(0))
            return {};
        if (m_lock.error() != QLockFile::LockFailedError) {
            LockHolder holder;
            holder.kind = LockHolder::CannotCreate;
            holder.error = checkReplaceable(m_path);
            return holder;
        }
        bool freed = false;
        bool stale = false;
        {
            // Closed before a removal looks again: its flock would stand in the way.
            LockFileLook look(m_path);
            if (look.gone())
                freed = true;
            else
                seen = look.holder(&stale);
        }
        if (stale) {
            const int error = removeStaleLock(m_path);
            freed = error == 0;
            if (!freed) {
                // An empty file names no process to tell of.
                if (seen.kind != LockHolder::NoProcess)
                    seen.kind = LockHolder::Unremovable;
                seen.error = error;
            }
            // Another process removing it now may be done soon; anything else stays.
            if (!freed && error != kErrorFileInUse)
                return seen;
        }
        // A lock that went meanwhile is tried again at once, a few times even after the
        // bound: whoever takes it first is seen at the next look.
        if (freed && (!deadline.hasExpired() || ++lateTries < 3))
            continue;
        if (deadline.hasExpired())
            return seen;
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        QThread::msleep(std::min(pause, left).count());
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace os_layer
