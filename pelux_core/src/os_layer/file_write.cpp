#include "pelux_core/os_layer/file_write.h"

#include <cerrno>
#include <sys/uio.h>

namespace os_layer {

int writeTwoParts(int fd, QByteArrayView text, QByteArrayView end)
{
    iovec parts[2] = {{const_cast<char*>(text.data()), size_t(text.size())},
                      {const_cast<char*>(end.data()), size_t(end.size())}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        const ssize_t written = ::writev(fd, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        size_t left = size_t(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0 && written == 0)
            return EIO;   // nothing taken: do not spin
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return 0;
}

}  // namespace os_layer
