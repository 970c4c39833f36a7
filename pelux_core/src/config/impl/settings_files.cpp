#include "pelux_core/config/impl/settings_files.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/os_layer/bounded_lock_file.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/system_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace application_config_core_impl {

namespace {

const QLatin1String kSettingsSuffix(".conf");
// The toolkit's settings store takes this lock beside the file while it writes.
const QLatin1String kLockSuffix(".lock");
// How long a save waits for that lock: the toolkit's own saves hold it for a moment only.
constexpr std::chrono::milliseconds kLockWait = kLockWaitBound;
// Once a save has waited that long in vain, the saves of this span after it only try the
// lock: saves queued up behind a lock that stays taken then cost one wait, not one each.
constexpr std::chrono::milliseconds kTryOnlySpan(5000);
// A working copy is the file's name, this mark and a random number of this many hex digits.
const QLatin1String kWorkingCopyMark(".working-");
constexpr int kWorkingCopyDigits = 16;
constexpr unsigned kWorkingCopyMode = 0600;
const QLatin1String kKeptCopySuffix(".unreadable");
constexpr unsigned kKeptCopyMode = 0600;
// Copies that hold lines a later one lacks are all kept, up to this many.
constexpr int kKeptCopies = 4;
// Reads of the file in one save before it is given up as changing all the time.
constexpr int kReadsPerSave = 5;
// As the toolkit made them: the file readable by others unless the umask says no.
constexpr unsigned kNewSettingsFileMode = 0666;
constexpr unsigned kSettingsFolderMode = 0777;

QString systemReason(int error)
{
    bool known = false;
    const QString text = os_layer::systemErrorText(error, &known);
    return known ? text : QStringLiteral("error %1").arg(error);
}

// Why a file cannot be read, or an empty text when it can be (or is not there).
QString unreadableReason(const QString& path, bool mustOpen)
{
    const os_layer::PathState state = os_layer::probePath(path);
    switch (state.kind) {
    case os_layer::PathKind::Nothing:
        return QString();
    case os_layer::PathKind::RegularFile:
        break;
    case os_layer::PathKind::Directory:
        return QStringLiteral("it is a folder");
    case os_layer::PathKind::OtherFile:
        return QStringLiteral("it is not a regular file");
    case os_layer::PathKind::DanglingLink:
        return QStringLiteral("it is a link to nothing");
    case os_layer::PathKind::Unreachable:
        if (state.error == ENOTDIR)
            return QStringLiteral("a file stands where a folder of its path should be");
        return systemReason(state.error);
    }
    if (!mustOpen)
        return QString();
    int fd = -1;
    const int error = os_layer::openRegularFile(path, &fd);
    os_layer::closeFile(fd);
    return error == 0 ? QString() : systemReason(error);
}

// The places of a file's kept copies, oldest first: <name>.unreadable, then .unreadable.1 and on.
QString keptCopyPlace(const QString& userFile, int index)
{
    const QString first = userFile + kKeptCopySuffix;
    return index == 0 ? first : first + QLatin1Char('.') + QString::number(index);
}

// Why the lock beside the settings file could not be taken.
QString lockReason(const QString& lockFile, const os_layer::LockHolder& holder)
{
    using os_layer::LockHolder;
    const QString lock = QStringLiteral("its lock file \"%1\"").arg(QDir::toNativeSeparators(lockFile));
    const QString pid = QString::number(holder.pid);
    switch (holder.kind) {
    case LockHolder::None:
        break;
    case LockHolder::ThisHost:
        if (holder.pid <= 0)
            return lock + QStringLiteral(" is held by another process");
        return lock + QStringLiteral(" is held by process %1 of %2")
                          .arg(pid, holder.othersProcess ? QStringLiteral("another user")
                                                         : QStringLiteral("this host"));
    case LockHolder::OtherHost:
        return lock + QStringLiteral(" is held by process %1 of host \"%2\"").arg(pid, holder.host);
    case LockHolder::NoProcess:
        return lock + QStringLiteral(" names no process");
    case LockHolder::Unreadable:
        return lock + (holder.othersFile ? QStringLiteral(" is owned by another user and cannot be read: ")
                                         : QStringLiteral(" cannot be read: "))
            + systemReason(holder.error);
    case LockHolder::Unremovable:
        return lock + QStringLiteral(" is left by process %1, which has ended, and cannot be removed: %2")
                          .arg(pid, systemReason(holder.error));
    case LockHolder::CannotCreate:
        return lock + QStringLiteral(" cannot be made")
            + (holder.error != 0 ? QStringLiteral(": ") + systemReason(holder.error) : QString());
    }
    return QString();
}

// The lock file that a save last waited for in vain, and until when saves only try it.
// Kept for the process, as the lock is: every store of the process meets the same holder.
class LockWaitsInVain
{
public:
    static LockWaitsInVain& global()
    {
        static LockWaitsInVain waits;
        return waits;
    }

