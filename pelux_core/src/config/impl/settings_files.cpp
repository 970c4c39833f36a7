#include "pelux_core/config/impl/settings_files.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/system_error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>

namespace application_config_core_impl {

namespace {

const QLatin1String kSettingsSuffix(".conf");
// The toolkit's settings store takes this lock beside the file while it writes.
const QLatin1String kLockSuffix(".lock");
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

QString saveFailureReason(const QString& path)
{
    const int error = os_layer::checkReplaceable(path);
    return error != 0 ? systemReason(error) : QStringLiteral("it cannot be written");
}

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
// the bytes it read in a working copy of its own, under a name no later pass uses again,
// lets the toolkit write the changes there, and replaces the file with the result.
class WorkingCopies
{
public:
    bool isValid() const { return m_folder.isValid(); }
    QString reason() const
    {
        return QStringLiteral("a working copy cannot be made in \"%1\": %2")
            .arg(QDir::toNativeSeparators(QDir::tempPath()), m_folder.errorString());
    }
    QString nextPath()
    {
        static quint64 made = 0;   // the store is used on one thread
        return m_folder.filePath(QStringLiteral("settings-%1.conf").arg(++made));
    }

private:
    QTemporaryDir m_folder;
};

struct Rewrite
{
    bool hasUnreadLines = false;
    QByteArray bytes;
};

// Parses `read` as the toolkit would parse the file and runs `write` over it. False, with
// the reason, when the working copy could not be written or read.
bool rewrite(const FileBytes& read, WorkingCopies& copies, const std::function<void(QSettings&)>& write,
             Rewrite* result, QString* reason)
{
    const QString path = copies.nextPath();
    const QString failure = QStringLiteral("a working copy cannot be written in \"%1\"")
                                .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    // Thrown away after the pass, in a folder only this user can enter: not synced to disk.
    QFile working(path);
    if (!working.open(QIODevice::WriteOnly | QIODevice::NewOnly) || working.write(read.bytes) != read.bytes.size()
        || !working.flush()) {
        *reason = failure + QStringLiteral(": ") + working.errorString();
        return false;
    }
    working.close();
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

bool writeSettings(const std::function<void(QSettings&)>& write, SettingsProblems* problems)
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
    QLockFile lock(files.user + kLockSuffix);
    if (!lock.lock())
        return fail(files.user, saveFailureReason(target));
    os_layer::removeStaleTemporaries(target);
    WorkingCopies copies;
    if (!copies.isValid())
        return fail(files.user, copies.reason());

    FileBytes read;
    if (const int error = readFileBytes(files.user, &read))
        return fail(files.user, systemReason(error));
    // The bytes that are parsed, kept and replaced are one read of the file: when it has
    // changed by the time it would be replaced, the new bytes go the same way first.
    Rewrite rewritten;
    QString keptIn;
    for (int reads = 1;; ++reads) {
        QString reason;
        if (!rewrite(read, copies, write, &rewritten, &reason))
            return fail(files.user, reason);
        keptIn.clear();
        if (rewritten.hasUnreadLines && !keepCopy(files.user, read.bytes, &keptIn, problems))
            return false;
        FileBytes now;
        if (const int error = readFileBytes(files.user, &now))
            return fail(files.user, systemReason(error));
        if (now == read)
            break;
        if (reads == kReadsPerSave)
            return fail(files.user, QStringLiteral("it kept changing while it was saved"));
        read = now;
    }
    // Asked again: the file may have been made read-only meanwhile.
    if (const int error = os_layer::checkReplaceable(target))
        return fail(files.user, systemReason(error));
    if (const int error = os_layer::replaceFileKeepingMode(target, rewritten.bytes, kNewSettingsFileMode))
        return fail(files.user, systemReason(error));
    if (!keptIn.isEmpty())
        problems->append({SettingsProblem::LinesKept, files.user, QString(), keptIn});
    return true;
}

}  // namespace application_config_core_impl
