/*
 * Keeps a master window's slave windows hidden and shown along with it, by filtering Show, Hide
 * and WindowActivate on every tracked window. m_windows holds the master first, then the slaves.
 * Each activation moves a window to the end, so the list runs from least to most recently active.
 * A Show of the master sets m_showing and queues showAll. showAll shows, raises and activates the
 * windows in list order so the last active one ends on top. While m_showing is set, those
 * activations do not reorder the list.
 */
#include "pelux_gui/window_state/window_show_hide_repeater.h"

#include "pelux_core/logger/unlocated_logger.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

WindowShowHideRepeater* WindowShowHideRepeater::of(QWidget* masterWindow)
{
    // An existing repeater is found among the master's direct children, so repeated calls share
    // one.
    if (auto* repeater = masterWindow->findChild<WindowShowHideRepeater*>(
            QString(), Qt::FindDirectChildrenOnly))
        return repeater;
    return new WindowShowHideRepeater(masterWindow);
}

WindowShowHideRepeater::WindowShowHideRepeater(QWidget* masterWindow)
    : QObject(masterWindow)
    , m_masterWindow(masterWindow)
{
    m_masterWindow->installEventFilter(this);
    m_windows.append(m_masterWindow);
}

void WindowShowHideRepeater::addSlaveWindow(QWidget* slaveWindow)
{
    if (!slaveWindow)
        return;
    // A window added twice is logged and ignored.
    if (m_windows.contains(slaveWindow)) {
        unlocatedLogger().critical("This slaveWindow already added");
        return;
    }
    m_windows.append(slaveWindow);
    slaveWindow->installEventFilter(this);
    // The pointer is only compared here, never used: the window is already gone.
    connect(slaveWindow, &QObject::destroyed, this,
            [this, slaveWindow]() { m_windows.removeAll(slaveWindow); });
}

QList<QWidget*> WindowShowHideRepeater::windows() const
{
    return m_windows;
}

bool WindowShowHideRepeater::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == m_masterWindow) {
            m_showing = true;
            // The zero-delay timer runs showAll after the master's own Show has been handled.
            QTimer::singleShot(0, this, &WindowShowHideRepeater::showAll);
        }
        break;
    case QEvent::Hide:
        // A minimized master keeps its slaves where they are.
        if (watched == m_masterWindow && !m_masterWindow->isMinimized()) {
            // Hiding can run code that changes m_windows, so a copy is walked and windows removed
            // meanwhile are skipped.
            const QList<QWidget*> windows = m_windows;
            for (QWidget* window : windows) {
                if (window != m_masterWindow && m_windows.contains(window))
                    window->hide();
            }
        }
        break;
    case QEvent::WindowActivate:
        if (!m_showing) {
            auto* window = qobject_cast<QWidget*>(watched);
            const qsizetype index = m_windows.indexOf(window);
            // Example: activating A in [M, A, B] gives [M, B, A].
            if (index >= 0 && index != m_windows.size() - 1)
                m_windows.move(index, m_windows.size() - 1);
        }
        break;
    default:
        break;
    }
    return false;
}

void WindowShowHideRepeater::showAll()
{
    // Showing one window can run code that deletes another.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : std::as_const(m_windows))
        windows.append(window);
    for (const QPointer<QWidget>& window : std::as_const(windows)) {
        if (!window)
            continue;
        window->show();
        window->raise();
        window->activateWindow();
    }
    // Activations from the loop above have already been ignored, so the order the user left stays
    // intact.
    m_showing = false;
}
