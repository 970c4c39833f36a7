/*
 * Tests for WidgetUiPrefsKeeper and UiPrefsStore, which keep a top-level widget's geometry and
 * window state in QSettings under "profile/<name>/UiPrefs/<key>" or "common/UiPrefs/<key>". Each
 * test makes a window with chosen size hints, attaches a keeper as its child, and then shows,
 * moves, resizes, maximizes, hides or closes it. It then reads QSettings or watches the keeper's
 * uiPrefsEvent signal to check what was written and when. Other tests call UiPrefsStore directly
 * to check how a stored rectangle or the default sizes become a window geometry. init gives every
 * test an empty settings file, so no test sees another's values.
 */
#include "pelux_gui/window_state/widget_ui_prefs_keeper.h"

#include "hint_widget.h"
#include "window_test_support.h"

#include "pelux_test/message_capture.h"
#include "pelux_test/test_main.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

using window_test_support::describe;

// A window whose size hints the test chooses, by default a usual dialog's.
class HintedWindow : public HintWidget
{
public:
    // The minimum hint is the second argument, so the "minimum above hint" rows can make it larger
    // than the hint.
    explicit HintedWindow(QSize hint = QSize(400, 300), QSize minimumHint = QSize(200, 150))
        : HintWidget(hint, minimumHint)
    {
    }
};