    // How long a save waits for `lockFile` now: nothing within the span after a wait in vain.
    std::chrono::milliseconds waitFor(const QString& lockFile)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const bool tryOnly = lockFile == m_lockFile && !m_tryOnlyUntil.hasExpired();
        return tryOnly ? std::chrono::milliseconds(0) : kLockWait;
    }
    // A whole wait for `lockFile` ended with the lock still taken: the span starts now. The
    // tries within it do not lengthen it, so that after it a save waits again.
    void waitedInVain(const QString& lockFile)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_lockFile = lockFile;
        m_tryOnlyUntil = QDeadlineTimer(kTryOnlySpan);
    }
    // The lock was taken: whoever held it is gone, and the next save waits as usual.
    void taken(const QString& lockFile)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (lockFile == m_lockFile)
            m_lockFile.clear();
    }

private:
    std::mutex m_mutex;
    QString m_lockFile;
    QDeadlineTimer m_tryOnlyUntil;
};

// The lines of a file that say something, as a set: what a copy holds that another lacks.
QSet<QByteArray> linesOf(const QByteArray& bytes)
{
    QSet<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines.insert(line);
    }
    return lines;
}

// Keeps the bytes of a file with lines that cannot be read beside it, so that the save that
// drops those lines loses nothing. An earlier copy is replaced only when these bytes hold
// every line it holds; otherwise the bytes go to the next free place, and once every place
// holds lines they lack, to the last one, so that the oldest copies stay. `*place` gets the
// copy that holds them. False when they could not be kept.
bool keepCopy(const QString& userFile, const QByteArray& bytes, QString* place, SettingsProblems* problems)
{
    const auto cannotKeep = [&](const QString& copy, int error) {
        problems->append({SettingsProblem::SaveFailed, userFile,
                          QStringLiteral("its lines that cannot be read cannot be kept in \"%1\": %2")
                              .arg(QDir::toNativeSeparators(copy), systemReason(error))});
        return false;
    };
    const QSet<QByteArray> lines = linesOf(bytes);
    QString chosen;
    QString firstFree;
    for (int index = 0; index < kKeptCopies && chosen.isEmpty(); ++index) {
        const QString copy = keptCopyPlace(userFile, index);
        QByteArray held;
        const int error = os_layer::readWholeFile(copy, &held);
        if (error == ENOENT) {
            if (firstFree.isEmpty())
                firstFree = copy;
            continue;
        }
        // What cannot be read there may be a copy all the same.
        if (error != 0)
            return cannotKeep(copy, error);
        if (held == bytes) {
            *place = copy;
            return true;
        }
        if (lines.contains(linesOf(held)))
            chosen = copy;
    }
    if (chosen.isEmpty())
        chosen = !firstFree.isEmpty() ? firstFree : keptCopyPlace(userFile, kKeptCopies - 1);
    if (const int error = os_layer::writeFileReplacing(chosen, bytes, kKeptCopyMode))
        return cannotKeep(chosen, error);
    *place = chosen;
    return true;
}

// The settings file as one read saw it.
struct FileBytes
{
    bool exists = false;
    QByteArray bytes;

    bool operator==(const FileBytes& other) const { return exists == other.exists && bytes == other.bytes; }
};

