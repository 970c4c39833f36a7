#include "pelux_core/startup_manager/startup_manager_win_impl.h"

#include "pelux_core/misc/file_util.h"
#include "pelux_core/misc/win_reg_util.h"
#include "pelux_core/os_layer/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr char kAutostartArgument[] = "--autostart";

}  // namespace

bool StartupManagerWinImpl::isStartedAtSystemStartup()
{
    if (!QCoreApplication::instance())
        return false;
    return QCoreApplication::arguments().contains(QLatin1String(kAutostartArgument), Qt::CaseSensitive);
}

void StartupManagerWinImpl::registerApplication()
{
    unregisterApplication();
    const QString executable = FileUtil::toShortPathName(QCoreApplication::applicationFilePath());
    WinRegUtil::writeString(HKEY_CURRENT_USER, runKeyPath(), runValueName(), commandLineFor(executable));
}

void StartupManagerWinImpl::unregisterApplication()
{
    // Only our own value is deleted, by name: an unrelated value that cannot be read
    // must not keep the entry from being removed.
    WinRegUtil::deleteStringIfAny(HKEY_CURRENT_USER, runKeyPath(), runValueName());
}

QString StartupManagerWinImpl::commandLineFor(const QString& executablePath)
{
    // A path with blanks or quotes is quoted: unquoted, the part before the first blank
    // would be taken for the program.
    return os_layer::quoteCommandLineArgument(QDir::toNativeSeparators(executablePath)) + QLatin1Char(' ')
        + QLatin1String(kAutostartArgument);
}

const QString& StartupManagerWinImpl::runKeyPath()
{
    static const QString path = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    return path;
}

const QString& StartupManagerWinImpl::runValueName()
{
    static const QString name = [] {
        const QString applicationName = QCoreApplication::applicationName();
        if (!applicationName.isEmpty())
            return applicationName;
        QString fileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        if (fileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            fileName.chop(4);
        return fileName;
    }();
    return name;
}
