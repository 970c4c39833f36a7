#pragma once

#include <QString>

// Where the panel's server and its data live.
class PathUtil
{
public:
    // The per-user application-data directory with " GUI" taken out of its name; neither
    // created nor checked.
    static QString defaultStorageDir();
    // The server executable: beside the panel's executable, or in the build tree's
    // output folder of the server when the panel runs from a build tree. Logs a critical
    // message when no such file exists, and returns the path anyway.
    static QString kestalServerAppPathName();
    // The directory that holds the server executable.
    static QString serverAppDir();

    // The server executable's path for a given directory of the panel's executable,
    // without checking that it exists.
    static QString serverAppPathNameFor(const QString& applicationDir);
};
