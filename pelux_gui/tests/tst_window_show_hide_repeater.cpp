/*
 * Tests WindowShowHideRepeater, which of() attaches once to a master window and which keeps the
 * master and its slaves in activation order. Hiding the master hides the slaves. Showing it again
 * brings the slaves back, raised in list order with the last activated one active. Each test gets
 * three fresh top-level windows M, A and B from init, and cleanup destroys them. RaiseRecorder
 * counts raises through ZOrderChange events, and MessageCapture checks the log written for a
 * duplicate add.
 */
#include "pelux_gui/window_state/window_show_hide_repeater.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Records, by window name, the raises (z-order changes) of the windows it watches.
class RaiseRecorder : public QObject
{
public:
    // Names in the order the events arrive; a window raised twice appears twice.
    QStringList raised;

    void watch(QWidget* window) { window->installEventFilter(this); }

protected:
    // Returns false so the event still reaches the window; the recorder only observes.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            raised.append(watched->objectName());
        return false;
    }
};

QStringList namesOf(const QList<QWidget*>& windows)
{
    QStringList names;
    for (const QWidget* window : windows)
        names.append(window->objectName());
    return names;
}

// The window has no parent, so it is top-level. Its geometry is set before show, so the three
// windows overlap from the first mapping.
std::unique_ptr<QWidget> makeWindow(const QString& name, const QRect& geometry)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(name);
    window->setWindowTitle(name);
    window->setGeometry(geometry);
    return window;
}

// False if the window does not become active within QTest's default timeout.
bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

}  // namespace

class WindowShowHideRepeaterTest : public QObject
{
    Q_OBJECT

private slots:
    // Fresh windows per test also mean a fresh repeater, since the repeater is the master's child
    // and dies with it.
    void init()
    {
        m_master = makeWindow(QStringLiteral("M"), QRect(50, 50, 300, 200));
        m_a = makeWindow(QStringLiteral("A"), QRect(100, 100, 200, 150));
        m_b = makeWindow(QStringLiteral("B"), QRect(150, 150, 200, 150));
    }
    // The slaves go first, while the master and its repeater still exist, so the repeater sees
    // them destroyed and drops them.
    void cleanup()
    {
        m_b.reset();
        m_a.reset();
        m_master.reset();
    }

    // of() is idempotent per window and parents the repeater to that window. A new repeater lists
    // only its master.
    void ofGivesOneRepeaterPerWindow()
    {
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        QVERIFY(repeater);
        QCOMPARE(repeater->parent(), m_master.get());
        QCOMPARE(WindowShowHideRepeater::of(m_master.get()), repeater);
        WindowShowHideRepeater* other = WindowShowHideRepeater::of(m_a.get());
        QVERIFY(other != repeater);
        QCOMPARE(other->parent(), m_a.get());
        QCOMPARE(namesOf(repeater->windows()), QStringList{"M"});
    }

