#include "kestal_server_gui/os_layer/storage_lock.h"

#include "kestal_server_gui/os_layer/proc_files.h"
#include "pelux_core/os_layer/named_event.h"
#include "pelux_core/os_layer/system_error.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cctype>
#include <cerrno>
#include <cstring>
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

// Writes the whole of a record at the start of the file: 0 or an errno value.
int writeRecord(int fd, const char* record)
{
    ssize_t written;
    do {
        written = ::pwrite(fd, record, StorageLock::kRecordBytes, 0);
    } while (written < 0 && errno == EINTR);
    if (written == StorageLock::kRecordBytes)
        return 0;
    return written < 0 ? errno : ENOSPC;
}

void blankRecord(char* record)
{
    std::memset(record, ' ', StorageLock::kRecordBytes - 1);
    record[StorageLock::kRecordBytes - 1] = '\n';
}

// This boot's id (36 characters), or an empty text where the system does not tell it.
void readBootId(char* id, size_t size)
{
    id[0] = '\0';
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[64] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    size_t length = 0;
    while (length < size_t(got > 0 ? got : 0) && (std::isxdigit(static_cast<unsigned char>(text[length])) || text[length] == '-'))
        ++length;
    if (length == 36 && length < size) {
        std::memcpy(id, text, length);
        id[length] = '\0';
    }
}

}  // namespace

StorageLock::StorageLock(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path)
{
    readBootId(m_bootId, sizeof m_bootId);
}

StorageLock::~StorageLock()
{
    // A blank record first, so a file found unlocked never names our server; but a
    // server, or any of its group, that could not be ended keeps its record. Blanked in
    // place: the file keeps its space for the next record.
    if (!recordedServerStillRunning()) {
        char record[kRecordBytes];
        blankRecord(record);
        if (writeRecord(m_fd, record) != 0) {
            // What stays is checked against the live processes anyway.
        }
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
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".lock");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    return std::unique_ptr<StorageLock>(new StorageLock(fd, path));
}

namespace {

// The record's line, without its padding.
QByteArray recordLine(int fd)
{
    QByteArray content = readAt(fd, StorageLock::kRecordBytes + 64);
    if (const qsizetype end = content.indexOf('\n'); end >= 0)
        content.truncate(end);
    return content.simplified();
}

}  // namespace

ProcessId StorageLock::recordedServerStillRunning() const
{
    // "<pid> <start time> <group> <session> <boot id> [<pid>:<start time>...]"; older
    // records lack the boot id, or the group and session too.
    const QList<QByteArray> fields = recordLine(m_fd).split(' ');
    if (fields.size() != 2 && fields.size() != 4 && fields.size() < 5)
        return 0;
    // "-": a boot that did not tell its id.
    if (fields.size() >= 5 && m_bootId[0] && fields.at(4) != "-" && fields.at(4) != m_bootId)
        return 0;   // every process it names ended with that boot
    if (const ProcessId server = serverStillRunning(fields))
        return server;
    // Processes of the server's that had left its group: each keeps its id while it runs.
    for (const QByteArray& field : fields.mid(5)) {
        const QList<QByteArray> parts = field.split(':');
        bool pidOk = false;
        bool startOk = false;
        const ProcessId process = parts.value(0).toLongLong(&pidOk);
        const long long startTime = parts.value(1).toLongLong(&startOk);
        if (parts.size() == 2 && pidOk && startOk && process > 0 && processStartTime(process) == startTime)
            return process;
    }
    return 0;
}

ProcessId StorageLock::serverStillRunning(const QList<QByteArray>& fields)
{
    QList<long long> values;
    for (const QByteArray& field : fields.mid(0, 4)) {
        bool ok = false;
        values << field.toLongLong(&ok);
        // Only the session may be 0: in a PID namespace whose session leader lives
        // outside it, every process of the session shows 0 there.
        if (!ok || values.last() < 0 || (values.last() == 0 && values.size() != 4))
            return 0;
    }
    const ProcessId server = values.at(0);
    ProcessStatus status;
    if (readProcessStat(server, &status)) {
        if (status.startTime != values.at(1)) {
            // Its id went to a later process, so it was free: when the server led the
            // group, no process of that group was left either.
            return 0;
        }
        if (!status.ended)
            return server;
    }
    if (values.size() < 4 || values.at(2) != server)
        return 0;
    // The server has gone, maybe killed with its panel; what it started may not have.
    // Nothing else can have the group's id while any of it lives, since the server's id
    // is free; the session tells it from a later group after one with that id had ended.
    return liveMemberOfProcessGroup(values.at(2), values.at(3));
}

int StorageLock::recordProcessesOutsideTheGroup(const QList<ProcessId>& processes) const
{
    QByteArray line = recordLine(m_fd);
    for (const ProcessId process : processes) {
        const long long startTime = processStartTime(process);
        const QByteArray field = ' ' + QByteArray::number(process) + ':' + QByteArray::number(startTime);
        if (startTime < 0 || line.size() + field.size() >= kRecordBytes)
            continue;
        line += field;
    }
    char record[kRecordBytes];
    blankRecord(record);
    std::memcpy(record, line.constData(), size_t(line.size()));
    return writeRecord(m_fd, record);
}

int StorageLock::reserveRecord()
{
    struct stat info;
    if (::fstat(m_fd, &info) != 0)
        return errno;
    if (info.st_size >= kRecordBytes)
        return 0;
    char record[kRecordBytes];
    blankRecord(record);
    if (const int error = writeRecord(m_fd, record))
        return error;
    // A network file system may tell a full disk or a quota only here.
    return ::fdatasync(m_fd) == 0 ? 0 : errno;
}

int StorageLock::recordThisProcessAsServer() const
{
    ProcessId self = 0;
    ProcessStatus status;
    if (const int error = readOwnProcessStatus(&self, &status))
        return error;
    char record[kRecordBytes];
    blankRecord(record);
    char* out = appendNumber(record, self);
    *out++ = ' ';
    out = appendNumber(out, status.startTime);
    *out++ = ' ';
    out = appendNumber(out, status.group);
    *out++ = ' ';
    out = appendNumber(out, status.session);
    *out++ = ' ';
    if (m_bootId[0]) {
        for (const char* c = m_bootId; *c; ++c)
            *out++ = *c;
    } else {
        *out++ = '-';
    }
    // Over the old record, in the space reserveRecord() made: at no moment is the file
    // shorter, and a full disk cannot refuse it.
    return writeRecord(m_fd, record);
}

}  // namespace os_layer