int readFileBytes(const QString& path, FileBytes* file)
{
    QByteArray bytes;
    const int error = os_layer::readWholeFile(path, &bytes);
    if (error != 0 && error != ENOENT)
        return error;
    file->exists = error == 0;
    file->bytes = bytes;
    return 0;
}

// The toolkit's store keeps what it parsed of a file, and changes it could not write, for
// the rest of the process under the file's name, and writes those changes out as soon as
// the file is next opened. So the store never opens the user's file to write it: it parses
// the bytes it read in a working copy of its own, beside the file under a name no later
// pass uses again, lets the toolkit write the changes there, and replaces the file with the
// result. Beside the file, a save works wherever the file can be saved, whatever $TMPDIR
// says. Copies are made and removed only under the file's lock, so that any found while it
// is held were left by a save that was killed: they go before the pass and after it.
class WorkingCopies
{
public:
    explicit WorkingCopies(const QString& userFile)
        : m_userFile(userFile)
    {
        removeAll();
    }
    ~WorkingCopies() { removeAll(); }
    WorkingCopies(const WorkingCopies&) = delete;
    WorkingCopies& operator=(const WorkingCopies&) = delete;

    QString nextPath() const
    {
        return m_userFile + kWorkingCopyMark
            + QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), kWorkingCopyDigits, 16,
                                       QLatin1Char('0'));
    }

private:
    // The copies, and what the toolkit leaves beside one while it writes it: its lock and
    // its own temporary.
    void removeAll() const
    {
        os_layer::removeLeftovers(m_userFile, QRegularExpression::escape(QString(kWorkingCopyMark))
                                                  + QStringLiteral("[0-9a-f]{%1}(\\.lock|\\.[A-Za-z0-9]{6})?")
                                                        .arg(kWorkingCopyDigits));
    }

    QString m_userFile;
};

struct Rewrite
{
    bool hasUnreadLines = false;
    QByteArray bytes;
};

// Parses `read` as the toolkit would parse the file and runs `write` over it. False, with
// the reason, when the working copy could not be written or read.
bool rewrite(const FileBytes& read, const WorkingCopies& copies, const std::function<void(QSettings&)>& write,
             Rewrite* result, QString* reason)
{
    const QString path = copies.nextPath();
    const QString failure = QStringLiteral("a working copy cannot be written in \"%1\"")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    // Thrown away after the pass: not synced to disk; only the user may read it.
    if (const int error = os_layer::writeNewFile(path, read.bytes, kWorkingCopyMode)) {
        *reason = failure + QStringLiteral(": ") + systemReason(error);
        return false;
    }
    // The toolkit parses a group only when it is first read, so the whole file is read.
    QSettings parsed(path, QSettings::NativeFormat);
    parsed.allKeys();
    if (parsed.status() == QSettings::AccessError) {
        *reason = failure;
        return false;
    }
    result->hasUnreadLines = parsed.status() == QSettings::FormatError;
    // A second object on the parsed bytes writes them: the status of the first keeps the
    // parse error, which would hide whether the write failed.
    QSettings writer(path, QSettings::NativeFormat);
    write(writer);
    writer.sync();
    if (writer.status() == QSettings::AccessError) {
        *reason = failure;
        return false;
    }
    if (const int error = os_layer::readWholeFile(path, &result->bytes)) {
        *reason = failure + QStringLiteral(": ") + systemReason(error);
        return false;
    }
    return true;
}

// The files the toolkit's settings store reads for the application on this OS, where its
// native format is a file (on Windows it is the registry, and there are none): the user's
// own file (the one it writes), and the shared ones (the organisation's file and the
// system-wide ones). Decided once per pass, and the store is told the same folder, so that
// the checks look at the very files it then opens.
struct SettingsFiles
{
    QString user;
    QStringList shared;
};

