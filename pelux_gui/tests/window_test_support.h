#pragma once

// What the window and tool tests share: readable rectangles, the deferred deletions
// that a closed tool sets off, the windows a test leaves open, and what the screen
// shows.

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>

namespace window_test_support {

inline QString describe(const QRect& rect)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Runs a chain of deferred deletions (content, tool, frame or window, overlay), each
// of which posts the next.
inline void flushDeletes()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Deletes the top-level windows of one class that a test left open, so the next
// test starts without them.
template <class Window>
void deleteTopLevelWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        if (qobject_cast<Window*>(widget))
            delete widget;
    }
}

// The whole primary screen as the X server shows it.
inline QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

}  // namespace window_test_support
