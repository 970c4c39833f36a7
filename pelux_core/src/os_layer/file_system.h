#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cerrno>

namespace os_layer {

// The short form of an existing path into `buffer` (`bufferLength` characters with
// room for the terminating NUL). Returns the length copied without the NUL; the
// length needed, NUL included, when the buffer is too small; 0 with errno set when
// the path does not exist. This OS has no short names, so the short form is the
// path itself.
int getShortPathName(const QString& path, QChar* buffer, int bufferLength);

// Helpers of this layer's own files.

// XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString userConfigHome();

// Creates `path` and its missing parents with `mode` (existing ones stay as they
// are). Returns 0 or an errno value.
int makePath(const QString& path, unsigned mode);

// Writes `content` to `path` through a temporary file in the same directory that then
// replaces it, so readers see the old or the new file and never a half-written one;
// a symlink at `path` is replaced, not followed. Returns 0 or an errno value.
int writeFileReplacing(const QString& path, const QByteArray& content, unsigned mode);

// Replaces `path` as writeFileReplacing does, but keeps the permission bits of the file it
// replaces (of the file a link there leads to), as an editor saving it would; a new file gets
// `newFileMode` less the umask, readable and writable by its owner. Returns 0 or an errno
// value.
int replaceFileKeepingMode(const QString& path, const QByteArray& content, unsigned newFileMode);

// The two halves of replaceFileKeepingMode, for a writer that must look at the file once
// more between them: prepare writes and syncs the temporary, commit renames it over the
// file. Either way the folder is synced after the rename, so that a replacement reported
// as done survives a power loss. A temporary that is not committed is removed.
class FileReplacement
{
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Returns 0 or an errno value; a replacement prepared before is discarded first.
    int prepareKeepingMode(const QString& path, const QByteArray& content, unsigned newFileMode);
    // Returns 0 or an errno value; the temporary is gone either way.
    int commit();
    void discard();

private:
    friend int writeFileReplacing(const QString&, const QByteArray&, unsigned);
    int prepare(const QString& path, const QByteArray& content, unsigned createMode, int finalMode);

    QByteArray m_path;
    QByteArray m_temporary;
};

// Creates `path` holding `content` only if nothing is there (never through a link),
// without syncing it: for files that are thrown away after use. Returns 0 or an errno
// value, and leaves nothing on failure.
int writeNewFile(const QString& path, const QByteArray& content, unsigned mode);

// What `path` leads to with every link followed, or `path` itself when nothing is there.
QString resolvedPath(const QString& path);

// Removes what writers of `path` killed midway left beside it: regular files of this user,
// never links, named as `path` followed by a whole match of `suffixPattern` (a regular
// expression). Only for a file whose writers take a lock, called while holding it, since
// a live writer's files look the same.
void removeLeftovers(const QString& path, const QString& suffixPattern);

// removeLeftovers for the temporaries of writeFileReplacing and FileReplacement.
void removeStaleTemporaries(const QString& path);

// Opens a regular file for reading into *fd, without waiting: a FIFO without a
// writer or a device would block or never end, so anything but a regular file fails
// (EISDIR for a directory, EINVAL otherwise). Returns 0 or an errno value.
int openRegularFile(const QString& path, int* fd);
// Closes a descriptor that openRegularFile gave.
void closeFile(int fd);

// Reads a whole regular file. Returns 0 or an errno value, as openRegularFile.
int readWholeFile(const QString& path, QByteArray* content);

// What stands at a path, links followed, found without opening it: opening a FIFO
// waits for a writer, and a device may never end.
enum class PathKind {
    Nothing,        // nothing there, or a folder of its path is missing
    RegularFile,
    Directory,
    OtherFile,      // a FIFO, a device or a socket
    DanglingLink,   // a link to nothing
    Unreachable,    // the path cannot be followed: see the error
};
struct PathState
{
    PathKind kind = PathKind::Nothing;
    int error = 0;   // the errno value of Unreachable (ENOTDIR, EACCES, ELOOP, ...)
};
PathState probePath(const QString& path);

// Which file an open descriptor or a path stands for: two are the same file when both
// numbers agree.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The open file's identity and how many names it has left: 0 once it has been removed,
// though it can still be written. Returns 0 or an errno value.
int identifyOpenFile(int fd, FileIdentity* identity, qint64* links);
// The identity of the file at `path`, links followed. Returns 0 or an errno value
// (ENOENT when nothing is there or a folder of its path is gone).
int identifyFileAt(const QString& path, FileIdentity* identity);

// A folder that is another user's, or is reached through another user's link. Root is
// not another user: its folders and links are the system's (an administrator's link, a
// disk mounted with a fixed owner), and root can read everything anyway.
inline constexpr int kErrorAnotherUsersFolder = EPERM;

// Opens the folder at `path` to make files in with createFileIn (signal_safe_file.h), only
// when it is the effective user's or root's: a directory of theirs (fstat of the opened
// folder; on a file system whose owner is fixed by a mount option, as the mount makes it),
// and, when `path` is a link (lstat), a link of theirs too. Files made through the
// descriptor go into that folder, whatever takes its name meanwhile. Returns 0 with the
// descriptor in *fd (closed with closeFile) and, in *usersOwn when given, whether the folder
// is the user's own rather than root's; kErrorAnotherUsersFolder with the owner of the
// link or folder that refused it in *owner, when given; or the errno value of the failed
// look (ENOENT, ENOTDIR, ...). *fd is left alone on failure.
int openUsableDirectory(const QString& path, int* fd, quint32* owner = nullptr, bool* usersOwn = nullptr);

// The login name of the user `uid` (getpwuid_r); empty when the user database has none.
QString userName(quint32 uid);

// Whether a file could be written at `path` by replacing it: 0, or the errno value that
// stops it (EACCES for a folder without write access, EROFS for a read-only mount).
int checkReplaceable(const QString& path);

}  // namespace os_layer
