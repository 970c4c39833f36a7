#pragma once

// What the tests need to drive the stand-in server: its path, its environment
// variables, the records it appends, and whether a process is still alive.

#include "kestal_server_gui/os_layer/process_group.h"
#include "kestal_server_gui/os_layer/storage_lock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <signal.h>
#include <sys/types.h>

namespace stand_in {

inline QString serverPath()
{
    return QStringLiteral(KESTAL_STAND_IN_SERVER);
}

// A valid command line for the stand-in.
inline QStringList minimalArguments()
{
    return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:7777"), QStringLiteral("--storage-dir"),
            QStringLiteral("data")};
}

// The stand-in's variables, quiet unless asked otherwise.
class Settings
{
public:
    explicit Settings(const QString& recordFile = QString())
    {
        set("KESTAL_STAND_IN_TICK_MS", "0");
        if (!recordFile.isEmpty())
            set("KESTAL_STAND_IN_RECORD", recordFile.toUtf8());
    }
    Settings& set(const char* name, const QByteArray& value)
    {
        m_values.append({name, value});
        return *this;
    }
    // Output pieces: channel 1 or 2 and the bytes, written with a pause between them.
    Settings& output(const QList<QPair<int, QByteArray>>& pieces)
    {
        QByteArrayList encoded;
        for (const auto& piece : pieces)
            encoded << QByteArray::number(piece.first) + ':' + piece.second.toPercentEncoding();
        return set("KESTAL_STAND_IN_OUTPUT", encoded.join('|'));
    }
    // Workers in the stand-in's group, the last `stubborn` of them ignoring SIGTERM;
    // with `handOff`, one that gets SIGTERM forks a flusher (ignoring SIGTERM, running
    // 10 s) and ends at once.
    Settings& workers(int count, int stubborn = 0, bool handOff = false)
    {
        set("KESTAL_STAND_IN_WORKERS", QByteArray::number(count));
        set("KESTAL_STAND_IN_STUBBORN_WORKERS", QByteArray::number(stubborn));
        return handOff ? set("KESTAL_STAND_IN_HAND_OFF_MS", "10000") : *this;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& value : m_values)
            environment.insert(QString::fromLatin1(value.first), QString::fromUtf8(value.second));
        return environment;
    }
    // Sets the variables in this process, for children that inherit them, until the
    // object goes.
    void applyToThisProcess()
    {
        for (const auto& value : m_values) {
            m_applied << value.first;
            qputenv(value.first, value.second);
        }
    }
    ~Settings()
    {
        for (const QByteArray& name : m_applied)
            qunsetenv(name.constData());
    }

private:
    QList<QPair<QByteArray, QByteArray>> m_values;
    QByteArrayList m_applied;
};

// One start of the stand-in, as it recorded it.
struct Record
{
    qint64 pid = 0;
    qint64 pgid = 0;
    QString cwd;
    QStringList arguments;
    QList<int> descriptors;
    quint64 ignoredSignals = 0;   // the mask it started with, bit n-1 for signal n
    quint64 blockedSignals = 0;   // the same for the signals blocked
    qint64 startedMs = 0;         // when it started, on QElapsedTimer's clock (msecsSinceReference)
    QList<qint64> others;         // stand-ins outside its group that ran when it started
};

inline QList<Record> records(const QString& file)
{
    QList<Record> result;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Record record;
        record.pid = object.value("pid").toInteger();
        record.pgid = object.value("pgid").toInteger();
        record.cwd = object.value("cwd").toString();
        for (const QJsonValue& argument : object.value("arguments").toArray())
            record.arguments << argument.toString();
        for (const QJsonValue& fd : object.value("descriptors").toArray())
            record.descriptors << fd.toInt();
        record.ignoredSignals = object.value("ignored").toString().toULongLong(nullptr, 16);
        record.blockedSignals = object.value("blocked").toString().toULongLong(nullptr, 16);
        record.startedMs = object.value("started").toInteger();
        for (const QJsonValue& other : object.value("others").toArray())
            record.others << other.toInteger();
        result << record;
    }
    return result;
}

// Whether the server that leads `group` has recorded itself (the stand-in itself, or the
// one behind its wrapper): it has begun then, its signal handling set, before it forks
// a worker or writes a line. The panel's Running state comes earlier, once the
// program was executed.
inline bool serverHasRecorded(const QString& file, qint64 group)
{
    const QList<Record> all = records(file);
    return std::any_of(all.begin(), all.end(), [group](const Record& record) { return record.pgid == group; });
}

// A process that exists and has not ended (a zombie has ended).
inline bool isAlive(qint64 pid)
{
    return pid > 0 && os_layer::processStartTime(pid) >= 0;
}

// The children of process `pid` that have ended and are not reaped yet.
inline QList<qint64> zombieChildrenOf(qint64 pid)
{
    QList<qint64> zombies;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QStringLiteral("/%1/children").arg(thread));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().simplified().split(' ')) {
            os_layer::ProcessStatus status;
            if (!child.isEmpty() && os_layer::readProcessStat(child.toLongLong(), &status) && status.ended)
                zombies << child.toLongLong();
        }
    }
    return zombies;
}

// The live processes that would record themselves in `file` (it is in their
// environment), whether or not they have yet: stand-ins, and a wrapper's shell about to
// run one. A process of this test program is left out: a panel's child before it ran
// the server, which ends by itself once its panel has gone.
inline QList<qint64> processesRecordingTo(const QString& file)
{
    const QByteArray wanted = "KESTAL_STAND_IN_RECORD=" + QFile::encodeName(file);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QList<qint64> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || !isAlive(pid))
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(wanted))
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != self)
            found << pid;
    }
    return found;
}

// Starts the stand-in through the given process object with a valid command line.
inline void start(QProcess& process, const Settings& settings)
{
    process.setProgram(serverPath());
    process.setArguments(minimalArguments());
    process.setProcessEnvironment(settings.environment());
    process.start();
}

// Kills every stand-in still alive that recorded itself in a "record-*" file of `dir`,
// so that a failed test leaves no server behind.
inline void killRecordedServers(const QString& dir)
{
    for (const QString& name : QDir(dir).entryList({QStringLiteral("record-*")})) {
        for (const Record& record : records(QDir(dir).filePath(name))) {
            if (isAlive(record.pid))
                ::kill(pid_t(record.pid), SIGKILL);
        }
    }
}

// Process ids as "1 2 3", for failure messages.
inline QString pidList(const QList<qint64>& pids)
{
    QStringList texts;
    for (const qint64 pid : pids)
        texts << QString::number(pid);
    return texts.join(QLatin1Char(' '));
}

}  // namespace stand_in

// The line the panel's stuck-loop net writes on standard error and in the log file, 5 s
// after a SIGTERM its event loop did not take.
inline const QByteArray kStuckLoopNetLine =
    " CRITICAL :0 - The event loop did not take the quit request (SIGTERM) within 5 s: the server is asked to end, "
    "then the panel ends\r\n";

// What the log files in `folder` hold, one after another.
inline QByteArray logFilesIn(const QString& folder)
{
    QByteArray logged;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile in(file.filePath());
        if (in.open(QIODevice::ReadOnly))
            logged += in.readAll();
    }
    return logged;
}

// A list as "<a> <b>", for failure messages.
inline QString shownList(const QStringList& list)
{
    QStringList quoted;
    for (const QString& item : list)
        quoted << QLatin1Char('<') + item + QLatin1Char('>');
    return quoted.join(QLatin1Char(' '));
}
