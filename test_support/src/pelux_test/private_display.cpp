/*
 * Starts and drives a private Xvfb server. The constructor launches it and learns its display
 * number; startHelper launches openbox or trayer there and waits for a readiness check. runTool
 * runs short X clients with environment(), so each of these processes talks to that display only.
 * m_problem keeps the reason for the latest failure, and the destructor stops the helpers before
 * the server.
 */
#include "pelux_test/private_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace pelux_test {

namespace {

constexpr int kStartTimeoutMs = 20000;

// Tries SIGTERM first and kills after five seconds; both waits are bounded, so a hung process
// costs at most ten seconds.
void stop(QProcess* process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is checked once more after the deadline, so a state reached during the
        // last sleep still counts. With timeoutMs 0 that is the only check after the first.
        if (deadline.hasExpired())
            return condition();
        // Events run for up to 20 ms so that queued signals and socket notifications can change
        // what the condition sees.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    return true;
}

void isolateUserDirs(const QString& root, QProcessEnvironment* environment)
{
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/runtime");
    const QList<QPair<QString, QString>> dirs = {
        {QStringLiteral("HOME"), home},
        {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")},
        {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
        {QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache")},
        {QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state")},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        // The per-user locks live under HOME; temporary files stay in here too.
        {QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp")},
    };
    // Each folder, TMPDIR included, exists before the variable naming it is set.
    for (const auto& [name, path] : dirs) {
        QDir().mkpath(path);
        environment->insert(name, path);
    }
    // Only the runtime folder is narrowed to 0700, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

PrivateDisplay::PrivateDisplay(const QSize& screenSize)
{
    // Xvfb picks a free display and writes its number to the descriptor given, once
    // it accepts clients.
    m_server.setProgram(QStringLiteral("Xvfb"));
    // For the default size the screen argument becomes 1280x1024x24.
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                           QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height()),
                           QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    // Diagnostics are dropped; only standard output, which carries the display number, is read.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start();
    if (!m_server.waitForStarted(kStartTimeoutMs)) {
        m_problem = QStringLiteral("Xvfb could not be started: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Reads until a whole line has come, the deadline passes or Xvfb exits. A server that dies
    // early leaves number empty.
    while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty()) {
        m_problem = QStringLiteral("Xvfb gave no display number");
        stop(&m_server);
        return;
    }
    // Output "99\n" trims to "99" and gives the name ":99".
    m_name = QLatin1Char(':') + QString::fromLatin1(number);
}

PrivateDisplay::~PrivateDisplay()
{
    // The clients go before the server they are connected to.
    stop(&m_trayHost);
    stop(&m_windowManager);
    stop(&m_server);
}

bool PrivateDisplay::isRunning() const
{
    // The server may have exited since the constructor read its name.
    return !m_name.isEmpty() && m_server.state() == QProcess::Running;
}

QString PrivateDisplay::problem() const
{
    return m_problem;
}

QString PrivateDisplay::name() const
{
    return m_name;
}

QProcessEnvironment PrivateDisplay::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    // Forcing xcb and removing WAYLAND_DISPLAY and XAUTHORITY keep the child away from anything of
    // the caller's own session.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    return environment;
}

bool PrivateDisplay::startHelper(QProcess* process, const QString& program, const QStringList& arguments,
                                 const std::function<bool()>& ready, const QString& what)
{
    // There is nothing to attach to without a live server; m_problem keeps the constructor's
    // reason.
    if (!isRunning())
        return false;
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_problem = program + QStringLiteral(" is not installed");
        return false;
    }
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment());
    // Merged channels let the failure message below carry both of the helper's output streams.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        m_problem = program + QStringLiteral(" could not be started: ") + process->errorString();
        return false;
    }
    // The wait also ends when the helper exits. An exited helper fails even if ready() held, since
    // it no longer serves the display.
    if (!waitUntil([&] { return process->state() != QProcess::Running || ready(); }, kStartTimeoutMs)
        || process->state() != QProcess::Running) {
        m_problem = what + QStringLiteral(" did not come up: ") + QString::fromLocal8Bit(process->readAll());
        stop(process);
        return false;
    }
    return true;
}

bool PrivateDisplay::startWindowManager()
{
    if (m_windowManager.state() == QProcess::Running)
        return true;
    // The process id and this counter keep marker names apart between test processes and between
    // calls. Removing the file before and after keeps a stale one from counting as ready.
    static int counter = 0;
    const QString marker = QDir::tempPath()
        + QStringLiteral("/pelux-openbox-%1-%2-ready").arg(QCoreApplication::applicationPid()).arg(++counter);
    QFile::remove(marker);
    // openbox runs its start-up command once it manages the display.
    const bool started = startHelper(&m_windowManager, QStringLiteral("openbox"),
                                     {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                      QStringLiteral("touch '%1'").arg(marker)},
                                     [&] { return QFileInfo::exists(marker); }, QStringLiteral("openbox"));
    QFile::remove(marker);
    return started;
}

bool PrivateDisplay::startTrayHost()
{
    if (m_trayHost.state() == QProcess::Running)
        return true;
    // Ready once xdotool sees a viewable window whose class is exactly trayer; the anchors reject
    // class names that merely contain it.
    return startHelper(&m_trayHost, QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("160"), QStringLiteral("--heighttype"),
                        QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32")},
                       [&] {
                           return !runTool(QStringLiteral("xdotool"),
                                           {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--class"), QStringLiteral("^trayer$")})
                                       .trimmed()
                                       .isEmpty();
                       },
                       QStringLiteral("trayer"));
}

QByteArray PrivateDisplay::runTool(const QString& program, const QStringList& arguments, int* exitCode,
                                   int timeoutMs) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(program, arguments);
    // A tool that fails to start or outlives timeoutMs is killed and reports -1 and no output.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(2000);
        if (exitCode)
            *exitCode = -1;
        return QByteArray();
    }
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return tool.readAllStandardOutput();
}

QList<PrivateDisplay::Window> PrivateDisplay::visibleWindowsOf(qint64 pid) const
{
    QList<Window> windows;
    const QByteArray found = runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--pid"), QString::number(pid)});
    // xdotool prints one window id per line. The trailing newline leaves an empty last piece,
    // which is skipped.
    for (const QByteArray& id : found.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        // "Window N", "  Position: X,Y (screen: S)", "  Geometry: WxH"
        const QByteArray geometry = runTool(QStringLiteral("xdotool"),
                                            {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed())});
        // Compiled once. DotMatchesEverything lets the pattern span the Position and Geometry
        // lines: "Position: -5,20 (screen: 0)\n  Geometry: 300x200" gives QRect(-5, 20, 300, 200).
        static const QRegularExpression pattern(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                                QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(geometry));
        if (!match.hasMatch())
            continue;   // gone meanwhile
        Window window;
        window.id = id.trimmed().toULongLong();
        window.geometry = QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                                match.captured(4).toInt());
        windows << window;
    }
    return windows;
}

QList<quint64> PrivateDisplay::windowsNamed(const QString& pattern, bool visibleOnly) const
{
    QStringList arguments = {QStringLiteral("search")};
    if (visibleOnly)
        arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--name") << pattern;
    QList<quint64> windows;
    for (const QByteArray& line : runTool(QStringLiteral("xdotool"), arguments).split('\n')) {
        if (!line.trimmed().isEmpty())
            windows << line.trimmed().toULongLong();
    }
    return windows;
}

quint64 PrivateDisplay::activeWindow() const
{
    // Empty output from a failed call converts to 0.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toULongLong();
}

void PrivateDisplay::click(quint64 window, const QPoint& position, int button) const
{
    // The pointer moves to a position relative to the window before the button is clicked.
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
             QString::number(position.x()), QString::number(position.y()), QStringLiteral("click"),
             QString::number(button)});
}

void PrivateDisplay::key(const QStringList& keys) const
{
    runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                                   QStringLiteral("100")} + keys);
}

void PrivateDisplay::requestClose(quint64 window) const
{
    // -i makes wmctrl take the argument as a window id rather than a title.
    runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(window)});
}

}  // namespace pelux_test