// This uses the primary screen's usable area, without taskbars and docks, because the expected
// rectangles for unstored or off-screen geometry are centred on it.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Integer halving puts any odd leftover pixel on the right or bottom; for example, a 1000x800 area
// at (0,0) and a 400x300 size give (300, 250, 400, 300).
QRect centredIn(const QRect& area, const QSize& size)
{
    return QRect(area.left() + (area.width() - size.width()) / 2,
                 area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

// Only Saved events are counted, so the Loaded event of a show does not disturb the counts taken
// after it.
int savedCount(const QSignalSpy& spy)
{
    int count = 0;
    for (const QList<QVariant>& arguments : spy) {
        if (arguments.first().value<UiPrefsEvent>().type == UiPrefsEvent::Saved)
            ++count;
    }
    return count;
}

// The captured critical messages are expected to carry the default category and no file, function
// or line.
void checkNoSourceLocation(const pelux_test::CapturedMessage& message)
{
    QCOMPARE(message.category, QStringLiteral("default"));
    QCOMPARE(message.file, QString());
    QCOMPARE(message.function, QString());
    QCOMPARE(message.line, 0);
}

}  // namespace

// Every test slot relies on init having run first, because all of them assume the settings start
// empty.
class WidgetUiPrefsKeeperTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Every test has a settings file of its own.
        static int run = 0;
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QStringLiteral("Ui Prefs Test %1").arg(++run));
        // An empty key list proves the file is fresh; if it is not, the failure message names the
        // file path so it can be found and removed.
        QVERIFY2(QSettings().allKeys().isEmpty(), qPrintable(QSettings().fileName()));
    }

    void valuesLieUnderTheProfileOrCommonGroups_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("group");

        QTest::newRow("profile and key") << "p1" << "k" << "profile/p1/UiPrefs/k";
        QTest::newRow("common with key") << "" << "k" << "common/UiPrefs/k";
        QTest::newRow("common without key") << "" << "" << "common/UiPrefs";
        QTest::newRow("profile without key") << "p1" << "" << "profile/p1/UiPrefs";
        // A key holding brackets is expected to appear unchanged in the settings path.
        QTest::newRow("key with suffix") << "" << "settings[2]" << "common/UiPrefs/settings[2]";
    }
    void valuesLieUnderTheProfileOrCommonGroups()
    {
        QFETCH(QString, profile);
        QFETCH(QString, key);
        QFETCH(QString, group);

        HintedWindow window;
        // The keeper is parented to the window, so the window's destructor deletes it at the end
        // of the test.
        new WidgetUiPrefsKeeper(profile, key, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(QRect(30, 40, 350, 250));
        // Hiding is expected to save at once, since the settings are read right afterwards with no
        // wait.
        window.hide();

        QSettings settings;
        QCOMPARE(settings.value(group + QStringLiteral("/geometry")).toRect(), QRect(30, 40, 350, 250));
        QVERIFY(settings.contains(group + QStringLiteral("/windowState")));
        // A normal window is stored as state 0.
        QCOMPARE(settings.value(group + QStringLiteral("/windowState")).toInt(), 0);
        QStringList expectedKeys = {group + QStringLiteral("/geometry"), group + QStringLiteral("/windowState")};
        expectedKeys.sort();
        QStringList keys = settings.allKeys();
        keys.sort();
        // Exactly the two values must exist, so a keeper that writes extra keys fails here.
        QCOMPARE(keys, expectedKeys);
    }

    void storeReadsBackWhatItWrote()
    {
        const UiPrefsStore store(QStringLiteral("p1"), QStringLiteral("k"));
        // With nothing stored, the given fallback (7) comes back.
        QCOMPARE(store.windowState(QStringLiteral("windowState"), 7), 7);
        store.setWindowState(QStringLiteral("windowState"), int(Qt::WindowMaximized));
        QCOMPARE(store.windowState(QStringLiteral("windowState"), 7), int(Qt::WindowMaximized));
        QCOMPARE(store.value(QStringLiteral("missing"), QStringLiteral("fallback")).toString(),
                 QStringLiteral("fallback"));
        // Another profile or key does not see it.
        QCOMPARE(UiPrefsStore(QString(), QStringLiteral("k")).windowState(QStringLiteral("windowState"), 7), 7);
        // Both the profile and the key take part in the lookup, so changing either one misses the
        // stored value.
        QCOMPARE(UiPrefsStore(QStringLiteral("p1"), QString()).windowState(QStringLiteral("windowState"), 7), 7);
    }

    // With nothing stored the window gets max(default, minimum), each kept within
    // 160..3200 x 160..2000, centred on the available area.
    void firstShowCentresTheClampedHintSize_data()
    {
        QTest::addColumn<QSize>("hint");
        QTest::addColumn<QSize>("minimumHint");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("hint") << QSize(400, 300) << QSize(200, 150) << QSize(400, 300);
        QTest::newRow("minimum above hint") << QSize(300, 200) << QSize(350, 260) << QSize(350, 260);
        // The larger hint, 50x40, is raised on both sides to the 160 floor.
        QTest::newRow("tiny hints") << QSize(50, 40) << QSize(10, 10) << QSize(160, 160);
        QTest::newRow("invalid hints") << QSize(-1, -1) << QSize(-1, -1) << QSize(160, 160);
        // Each side is clamped on its own: the width 500 stays and the height 20 becomes 160.
        QTest::newRow("one side tiny") << QSize(500, 20) << QSize(0, 0) << QSize(500, 160);
    }
    void firstShowCentresTheClampedHintSize()
    {
        QFETCH(QSize, hint);
        QFETCH(QSize, minimumHint);
        QFETCH(QSize, expected);

        HintedWindow window(hint, minimumHint);
        auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        QSignalSpy spy(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(describe(window.geometry()), describe(centredIn(availableArea(), expected)));
        QVERIFY(!spy.isEmpty());
        // The first event on a show is expected to be Loaded, before any save.
        QCOMPARE(spy.first().first().value<UiPrefsEvent>().type, int(UiPrefsEvent::Loaded));
    }

    // Sizes given to the keeper (96-dpi units) win over the window's hints.
    void givenSizesReplaceTheHints()
    {
        HintedWindow window(QSize(400, 300), QSize(200, 150));
        new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), QSize(500, 350), QSize(-1, -1), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The given default size of 500x350 beats the 400x300 hint.
        QCOMPARE(window.geometry().size(), QSize(500, 350));

        HintedWindow second(QSize(400, 300), QSize(200, 150));
        // A different key is used so the first window's saved geometry does not feed the second;
        // the given minimum of 450x320 beats the 400x300 hint.
        new WidgetUiPrefsKeeper(QString(), QStringLiteral("other"), QSize(-1, -1), QSize(450, 320), &second);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(second.geometry().size(), QSize(450, 320));
    }

    void storedGeometryComesBackNextTime()
    {
        {
            HintedWindow window;
            new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(QRect(60, 70, 420, 310));
            // close saves; the scope ends before the second window is built, so the first window
            // is destroyed first.
            window.close();
        }
        HintedWindow window;
        new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The stored rectangle lies inside the area, so it is restored exactly and not centred.
        QCOMPARE(describe(window.geometry()), describe(QRect(60, 70, 420, 310)));
    }

    void aBurstOfResizesWritesOnceAfterTheLast()
    {
        HintedWindow window;
        auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QSignalSpy spy(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent);
        for (int i = 0; i < 10; ++i) {
            window.resize(300 + 10 * i, 200 + 5 * i);
            QCoreApplication::processEvents();
        }
        // Right after the burst nothing is saved yet, which shows the write is delayed.
        QCOMPARE(savedCount(spy), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("common/UiPrefs/k/geometry")));

        QTRY_COMPARE_WITH_TIMEOUT(savedCount(spy), 1, 10000);
        // Only the last size is written: with i = 9 the size is 300 + 90 by 200 + 45, which is
        // 390x245.
        QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect().size(), QSize(390, 245));
        // Nothing else is pending.
        QTest::qWait(800);
        QCOMPARE(savedCount(spy), 1);
    }

    void movesAreSavedLikeResizes()
    {
        HintedWindow window;
        auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy spy(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent);
        // A move alone has to trigger the delayed save.
        window.move(25, 35);
        QTRY_COMPARE_WITH_TIMEOUT(savedCount(spy), 1, 10000);
        QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect().topLeft(),
                 window.geometry().topLeft());
    }

    void maximizingKeepsTheNormalGeometry()
    {
        const QRect normal(40, 50, 380, 280);
        {
            HintedWindow window;
            auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(normal);
            // Saving by hand here writes the normal rectangle before maximizing, so later reads
            // can be compared with it.
            keeper->saveStateAndGeometry();
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect(), normal);

            QSignalSpy spy(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent);
            window.showMaximized();
            // The state change is written at once.
            QCOMPARE(savedCount(spy), 1);
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/windowState")).toInt(),
                     int(Qt::WindowMaximized));
            // The resize of maximizing saves again later, still without the geometry.
            QTRY_VERIFY_WITH_TIMEOUT(window.geometry().size() != normal.size(), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(savedCount(spy), 2, 10000);
            // The second save, caused by the maximized resize, is expected to leave the stored
            // normal geometry as it was.
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect(), normal);
            window.close();
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect(), normal);
            // Only the maximized bit is tested, because other state flags may be set when the
            // window is closed.
            QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/windowState")).toInt() & Qt::WindowMaximized,
                     int(Qt::WindowMaximized));
        }

        HintedWindow window;
        new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing a window whose stored state is maximized should maximize it again while keeping
        // the old rectangle as its normal geometry.
        QVERIFY(window.isMaximized());
        QCOMPARE(describe(window.normalGeometry()), describe(normal));
    }

    // The rule itself, on a window the platform does not manage: a minimized,
    // maximized or full-screen state is written, the geometry is not.
    void onlyTheNormalStateWritesTheGeometry_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("geometryWritten");
        QTest::newRow("normal") << int(Qt::WindowNoState) << true;
        // WindowActive counts as normal, so the geometry is written.
        QTest::newRow("active") << int(Qt::WindowActive) << true;
        QTest::newRow("minimized") << int(Qt::WindowMinimized) << false;
        QTest::newRow("maximized") << int(Qt::WindowMaximized) << false;
        QTest::newRow("full screen") << int(Qt::WindowFullScreen) << false;
        // Any one of the three non-normal flags is enough to hold back the geometry.
        QTest::newRow("maximized and minimized") << int(Qt::WindowMaximized | Qt::WindowMinimized) << false;
    }
    void onlyTheNormalStateWritesTheGeometry()
    {
        QFETCH(int, state);
        QFETCH(bool, geometryWritten);
        HintedWindow window;
        auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        // The window is never shown; loading first takes the place of the first show, and nothing
        // is written before that point.
        keeper->loadStateAndGeometry();
        window.setWindowState(Qt::WindowStates(state));
        QCOMPARE(int(window.windowState()), state);
        // The geometry written by the state change, if any, is removed, so the check below sees
        // only what this explicit save writes.
        QSettings().remove(QStringLiteral("common/UiPrefs/k/geometry"));

        keeper->saveStateAndGeometry();
        QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/windowState")).toInt(), state);
        QCOMPARE(QSettings().contains(QStringLiteral("common/UiPrefs/k/geometry")), geometryWritten);
    }

    void nothingIsWrittenBeforeTheFirstShow()
    {
        HintedWindow window;
        auto* keeper = new WidgetUiPrefsKeeper(QString(), QStringLiteral("k"), &window);
        QSignalSpy spy(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent);
        window.setGeometry(QRect(10, 10, 300, 200));
        window.move(20, 20);
        window.setWindowState(Qt::WindowMaximized);
        window.hide();
        QCloseEvent close;
        // Close and hide events are sent by hand so the keeper sees them even though the window
        // never appeared.
        QCoreApplication::sendEvent(&window, &close);
        QHideEvent hideEvent;
        QCoreApplication::sendEvent(&window, &hideEvent);
        keeper->saveStateAndGeometry();
        QTest::qWait(800);  // past the save delay of the moves

        QCOMPARE(spy.count(), 0);
        // Neither a signal nor a key may appear, not even from the moves' delayed save.
        QCOMPARE(QSettings().allKeys(), QStringList());
    }

    // A stored rectangle is fitted into the available area of the screen it lies on,
    // keeping its size when it fits; one off every screen is centred on the primary.
    void storedGeometryIsFittedOntoTheScreen_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");

        const QRect area = availableArea();
        QTest::newRow("inside") << QRect(area.left() + 10, area.top() + 20, 300, 200)
                                << QRect(area.left() + 10, area.top() + 20, 300, 200);
        QTest::newRow("off the right and bottom")
            << QRect(area.right() - 200, area.bottom() - 150, 300, 200)
            << QRect(area.right() - 299, area.bottom() - 199, 300, 200);
        QTest::newRow("off the left and top")
            << QRect(area.left() - 50, area.top() - 40, 300, 200) << QRect(area.left(), area.top(), 300, 200);
        QTest::newRow("larger than the area")
            << QRect(area.left() + 5, area.top() + 5, area.width() + 300, area.height() + 100) << area;
        QTest::newRow("on no screen")
            << QRect(area.right() + 5000, area.bottom() + 5000, 300, 200) << centredIn(area, QSize(300, 200));
        QTest::newRow("narrower than the minimum")
            << QRect(area.left() + 10, area.top() + 20, 100, 50) << QRect(area.left() + 10, area.top() + 20, 200, 100);
        QTest::newRow("lower than the minimum")
            << QRect(area.left() + 10, area.top() + 20, 300, 50) << QRect(area.left() + 10, area.top() + 20, 300, 100);
    }
    void storedGeometryIsFittedOntoTheScreen()
    {
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        QSettings().setValue(QStringLiteral("common/UiPrefs/k/geometry"), stored);

        QWidget window;
        // A bare QWidget is a top-level window, and the store is used without a keeper, so only
        // the fitting rule is tested.
        UiPrefsStore(QString(), QStringLiteral("k")).restoreGeometry(QSize(250, 150), QSize(200, 100), &window);
        QCOMPARE(describe(window.geometry()), describe(expected));
    }

    // Without a stored value: a negative minimum stands for 320 x 200, a negative
    // default for the minimum, and the larger of the two is centred.
    void negativeSizesStandForTheDefaults_data()
    {
        QTest::addColumn<QSize>("defaultSize");
        QTest::addColumn<QSize>("minimumSize");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("both negative") << QSize(-1, -1) << QSize(-1, -1) << QSize(320, 200);
        // With any side of the default negative, the whole default is replaced: the default height
        // 300 is dropped and the minimum 400x250 is used.
        QTest::newRow("default negative") << QSize(-1, 300) << QSize(400, 250) << QSize(400, 250);
        // A negative minimum side is replaced on its own: the height -1 becomes 200, the width 300
        // stays, and the larger sizes give 500x200.
        QTest::newRow("minimum negative") << QSize(500, 150) << QSize(300, -1) << QSize(500, 200);
        // The larger size is taken side by side: 350 from the minimum, 300 from the default.
        QTest::newRow("minimum above default") << QSize(300, 300) << QSize(350, 100) << QSize(350, 300);
    }
    void negativeSizesStandForTheDefaults()
    {
        QFETCH(QSize, defaultSize);
        QFETCH(QSize, minimumSize);
        QFETCH(QSize, expected);
        QWidget window;
        UiPrefsStore(QString(), QStringLiteral("k")).restoreGeometry(defaultSize, minimumSize, &window);
        QCOMPARE(describe(window.geometry()), describe(centredIn(availableArea(), expected)));
    }

    void aWidgetThatIsNoWindowIsRefused()
    {
        QWidget window;
        auto* child = new QWidget(&window);
        child->setGeometry(5, 5, 50, 50);
        const UiPrefsStore store(QString(), QStringLiteral("k"));
        QSettings().setValue(QStringLiteral("common/UiPrefs/k/geometry"), QRect(10, 10, 400, 300));

        pelux_test::MessageCapture capture;
        store.restoreGeometry(QSize(-1, -1), QSize(-1, -1), child);
        store.saveGeometry(child);
        // A null widget is refused with the same message as a child widget.
        store.saveGeometry(nullptr);
        // Each of the three calls logs exactly one "Window expected" message.
        QCOMPARE(capture.texts(), QStringList(3, QStringLiteral("Window expected")));
        for (const pelux_test::CapturedMessage& message : capture.messages()) {
            QCOMPARE(message.type, QtCriticalMsg);
            checkNoSourceLocation(message);
        }
        QCOMPARE(child->geometry(), QRect(5, 5, 50, 50));
        // The refused calls must change neither the child's geometry nor the stored value.
        QCOMPARE(QSettings().value(QStringLiteral("common/UiPrefs/k/geometry")).toRect(), QRect(10, 10, 400, 300));
    }

    void loadAndSaveAnnounceTheStoreTheyUsed()
    {
        HintedWindow window;
        auto* keeper = new WidgetUiPrefsKeeper(QStringLiteral("p1"), QStringLiteral("k"), &window);
        QList<QPair<int, QString>> seen;
        // The lambda captures seen by reference; this is safe because the window and keeper are
        // destroyed before seen, at the end of the function.
        connect(keeper, &WidgetUiPrefsKeeper::uiPrefsEvent, this, [&seen](UiPrefsEvent event) {
            seen.append({event.type, event.store->profileName + QLatin1Char('/') + event.store->key});
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        // Showing must cause at least one load and hiding at least one save; other events may come
        // between them.
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.first(), qMakePair(int(UiPrefsEvent::Loaded), QStringLiteral("p1/k")));
        QCOMPARE(seen.last(), qMakePair(int(UiPrefsEvent::Saved), QStringLiteral("p1/k")));
        // The event type is expected to be registered with Qt's metatype system under its own
        // name.
        QCOMPARE(QMetaType::fromName("UiPrefsEvent"), QMetaType::fromType<UiPrefsEvent>());
    }
};

// The moc output included after this line supplies the Q_OBJECT code of the test class.
PELUX_TEST_MAIN(WidgetUiPrefsKeeperTest)
#include "tst_widget_ui_prefs_keeper.moc"
