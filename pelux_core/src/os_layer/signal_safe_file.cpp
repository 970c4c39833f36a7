/*
 * Wraps the file calls used for the crash report in loops that retry when a signal interrupts
 * them, and hands errors back as errno values. A caller opens the directory, creates the file in
 * it, writes and truncates through the descriptor, and ends with closeChecked, where a late write
 * failure can still surface.
 */
#include "pelux_core/os_layer/signal_safe_file.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace os_layer {

namespace {
// O_EXCL refuses an existing name, O_NOFOLLOW refuses a final symlink, and O_CLOEXEC keeps the
// descriptor out of programs a child runs.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kNewFileMode = 0666;   // narrowed by the umask, like every file the panel writes
constexpr mode_t kUsersOwnFileMode = 0600;
}  // namespace

int openDirectory(const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int createFileIn(int directory, const char* name, bool onlyForTheUser)
{
    const mode_t mode = onlyForTheUser ? kUsersOwnFileMode : kNewFileMode;
    int fd;
    do {
        fd = ::openat(directory, name, kNewFileFlags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int createFile(const char* path)
{
    return createFileIn(AT_FDCWD, path);
}

int writeAll(int fd, const void* data, size_t size, int64_t offset)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        // With an offset, pwrite leaves the file position alone and the offset is advanced by
        // hand: 100 bytes at 4096, written as 60 then 40, land at 4096 and 4156.
        const ssize_t written = offset >= 0 ? ::pwrite(fd, next, size, off_t(offset))
                                            : ::write(fd, next, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC;
        next += written;
        size -= size_t(written);
        if (offset >= 0)
            offset += written;
    }
    return 0;
}

int truncateFile(int fd, int64_t size)
{
    int result;
    do {
        result = ::ftruncate(fd, off_t(size));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

int closeChecked(int fd)
{
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (::close(fd) == 0)
        return 0;
    return errno == EINTR ? 0 : errno;
}

int64_t utcSeconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec);
}

}  // namespace os_layer
