#pragma once

#include <QDir>
#include <QString>

class StandardDirs
{
public:
    // The directory of the application's resource files (fonts and the like).
    static QDir resourcesDir();

    // The same rule for a given executable directory and application name; for tests.
    static QDir resourcesDirFor(const QString& applicationDir, const QString& applicationName);

    // Copies the tree under `from` into `to`. Existing target files stay unchanged,
    // failures are skipped. Directory symlinks are not followed, and a target inside
    // the source tree is not copied into itself.
    static void copyDirRecursively(const QString& from, const QString& to);
};
