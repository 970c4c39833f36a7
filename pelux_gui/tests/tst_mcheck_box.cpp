/*
 * Exercises MCheckBox and MCheckBoxesGroup through real input and through direct calls. Each box
 * owns a figure whose class and size follow its mode. The figure sits after the label for the
 * toggle and up/down switches, and before it for the other modes. State reaches the box by mouse,
 * Space, setChecked or toggle, and only a mouse click makes a toggle switch's knob slide.
 * ToggleLog records every toggled emission by object name, so tests can assert the exact order in
 * which a box and its siblings or group members change. Radio buttons outside a group uncheck
 * their direct radio siblings, while a group takes over exclusivity for its members.
 */
#include "pelux_gui/widgets/mcheck_box.h"

#include "paint_probes.h"
#include "pelux_gui/widgets/mlabel.h"
#include "pelux_gui/widgets/switch_figures.h"

#include "pelux_test/test_main.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

using mcheck_box_impl::AbstractSwitchFigure;
using mcheck_box_impl::ToggleSwitchFigure;

namespace {

// Both events go straight to the widget through sendEvent, bypassing focus, and carry the same
// autoRepeat flag, so a series of calls with true imitates the repeats of a held key.
void sendSpace(QWidget* target, bool autoRepeat)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QApplication::sendEvent(target, &release);
}

// Only a toggle switch figure has an animation, so every other mode reports false. A toggle switch
// counts as sliding only while its animation is Running.
bool isSliding(const MCheckBox* box)
{
    const auto* toggle = qobject_cast<const ToggleSwitchFigure*>(box->figure());
    return toggle && toggle->animation()->state() == QAbstractAnimation::Running;
}

// Every toggled signal of the boxes, in order, as "name:state".
class ToggleLog
{
public:
    // The lambda captures this, so the log must outlive every box it watches that can still emit.
    // The box is the connection's context, so the slot goes away with the box.
    void watch(MCheckBox* box)
    {
        QObject::connect(box, &MCheckBox::toggled, box, [this, box](bool checked) {
            entries.append(box->objectName() + (checked ? QStringLiteral(":on") : QStringLiteral(":off")));
        });
    }
    QStringList entries;
};

// The name doubles as label text and objectName, so log entries read as "name:on"/"name:off". The
// parent owns the box.
MCheckBox* namedBox(const char* name, MCheckBox::Mode mode, QWidget* parent, ToggleLog* log)
{
    auto* box = new MCheckBox(mode, QString::fromLatin1(name), parent);
    box->setObjectName(QString::fromLatin1(name));
    log->watch(box);
    return box;
}

// A toggle switch whose slides last, so that a test can tell a slide from a jump.
void slowDown(MCheckBox* box)
{
    // A 20 second slide is still running when a test checks right after a click; boxes of other
    // modes are left unchanged.
    if (auto* toggle = qobject_cast<ToggleSwitchFigure*>(box->figure()))
        toggle->setSwitchAnimationDuration(20000);
}

}  // namespace

class MCheckBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        MCheckBox bare;
        // TabFocus means the box can gain focus from the keyboard but never from a click, which
        // clickDoesNotTakeTheFocus relies on.
        QCOMPARE(bare.focusPolicy(), Qt::TabFocus);
        QCOMPARE(bare.mode(), MCheckBox::CheckBox);
        QCOMPARE(bare.label(), nullptr);
        QVERIFY(!bare.isChecked());
        // The 20 px figure inside the focus frame's 2 and 1 more on every side.
        QCOMPARE(bare.sizeHint(), QSize(26, 26));

        // An empty but non-null text still creates a label, unlike the bare constructor above.
        MCheckBox empty(QStringLiteral(""));
        QVERIFY(empty.label());

        MCheckBox titled(QStringLiteral("Start minimized"));
        auto* label = qobject_cast<MLabel*>(titled.label());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Start minimized"));
        QVERIFY(label->isElideEnabled());
        QCOMPARE(QString::fromLatin1(titled.metaObject()->className()), QStringLiteral("MCheckBox"));
    }

    void modesPickTheirFigureAndOrder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<QSize>("figureSize");
        QTest::addColumn<bool>("labelFirst");
        QTest::newRow("check box") << int(MCheckBox::CheckBox) << "CheckBoxFigure" << QSize(20, 20) << false;
        QTest::newRow("radio button") << int(MCheckBox::RadioButton) << "RadioButtonFigure" << QSize(20, 20) << false;
        QTest::newRow("toggle switch") << int(MCheckBox::ToggleSwitch) << "ToggleSwitchFigure" << QSize(40, 20) << true;
        QTest::newRow("rotary switch") << int(MCheckBox::RotarySwitch) << "RotarySwitchFigure" << QSize(16, 16) << false;
        QTest::newRow("up/down switch") << int(MCheckBox::UpDownSwitch) << "UpDownSwitchFigure" << QSize(18, 10) << true;
        // An out-of-range mode value of 17 falls back to the check box figure.
        QTest::newRow("unknown: check box") << 17 << "CheckBoxFigure" << QSize(20, 20) << false;
    }

    void modesPickTheirFigureAndOrder()
    {
        QFETCH(int, mode);
        QFETCH(QString, figure);
        QFETCH(QSize, figureSize);
        QFETCH(bool, labelFirst);

        MCheckBox box(MCheckBox::Mode(mode), QStringLiteral("Close to tray"));
        box.resize(300, 40);
        // Shown so that the box has placed its figure and label before their positions are read.
        box.show();
        QCOMPARE(QString::fromLatin1(box.figure()->metaObject()->className()),
                 QStringLiteral("mcheck_box_impl::") + figure);
        QCOMPARE(box.figure()->size(), figureSize);
        QCOMPARE(box.figure()->parentWidget(), &box);
        // Only the toggle and up/down switches put the label to the left of the figure.
        const bool labelBefore = box.label()->x() < box.figure()->x();
        QCOMPARE(labelBefore, labelFirst);
        // Inside the focus frame's 2 and 1 more; a switch sits at the right end, the
        // other figures lead with the label 10 px after them.
        if (labelFirst) {
            QCOMPARE(box.label()->x(), 3);
            // QRect::right is x + width - 1, so with the box 300 wide the figure ends at 296,
            // leaving pixels 297 to 299 as the 3 px margin.
            QCOMPARE(box.figure()->geometry().right(), box.width() - 4);
        } else {
            QCOMPARE(box.figure()->x(), 3);
            // Worked: a 20 px figure at x 3 has right() 22, so a label at 33 gives 33 - 22 - 1 =
            // 10 empty pixels between them.
            QCOMPARE(box.label()->x() - box.figure()->geometry().right() - 1, 10);
        }
    }

    // Rows pair a route with the expected final state, toggled count and slide. A radio button
    // refuses every way of unchecking itself, and setChecked with the current value emits nothing.
    void routes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("initially");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<bool>("slides");

        const int check = MCheckBox::CheckBox;
        const int toggle = MCheckBox::ToggleSwitch;
        const int radio = MCheckBox::RadioButton;
        QTest::newRow("click on") << toggle << false << "click" << true << 1 << true;
        QTest::newRow("click off") << toggle << true << "click" << false << 1 << true;
        QTest::newRow("click on the label") << check << false << "clickLabel" << true << 1 << false;
        QTest::newRow("space") << toggle << false << "space" << true << 1 << false;
        QTest::newRow("held space toggles once") << toggle << false << "heldSpace" << true << 1 << false;
        QTest::newRow("setChecked(true)") << toggle << false << "setTrue" << true << 1 << false;
        QTest::newRow("setChecked(true) when checked") << check << true << "setTrue" << true << 0 << false;
        QTest::newRow("setChecked(false)") << check << true << "setFalse" << false << 1 << false;
        QTest::newRow("toggle()") << toggle << true << "toggle" << false << 1 << false;
        QTest::newRow("radio: click checks") << radio << false << "click" << true << 1 << false;
        QTest::newRow("radio: click on checked stays") << radio << true << "click" << true << 0 << false;
        QTest::newRow("radio: setChecked(false) on checked stays") << radio << true << "setFalse" << true << 0 << false;
        QTest::newRow("radio: toggle() on checked stays") << radio << true << "toggle" << true << 0 << false;
        QTest::newRow("radio: space on unchecked checks") << radio << false << "space" << true << 1 << false;
        QTest::newRow("rotary: click") << int(MCheckBox::RotarySwitch) << false << "click" << true << 1 << false;
        QTest::newRow("up/down: space") << int(MCheckBox::UpDownSwitch) << true << "space" << false << 1 << false;
    }

    void routes()
    {
        QFETCH(int, mode);
        QFETCH(bool, initially);
        QFETCH(QString, route);
        QFETCH(bool, expected);
        QFETCH(int, toggles);
        QFETCH(bool, slides);

        QWidget window;
        auto* box = new MCheckBox(MCheckBox::Mode(mode), QStringLiteral("Start at login"), &window);
        box->resize(300, 30);
        // slowDown runs before setChecked so that a click's slide is certain to still be running
        // at the check. The initial setChecked does not slide, as the setTrue row shows.
        slowDown(box);
        box->setChecked(initially);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The spy starts after the initial setChecked, so only the route's own emissions count.
        QSignalSpy toggled(box, &MCheckBox::toggled);

        if (route == QLatin1String("click"))
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->figure()->geometry().center());
        else if (route == QLatin1String("clickLabel"))
            QTest::mouseClick(box->label(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        else if (route == QLatin1String("space"))
            sendSpace(box, false);
        else if (route == QLatin1String("heldSpace")) {
            // One ordinary press followed by four auto-repeated press/release pairs must toggle
            // only once.
            sendSpace(box, false);
            for (int i = 0; i < 4; ++i)
                sendSpace(box, true);
        } else if (route == QLatin1String("setTrue"))
            box->setChecked(true);
        else if (route == QLatin1String("setFalse"))
            box->setChecked(false);
        else if (route == QLatin1String("toggle"))
            box->toggle();

        QCOMPARE(box->isChecked(), expected);
        QCOMPARE(toggled.count(), toggles);
        // Each emission must carry the final state; a toggle there and back would show as a
        // mismatch here.
        for (const QList<QVariant>& args : toggled)
            QCOMPARE(args.at(0).toBool(), expected);
        QCOMPARE(isSliding(box), slides);
        // A toggle switch that jumped instead of sliding must already have its knob at the end
        // matching its state, 1.0 for checked and 0.0 for unchecked.
        if (auto* figure = qobject_cast<ToggleSwitchFigure*>(box->figure()); figure && !slides)
            QCOMPARE(figure->knobPosition(), expected ? 1.0 : 0.0);
    }

    void spaceIsAcceptedAndOtherKeysPass()
    {
        MCheckBox box(QStringLiteral("x"));
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        // QEvent starts out accepted, so the event is ignored first; seeing it accepted afterwards
        // proves the box took it. A lone auto-repeated press is taken without toggling.
        repeat.ignore();
        QApplication::sendEvent(&box, &repeat);
        QVERIFY(repeat.isAccepted());
        QVERIFY(!box.isChecked());
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&box, &other);
        // Keys other than Space stay ignored, so they propagate to the parent.
        QVERIFY(!other.isAccepted());
    }

    void clickedRadioUnchecksItsUngroupedRadioSiblings()
    {
        QWidget window;
        ToggleLog log;
        MCheckBox* a = namedBox("a", MCheckBox::RadioButton, &window, &log);
        MCheckBox* b = namedBox("b", MCheckBox::RadioButton, &window, &log);
        MCheckBox* c = namedBox("c", MCheckBox::CheckBox, &window, &log);
        MCheckBox* grouped = namedBox("grouped", MCheckBox::RadioButton, &window, &log);
        MCheckBoxesGroup group;
        group.addCheckBox(grouped);
        QWidget inner(&window);
        MCheckBox* nested = namedBox("nested", MCheckBox::RadioButton, &inner, &log);
        MCheckBox* d = namedBox("d", MCheckBox::RadioButton, &window, &log);
        // Several radios are checked at once through setCheckedAnimated, which in this setup
        // leaves its siblings alone; that is why a and d can both be checked before the click.
        for (MCheckBox* box : {a, c, grouped, nested, d})
            box->setCheckedAnimated(true, false);
        window.resize(400, 300);
        // b is resized so that the click at (10, 10) lands on it, since the window has no layout.
        b->resize(200, 30);
        window.show();
        log.entries.clear();

        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The clicked box reports first, then its unchecked siblings in creation order.
        QCOMPARE(log.entries, QStringList({"b:on", "a:off", "d:off"}));
        QVERIFY(b->isChecked());
        QVERIFY(!a->isChecked());
        QVERIFY(!d->isChecked());
        QVERIFY2(c->isChecked(), "a check box beside the radio buttons is left alone");
        QVERIFY2(grouped->isChecked(), "a grouped radio button is its group's business");
        QVERIFY2(nested->isChecked(), "only direct siblings count");
    }

    void exclusiveGroup()
    {
        QWidget window;
        ToggleLog log;
        MCheckBoxesGroup group;
        QList<MCheckBox*> boxes;
        for (const char* name : {"one", "two", "three"}) {
            MCheckBox* box = namedBox(name, MCheckBox::ToggleSwitch, &window, &log);
            box->resize(200, 30);
            slowDown(box);
            group.addCheckBox(box);
            boxes.append(box);
        }
        // checkBoxes keeps the order of addCheckBox, and each member points back to its group.
        QCOMPARE(group.checkBoxes(), boxes);
        QCOMPARE(boxes[0]->group(), &group);
        QSignalSpy clicked(&group, &MCheckBoxesGroup::checkBoxClicked);
        QSignalSpy groupToggled(&group, &MCheckBoxesGroup::checkBoxToggled);
        window.show();

        boxes[0]->setChecked(true);
        boxes[2]->setCheckedAnimated(true, false);  // two checked, as a program may leave them
        log.entries.clear();
        groupToggled.clear();

        // A click on a checked member only reports the click.
        QTest::mouseClick(boxes[0], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The click signal fires even when the click changes nothing.
        QCOMPARE(clicked.count(), 1);
        QVERIFY(log.entries.isEmpty());

        // A click on an unchecked one checks it and unchecks the others, all sliding.
        QTest::mouseClick(boxes[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(clicked.last().at(0).value<MCheckBox*>(), boxes[1]);
        QCOMPARE(log.entries, QStringList({"two:on", "one:off", "three:off"}));
        for (MCheckBox* box : boxes)
            QVERIFY(isSliding(box));
        // The group re-emits one checkBoxToggled per member change, starting with the clicked box
        // turning on.
        QCOMPARE(groupToggled.count(), 3);
        QCOMPARE(groupToggled.at(0).at(0).value<MCheckBox*>(), boxes[1]);
        QCOMPARE(groupToggled.at(0).at(1).toBool(), true);

        // The program may not leave an exclusive group empty; it may move the check.
        log.entries.clear();
        // setChecked(false), toggle and Space are all refused on the only checked member of an
        // exclusive group.
        boxes[1]->setChecked(false);
        boxes[1]->toggle();
        sendSpace(boxes[1], false);
        QVERIFY(log.entries.isEmpty());
        QVERIFY(boxes[1]->isChecked());
        boxes[2]->setChecked(true);
        QCOMPARE(log.entries, QStringList({"three:on", "two:off"}));
        // A programmatic move of the check jumps instead of sliding.
        QVERIFY(!isSliding(boxes[2]));
        sendSpace(boxes[0], false);
        QCOMPARE(log.entries, QStringList({"three:on", "two:off", "one:on", "three:off"}));
        // Space moved the check but added no click, so checkBoxClicked fires only for mouse
        // clicks.
        QCOMPARE(clicked.count(), 2);
    }

    void nonExclusiveGroupToggles()
    {
        QWidget window;
        ToggleLog log;
        MCheckBoxesGroup group;
        // Without exclusivity each click toggles its own box, and unchecking by program is
        // allowed.
        group.setExclusive(false);
        MCheckBox* one = namedBox("one", MCheckBox::CheckBox, &window, &log);
        MCheckBox* two = namedBox("two", MCheckBox::CheckBox, &window, &log);
        group.addCheckBox(one);
        group.addCheckBox(two);
        window.show();
        QSignalSpy clicked(&group, &MCheckBoxesGroup::checkBoxClicked);

        QTest::mouseClick(one, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(two, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(one, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(log.entries, QStringList({"one:on", "two:on", "one:off"}));
        QCOMPARE(clicked.count(), 3);
        two->setChecked(false);
        QCOMPARE(log.entries.last(), QStringLiteral("two:off"));
    }

    void groupAndMembersMayGoFirst()
    {
        QWidget window;
        auto group = std::make_unique<MCheckBoxesGroup>();
        auto* one = new MCheckBox(MCheckBox::RadioButton, QStringLiteral("one"), &window);
        auto* two = new MCheckBox(MCheckBox::RadioButton, QStringLiteral("two"), &window);
        group->addCheckBox(one);
        group->addCheckBox(two);
        one->setChecked(true);
        // Deleting a member removes it from the group without any call from the test.
        delete two;
        QCOMPARE(group->checkBoxes(), QList<MCheckBox*>({one}));
        one->setChecked(false);  // refused by the exclusive group
        QVERIFY(one->isChecked());

        // Without its group a radio button follows its own rule again.
        group.reset();
        // Destroying the group clears each member's group pointer.
        QCOMPARE(one->group(), nullptr);
        one->setChecked(false);
        // Alone again, the radio button still refuses to uncheck itself, as radios do outside a
        // group.
        QVERIFY(one->isChecked());
        auto* three = new MCheckBox(MCheckBox::RadioButton, QStringLiteral("three"), &window);
        // setChecked(true) on a new sibling unchecks one, so the sibling rule applies to program
        // calls as well as clicks.
        three->setChecked(true);
        QVERIFY(!one->isChecked());
    }

    void joiningAnotherGroupLeavesTheFirst()
    {
        MCheckBox box(QStringLiteral("x"));
        MCheckBoxesGroup first;
        MCheckBoxesGroup second;
        first.addCheckBox(&box);
        // A box belongs to at most one group; joining the second takes it out of the first.
        second.addCheckBox(&box);
        QCOMPARE(box.group(), &second);
        QVERIFY(first.checkBoxes().isEmpty());
        QSignalSpy firstToggled(&first, &MCheckBoxesGroup::checkBoxToggled);
        box.setChecked(true);
        // The first group no longer hears the box's toggles.
        QCOMPARE(firstToggled.count(), 0);
        second.removeCheckBox(&box);
        QCOMPARE(box.group(), nullptr);
    }

    void modeChangeKeepsTheStateQuietly()
    {
        MCheckBox box(QStringLiteral("Close to tray"));
        box.resize(300, 30);
        box.setChecked(true);
        box.show();
        QSignalSpy toggled(&box, &MCheckBox::toggled);
        const QPointer<AbstractSwitchFigure> old = box.figure();
        QVERIFY(box.figure()->x() < box.label()->x());

        box.setMode(MCheckBox::ToggleSwitch);
        // setMode deletes the old figure, so the QPointer has been cleared.
        QVERIFY(old.isNull());
        QVERIFY(box.isChecked());
        QCOMPARE(toggled.count(), 0);
        auto* toggle = qobject_cast<ToggleSwitchFigure*>(box.figure());
        QVERIFY(toggle);
        // The new toggle figure starts with its knob at the checked end instead of sliding there.
        QCOMPARE(toggle->knobPosition(), 1.0);
        QVERIFY(!isSliding(&box));
        // Visibility and layout may follow only once the event loop runs, hence QTRY.
        QTRY_VERIFY(toggle->isVisible());
        QTRY_VERIFY(box.label()->x() < box.figure()->x());

        // The same mode again changes nothing.
        box.setMode(MCheckBox::ToggleSwitch);
        QCOMPARE(box.figure(), toggle);
        // The mode is a meta-type the slot can be invoked with.
        QVERIFY(QMetaObject::invokeMethod(&box, "setMode", Qt::QueuedConnection,
                                          Q_ARG(MCheckBox::Mode, MCheckBox::RadioButton)));
        QTRY_COMPARE(box.mode(), MCheckBox::RadioButton);
    }

    void setTextMakesOrChangesTheLabel()
    {
        MCheckBox box;
        box.setText(QStringLiteral("Start minimized"));
        auto* label = qobject_cast<MLabel*>(box.label());
        QVERIFY(label);
        QVERIFY(label->isElideEnabled());
        // A second setText reuses the label instead of creating another.
        box.setText(QStringLiteral("Start at login"));
        QCOMPARE(box.label(), label);
        QCOMPARE(label->text(), QStringLiteral("Start at login"));

        MCheckBox nullText;
        // A null QString also creates a label.
        nullText.setText(QString());
        QVERIFY(nullText.label());
    }

    void focusFrameOnlyWithFocus()
    {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        auto* box = new MCheckBox(QStringLiteral("Start at login"), &window);
        box->setGeometry(0, 40, 200, 30);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();

        const auto render = [box] { return paint_probes::renderOverTransparency(box); };
        // The frame runs 2 px inside the edges, just left of the figure.
        const auto frameColumnInked = [](const QImage& image) {
            for (int y = 0; y < image.height(); ++y) {
                // Column 2 is left of the figure at x 3, so only the focus frame can ink it.
                if (qAlpha(image.pixel(2, y)) > 0)
                    return true;
            }
            return false;
        };
        // Focus given by setFocus on the edit leaves the box's frame undrawn.
        QVERIFY(!frameColumnInked(render()));
        // Reached with Tab, as the platform style draws focus frames only then.
        QTest::keyClick(edit, Qt::Key_Tab);
        // TabFocus lets the Tab key move focus from the edit to the box.
        QCOMPARE(QApplication::focusWidget(), box);
        QVERIFY(frameColumnInked(render()));
    }

    void clickDoesNotTakeTheFocus()
    {
        QWidget window;
        auto* edit = new QLineEdit(&window);
        auto* box = new MCheckBox(QStringLiteral("x"), &window);
        box->move(0, 40);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        // The click toggles the box, but with TabFocus it does not take the focus away from the
        // edit.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(box->isChecked());
        QVERIFY(edit->hasFocus());
    }

    // A change without animation during a click's slide puts the knob where the
    // state says and keeps it there.
    void setCheckedDuringASlideEndsIt()
    {
        QWidget window;
        auto* box = new MCheckBox(MCheckBox::ToggleSwitch, QStringLiteral("x"), &window);
        slowDown(box);
        window.show();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(isSliding(box));
        // The click had just checked the box, so this reverses it mid-slide.
        box->setChecked(false);
        auto* toggle = qobject_cast<ToggleSwitchFigure*>(box->figure());
        // The wait lets the event loop run, so an animation that was still alive would have moved
        // the knob off 0.
        QTest::qWait(50);
        QCOMPARE(toggle->knobPosition(), 0.0);
        QVERIFY(!isSliding(box));
    }
};

PELUX_TEST_MAIN(MCheckBoxTest)

#include "tst_mcheck_box.moc"
