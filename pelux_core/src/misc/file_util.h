#pragma once

#include <QByteArray>
#include <QString>

class FileUtil
{
public:
    // The whole content of a file into `out`; false (with a critical message) and
    // `out` untouched on failure.
    static bool readAll(const QString& path, QByteArray* out);
};
