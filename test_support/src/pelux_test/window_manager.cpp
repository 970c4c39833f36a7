/*
 * Makes sure windows on the current display get frames. WindowManager starts openbox and waits for
 * its start-up marker or its exit. windowsGetFrames then shows a probe widget to decide whether
 * frames appear, whoever draws them. Needs a QApplication, since the probe is a QWidget.
 */
#include "pelux_test/window_manager.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

namespace pelux_test {

namespace {

constexpr int kStartTimeoutMs = 15000;

}  // namespace

bool windowsGetFrames(int timeoutMs)
{
    QWidget probe;
    probe.setWindowTitle(QStringLiteral("window manager probe"));
    probe.resize(120, 80);
    probe.show();
    if (!QTest::qWaitForWindowExposed(&probe, timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // While the window manager reparents it, a window can report a stray frame.
    while (probe.frameGeometry() == probe.geometry() || !probe.frameGeometry().contains(probe.geometry())) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// openbox runs its start-up command once it manages the display, and quits at once
// when another window manager is already there, which then serves as well.
WindowManager::WindowManager()
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary directory");
        return;
    }
    // The marker lives in the object's own temporary directory, so no other run can create it.
    const QString marker = m_dir.filePath(QStringLiteral("ready"));
    m_process.setProgram(QStringLiteral("openbox"));
    m_process.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                            QStringLiteral("touch '%1'").arg(marker)});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    const bool started = m_process.waitForStarted(kStartTimeoutMs);

    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Waiting stops at the marker, the deadline or openbox's exit; in each case the probe below
    // decides.
    while (started && !deadline.hasExpired() && m_process.state() == QProcess::Running
           && !QFileInfo::exists(marker))
        QTest::qWait(50);

    // Even when openbox could not start, the probe gets two seconds, since a window manager
    // already on the display serves as well.
    m_running = windowsGetFrames(started ? kStartTimeoutMs : 2000);
    if (!m_running) {
        m_problem = started ? QStringLiteral("openbox gave no frames: ")
                                  + QString::fromLocal8Bit(m_process.readAll())
                            : QStringLiteral("openbox could not be started: ") + m_process.errorString();
    }
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool WindowManager::isRunning() const
{
    return m_running;
}

QString WindowManager::problem() const
{
    return m_problem;
}

}  // namespace pelux_test
