#include "kestal_server_gui/os_layer/storage_lock.h"

#include "pelux_core/os_layer/named_event.h"
#include "pelux_core/os_layer/system_error.h"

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
    // An empty record first, so a file found unlocked never names our server; but a
    // server, or any of its group, that could not be ended keeps its record.
    if (!recordedServerStillRunning() && ::ftruncate(m_fd, 0) != 0) {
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
    // "<pid> <start time> <group> <session>"; a record without the group is older.
    QByteArray content = readAt(m_fd, 128);
    if (const qsizetype end = content.indexOf('\n'); end >= 0)
        content.truncate(end);
    const QList<QByteArray> fields = content.trimmed().split(' ');
    if (fields.size() != 2 && fields.size() != 4)
        return 0;
    QList<long long> values;
    for (const QByteArray& field : fields) {
        bool ok = false;
        values << field.toLongLong(&ok);
        // Only the session may be 0: in a PID namespace whose session leader lives
        // outside it, every process of the session shows 0 there.
        if (!ok || values.last() < 0 || (values.last() == 0 && values.size() != 4))
            return 0;
    }
    const ProcessId server = values.at(0);
    if (processStartTime(server) == values.at(1))
        return server;
    if (values.size() == 4) {
        // The server has gone, maybe killed with its panel; what it started has not.
        // The group's id stays taken while any of it lives; the session tells it from a
        // later group that got the same id after this one had ended.
        return liveMemberOfProcessGroup(values.at(2), values.at(3));
    }
    return 0;
}

namespace {

char* appendNumber(char* out, long long value)
{
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

}  // namespace

void StorageLock::recordThisProcessAsServer() const
{
    const ProcessId self = ::getpid();
    ProcessStatus status;
    if (!readProcessStatus(self, &status))
        return;
    // "<pid> <start time> <group> <session>"
    char record[128];
    char* out = appendNumber(record, self);
    *out++ = ' ';
    out = appendNumber(out, status.startTime);
    *out++ = ' ';
    out = appendNumber(out, status.group);
    *out++ = ' ';
    out = appendNumber(out, status.session);
    *out++ = '\n';
    const size_t length = size_t(out - record);
    // Written over the old record, then cut to its length: at no moment is it empty.
    if (::pwrite(m_fd, record, length, 0) == ssize_t(length) && ::ftruncate(m_fd, off_t(length)) != 0) {
        // A longer old record's tail stays behind the line end, where no reader looks.
    }
}

}  // namespace os_layer
