/*
 * Tests WidgetUtil's window, focus and visibility helpers and the free function
 * setPropertyIfWritable against live Qt widgets. windowOf is checked on chains that mix widgets
 * and plain objects. The focusableChild rows each build a fresh FocusFixture and set, or confirm
 * the absence of, the container's focus widget before the call. The toggleVisibility and
 * showAndActivate checks build window states with setWindowState before any showing.
 * setPropertyIfWritable is tried on a QLineEdit's writable, read-only and undeclared properties.
 */
#include "pelux_gui/base/widget_util.h"

#include "pelux_test/test_main.h"

#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Turns a result into a string, so table rows can state an expected null as "(null)" and a failure
// prints a readable name.
QString nameOf(const QWidget* widget)
{
    return widget ? widget->objectName() : QStringLiteral("(null)");
}

// A window with a focusable field before and after a container, and inside the
// container, in focus-chain order: a field, a label-like widget without focus, a
// hidden field, a disabled field and a field that takes only click focus.
struct FocusFixture
{
    // Every field goes through field(), so it is in the name map before the layouts reparent it.
    // The disabled field is disabled before the window is shown, and the hidden one is hidden
    // after, so it is the only child not visible while its siblings are.
    FocusFixture()
    {
        // The layouts reparent each added widget, so the window owns the whole tree and deletes it
        // when the fixture is destroyed.
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field("before", Qt::StrongFocus));
        layout->addWidget(container);
        container->setObjectName(QStringLiteral("container"));
        auto* inner = new QVBoxLayout(container);
        inner->addWidget(field("first", Qt::StrongFocus));
        inner->addWidget(field("noFocus", Qt::NoFocus));
        inner->addWidget(field("hidden", Qt::StrongFocus));
        inner->addWidget(field("disabled", Qt::StrongFocus));
        inner->addWidget(field("clickOnly", Qt::ClickFocus));
        layout->addWidget(field("after", Qt::StrongFocus));
        widgets.value(QStringLiteral("disabled"))->setEnabled(false);
        window.show();
        widgets.value(QStringLiteral("hidden"))->hide();
    }

    // Creates the line edit without a parent; the layout it is handed to reparents it. Two calls
    // with the same name would leave only the second in the map, which is why the names here are
    // distinct.
    QWidget* field(const char* name, Qt::FocusPolicy policy)
    {
        auto* edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFocusPolicy(policy);
        widgets.insert(edit->objectName(), edit);
        return edit;
    }

    // QMap::value gives nullptr for a name that was never added, so an empty start column becomes
    // a null start widget.
    QWidget* operator[](const QString& name) const { return widgets.value(name); }

    QWidget window;
    // Owned by window once the layout adds it, so the fixture never deletes it itself.
    QWidget* container = new QWidget;
    QMap<QString, QWidget*> widgets;
};

}  // namespace

class WidgetUtilTest : public QObject
{
    Q_OBJECT

private slots:
    // windowOf climbs past plain QObjects to the nearest widget and returns that widget's window.
    // A dialog is its own window. A chain with no widget in it, or nullptr, gives nullptr.
    void windowOfFindsTheNearestWidgetsWindow()
    {
        QDialog dialog;
        auto* inner = new QWidget(&dialog);
        auto* plain = new QObject(inner);
        auto* deeper = new QObject(plain);
        QObject orphan;
        auto* orphanChild = new QObject(&orphan);

        QCOMPARE(WidgetUtil::windowOf(plain), &dialog);
        QCOMPARE(WidgetUtil::windowOf(deeper), &dialog);
        QCOMPARE(WidgetUtil::windowOf(inner), &dialog);
        QCOMPARE(WidgetUtil::windowOf(&dialog), &dialog);
        QCOMPARE(WidgetUtil::windowOf(orphanChild), nullptr);
        QCOMPARE(WidgetUtil::windowOf(nullptr), nullptr);
    }

    // Trace of the first row: forward from "first", noFocus has NoFocus, hidden is not visible and
    // disabled is disabled, so the search lands on clickOnly. ClickFocus therefore counts as
    // focusable.
    void focusableChildStaysInTheContainer_data()
    {
        QTest::addColumn<QString>("start");  // empty: the container's focus widget
        QTest::addColumn<QString>("focus");  // the container's focus widget beforehand
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QString>("expected");

        QTest::newRow("forward skips no-focus, hidden and disabled")
            << "first" << "" << true << false << "clickOnly";
        QTest::newRow("backward from the last")
            << "clickOnly" << "" << false << false << "first";
        QTest::newRow("forward off the end without wrap")
            << "clickOnly" << "" << true << false << "(null)";
        QTest::newRow("forward off the end wraps to the first")
            << "clickOnly" << "" << true << true << "first";
        QTest::newRow("backward off the start without wrap")
            << "first" << "" << false << false << "(null)";
        QTest::newRow("backward off the start wraps to the last")
            << "first" << "" << false << true << "clickOnly";
        QTest::newRow("no start: from the focus widget")
            << "" << "clickOnly" << true << true << "first";
        QTest::newRow("no start and no focus widget: from the container")
            << "" << "" << true << false << "first";
        QTest::newRow("from a skipped widget")
            << "noFocus" << "" << true << false << "clickOnly";
    }

