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
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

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

// The children of process `pid`, each with what /proc/<child>/stat said of it, read
// right after the kernel's lists of its threads' children.
inline QList<QPair<qint64, os_layer::ProcessStatus>> childrenOf(qint64 pid)
{
    QList<QPair<qint64, os_layer::ProcessStatus>> found;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + QStringLiteral("/%1/children").arg(thread));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().simplified().split(' ')) {
            os_layer::ProcessStatus status;
            if (!child.isEmpty() && os_layer::readProcessStat(child.toLongLong(), &status))
                found.append({child.toLongLong(), status});
        }
    }
    return found;
}

// The children of process `pid` that have ended and are not reaped yet.
inline QList<qint64> zombieChildrenOf(qint64 pid)
{
    QList<qint64> zombies;
    for (const auto& [child, status] : childrenOf(pid)) {
        if (status.ended)
            zombies << child;
    }
    return zombies;
}

// Watches, from the thread that calls look() over and over, whether a process reaps the
// children a loop of processes in `group` leaves while that loop still runs: a zombie
// child of it in that group that was there at one look has gone at a later one that
// finds a live child of it in that group, so the zombie was reaped before that process
// of the loop had ended. A loop whose generations fork their successors and end hands
// each to the process that reaps it (a subreaper), where it is listed while it lives.
// Children in the group that are not of the loop (the loop's server) are left out.
class ReapWatch
{
public:
    ReapWatch(qint64 reaper, qint64 group, const QList<qint64>& notOfTheLoop = {})
        : m_reaper(reaper)
        , m_group(group)
        , m_notOfTheLoop(notOfTheLoop.begin(), notOfTheLoop.end())
    {
    }
    void look()
    {
        QSet<qint64> zombies;
        bool loopRuns = false;
        for (const auto& [child, status] : childrenOf(m_reaper)) {
            if (status.group != m_group || m_notOfTheLoop.contains(child))
                continue;
            if (status.ended)
                zombies.insert(child);
            else
                loopRuns = true;
        }
        m_reaped += (m_zombiesBefore - zombies).size();
        m_zombiesBefore = zombies;
        m_reapedWhileTheLoopRan = m_reapedWhileTheLoopRan || (loopRuns && m_reaped > 0);
    }
    bool reapedWhileTheLoopRan() const { return m_reapedWhileTheLoopRan; }

private:
    qint64 m_reaper;
    qint64 m_group;
    QSet<qint64> m_notOfTheLoop;
    QSet<qint64> m_zombiesBefore;
    qsizetype m_reaped = 0;
    bool m_reapedWhileTheLoopRan = false;
};

// The record file named in the environment of process `pid` (KESTAL_STAND_IN_RECORD),
// empty when it names none or the process has gone.
inline QString recordFileOf(qint64 pid)
{
    static const QByteArray name = "KESTAL_STAND_IN_RECORD=";
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environment.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& variable : environment.readAll().split('\0')) {
        if (variable.startsWith(name))
            return QFile::decodeName(variable.mid(name.size()));
    }
    return QString();
}

// Whether the environment of process `pid` holds KESTAL_STAND_IN_RECORD=<file>.
inline bool recordsTo(qint64 pid, const QString& file)
{
    return !file.isEmpty() && recordFileOf(pid) == file;
}

// The live processes whose record file (in their environment) `wanted` accepts, whether
// or not they have recorded themselves yet: stand-ins, and a wrapper's shell about to run
// one. A process of this test program is left out: a panel's child before it ran the
// server, which ends by itself once its panel has gone.
template<typename Wanted>
QList<qint64> processesWhoseRecord(Wanted wanted)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QList<qint64> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid() || !isAlive(pid))
            continue;
        const QString record = recordFileOf(pid);
        if (!record.isEmpty() && wanted(record)
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != self)
            found << pid;
    }
    return found;
}

