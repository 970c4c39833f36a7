#include "pelux_core/prime/standard_dirs.h"

#include "pelux_core/prime/build_conventions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr bool kMacBundle = false;
constexpr bool kMacBundleKeepsExecutableDir = false;
constexpr bool kLinuxInstallation = !prime::kWindowsConventions;

void copyTree(const QString& from, const QString& to, const QString& excludedCanonicalPath)
{
    QDir source(from);
    if (!source.exists())
        return;
    QDir target(to);
    if (!target.exists())
        QDir().mkdir(to);

    const QFileInfoList entries =
        source.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString sourcePath = entry.filePath();
        const QString targetPath = target.filePath(entry.fileName());
        if (entry.isDir()) {
            // A linked directory may lead back up the tree; and the target itself, when it
            // lies inside the source, would be copied into itself without end.
            if (entry.isSymLink())
                continue;
            if (!excludedCanonicalPath.isEmpty() && entry.canonicalFilePath() == excludedCanonicalPath)
                continue;
            copyTree(sourcePath, targetPath, excludedCanonicalPath);
        } else {
            QFile::copy(sourcePath, targetPath);
        }
    }
}

}  // namespace

QDir StandardDirs::resourcesDir()
{
    return resourcesDirFor(QCoreApplication::applicationDirPath(), QCoreApplication::applicationName());
}

QDir StandardDirs::resourcesDirFor(const QString& applicationDir, const QString& applicationName)
{
    const QString& d = applicationDir;
    const qsizetype buildTreeMarker = d.indexOf(QLatin1String("/GeneratedFiles/"));
    if (buildTreeMarker >= 0)
        return QDir(d.left(buildTreeMarker));
    if (prime::kWindowsConventions)
        return QDir(d);
    if (kMacBundle)
        return QDir(kMacBundleKeepsExecutableDir ? d : d + QStringLiteral("/../Resources"));
    if (kLinuxInstallation) {
        if (d == QLatin1String("/usr/bin"))
            return QDir(QStringLiteral("/usr/share/") + applicationName);
        return QDir(QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.")
                    + applicationName);
    }
    qCritical() << "Unhandled OS type";
    return QDir(d);
}

void StandardDirs::copyDirRecursively(const QString& from, const QString& to)
{
    if (!QDir(from).exists())
        return;
    // The target is created first so that its canonical path can be compared: a copy
    // onto itself does nothing, and a target inside the source tree is left out of it.
    QDir().mkdir(to);
    const QString sourceRoot = QFileInfo(from).canonicalFilePath();
    const QString targetRoot = QFileInfo(to).canonicalFilePath();
    if (targetRoot == sourceRoot)
        return;
    const QString excluded =
        targetRoot.startsWith(sourceRoot + QLatin1Char('/')) ? targetRoot : QString();
    copyTree(from, to, excluded);
}