    // Each row gets its own fixture, so focus set by one row never leaks into the next.
    void focusableChildStaysInTheContainer()
    {
        QFETCH(QString, start);
        QFETCH(QString, focus);
        QFETCH(bool, next);
        QFETCH(bool, wrap);
        QFETCH(QString, expected);

        FocusFixture f;
        // setFocus works on clickOnly even though it takes only click focus, and it makes that
        // field the container's focus widget. Rows that leave the column empty first confirm there
        // is none, so the "from the container" row really starts with no focus widget.
        if (!focus.isEmpty()) {
            f[focus]->setFocus();
            QCOMPARE(nameOf(f.container->focusWidget()), focus);
        } else {
            QCOMPARE(f.container->focusWidget(), nullptr);
        }
        const QWidget* result = WidgetUtil::focusableChild(f.container, f[start], next, wrap);
        QCOMPARE(nameOf(result), expected);
    }

    // With first and clickOnly set to NoFocus, no child qualifies. Wrapping must still give null,
    // both from a null start and from a start inside the container.
    void focusableChildOfAContainerWithoutFocusableChildren()
    {
        FocusFixture f;
        for (const char* name : {"first", "clickOnly"})
            f[QString::fromLatin1(name)]->setFocusPolicy(Qt::NoFocus);
        for (const bool next : {true, false}) {
            QCOMPARE(nameOf(WidgetUtil::focusableChild(f.container, nullptr, next, true)), QStringLiteral("(null)"));
            QCOMPARE(nameOf(WidgetUtil::focusableChild(f.container, f["first"], next, true)),
                     QStringLiteral("(null)"));
        }
    }

    // The states travel as ints. Visible windows are hidden with their state kept. A minimized
    // window is restored instead of hidden, and a minimized, maximized one comes back maximized.
    void toggleVisibility_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("stateBefore");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<int>("stateAfter");

        QTest::newRow("visible: hidden") << true << int(Qt::WindowNoState) << false << int(Qt::WindowNoState);
        QTest::newRow("visible and maximized: hidden")
            << true << int(Qt::WindowMaximized) << false << int(Qt::WindowMaximized);
        QTest::newRow("hidden: shown") << false << int(Qt::WindowNoState) << true << int(Qt::WindowNoState);
        QTest::newRow("minimized: restored, not hidden")
            << true << int(Qt::WindowMinimized) << true << int(Qt::WindowNoState);
        QTest::newRow("maximized and minimized: restored to maximized")
            << true << int(Qt::WindowMinimized | Qt::WindowMaximized) << true << int(Qt::WindowMaximized);
    }

    void toggleVisibility()
    {
        QFETCH(bool, visible);
        QFETCH(int, stateBefore);
        QFETCH(bool, visibleAfter);
        QFETCH(int, stateAfter);

        QWidget window;
        window.resize(200, 100);
        // The state is set before show(), so a visible row starts out in that state.
        window.setWindowState(Qt::WindowStates(stateBefore));
        if (visible)
            window.show();
        WidgetUtil::toggleVisibility(&window);
        QCOMPARE(window.isVisible(), visibleAfter);
        // The active bit is the window system's to give; only the other bits are ours.
        QCOMPARE(int(window.windowState() & ~Qt::WindowActive), stateAfter);
        // Activation arrives asynchronously from the window system, so it is polled rather than
        // checked once.
        if (visibleAfter)
            QTRY_VERIFY(window.isActiveWindow());
    }

    // Even a window never shown before loses the minimized bit, keeps the maximized bit and
    // becomes active.
    void showAndActivateKeepsMaximizedAndLeavesMinimized()
    {
        QWidget window;
        window.setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
        WidgetUtil::showAndActivate(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isMaximized());
        QTRY_VERIFY(window.isActiveWindow());
    }

    void setPropertyIfWritable_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");

        QTest::newRow("writable") << QByteArray("text") << QVariant(QStringLiteral("new")) << true;
        // QLineEdit declares selectedText with no setter, so this row exercises a property that
        // exists but cannot be written.
        QTest::newRow("read-only") << QByteArray("selectedText") << QVariant(QStringLiteral("new")) << false;
        QTest::newRow("undeclared") << QByteArray("noSuchProperty") << QVariant(QStringLiteral("new")) << false;
    }

    void setPropertyIfWritable()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        QFETCH(bool, written);

        QLineEdit edit(QStringLiteral("old"));
        // The function is global and returns whether it wrote. A failed write must leave "old" in
        // place.
        QCOMPARE(::setPropertyIfWritable(&edit, name.constData(), value), written);
        QCOMPARE(edit.text(), written ? value.toString() : QStringLiteral("old"));
        // No dynamic property appears.
        QVERIFY(edit.dynamicPropertyNames().isEmpty());
        // A null object gives false for every row.
        QCOMPARE(::setPropertyIfWritable(nullptr, name.constData(), value), false);
    }
};

PELUX_TEST_MAIN(WidgetUtilTest)

#include "tst_widget_util.moc"