SettingsFiles decideSettingsFiles()
{
    // XDG_CONFIG_HOME when it is absolute, else ~/.config, as the XDG rules say. The
    // toolkit's own lookup takes a relative one from the current folder, so it is told.
    const QString home = os_layer::userConfigHome();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);

    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    SettingsFiles files;
    files.user = home + QLatin1Char('/') + organisation + QLatin1Char('/') + application + kSettingsSuffix;
    files.shared << home + QLatin1Char('/') + organisation + kSettingsSuffix;
    QStringList systemDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!systemDirs.isEmpty())
        systemDirs.removeFirst();   // the user's own folder, as the toolkit's store does
    for (const QString& dir : std::as_const(systemDirs))
        files.shared << dir + QLatin1Char('/') + organisation + QLatin1Char('/') + application + kSettingsSuffix;
    for (const QString& dir : std::as_const(systemDirs))
        files.shared << dir + QLatin1Char('/') + organisation + kSettingsSuffix;
    return files;
}

}  // namespace

QString SettingsProblem::message() const
{
    const QString where = QDir::toNativeSeparators(path);
    switch (kind) {
    case ReadFailed:
        return QStringLiteral("Settings cannot be read from \"%1\" (%2): the defaults are used, and changes "
                              "are kept only until the program ends.").arg(where, reason);
    case SharedSkipped:
        return QStringLiteral("Shared settings cannot be read from \"%1\" (%2): only the user's own "
                              "settings are read.").arg(where, reason);
    case LinesKept:
        return QStringLiteral("Settings in \"%1\" hold lines that cannot be read: the file is saved without "
                              "them, and what it held is kept in \"%2\".").arg(where, QDir::toNativeSeparators(copy));
    case LockHeld:
        return QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are saved as soon as the lock "
                              "is free.").arg(where, reason);
    case SavedOnceFree:
        return QStringLiteral("Settings are saved to \"%1\": its lock is free again.").arg(where);
    case LostAtEnd:
        return QStringLiteral("Settings cannot be saved to \"%1\" (%2): the program ends, and the changes that "
                              "waited for the lock are lost.").arg(where, reason);
    case SaveFailed:
        break;
    }
    return QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are kept only until the "
                          "program ends.").arg(where, reason);
}

void SettingsProblem::log() const
{
    if (kind == LinesKept)
        unlocatedLogger().warning().noquote() << message();
    else if (kind == SavedOnceFree)
        unlocatedLogger().info().noquote() << message();
    else
        unlocatedLogger().critical().noquote() << message();
}

bool readSettings(const std::function<void(QSettings&)>& read, SettingsProblems* problems)
{
    const SettingsFiles files = decideSettingsFiles();
    const QString reason = unreadableReason(files.user, true);
    if (!reason.isEmpty()) {
        problems->append({SettingsProblem::ReadFailed, files.user, reason});
        return false;
    }
    // Kept open for the whole pass, so that the store below shares what it parsed. The
    // toolkit parses a group only when it is first read, so the whole file is read here,
    // on its own: the shared files would add their own errors to the status.
    QSettings userFile(files.user, QSettings::NativeFormat);
    userFile.allKeys();
    if (userFile.status() == QSettings::AccessError) {
        problems->append({SettingsProblem::ReadFailed, files.user, QStringLiteral("it cannot be read")});
        return false;
    }
    bool sharedUsable = true;
    for (const QString& path : std::as_const(files.shared)) {
        const QString sharedReason = unreadableReason(path, true);
        if (!sharedReason.isEmpty()) {
            problems->append({SettingsProblem::SharedSkipped, path, sharedReason});
            sharedUsable = false;
        }
    }
    if (!sharedUsable) {
        read(userFile);
        return true;
    }
    QSettings settings;
    // Lines of a shared file that do not parse leave out only those lines.
    if (settings.status() == QSettings::AccessError) {
        problems->append({SettingsProblem::ReadFailed, settings.fileName(), QStringLiteral("it cannot be read")});
        return false;
    }
    read(settings);
    return true;
}

