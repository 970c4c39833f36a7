#include "pelux_core/os_layer/system_probes.h"

#include "pelux_core/os_layer/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>

namespace os_layer {

namespace {

QMutex& rootMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& rootPath()
{
    static QString root = QStringLiteral("/proc");
    return root;
}

QString procFile(const QString& relative)
{
    return procRoot() + QLatin1Char('/') + relative;
}

// "key<blanks>: value" lines, as in cpuinfo, meminfo and status files.
QString fieldValue(const QByteArray& content, const QByteArray& key)
{
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == key)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return QString();
}

// A "<number> kB" figure in bytes.
bool kilobytesField(const QByteArray& content, const QByteArray& key, quint64* bytes)
{
    QString value = fieldValue(content, key);
    if (value.endsWith(QLatin1String(" kB")))
        value.chop(3);
    bool ok = false;
    const quint64 kilobytes = value.trimmed().toULongLong(&ok);
    if (!ok)
        return false;
    *bytes = kilobytes * 1024;
    return true;
}

// The kernel keeps this many bytes of a process's name (its short name).
constexpr qsizetype kShortNameLimit = 15;

// The first argument's file name when it completes a short name the kernel cut. Any
// process can rewrite its arguments ("sshd: alice [priv]"), so another user's text
// gets in only as the rest of a cut name, and only when that rest has no blank or
// colon, which such titles put after the program's name.
QString completedShortName(const QString& shortName, const QByteArray& cmdline)
{
    const QString first = QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0')));
    const QString fileName = QFileInfo(first).fileName();
    if (fileName.size() <= shortName.size() || !fileName.startsWith(shortName))
        return shortName;
    const QString rest = fileName.mid(shortName.size());
    const bool plain = std::none_of(rest.cbegin(), rest.cend(),
                                    [](QChar c) { return c.isSpace() || c == QLatin1Char(':'); });
    return plain ? fileName : shortName;
}

QString processName(const QString& pidDir)
{
    // The executable's own name where it can be seen. Of other users' processes only
    // the kernel's short name of the executable can be trusted; kernel threads have
    // nothing else.
    const QString exe = QFile::symLinkTarget(pidDir + QStringLiteral("/exe"));
    if (!exe.isEmpty()) {
        QString name = QFileInfo(exe).fileName();
        if (name.endsWith(QLatin1String(" (deleted)")))
            name.chop(10);
        return name;
    }
    QByteArray comm;
    if (readWholeFile(pidDir + QStringLiteral("/comm"), &comm) != 0)
        return QString();
    if (comm.endsWith('\n'))
        comm.chop(1);
    const QString shortName = QString::fromLocal8Bit(comm);
    QByteArray cmdline;
    if (comm.size() == kShortNameLimit && readWholeFile(pidDir + QStringLiteral("/cmdline"), &cmdline) == 0)
        return completedShortName(shortName, cmdline);
    return shortName;
}

}  // namespace

QString procRoot()
{
    QMutexLocker locker(&rootMutex());
    return rootPath();
}

void setProcRoot(const QString& root)
{
    QMutexLocker locker(&rootMutex());
    rootPath() = root;
}

bool processorName(QString* name)
{
    QByteArray content;
    if (readWholeFile(procFile(QStringLiteral("cpuinfo")), &content) != 0)
        return false;
    // x86 names the model "model name"; other architectures use other keys.
    for (const char* key : {"model name", "Processor", "cpu model", "cpu", "Hardware"}) {
        const QString value = fieldValue(content, key);
        if (!value.isEmpty()) {
            *name = value;
            return true;
        }
    }
    return false;
}

bool physicalMemory(quint64* total, quint64* available)
{
    QByteArray content;
    if (readWholeFile(procFile(QStringLiteral("meminfo")), &content) != 0)
        return false;
    return kilobytesField(content, "MemTotal", total) && kilobytesField(content, "MemAvailable", available);
}

bool processResidentMemory(quint64* bytes)
{
    QByteArray content;
    if (readWholeFile(procFile(QStringLiteral("self/status")), &content) != 0)
        return false;
    return kilobytesField(content, "VmRSS", bytes);
}

bool processNames(QStringList* names)
{
    QDir root(procRoot());
    if (!root.exists() || !root.isReadable())
        return false;
    QList<qulonglong> pids;
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qulonglong pid = entry.toULongLong(&ok);
        if (ok)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    QStringList result;
    for (const qulonglong pid : pids) {
        // A process that ended meanwhile leaves nothing to read and is left out.
        const QString name = processName(root.filePath(QString::number(pid)));
        if (!name.isEmpty())
            result << name;
    }
    *names = result;
    return true;
}

}  // namespace os_layer
