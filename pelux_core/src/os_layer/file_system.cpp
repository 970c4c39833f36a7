/*
 * POSIX-level file helpers for this layer: path lookup, directory creation, atomic replacement,
 * non-blocking opening and identity checks, with failures mostly returned as errno values.
 * FileReplacement writes the content to a sibling named after the target plus ".tmp-" and eight
 * hex digits, then syncs it. Only commit renames it over the target and syncs the folder; the
 * destructor and prepare discard a temporary that was not committed. removeStaleTemporaries finds
 * such siblings by the same mark and digit count, so the name format and that pattern must change
 * together. Lookups that could block on a FIFO or a device use stat or a non-blocking open and
 * reject anything but the expected file type.
 */
#include "pelux_core/os_layer/file_system.h"

#include "pelux_core/os_layer/signal_safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace os_layer {

int getShortPathName(const QString& path, QChar* buffer, int bufferLength)
{
    struct stat info;
    if (path.isEmpty()) {
        errno = ENOENT;
        return 0;
    }
    // A failed stat has set errno already, so 0 reports it as the empty path does.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The count includes the NUL: for "/tmp" it is 5, so a buffer of 4 gets 5 back, while a buffer
    // of 5 receives the path and 4 is returned.
    const int needed = int(path.size()) + 1;
    if (needed > bufferLength)
        return needed;
    std::copy(path.constBegin(), path.constEnd(), buffer);
    buffer[path.size()] = QChar(0);
    return int(path.size());
}

QString userConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.config");
}