bool writeSettings(const std::function<void(QSettings&)>& write, SettingsProblems* problems,
                   std::chrono::milliseconds* lockWaitLeft)
{
    const SettingsFiles files = decideSettingsFiles();
    const auto fail = [&](const QString& path, const QString& reason) {
        problems->append({SettingsProblem::SaveFailed, path, reason});
        return false;
    };
    // The lock is opened and read by whoever finds it taken; one that is no regular file
    // would keep them waiting for ever.
    for (const QString& path : {files.user, files.user + kLockSuffix}) {
        const QString reason = unreadableReason(path, false);
        if (!reason.isEmpty())
            return fail(path, reason);
    }
    // A link is kept, and the file it leads to replaced, as the toolkit's store did.
    const QString target = os_layer::resolvedPath(files.user);
    // A file that cannot be replaced is left alone before anything is copied.
    if (const int error = os_layer::makePath(QFileInfo(files.user).absolutePath(), kSettingsFolderMode))
        return fail(files.user, systemReason(error));
    if (const int error = os_layer::checkReplaceable(target))
        return fail(files.user, systemReason(error));

    // The toolkit's store takes this lock while it reads and writes the file, so no other
    // program that uses it writes in between; other writers are caught by reading again.
    // The change stays with the store when the lock is not free soon, which tries it again.
    const QString lockFile = files.user + kLockSuffix;
    LockWaitsInVain& waits = LockWaitsInVain::global();
    std::chrono::milliseconds wait = waits.waitFor(lockFile);
    if (lockWaitLeft)
        wait = std::clamp(*lockWaitLeft, std::chrono::milliseconds(0), wait);
    const QDeadlineTimer waited(wait);
    os_layer::BoundedLockFile lock(lockFile);
    const os_layer::LockHolder holder = lock.lock(wait);
    if (holder.kind != os_layer::LockHolder::None) {
        if (lockWaitLeft)
            *lockWaitLeft -= wait - std::chrono::milliseconds(waited.remainingTime());
        // A holder that was told at once (a lock that cannot be made) has cost no wait.
        if (wait > std::chrono::milliseconds(0) && waited.hasExpired())
            waits.waitedInVain(lockFile);
        // A lock that cannot be made stands in nobody's way: it is not waited for.
        if (holder.kind == os_layer::LockHolder::CannotCreate)
            return fail(files.user, lockReason(lockFile, holder));
        problems->append({SettingsProblem::LockHeld, files.user, lockReason(lockFile, holder)});
        return false;
    }
    waits.taken(lockFile);
    // What saves killed midway left: the replacements' temporaries and the working copies.
    os_layer::removeStaleTemporaries(target);
    for (int index = 0; index < kKeptCopies; ++index)
        os_layer::removeStaleTemporaries(keptCopyPlace(files.user, index));
    const WorkingCopies copies(files.user);

    FileBytes read;
    if (const int error = readFileBytes(files.user, &read))
        return fail(files.user, systemReason(error));
    // The bytes that are parsed, kept and replaced are one read of the file: when it has
    // changed by the time it would be replaced, the new bytes go the same way first.
    Rewrite rewritten;
    QString keptIn;
    os_layer::FileReplacement replacement;
    for (int reads = 1;; ++reads) {
        QString reason;
        if (!rewrite(read, copies, write, &rewritten, &reason))
            return fail(files.user, reason);
        keptIn.clear();
        if (rewritten.hasUnreadLines && !keepCopy(files.user, read.bytes, &keptIn, problems))
            return false;
        // Asked each time: the file may have been made read-only meanwhile.
        if (const int error = os_layer::checkReplaceable(target))
            return fail(files.user, systemReason(error));
        if (const int error = replacement.prepareKeepingMode(target, rewritten.bytes, kNewSettingsFileMode))
            return fail(files.user, systemReason(error));
        // The last look, when nothing but the rename is left: a writer that takes no lock
        // and writes before it is caught; one that writes between it and the rename is not.
        FileBytes now;
        if (const int error = readFileBytes(files.user, &now))
            return fail(files.user, systemReason(error));
        if (now == read)
            break;
        replacement.discard();
        if (reads == kReadsPerSave)
            return fail(files.user, QStringLiteral("it kept changing while it was saved"));
        read = now;
    }
    if (const int error = replacement.commit())
        return fail(files.user, systemReason(error));
    if (!keptIn.isEmpty())
        problems->append({SettingsProblem::LinesKept, files.user, QString(), keptIn});
    return true;
}

}  // namespace application_config_core_impl
