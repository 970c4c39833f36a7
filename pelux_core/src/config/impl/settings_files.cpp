#include "pelux_core/config/impl/settings_files.h"

#include "pelux_core/os_layer/file_system.h"
#include "pelux_core/os_layer/system_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace application_config_core_impl {

namespace {

const QLatin1String kSettingsSuffix(".conf");
// The toolkit's settings store takes this lock beside the file while it writes.
const QLatin1String kLockSuffix(".lock");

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
    case SaveFailed:
        break;
    }
    return QStringLiteral("Settings cannot be saved to \"%1\" (%2): changes are kept only until the "
                          "program ends.").arg(where, reason);
}

QString userSettingsFile()
{
    return os_layer::userConfigHome() + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/')
        + QCoreApplication::applicationName() + kSettingsSuffix;
}

QStringList sharedSettingsFiles()
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QStringList files{os_layer::userConfigHome() + QLatin1Char('/') + organisation + kSettingsSuffix};
    QStringList systemDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    if (!systemDirs.isEmpty())
        systemDirs.removeFirst();   // the user's own folder
    for (const QString& dir : std::as_const(systemDirs))
        files << dir + QLatin1Char('/') + organisation + QLatin1Char('/') + application + kSettingsSuffix;
    for (const QString& dir : std::as_const(systemDirs))
        files << dir + QLatin1Char('/') + organisation + kSettingsSuffix;
    return files;
}

std::unique_ptr<QSettings> openSettings(Purpose purpose, SettingsProblems* problems)
{
    const QString userFile = userSettingsFile();
    if (purpose == Purpose::Read) {
        const QString reason = unreadableReason(userFile, true);
        if (!reason.isEmpty()) {
            problems->append({SettingsProblem::ReadFailed, userFile, reason});
            return nullptr;
        }
    } else {
        // A write reads the file again under the lock; a lock that is no regular file
        // would keep the toolkit waiting for it for ever.
        for (const QString& path : {userFile, userFile + kLockSuffix}) {
            const QString reason = unreadableReason(path, false);
            if (!reason.isEmpty()) {
                problems->append({SettingsProblem::SaveFailed, path, reason});
                return nullptr;
            }
        }
    }
    bool sharedUsable = true;
    for (const QString& path : sharedSettingsFiles()) {
        const QString reason = unreadableReason(path, true);
        if (!reason.isEmpty()) {
            if (purpose == Purpose::Read)
                problems->append({SettingsProblem::SharedSkipped, path, reason});
            sharedUsable = false;
        }
    }
    if (sharedUsable)
        return std::make_unique<QSettings>();
    // The user's file alone, in the same format.
    return std::make_unique<QSettings>(userFile, QSettings::NativeFormat);
}

void checkStatus(const QSettings& settings, Purpose purpose, SettingsProblems* problems)
{
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError)
        return;
    const QString path = settings.fileName();
    if (purpose == Purpose::Read) {
        const QString reason = status == QSettings::FormatError ? QStringLiteral("it is not a settings file")
                                                                : QStringLiteral("it cannot be read");
        problems->append({SettingsProblem::ReadFailed, path, reason});
        return;
    }
    const int error = os_layer::checkReplaceable(path);
    problems->append({SettingsProblem::SaveFailed, path,
                      error != 0 ? systemReason(error) : QStringLiteral("it cannot be written")});
}

}  // namespace application_config_core_impl
