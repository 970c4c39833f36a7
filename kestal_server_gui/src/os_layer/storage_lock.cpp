#include "os_layer/storage_lock.h"

#include "os_layer/named_event.h"
#include "os_layer/system_error.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os_layer {

namespace {

QByteArray readAt(int fd, qsizetype maximum)
{
    QByteArray content(maximum, Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::pread(fd, content.data(), size_t(maximum), 0);
    } while (got < 0 && errno == EINTR);
    content.truncate(got < 0 ? 0 : got);
    return content;
}

}  // namespace

StorageLock::StorageLock(int fd)
    : m_fd(fd)
{
}

StorageLock::~StorageLock()
{
    // An empty record first, so a file found unlocked never names our server.
    if (::ftruncate(m_fd, 0) != 0) {
        // The record is checked against the live process anyway.
    }
    ::close(m_fd);
}

std::unique_ptr<StorageLock> StorageLock::acquire(const QString& name, int* error)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        *error = EINVAL;
        return nullptr;
    }
    const QString dir = runtimeDirectory(error);
    if (dir.isEmpty())
        return nullptr;
    const QByteArray path = QFile::encodeName(dir + QLatin1Char('/') + name + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        *error = EPERM;
        ::close(fd);
        return nullptr;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        *error = errno == EWOULDBLOCK ? kErrorAlreadyExists : errno;
        ::close(fd);
        return nullptr;
    }
    *error = 0;
    return std::unique_ptr<StorageLock>(new StorageLock(fd));
}

ProcessId StorageLock::recordedServerStillRunning() const
{
    const QList<QByteArray> fields = readAt(m_fd, 64).trimmed().split(' ');
    if (fields.size() != 2)
        return 0;
    bool pidOk = false;
    bool startOk = false;
    const ProcessId server = fields.at(0).toLongLong(&pidOk);
    const long long started = fields.at(1).toLongLong(&startOk);
    if (!pidOk || !startOk || server <= 0)
        return 0;
    return processStartTime(server) == started ? server : 0;
}

void StorageLock::recordServer(ProcessId server)
{
    QByteArray record;
    const long long started = server > 0 ? processStartTime(server) : -1;
    if (started >= 0)
        record = QByteArray::number(server) + ' ' + QByteArray::number(started) + '\n';
    if (::ftruncate(m_fd, 0) != 0)
        return;
    if (!record.isEmpty() && ::pwrite(m_fd, record.constData(), size_t(record.size()), 0) != record.size()) {
        // A record that did not make it is only a lost hint for the next holder.
    }
}

long long processStartTime(ProcessId process)
{
    QByteArray stat;
    {
        const QByteArray path = "/proc/" + QByteArray::number(process) + "/stat";
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        stat = readAt(fd, 4096);
        ::close(fd);
    }
    // "pid (comm) state ..." where comm may hold blanks and parentheses: fields count
    // from the last ')'. State is field 3, the start time field 22.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return -1;
    bool ok = false;
    const long long started = fields.at(19).toLongLong(&ok);
    return ok ? started : -1;
}

}  // namespace os_layer
