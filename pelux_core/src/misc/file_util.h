#pragma once

#include <QByteArray>
#include <QString>

class FileUtil
{
public:
    // The whole content of a file into `out`; false (with a critical message) and
    // `out` untouched on failure.
    static bool readAll(const QString& path, QByteArray* out);

    // The short form of an existing path; the path unchanged (with a critical
    // message) when there is none. This OS has no short names: an existing path is
    // its own short form.
    static QString toShortPathName(const QString& path);
};
