// Bringing a window to the front in a real X server: the window a second start asks
// for must end up on top of the others and hold the keyboard focus.

#include "widget_util.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

std::unique_ptr<QWidget> makeWindow(const QString& name, const QRect& geometry)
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
QString windowShownAt(const QPoint& point)
{
    const QWindow* window = QGuiApplication::topLevelAt(point);
    return window ? window->objectName() : QStringLiteral("(none)");
}

}  // namespace

class WidgetUtilX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void showAndActivateRaisesAndFocusesACoveredWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("covered") << "covered";
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("minimized") << "minimized";
    }

    void showAndActivateRaisesAndFocusesACoveredWindow()
    {
        QFETCH(QString, how);
        const auto first = makeWindow(QStringLiteral("first"), QRect(100, 100, 300, 200));
        const auto second = makeWindow(QStringLiteral("second"), QRect(150, 150, 300, 200));
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        first->windowHandle()->setObjectName(QStringLiteral("first"));
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        second->windowHandle()->setObjectName(QStringLiteral("second"));
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second.get()));

        const QPoint overlap(250, 250);
        QTRY_COMPARE(windowShownAt(overlap), QStringLiteral("second"));

        if (how == QLatin1String("hidden")) {
            first->hide();
            QTRY_VERIFY(!first->isVisible());
        } else if (how == QLatin1String("minimized")) {
            first->showMinimized();
            QVERIFY(first->isMinimized());
        }

        WidgetUtil::showAndActivate(first.get());
        QVERIFY(QTest::qWaitForWindowActive(first.get()));
        QVERIFY(!first->isMinimized());
        QTRY_COMPARE(windowShownAt(overlap), QStringLiteral("first"));
        QTRY_COMPARE(QApplication::activeWindow(), first.get());
        QVERIFY(second->isVisible());
    }

    void toggleVisibilityHidesACoveredWindowAndBringsItBack()
    {
        const auto first = makeWindow(QStringLiteral("first"), QRect(100, 100, 300, 200));
        const auto second = makeWindow(QStringLiteral("second"), QRect(150, 150, 300, 200));
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        first->windowHandle()->setObjectName(QStringLiteral("first"));
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        second->windowHandle()->setObjectName(QStringLiteral("second"));
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second.get()));

        // Covered and inactive, yet visible: the toggle hides it.
        WidgetUtil::toggleVisibility(first.get());
        QVERIFY(!first->isVisible());

        WidgetUtil::toggleVisibility(first.get());
        QVERIFY(QTest::qWaitForWindowActive(first.get()));
        QTRY_COMPARE(windowShownAt(QPoint(250, 250)), QStringLiteral("first"));
    }
};

PELUX_TEST_MAIN(WidgetUtilX11Test)

#include "tst_widget_util_x11.moc"
