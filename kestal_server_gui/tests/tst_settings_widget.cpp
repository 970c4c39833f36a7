// The settings widget: four check boxes over the general section, each click storing
// the whole section; and the central panel's "Settings" button that opens it.

#include "kestal_server_gui/application/panel_main.h"
#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/settings/settings_widget.h"
#include "pelux_gui/popups/overlay_widget.h"
#include "pelux_gui/tools/tool_widget.h"
#include "pelux_gui/widgets/mbutton.h"
#include "pelux_gui/widgets/mcheck_box.h"

#include "stored_settings.h"

#include "pelux_test/test_main.h"

#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

namespace {

// The four general-section flags in the order of the settings widget's check boxes, so a data
// row's box index names the field it changes.
struct Fields
{
    bool startAtLogin;
    bool startMinimized;
    bool closeToTray;
    bool notify;
};

// Writes all four flags in one change. The short wait lets events queued by the store be handled
// before the test goes on, so they are not mixed into what it measures next.
void storeGeneral(const Fields& fields)
{
    stored_settings::change<GeneralConfig>([&](GeneralConfig& general) {
        general.m_startAtSystemStartup = fields.startAtLogin;
        general.m_startMinimized = fields.startMinimized;
        general.m_closeToTray = fields.closeToTray;
        general.m_showCloseToTrayNotification = fields.notify;
    });
    QTest::qWait(10);
}

// Formats the stored section exactly as the Fields overload formats the expectation, so a failing
// comparison shows all four flags side by side.
QString describe(const GeneralConfig& general)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(general.m_startAtSystemStartup)
        .arg(general.m_startMinimized)
        .arg(general.m_closeToTray)
        .arg(general.m_showCloseToTrayNotification);
}

QString describe(const Fields& fields)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(fields.startAtLogin)
        .arg(fields.startMinimized)
        .arg(fields.closeToTray)
        .arg(fields.notify);
}

QList<MCheckBox*> boxes(SettingsWidget& widget)
{
    // Direct children only, in the order the widget created them; the tests index this list 0 to 3
    // as the fields' order.
    return widget.findChildren<MCheckBox*>(Qt::FindDirectChildrenOnly);
}

void click(MCheckBox* box)
{
    // The point is in the box's own coordinates, 8 pixels in from its left edge at half its
    // height, so it does not depend on where the layout placed the box.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// The widgets of that class (a class without a meta-object of its own needs the C++ test).
template<class T>
QList<T*> widgetsOf(QWidget* root)
{
    QList<T*> found;
    // findChildren searches the whole subtree, so a widget nested at any depth under root is
    // found.
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (auto* typed = dynamic_cast<T*>(widget))
            found << typed;
    }
    return found;
}

}  // namespace

// Lets Fields be stored in the data table's columns and fetched with QFETCH.
Q_DECLARE_METATYPE(Fields)

