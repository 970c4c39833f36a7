/*
 * Works out the default storage folder and where the server executable is, for an install that
 * sits beside the panel and for a run from a build tree.
 */
#include "kestal_server_gui/config/path_util.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QStandardPaths>

QString PathUtil::defaultStorageDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Every occurrence of " GUI" is removed, not only a trailing one. For example, ".../App GUI"
    // becomes ".../App".
    dir.remove(QStringLiteral(" GUI"));
    return dir;
}

QString PathUtil::serverAppPathNameFor(const QString& applicationDir)
{
    static const QString baseName = QStringLiteral("kestal_server_app");
    const QString buildTreeMarker = QStringLiteral("/GeneratedFiles/");
    const qsizetype marker = applicationDir.indexOf(buildTreeMarker);
    QString path;
    if (marker < 0) {
        path = applicationDir + QLatin1Char('/') + baseName;
    } else {
        // A build tree keeps each program in <tree>/<program>/GeneratedFiles/<configuration>.
        const QString tree = QFileInfo(applicationDir.left(marker)).absolutePath();
        // Only a folder ending in "/Debug" selects Debug, and any other folder selects Release.
        // For example, "/b/kestal_server_gui/GeneratedFiles/Debug" gives tree "/b" and the path
        // "/b/kestal_server_app/GeneratedFiles/Debug/kestal_server_app".
        const QString configuration = applicationDir.endsWith(QStringLiteral("/Debug"))
            ? QStringLiteral("Debug")
            : QStringLiteral("Release");
        path = tree + QStringLiteral("/kestal_server_app/GeneratedFiles/") + configuration + QLatin1Char('/') + baseName;
    }
#ifdef Q_OS_WIN
    path += QStringLiteral(".exe");
#endif
    return path;
}

QString PathUtil::kestalServerAppPathName()
{
    const QString path = serverAppPathNameFor(QCoreApplication::applicationDirPath());
    // A missing file is only logged. The caller still receives the computed path.
    if (!QFileInfo(path).isFile())
        qCritical() << "File not found:" << path;
    return path;
}

QString PathUtil::serverAppDir()
{
    return QFileInfo(kestalServerAppPathName()).absolutePath();
}
