#include "pelux_core/config/impl/settings_files.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/system_error.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>

namespace application_config_core_impl {

namespace {

const QLatin1String kSettingsSuffix(".conf");
// The toolkit's settings store takes this lock beside the file while it writes.
const QLatin1String kLockSuffix(".lock");
const QLatin1String kKeptCopySuffix(".unreadable");
constexpr unsigned kKeptCopyMode = 0600;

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

QString keptCopyOf(const QString& userFile)
{
    return userFile + kKeptCopySuffix;
}

QString saveFailureReason(const QString& path)
{
    const int error = os_layer::checkReplaceable(path);
    return error != 0 ? systemReason(error) : QStringLiteral("it cannot be written");
}

// The toolkit tells of lines that do not parse only the pass that reads the file, and
// later passes reuse what it parsed; so such a file is remembered until a save replaces it.
QSet<QString>& filesWithUnreadLines()
{
    static QSet<QString> files;   // the store is used on one thread
    return files;
}

// Parses the whole of the user's file, on its own: the toolkit parses a group only when
// it is first read, and the shared files would add their own errors to the status.
QSettings::Status parseWhole(QSettings& userFile, const QString& path)
{
    userFile.allKeys();
    const QSettings::Status status = userFile.status();
    if (status == QSettings::FormatError)
        filesWithUnreadLines().insert(path);
    return status;
}

// Puts the bytes of a file with lines that cannot be read into its copy, so that the
// save that drops those lines loses nothing. False when the copy could not be made.
bool keepCopy(const QString& path, SettingsProblems* problems)
{
    QByteArray bytes;
    int error = os_layer::readWholeFile(path, &bytes);
    if (error == ENOENT) {
        filesWithUnreadLines().remove(path);   // gone: nothing left to keep
        return true;
    }
    const QString copy = keptCopyOf(path);
    if (error == 0)
        error = os_layer::writeFileReplacing(copy, bytes, kKeptCopyMode);
    if (error == 0)
        return true;
    problems->append({SettingsProblem::SaveFailed, path,
                      QStringLiteral("its lines that cannot be read cannot be kept in \"%1\": %2")
                          .arg(QDir::toNativeSeparators(copy), systemReason(error))});
    return false;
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
    // Kept open for the whole pass, so that the store below shares what it parsed.
    QSettings userFile(files.user, QSettings::NativeFormat);
    if (parseWhole(userFile, files.user) == QSettings::AccessError) {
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
    // A write reads the file again under the lock; a lock that is no regular file would
    // keep the toolkit waiting for it for ever.
    for (const QString& path : {files.user, files.user + kLockSuffix}) {
        const QString reason = unreadableReason(path, false);
        if (!reason.isEmpty()) {
            problems->append({SettingsProblem::SaveFailed, path, reason});
            return false;
        }
    }
    // Only the user's file is written, so the shared ones stay out of the pass. It is
    // parsed again here: it may have changed since it was read.
    // (An access error here may also be an earlier failed write, which the toolkit tries
    // again whenever the file is opened.)
    QSettings userFile(files.user, QSettings::NativeFormat);
    if (parseWhole(userFile, files.user) == QSettings::AccessError) {
        problems->append({SettingsProblem::SaveFailed, files.user, saveFailureReason(files.user)});
        return false;
    }
    if (filesWithUnreadLines().contains(files.user) && !keepCopy(files.user, problems))
        return false;
    // A second object on the parsed file writes it: the status of the first keeps the
    // parse error, which would hide whether the write failed.
    QSettings writer(files.user, QSettings::NativeFormat);
    write(writer);
    writer.sync();
    // A failed write is an access error; a format error here only means that the file
    // changed again during the pass and was read once more before it was written.
    if (writer.status() == QSettings::AccessError) {
        problems->append({SettingsProblem::SaveFailed, files.user, saveFailureReason(files.user)});
        return false;
    }
    if (filesWithUnreadLines().remove(files.user))
        problems->append({SettingsProblem::LinesKept, files.user, QString(), keptCopyOf(files.user)});
    return true;
}

}  // namespace application_config_core_impl
