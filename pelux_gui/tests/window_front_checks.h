#pragma once

// Checks that WidgetUtil brings a window to the front on a real X display, with or
// without a window manager. Each check fails the running test through QTest.

#include "pelux_gui/base/widget_util.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <memory>

namespace window_front_checks {

inline std::unique_ptr<QWidget> makeWindow(const QString& name, const QRect& geometry)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(name);
    window->setWindowTitle(name);
    auto* edit = new QLineEdit(window.get());
    edit->setGeometry(10, 10, 120, 24);
    window->setGeometry(geometry);
    return window;
}

// The top-level window the X server shows at a global point: the stacking order as
// the server has it, not as the toolkit believes it.
inline QString windowShownAt(const QPoint& point)
{
    const QWindow* window = QGuiApplication::topLevelAt(point);
    return window ? window->objectName() : QStringLiteral("(none)");
}

constexpr int kTimeoutMs = 10000;

struct TwoWindows
{
    // "second" covers part of "first" and is the active window.
    TwoWindows()
        : first(makeWindow(QStringLiteral("first"), QRect(100, 100, 300, 200)))
        , second(makeWindow(QStringLiteral("second"), QRect(150, 150, 300, 200)))
    {
    }

    bool show()
    {
        for (QWidget* w : {first.get(), second.get()}) {
            w->show();
            if (!QTest::qWaitForWindowExposed(w, kTimeoutMs))
                return false;
            w->windowHandle()->setObjectName(w->objectName());
        }
        second->raise();
        second->activateWindow();
        if (!QTest::qWaitForWindowActive(second.get(), kTimeoutMs))
            return false;
        return QTest::qWaitFor([] { return windowShownAt(overlap()) == QLatin1String("second"); }, kTimeoutMs);
    }

    // A point inside both windows, in whatever frame the window manager adds.
    static QPoint overlap() { return QPoint(300, 260); }

    std::unique_ptr<QWidget> first;
    std::unique_ptr<QWidget> second;
};

// how: "covered", "hidden" or "minimized".
inline void showAndActivateBringsForward(const QString& how)
{
    TwoWindows windows;
    QVERIFY(windows.show());
    QWidget* first = windows.first.get();
    if (how == QLatin1String("hidden")) {
        first->hide();
        QVERIFY(!first->isVisible());
    } else if (how == QLatin1String("minimized")) {
        first->showMinimized();
        QVERIFY(first->isMinimized());
        QTest::qWait(200);
    }

    WidgetUtil::showAndActivate(first);
    QVERIFY(QTest::qWaitForWindowActive(first, kTimeoutMs));
    QVERIFY(!first->isMinimized());
    QTRY_COMPARE_WITH_TIMEOUT(windowShownAt(TwoWindows::overlap()), QStringLiteral("first"), kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), first, kTimeoutMs);
    QVERIFY(windows.second->isVisible());
}

inline void toggleVisibilityHidesACoveredWindowAndBringsItBack()
{
    TwoWindows windows;
    QVERIFY(windows.show());
    QWidget* first = windows.first.get();
    // Covered and inactive, yet visible: the toggle hides it.
    WidgetUtil::toggleVisibility(first);
    QVERIFY(!first->isVisible());

    WidgetUtil::toggleVisibility(first);
    QVERIFY(QTest::qWaitForWindowActive(first, kTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(windowShownAt(TwoWindows::overlap()), QStringLiteral("first"), kTimeoutMs);
}

}  // namespace window_front_checks
