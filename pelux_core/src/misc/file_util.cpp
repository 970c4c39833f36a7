/*
 * Reads a whole file into memory, and asks the OS layer for a path's short form. Native paths are
 * opened through a descriptor from os_layer::openRegularFile, which QFile then takes over.
 * Resource paths are opened by QFile itself. The content grows in 16 KiB chunks until a read
 * returns nothing, and the result is stored in `out` only on success.
 */
#include "pelux_core/misc/file_util.h"

#include "pelux_core/os_layer/file_system.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

// Embedded resources are plain files; anything else must be a regular file, since a
// FIFO without a writer would keep the read waiting for ever.
bool openRegularFile(const QString& path, QFile* file)
{
    // Non-native paths, such as embedded resources, have no descriptor to check, so QFile opens
    // them directly.
    if (!QFileInfo(path).isNativePath())
        return file->open(QIODevice::ReadOnly);
    int fd = -1;
    if (os_layer::openRegularFile(path, &fd) != 0)
        return false;
    if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    // QFile did not take the descriptor, so it is closed here.
    os_layer::closeFile(fd);
    return false;
}

}  // namespace

bool FileUtil::readAll(const QString& path, QByteArray* out)
{
    QFile file(path);
    if (!file.exists()) {
        qCritical() << "File does not exist:" << path << ".";
        return false;
    }
    if (!openRegularFile(path, &file)) {
        qCritical() << "Cannot open file:" << path << ".";
        return false;
    }
    constexpr qint64 kChunkSize = 0x4000;
    QByteArray content;
    for (;;) {
        const qsizetype oldSize = content.size();
        // Room for a full chunk is added before each read, and the resize after it trims to what
        // was read. A read of 0 therefore ends the loop with the exact size.
        content.resize(oldSize + kChunkSize);
        const qint64 read = file.read(content.data() + oldSize, kChunkSize);
        // Any failure returns before `*out` is assigned, so `out` stays untouched.
        if (read < 0) {
            qCritical() << "file.read(..) failed;";
            return false;
        }
        content.resize(oldSize + read);
        if (read == 0)
            break;
    }
    *out = content;
    return true;
}

QString FileUtil::toShortPathName(const QString& path)
{
    constexpr int kBufferLength = 1024;
    QChar buffer[kBufferLength];
    const int result = os_layer::getShortPathName(path, buffer, kBufferLength);
    if (result == 0) {
        qCritical() << "Cannot convert to short pathname" << path << ".";
        return path;
    }
    // A result above kBufferLength is reported as the length needed, and the path is returned
    // unchanged.
    if (result > kBufferLength) {
        qCritical() << "Cannot convert to short pathname" << path << ". Buffer for short pathname too small."
                    << " Required buffer lengh is " << result << ", but given buffer length is " << kBufferLength
                    << ".";
        return path;
    }
    return QString(buffer, result);
}
