/*
 * Holds a per-user named marker for as long as the process lives, using a lock file in the runtime
 * directory. The name is turned into a file path, and a shared non-blocking flock is taken and
 * kept on that file. A query opens the same file and tries an exclusive non-blocking flock, which
 * fails while any holder remains. A mutex-guarded static set of paths stops one process from
 * opening a second descriptor for a name it already holds.
 */
#include "kestal_server_gui/os_layer/window_mutex.h"

#include "pelux_core/os_layer/named_event.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os_layer {

namespace {

QString lockFileName(const QString& name)
{
    QString fileName = name;
    // "Local\" is six characters, so "Local\Panel" becomes "Panel" and then "<dir>/Panel.lock".
    if (fileName.startsWith(QStringLiteral("Local\\")))
        fileName = fileName.mid(6);
    // Slashes and a leading dot are refused so the file always sits directly inside the runtime
    // directory.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.startsWith(QLatin1Char('.')))
        return QString();
    int error = 0;
    const QString dir = runtimeDirectory(&error);
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + fileName + QStringLiteral(".lock");
}

// The lock file, opened without following links and checked to be this user's.
int openLockFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool lockFile(int fd, int operation)
{
    int result;
    do {
        // Retried only when a signal interrupts the call; errno is read only after a failure.
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

}  // namespace

void createWindowMutex(const QString& name)
{
    static QMutex mutex;
    static QSet<QString> created;
    const QMutexLocker locker(&mutex);
    const QString path = lockFileName(name);
    if (path.isEmpty() || created.contains(path))
        return;
    const int fd = openLockFile(path);
    if (fd < 0)
        return;
    // The lock is shared, so several panels can hold it together. It is non-blocking, so a
    // prober's momentary exclusive lock makes creation fail instead of wait.
    if (!lockFile(fd, LOCK_SH | LOCK_NB)) {
        ::close(fd);
        return;
    }
    // Held until the process ends: the descriptor is never closed.
    created.insert(path);
}

bool isWindowMutexHeld(const QString& name)
{
    const QString path = lockFileName(name);
    if (path.isEmpty())
        return false;
    // There is no O_CREAT here: a missing file means no holder, and the probe leaves no file
    // behind.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // This succeeds only when no shared lock exists, and the close below releases it again.
    const bool free = lockFile(fd, LOCK_EX | LOCK_NB);
    ::close(fd);
    return !free;
}

}  // namespace os_layer
