#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pelux_test {

// An X server of the caller's own (Xvfb on a display it picks itself), for tests and
// benchmarks that run whole programs: a window manager or tray host started there
// affects nobody else, and each test can have or lack one. X clients such as xdotool
// and wmctrl run against it through runTool. Everything started here is stopped when
// the object goes. Needs no application object.
class PrivateDisplay
{
public:
    // One screen of that size, 24 bits deep.
    explicit PrivateDisplay(const QSize& screenSize = QSize(1280, 1024));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isRunning() const;
    // Why something could not be started, for skip and failure messages.
    QString problem() const;
    // ":<number>"
    QString name() const;

    // openbox; true once it manages the display.
    bool startWindowManager();
    // trayer, an XEmbed tray host on the top edge; true once its panel shows.
    bool startTrayHost();

    // The environment for programs on this display: DISPLAY set, no D-Bus session bus
    // (so no desktop's status-notifier host is found), no Qt platform forced but xcb.
    QProcessEnvironment environment(const QProcessEnvironment& base = QProcessEnvironment::systemEnvironment()) const;

    // Runs an X client to its end (at most timeoutMs) and returns its standard output.
    QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                       int timeoutMs = 10000) const;

    struct Window
    {
        quint64 id = 0;
        QRect geometry;
    };
    // The viewable windows whose _NET_WM_PID is the process, with their geometry.
    QList<Window> visibleWindowsOf(qint64 pid) const;
    // Windows whose name matches the regular expression (viewable ones only when asked).
    QList<quint64> windowsNamed(const QString& pattern, bool visibleOnly = true) const;
    quint64 activeWindow() const;

    // Real input through the XTEST extension.
    void click(quint64 window, const QPoint& position, int button = 1) const;
    void key(const QStringList& keys) const;
    // Asks the window manager to close the window, as its close button would.
    void requestClose(quint64 window) const;

private:
    bool startHelper(QProcess* process, const QString& program, const QStringList& arguments,
                     const std::function<bool()>& ready, const QString& what);

    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_trayHost;
    QString m_name;
    QString m_problem;
    QString m_markerDir;
};

// Fresh per-user folders (HOME, XDG_*, a private XDG_RUNTIME_DIR, TMPDIR) under `root`, put
// into `environment`, for a child process that must not share the caller's.
void isolateUserDirs(const QString& root, QProcessEnvironment* environment);

// Polls the condition every 50 ms, letting the event loop run, until it holds or the
// time is up; returns its last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace pelux_test