class TestSettingsWidget : public QObject
{
    Q_OBJECT

private slots:
    // ApplicationConfig's constructor stops the process when either name is empty, and both must
    // be set before it is made.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kestal"));
        QCoreApplication::setApplicationName(QString::fromLatin1(panelApplicationName()));
    }

    void init()
    {
        // Runs before each test function and restores the defaults that the "defaults" data row
        // assumes: close to tray and notification on, the other two off.
        storeGeneral({false, false, true, true});
    }

    void boxesShowTheStoredSectionInOrder()
    {
        storeGeneral({true, false, false, true});
        // The widget is made after the store, so its marks must come from the section as stored at
        // construction.
        SettingsWidget widget(nullptr);
        QCOMPARE(widget.windowTitle(), QStringLiteral("Settings"));
        const QList<MCheckBox*> all = boxes(widget);
        QCOMPARE(all.size(), 4);
        const QStringList texts = {QStringLiteral("Start the Kestal server at system startup"),
                                   QStringLiteral("Start minimized in system tray"),
                                   QStringLiteral("Minimize to system tray on close"),
                                   QStringLiteral("Notify when minimized to system tray")};
        const QList<bool> checked = {true, false, false, true};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(all[i]->mode(), MCheckBox::CheckBox);
            QCOMPARE(all[i]->label()->property("text").toString(), texts[i]);
            QCOMPARE(all[i]->isChecked(), checked[i]);
        }
        // The dependent box of an unchecked one starts disabled.
        QVERIFY(all[1]->isEnabled());
        // Box 1 follows box 0 and box 3 follows box 2. With the stored true, false, false, true,
        // box 1 is enabled while box 3 is disabled, though checked.
        QVERIFY(!all[3]->isEnabled());
    }

    void openingStoresNothingAndEmitsNoToggle()
    {
        // Made before the widget, so any store during construction is counted too.
        QSignalSpy stored(Config::global(), &ApplicationConfig::configUpdated);
        SettingsWidget widget(nullptr);
        int toggles = 0;
        // Connected after construction, so the count only covers toggles that arrive during the
        // wait below.
        for (MCheckBox* box : boxes(widget))
            connect(box, &MCheckBox::toggled, this, [&toggles] { ++toggles; });
        QTest::qWait(20);
        QCOMPARE(stored.count(), 0);
        QCOMPARE(toggles, 0);
    }

    void eachClickStoresTheWholeSection_data()
    {
        QTest::addColumn<Fields>("before");
        QTest::addColumn<int>("box");
        QTest::addColumn<Fields>("after");
        // Each row gives the stored section before, the index of the clicked box, and the section
        // expected after. Here clicking box 0 from the defaults flips only the first flag, and the
        // other three are written back unchanged.
        QTest::newRow("defaults, start at login on") << Fields{false, false, true, true} << 0 << Fields{true, false, true, true};
        QTest::newRow("start minimized on") << Fields{true, false, true, true} << 1 << Fields{true, true, true, true};
        QTest::newRow("close to tray off") << Fields{false, false, true, true} << 2 << Fields{false, false, false, true};
        QTest::newRow("notification off") << Fields{false, false, true, true} << 3 << Fields{false, false, true, false};
        // A disabled box keeps its mark, and the mark is stored.
        QTest::newRow("start at login off keeps minimized") << Fields{true, true, true, true} << 0
                                                            << Fields{false, true, true, true};
        // Turning close to tray back on re-enables box 3 but leaves the notification flag false,
        // as stored before.
        QTest::newRow("close to tray on again") << Fields{false, false, false, false} << 2
                                                << Fields{false, false, true, false};
    }

    void eachClickStoresTheWholeSection()
    {
        QFETCH(Fields, before);
        QFETCH(int, box);
        QFETCH(Fields, after);
        storeGeneral(before);
        SettingsWidget widget(nullptr);
        widget.resize(400, 200);
        // Shown and exposed so that the mouse click reaches a visible widget.
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Made after the section was stored and the widget built, so only the store caused by the
        // click is counted.
        QSignalSpy stored(Config::global(), &ApplicationConfig::configUpdated);
        click(boxes(widget)[box]);
        // Polls because the update signal is not required to arrive during the click itself.
        QTRY_COMPARE(stored.count(), 1);
        QCOMPARE(describe(GeneralConfig::getFromConfig(Config::global())), describe(after));
        // After the click, the enabled state of each dependent box must follow the stored flag of
        // the box it depends on.
        QCOMPARE(boxes(widget)[1]->isEnabled(), after.startAtLogin);
        QCOMPARE(boxes(widget)[3]->isEnabled(), after.closeToTray);
        QCOMPARE(boxes(widget)[1]->isChecked(), after.startMinimized);
    }

    void settingsButtonOpensTheSettingsToolOverTheWindow()
    {
        QMainWindow window;
        auto* panel = new CentralWidget(&window);
        window.setCentralWidget(panel);
        window.resize(540, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MButton* settings = nullptr;
        // The button is found by its text; if several match, the last one found is used.
        for (MButton* button : panel->findChildren<MButton*>()) {
            if (button->text() == QStringLiteral("Settings"))
                settings = button;
        }
        QVERIFY(settings);
        QSignalSpy stored(Config::global(), &ApplicationConfig::configUpdated);
        QTest::mouseClick(settings, Qt::LeftButton);
        // Gives the click's work time to build the tool and the overlay before they are looked up.
        QTest::qWait(50);
        const QList<ToolWidget*> tools = window.findChildren<ToolWidget*>();
        QCOMPARE(tools.size(), 1);
        ToolWidget* tool = tools.first();
        QCOMPARE(tool->windowTitle(), QStringLiteral("Settings"));
        // The tool is placed inside the main window and is not a top-level window of its own.
        QVERIFY(!tool->isWindow());
        // widgetsOf is used because findChildren<SettingsWidget*> relies on a meta-object of that
        // class.
        QCOMPARE(widgetsOf<SettingsWidget>(tool).size(), 1);
        QVERIFY(window.findChild<OverlayWidget*>());
        // Opening the tool must not write the configuration.
        QCOMPARE(stored.count(), 0);
        // The screenshot goes to the path the test harness gives for screenshots.
        QVERIFY(window.grab().save(pelux_test::screenshotPath(QStringLiteral("settings_tool_unit.png"))));

        // Closing the tool takes the widget with it.
        tool->close();
        // Polled, so removal may happen in the event loop after close() returns rather than inside
        // it.
        QTRY_VERIFY(widgetsOf<SettingsWidget>(&window).isEmpty());
        QTRY_VERIFY(window.findChildren<OverlayWidget*>().isEmpty());
    }
};

PELUX_TEST_MAIN(TestSettingsWidget)
#include "tst_settings_widget.moc"