    void addingAWindowTwiceOnlyLogs_data()
    {
        QTest::addColumn<bool>("master");
        QTest::newRow("the master") << true;
        QTest::newRow("a slave added before") << false;
    }
    // Adding the master, or a slave already added, logs one critical message in the default
    // category with no file or line, and leaves the list unchanged.
    void addingAWindowTwiceOnlyLogs()
    {
        QFETCH(bool, master);
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        pelux_test::MessageCapture capture;
        repeater->addSlaveWindow(master ? m_master.get() : m_a.get());
        QCOMPARE(capture.texts(), QStringList{"This slaveWindow already added"});
        const pelux_test::CapturedMessage message = capture.messages().first();
        QCOMPARE(message.type, QtCriticalMsg);
        QCOMPARE(message.category, QStringLiteral("default"));
        QCOMPARE(message.file, QString());
        QCOMPARE(message.line, 0);
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "A"}));
    }

    // Activation moves a window to the end; hiding the master hides the slaves and
    // showing it brings them back in that order, the last activated on top and active.
    void reshowingFollowsTheActivationOrder()
    {
        // Trace: the list starts M, A, B. Activating B changes nothing because B is already last.
        // M then gives A, B, M, and A gives B, M, A.
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        repeater->addSlaveWindow(m_b.get());
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "A", "B"}));

        m_master->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_master.get()));
        m_a->show();
        m_b->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_b.get()));
        // Lets the pending show events settle before activation order is driven.
        QCoreApplication::processEvents();

        QVERIFY(activate(m_b.get()));
        QVERIFY(activate(m_master.get()));
        QVERIFY(activate(m_a.get()));
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"B", "M", "A"}));

        m_master->hide();
        QVERIFY(!m_a->isVisible());
        QVERIFY(!m_b->isVisible());

        // The recorder is installed after the hide, so only raises from re-showing are counted.
        RaiseRecorder recorder;
        for (QWidget* window : {m_master.get(), m_a.get(), m_b.get()})
            recorder.watch(window);
        m_master->show();
        QTRY_VERIFY(m_a->isVisible() && m_b->isVisible());
        // Raised in list order, so A, the last activated, ends on top.
        QCOMPARE(recorder.raised, (QStringList{"B", "M", "A"}));
        QTRY_COMPARE(QApplication::activeWindow(), m_a.get());
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"B", "M", "A"}));
    }

    // The list changes neither for the window already last nor for a window that was never added.
    void activatingTheLastWindowOrAStrangerChangesNothing()
    {
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        m_master->show();
        m_a->show();
        m_b->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_b.get()));
        QVERIFY(activate(m_a.get()));
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "A"}));
        QVERIFY(activate(m_b.get()));  // not a slave of this master
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "A"}));
    }

    // Hiding a minimized master must not hide its slave.
    void aMinimizedMasterLeavesTheSlavesShown()
    {
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        m_master->show();
        m_a->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_a.get()));
        m_master->setWindowState(Qt::WindowMinimized);
        m_master->hide();
        QVERIFY(m_a->isVisible());
    }

    // Destroying A removes it from the list, M, A, B becoming M, B, and the re-show touches only
    // B.
    void aDestroyedSlaveIsNeverShownAgain()
    {
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        repeater->addSlaveWindow(m_b.get());
        m_master->show();
        m_a->show();
        m_b->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_b.get()));
        m_master->hide();
        m_a.reset();
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "B"}));
        m_master->show();
        QTRY_VERIFY(m_b->isVisible());
        QCOMPARE(namesOf(repeater->windows()), (QStringList{"M", "B"}));
    }

    // A hidden slave comes back with its master; it stays in the list.
    void aClosedSlaveReturnsWithTheMaster()
    {
        // close() only hides A, so A stays in the list and is shown again with the master.
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        m_master->show();
        m_a->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_a.get()));
        m_a->close();
        QVERIFY(!m_a->isVisible());
        m_master->hide();
        m_master->show();
        QTRY_VERIFY(m_a->isVisible());
    }

    // The re-showing is queued on the repeater and goes with it.
    void noReshowingAfterTheRepeaterIsGone()
    {
        // The re-show is posted, not done inside show(). Deleting the repeater before the event
        // loop runs drops it, and the 50 ms wait gives the loop time to prove that.
        WindowShowHideRepeater* repeater = WindowShowHideRepeater::of(m_master.get());
        repeater->addSlaveWindow(m_a.get());
        m_master->show();
        m_a->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_a.get()));
        m_master->hide();
        QVERIFY(!m_a->isVisible());
        m_master->show();
        delete repeater;
        QTest::qWait(50);
        QVERIFY(!m_a->isVisible());
    }

private:
    std::unique_ptr<QWidget> m_master;
    std::unique_ptr<QWidget> m_a;
    std::unique_ptr<QWidget> m_b;
};

PELUX_TEST_MAIN(WindowShowHideRepeaterTest)
#include "tst_window_show_hide_repeater.moc"