int makePath(const QString& path, unsigned mode)
{
    const QString clean = QDir::cleanPath(path);
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty first part;
    // each pass creates one more prefix, e.g. "/a/b" makes "/a" and then "/a/b".
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        // EEXIST passes for any part, whatever stands there; a file at the full path is caught by
        // the stat below as ENOTDIR.
        if (!part.isEmpty() && ::mkdir(QFile::encodeName(part).constData(), mode) != 0 && errno != EEXIST)
            return errno;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    struct stat info;
    if (::stat(QFile::encodeName(clean).constData(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

namespace {

// The mark and the digit count also build the pattern of removeStaleTemporaries, so every name
// prepare makes is one that pattern matches.
const QLatin1String kTemporaryMark(".tmp-");
constexpr int kTemporaryDigits = 8;

// The mode a replaced file gets: what it was created with, or set afterwards.
constexpr int kModeAsCreated = -1;
// Both sentinels are negative because prepare hands any finalMode of 0 or more to fchmod as
// permission bits; -1 leaves the mode that open gave, less the umask.
constexpr int kModeAsCreatedOwnerReadWrite = -2;

// Makes a new name durable: a rename is written to disk with its folder, not with the file.
// Only a disk that fails could refuse it, and the file is in place by then: nothing is told.
void syncFolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A path without a slash lies in the current folder and "/name" in the root: "log" gives ".",
    // "/log" gives "/", "/var/log" gives "/var".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = openDirectory(folder.constData());
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

FileReplacement::~FileReplacement()
{
    // The temporary goes with the object, so an early return between prepare and commit leaves
    // nothing behind.
    discard();
}

int FileReplacement::prepare(const QString& path, const QByteArray& content, unsigned createMode, int finalMode)
{
    // At most one temporary is pending per object: a second prepare first removes that of the
    // first.
    discard();
    // The random 32-bit value becomes 8 zero-padded lowercase hex digits, e.g. 0x2a gives
    // "0000002a".
    const QString temporary = path + kTemporaryMark
        + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), kTemporaryDigits, 16, QLatin1Char('0'));
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // O_EXCL with O_NOFOLLOW fails rather than reuse or follow anything already at that name;
    // createMode is further reduced by the umask.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (fd < 0)
        return errno;
    int result = 0;
    // A new file keeps the bits open gave but gains owner read and write: 0644 under umask 0277 is
    // created as 0400 and changed to 0600.
    if (finalMode == kModeAsCreatedOwnerReadWrite) {
        struct stat info;
        if (::fstat(fd, &info) != 0)
            result = errno;
        else if ((info.st_mode & 0600) != 0600 && ::fchmod(fd, (info.st_mode & 0777) | 0600) != 0)
            result = errno;
    } else if (finalMode >= 0 && ::fchmod(fd, mode_t(finalMode)) != 0) {
        result = errno;
    }
    if (result == 0)
        result = writeAll(fd, content.constData(), size_t(content.size()));
    // The data reaches the disk before the rename, so after a crash the target cannot name an
    // empty or partial file.
    if (result == 0 && ::fsync(fd) != 0)
        result = errno;
    // The descriptor is closed even after a failed write; the close error counts only when nothing
    // failed before it.
    const int closed = closeChecked(fd);
    if (result == 0)
        result = closed;
    if (result != 0) {
        ::unlink(temporaryName.constData());
        return result;
    }
    // The members are set only on success, so after a failed prepare commit finds no temporary and
    // returns EINVAL.
    m_path = QFile::encodeName(path);
    m_temporary = temporaryName;
    return 0;
}

int FileReplacement::prepareKeepingMode(const QString& path, const QByteArray& content, unsigned newFileMode)
{
    struct stat info;
    // stat follows links, so the bits kept are those of the file a link at the path leads to.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        // Until its bits are set, only the owner can open the new file.
        return prepare(path, content, 0600, int(info.st_mode & 0777));
    }
    // Any other failure (EACCES, ENOTDIR, ...) stops here, before a temporary is created.
    if (errno != ENOENT)
        return errno;
    return prepare(path, content, newFileMode, kModeAsCreatedOwnerReadWrite);
}

int FileReplacement::commit()
{
    if (m_temporary.isEmpty())
        return EINVAL;
    // rename replaces the target in one step; a link at m_path is itself replaced, not followed.
    if (::rename(m_temporary.constData(), m_path.constData()) != 0) {
        const int error = errno;
        discard();
        return error;
    }
    // Cleared before the sync so that neither discard nor the destructor unlinks a name that now
    // belongs to the target.
    m_temporary.clear();
    syncFolderOf(m_path);
    return 0;
}

void FileReplacement::discard()
{
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

int writeFileReplacing(const QString& path, const QByteArray& content, unsigned mode)
{
    FileReplacement replacement;
    // kModeAsCreated gives the file `mode` less the umask, whatever bits the old file had.
    const int error = replacement.prepare(path, content, mode, kModeAsCreated);
    return error != 0 ? error : replacement.commit();
}

int replaceFileKeepingMode(const QString& path, const QByteArray& content, unsigned newFileMode)
{
    FileReplacement replacement;
    const int error = replacement.prepareKeepingMode(path, content, newFileMode);
    return error != 0 ? error : replacement.commit();
}

int writeNewFile(const QString& path, const QByteArray& content, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // No temporary and no fsync here; O_EXCL fails with EEXIST when anything at all is there, a
    // dangling link included.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
    if (fd < 0)
        return errno;
    int result = writeAll(fd, content.constData(), size_t(content.size()));
    const int closed = closeChecked(fd);
    if (result == 0)
        result = closed;
    if (result != 0)
        ::unlink(name.constData());
    return result;
}

QString resolvedPath(const QString& path)
{
    // With a null buffer realpath allocates the result, freed below; any failure, e.g. ENOENT for
    // a missing part, returns the path unchanged.
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return path;
    const QString result = QFile::decodeName(resolved);
    ::free(resolved);
    return result;
}

void removeLeftovers(const QString& path, const QString& suffixPattern)
{
    const QFileInfo target(path);
    const QString name = target.fileName();
    // The anchored pattern must match the whole rest of the name, so a longer suffix that merely
    // starts with a match is not removed.
    const QRegularExpression suffix(QRegularExpression::anchoredPattern(suffixPattern));
    const QDir dir = target.absoluteDir();
    const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& entry : names) {
        // The suffix is what follows the target's name: for "app.log" the entry
        // "app.log.tmp-0000002a" is tested with ".tmp-0000002a".
        if (!entry.startsWith(name) || !suffix.match(QStringView(entry).mid(name.size())).hasMatch())
            continue;
        const QByteArray encoded = QFile::encodeName(dir.filePath(entry));
        struct stat info;
        // lstat keeps links out, and only regular files of the real user id are unlinked.
        if (::lstat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid())
            ::unlink(encoded.constData());
    }
}

void removeStaleTemporaries(const QString& path)
{
    // The mark is escaped so its dot is literal, then exactly kTemporaryDigits lowercase hex
    // digits follow.
    removeLeftovers(path, QRegularExpression::escape(QString(kTemporaryMark))
                              + QStringLiteral("[0-9a-f]{%1}").arg(kTemporaryDigits));
}

int openRegularFile(const QString& path, int* fd)
{
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; the type is then checked with
    // fstat on the descriptor, so the file read is the file checked.
    const int opened = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return errno;
    struct stat info;
    int error = 0;
    if (::fstat(opened, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    if (error != 0) {
        ::close(opened);
        return error;
    }
    *fd = opened;
    return 0;
}

void closeFile(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int readWholeFile(const QString& path, QByteArray* content)
{
    int fd = -1;
    int error = openRegularFile(path, &fd);
    if (error != 0)
        return error;
    // Collected locally so *content changes only when the whole read succeeds.
    QByteArray result;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A read interrupted by a signal is repeated instead of failing the whole read.
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        result.append(chunk, got);
    }
    ::close(fd);
    *content = result;
    return 0;
}

PathState probePath(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info;
    // stat follows links, so a link is classed by what it leads to.
    if (::stat(encoded.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode))
            return {PathKind::RegularFile, 0};
        return {S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::OtherFile, 0};
    }
    const int error = errno;
    // Any error but ENOENT, e.g. ENOTDIR or ELOOP, means the path cannot be followed.
    if (error != ENOENT)
        return {PathKind::Unreachable, error};
    // Only after ENOENT does lstat tell a link to nothing from nothing at all.
    struct stat linkInfo;
    if (::lstat(encoded.constData(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode))
        return {PathKind::DanglingLink, 0};
    return {PathKind::Nothing, 0};
}

int identifyOpenFile(int fd, FileIdentity* identity, qint64* links)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return errno;
    *identity = {quint64(info.st_dev), quint64(info.st_ino)};
    *links = qint64(info.st_nlink);
    return 0;
}

int identifyFileAt(const QString& path, FileIdentity* identity)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno;
    *identity = {quint64(info.st_dev), quint64(info.st_ino)};
    return 0;
}

int openUsableDirectory(const QString& path, int* fd, quint32* owner, bool* usersOwn)
{
    const QByteArray encoded = QFile::encodeName(path);
    const uid_t user = ::geteuid();
    const auto isUsable = [user](uid_t uid) { return uid == user || uid == 0; };
    const auto refuse = [owner](uid_t uid) {
        if (owner)
            *owner = quint32(uid);
        return kErrorAnotherUsersFolder;
    };
    struct stat entry;
    // lstat looks at the entry itself, so a link's owner is checked before it is followed.
    if (::lstat(encoded.constData(), &entry) != 0)
        return errno;
    // Another user's link leads wherever they like, and may be pointed elsewhere later.
    if (S_ISLNK(entry.st_mode) && !isUsable(entry.st_uid))
        return refuse(entry.st_uid);
    // Type and owner are read with fstat on the opened descriptor, so they belong to the folder it
    // refers to, not to whatever the name leads to later.
    const int opened = openDirectory(encoded.constData());
    if (opened < 0)
        return errno;
    struct stat folder;
    int error = 0;
    if (::fstat(opened, &folder) != 0)
        error = errno;
    else if (!S_ISDIR(folder.st_mode))
        error = ENOTDIR;
    else if (!isUsable(folder.st_uid))
        error = refuse(folder.st_uid);
    if (error != 0) {
        ::close(opened);
        return error;
    }
    *fd = opened;
    if (usersOwn)
        *usersOwn = folder.st_uid == user;
    return 0;
}

QString userName(quint32 uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it sets no size; 1024 is the starting size then.
    std::vector<char> buffer(size_t(size > 0 ? size : 1024));
    for (;;) {
        passwd entry;
        passwd* found = nullptr;
        const int error = ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small: it doubles from 1024 up to 1 MiB, and at that size
        // the error ends the loop with an empty name.
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found && found->pw_name ? QFile::decodeName(found->pw_name) : QString();
    }
}

int checkReplaceable(const QString& path)
{
    // The folder needs write and search access for the temporary and the rename; an existing file
    // must also pass W_OK, while a missing one is not checked.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno;
    const QByteArray encoded = QFile::encodeName(path);
    if (::access(encoded.constData(), F_OK) == 0 && ::access(encoded.constData(), W_OK) != 0)
        return errno;
    return 0;
}

}  // namespace os_layer
