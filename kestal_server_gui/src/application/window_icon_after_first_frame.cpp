/*
 * Sets the application window icon once, after a top-level window paints its first frame. An
 * application-wide event filter watches for that paint. A zero-delay timer applies the icon at
 * once if no window is visible on the loop's first turn, and a one-second timer applies it
 * regardless. m_applied lets only the first path through apply() act; later calls return at once.
 */
#include "kestal_server_gui/application/window_icon_after_first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Fallback deadline, in milliseconds, for a shown window that never paints.
constexpr int kLatestMs = 1000;

}  // namespace

WindowIconAfterFirstFrame::WindowIconAfterFirstFrame(const QIcon& icon, QApplication* application)
    : QObject(application),
      m_icon(icon)
{
    application->installEventFilter(this);
    QTimer::singleShot(0, this, &WindowIconAfterFirstFrame::applyUnlessAWindowIsShown);
    QTimer::singleShot(kLatestMs, this, &WindowIconAfterFirstFrame::apply);
}

bool WindowIconAfterFirstFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        QCoreApplication::instance()->removeEventFilter(this);
        // The frame is sent to the X server when the painting is over: one turn for
        // that, one more for whatever else was queued with the frame.
        QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, &WindowIconAfterFirstFrame::apply); });
    }
    // The paint is never consumed; it goes on as usual.
    return false;
}

void WindowIconAfterFirstFrame::applyUnlessAWindowIsShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::none_of(windows.begin(), windows.end(), [](const QWidget* window) { return window->isVisible(); }))
        apply();
}

void WindowIconAfterFirstFrame::apply()
{
    if (m_applied)
        return;
    m_applied = true;
    QCoreApplication::instance()->removeEventFilter(this);
    QApplication::setWindowIcon(m_icon);
}
