#include "misc/file_util.h"

#include "os_layer/file_system.h"

#include <QDebug>
#include <QFile>

bool FileUtil::readAll(const QString& path, QByteArray* out)
{
    QFile file(path);
    if (!file.exists()) {
        qCritical() << "File does not exist:" << path << ".";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Cannot open file:" << path << ".";
        return false;
    }
    constexpr qint64 kChunkSize = 0x4000;
    QByteArray content;
    for (;;) {
        const qsizetype oldSize = content.size();
        content.resize(oldSize + kChunkSize);
        const qint64 read = file.read(content.data() + oldSize, kChunkSize);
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
    if (result > kBufferLength) {
        qCritical() << "Cannot convert to short pathname" << path << ". Buffer for short pathname too small."
                    << " Required buffer lengh is " << result << ", but given buffer length is " << kBufferLength
                    << ".";
        return path;
    }
    return QString(buffer, result);
}