// Kills what is left of the processes whose record file `wanted` accepts, also the
// successors of one that forks over and over. They are found by their environment, not
// by the ids a test saw: once a process has gone, this machine may give its id (or its
// group's) to another within a second, so a test that killed by an old id could kill a
// stranger, another test or itself.
template<typename Wanted>
void endProcessesWhoseRecord(Wanted wanted)
{
    for (int round = 0; round < 1000; ++round) {
        const QList<qint64> left = processesWhoseRecord(wanted);
        if (left.isEmpty())
            return;
        for (const qint64 pid : left) {
            // Checked again once the pidfd holds the process, so that the kill goes to it.
            const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
            if (pidfd < 0)
                continue;
            const QString record = recordFileOf(pid);
            if (!record.isEmpty() && wanted(record))
                ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0U);
            ::close(pidfd);
        }
    }
}

// The live processes that would record themselves in `file`.
inline QList<qint64> processesRecordingTo(const QString& file)
{
    return processesWhoseRecord([&file](const QString& record) { return record == file; });
}

// Kills what is left of the servers that record themselves in `file`.
inline void endProcessesRecordingTo(const QString& file)
{
    endProcessesWhoseRecord([&file](const QString& record) { return record == file; });
}

// Starts the stand-in through the given process object with a valid command line.
inline void start(QProcess& process, const Settings& settings)
{
    process.setProgram(serverPath());
    process.setArguments(minimalArguments());
    process.setProcessEnvironment(settings.environment());
    process.start();
}

// Kills every stand-in still alive that records into a "record-*" file of `dir`, so that
// a failed test leaves no server behind: those that recorded themselves, and those that
// have not yet (a server slow to start that outlived its killed panel, a wrapper's shell
// about to run one).
inline void killRecordedServers(const QString& dir)
{
    const QString prefix = QDir(dir).filePath(QStringLiteral("record-"));
    endProcessesWhoseRecord([&prefix](const QString& record) { return record.startsWith(prefix); });
}

// A server with one worker that leaves the server's group as `detach` says
// (KESTAL_STAND_IN_DETACH) and has `workerChildren` children in its own group, each
// ending on SIGTERM (and saying so in `termLog`) but for a server or a worker told to
// ignore it: the processes a test reads the SIGTERMs of.
struct WorkerTree
{
    QString detach;
    bool stubbornServer = false;
    bool stubbornWorker = false;
    int workerChildren = 0;

    Settings settings(const QString& recordFile, const QString& termLog) const
    {
        Settings settings(recordFile);
        settings.workers(1, stubbornWorker ? 1 : 0)
            .set("KESTAL_STAND_IN_DETACH", detach.toUtf8())
            .set("KESTAL_STAND_IN_WORKER_CHILDREN", QByteArray::number(workerChildren))
            .set("KESTAL_STAND_IN_TERM_LOG", termLog.toUtf8());
        if (stubbornServer)
            settings.set("KESTAL_STAND_IN_IGNORE_SIGTERM", "1").set("KESTAL_STAND_IN_WORKERS_END_ON_SIGTERM", "1");
        return settings;
    }
    // The server, its worker and the worker's children.
    int processes() const { return 2 + workerChildren; }
    // Of those recorded (the server first, then the worker), the ones that ignore SIGTERM.
    QList<qint64> stubborn(const QList<Record>& records) const
    {
        QList<qint64> pids;
        if (stubbornServer && !records.isEmpty())
            pids << records.at(0).pid;
        if (stubbornWorker && records.size() > 1)
            pids << records.at(1).pid;
        return pids;
    }
};

// What is wrong with what a term log (KESTAL_STAND_IN_TERM_LOG) says of these processes:
// each must have had one SIGTERM, and each that honours it (not in `stubborn`) must have
// ended by it, before anything was killed. Empty when all is well.
inline QString toldOnceAndEndedByIt(const QByteArray& told, const QList<Record>& processes,
                                    const QList<qint64>& stubborn)
{
    for (const Record& process : processes) {
        const QByteArray pid = QByteArray::number(process.pid);
        const bool honours = !stubborn.contains(process.pid);
        if (told.count(pid + " SIGTERM\n") != 1 || told.contains(pid + " ENDED\n") != honours) {
            return QStringLiteral("process %1 (%2 SIGTERM); what was told:\n%3")
                .arg(process.pid)
                .arg(honours ? QStringLiteral("honours") : QStringLiteral("ignores"))
                .arg(QString::fromUtf8(told));
        }
    }
    return QString();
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
