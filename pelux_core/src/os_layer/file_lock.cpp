#include "pelux_core/os_layer/file_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os_layer {

namespace {

int lockWithoutWaiting(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

}  // namespace

int holdSharedFileLock(int fd)
{
    const int error = lockWithoutWaiting(fd, LOCK_SH);
    if (error != 0)
        return error == EWOULDBLOCK ? kErrorFileInUse : error;
    // Removed between its opening and the lock: nobody will ever see what is written.
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
        return kErrorFileNotFound;
    return 0;
}

int removeFileUnlessLocked(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Not a file anyone writes through (a link, or one we may not read): remove the
        // entry as it is.
        if (errno == ENOENT)
            return kErrorFileNotFound;
        return ::unlink(name.constData()) == 0 ? 0 : errno;
    }
    int error = lockWithoutWaiting(fd, LOCK_EX);
    if (error == EWOULDBLOCK) {
        ::close(fd);
        return kErrorFileInUse;
    }
    // Removed while we hold the lock, so no writer can take the file meanwhile; and only
    // if the name still stands for the file we locked.
    struct stat opened;
    struct stat named;
    if (::fstat(fd, &opened) != 0 || ::lstat(name.constData(), &named) != 0)
        error = errno;
    else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        error = kErrorFileInUse;
    else
        error = ::unlink(name.constData()) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace os_layer
