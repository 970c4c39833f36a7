/*
 * Thin wrappers over POSIX calls for a log writer: a gathered two-buffer write that resumes after
 * short writes, a truncation that also moves the offset to the new end, and the soft file size
 * limit.
 */
#include "pelux_core/os_layer/file_write.h"

#include "pelux_core/os_layer/signal_safe_file.h"

#include <cerrno>
#include <limits>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

namespace os_layer {

int writeTwoParts(int fd, QByteArrayView text, QByteArrayView end)
{
    iovec parts[2] = {{const_cast<char*>(text.data()), size_t(text.size())},
                      {const_cast<char*>(end.data()), size_t(end.size())}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t wrote = ::writev(fd, next, count);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        size_t left = size_t(wrote);
        // Drops each buffer the write took whole: with a text of 10 bytes and an end of 1, a write
        // of 10 drops the text with 0 left, and only the end is sent next.
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        // A write of 0 with bytes still pending would repeat forever, so it ends with EIO.
        if (count > 0 && wrote == 0)
            return EIO;   // nothing taken: do not spin
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return 0;
}

int cutBack(int fd, qint64 size)
{
    const int error = truncateFile(fd, size);
    if (error != 0)
        return error;
    return ::lseek(fd, off_t(size), SEEK_SET) < 0 ? errno : 0;
}

qint64 fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(limit.rlim_cur);
}

}  // namespace os_layer
