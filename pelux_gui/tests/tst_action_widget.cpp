/*
 * Tests ActionWidget, the menu-style row that shows a QAction's icon and label. It checks the
 * row's fixed measures, how the action's enabled, separator, visible, checkable and tool-tip
 * states reach the row, how the icon is tinted, and the order of signals on a click. Helpers find
 * the row's direct icon and label children, build single-colour icons and measure how dark painted
 * text is by rendering onto white. Host gives rows a parent window with a vertical layout, because
 * a child reports isVisible() only once its window is shown. Each *_data slot feeds the slot of
 * the same name without the suffix, through QFETCH.
 */
#include "pelux_gui/widgets/action_widget.h"

#include "pelux_gui/base/mpalette.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/widgets/action_widget_impl.h"
#include "pelux_gui/widgets/maction.h"

#include "paint_probes.h"

#include "pelux_test/test_main.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

using action_widget_impl::ActionWidgetIcon;
using action_widget_impl::ActionWidgetLabel;

// Looks only at direct children and returns the first one that dynamic_cast accepts as
// ActionWidgetIcon, or nullptr. Callers dereference the result directly, so every row they pass is
// expected to have such a child.
ActionWidgetIcon* iconOf(ActionWidget* row)
{
    for (QWidget* child : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (auto* icon = dynamic_cast<ActionWidgetIcon*>(child))
            return icon;
    return nullptr;
}

// findChild with FindDirectChildrenOnly gives the first direct child of that type, or nullptr when
// there is none.
ActionWidgetLabel* labelOf(ActionWidget* row)
{
    return row->findChild<ActionWidgetLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

// The pixmap is filled edge to edge, so every pixel has the colour, including the centre pixel (8,
// 8) that iconTint samples.
QIcon solidIcon(const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The darkest pixel's red channel of a widget painted onto white: how strong its ink is.
int darkestRed(QWidget* widget)
{
    // The image is at the widget's logical size and is filled with opaque white first, so anything
    // the widget leaves unpainted reads 255 rather than undefined memory.
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Starts at 255, so a widget that paints nothing, or has zero size, reports 255. Pure black
    // ink gives 0; black at alpha 96 over white gives 255 − 96 = 159.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qRed(image.pixel(x, y)));
    return darkest;
}

// A shown column that rows live in, as in a menu.
struct Host
{
    // The QVBoxLayout is built with the window as its parent, which installs it as the window's
    // layout; add() then reaches it through window.layout().
    Host()
    {
        window.resize(300, 200);
        new QVBoxLayout(&window);
    }
    ActionWidget* add(QAction* action)
    {
        // The window is the row's parent, so it owns the row and deletes it when Host goes away.
        auto* row = new ActionWidget(action, &window);
        window.layout()->addWidget(row);
        return row;
    }
    QWidget window;
};

}  // namespace

class TestActionWidget : public QObject
{
    Q_OBJECT

private slots:
    // Margins are left, top, right, bottom: 10, 10, 16, 10. Nothing here depends on visibility, so
    // the row is checked without being shown.
    void rowIsLaidOutInTheKitsMeasures()
    {
        QAction action(QStringLiteral("Show window"));
        ActionWidget row(&action);
        auto* layout = qobject_cast<QHBoxLayout*>(row.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 16, 10));
        QCOMPARE(layout->spacing(), 8);
        QCOMPARE(layout->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(layout->itemAt(0)->widget(), iconOf(&row));
        QCOMPARE(layout->itemAt(1)->widget(), labelOf(&row));
        QCOMPARE(row.minimumWidth(), 96);
        QCOMPARE(iconOf(&row)->size(), QSize(16, 16));
        QCOMPARE(iconOf(&row)->minimumSize(), QSize(16, 16));
        QCOMPARE(row.font(), Typography::global()->actionFont());
        QCOMPARE(row.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(labelOf(&row)->text(), QStringLiteral("Show window"));
        QVERIFY(labelOf(&row)->isElideEnabled());
    }

    // The first four columns set up the action and the row; the last three are the expected
    // results. Without an icon, a left-aligned row keeps its icon widget visible, while a centred
    // row hides it. A disabled row keeps both children visible, and a separator hides both.
    void rowStates_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<bool>("withIcon");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("rowEnabled");
        QTest::addColumn<bool>("iconShown");
        QTest::addColumn<bool>("labelShown");

        QTest::newRow("icon, left") << true << false << true << false << true << true << true;
        QTest::newRow("no icon, left: the place stays") << true << false << false << false << true << true << true;
        QTest::newRow("no icon, centred: text only") << true << false << false << true << true << false << true;
        QTest::newRow("icon, centred") << true << false << true << true << true << true << true;
        QTest::newRow("disabled") << false << false << true << false << false << true << true;
        QTest::newRow("separator") << true << true << false << false << false << false << false;
    }

    void rowStates()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, separator);
        QFETCH(bool, withIcon);
        QFETCH(bool, centred);
        QFETCH(bool, rowEnabled);
        QFETCH(bool, iconShown);
        QFETCH(bool, labelShown);

        Host host;
        QAction action(QStringLiteral("Quit"));
        if (withIcon)
            action.setIcon(solidIcon(Qt::red));
        action.setSeparator(separator);
        action.setEnabled(enabled);
        ActionWidget* row = host.add(&action);
        // The alignment is changed after construction and before the window is shown.
        if (centred)
            row->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        host.window.show();

        QCOMPARE(row->isEnabled(), rowEnabled);
        QCOMPARE(iconOf(row)->isVisible(), iconShown);
        QCOMPARE(labelOf(row)->isVisible(), labelShown);
        // A separator row is fixed at 4 px tall and has no layout, so only the else branch may
        // dereference layout().
        if (separator) {
            QCOMPARE(row->height(), 4);
            QCOMPARE(row->minimumHeight(), 4);
            QCOMPARE(row->maximumHeight(), 4);
            QVERIFY(!row->layout());
        } else {
            QCOMPARE(row->layout()->alignment(), centred ? Qt::AlignHCenter | Qt::AlignVCenter
                                                         : Qt::AlignLeft | Qt::AlignVCenter);
        }
    }

    // The checks follow the setVisible calls with no event processing in between, so the row must
    // follow the action's visibility at once.
    void rowFollowsTheActionsVisibility()
    {
        Host host;
        QAction action(QStringLiteral("Start"));
        ActionWidget* row = host.add(&action);
        host.window.show();
        QVERIFY(row->isVisible());
        action.setVisible(false);
        QVERIFY(!row->isVisible());
        action.setVisible(true);
        QVERIFY(row->isVisible());
    }

    // A row with no parent would become a top-level window if shown. A text change after
    // construction must leave it hidden.
    void looseRowIsNeverShownAsAWindow()
    {
        QAction action(QStringLiteral("Start"));
        ActionWidget row(&action);
        action.setText(QStringLiteral("Start server"));
        QVERIFY(!row.isVisible());
    }

    // The row disables its label, which then paints its disabled look; enabling the
    // action again brings the normal text back.
    void disabledRowShowsTheLabelsDisabledLookAndRecovers()
    {
        Host host;
        QAction action(QStringLiteral("WWWW Restart server"));
        ActionWidget* row = host.add(&action);
        host.window.show();
        ActionWidgetLabel* label = labelOf(row);
        // This is measured once, before the loop; every round must come back to exactly this
        // value, not merely to something dark.
        const int normal = darkestRed(label);
        QVERIFY2(normal < 60, qPrintable(QString::number(normal)));
        QCOMPARE(label->contrastLevel(), 0);

        // Two rounds, so disabling the row again after it has recovered must also work, not only
        // the first change.
        for (int round = 0; round < 2; ++round) {
            action.setEnabled(false);
            QVERIFY(!row->isEnabled());
            QVERIFY(!label->isEnabled());
            QCOMPARE(label->contrastLevel(), 5);
            // Black at alpha 96 over white at most.
            const int faint = darkestRed(label);
            // Pure black at alpha 96 gives 159, so 155 leaves a little slack; the bound below 240
            // proves the text is still painted at all.
            QVERIFY2(faint >= 155 && faint < 240, qPrintable(QString::number(faint)));

            action.setEnabled(true);
            QVERIFY(label->isEnabled());
            QCOMPARE(label->contrastLevel(), 0);
            // Once enabled again, the label's colour is the Text colour of the palette that
            // MPalette::of gives for the label.
            QCOMPARE(label->textColor(), MPalette::of(label)->palette().color(QPalette::Text));
            QCOMPARE(darkestRed(label), normal);
        }
    }

    // The action is already disabled when the row is built, so the row must start faint, not only
    // react to later changes.
    void actionCreatedDisabledShowsFaintThenNormal()
    {
        Host host;
        QAction action(QStringLiteral("WWWW Stop server"));
        action.setEnabled(false);
        ActionWidget* row = host.add(&action);
        host.window.show();
        QVERIFY(darkestRed(labelOf(row)) >= 155);
        action.setEnabled(true);
        QVERIFY(darkestRed(labelOf(row)) < 60);
    }

    // An enabled grey icon is recoloured to black, which the row names text level 0, while a red
    // one keeps its colour. When disabled, both take MPalette's text(3) whatever their own colour.
    void iconTint_data()
    {
        QTest::addColumn<QColor>("iconColor");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QColor>("expected");

        const QColor black(Qt::black);
        const QColor level3 = MPalette::global()->text(3);
        QTest::newRow("grey icon takes text level 0") << QColor(90, 90, 90) << true << black;
        QTest::newRow("coloured icon keeps its colour") << QColor(Qt::red) << true << QColor(Qt::red);
        QTest::newRow("disabled grey icon takes text level 3") << QColor(90, 90, 90) << false << level3;
        QTest::newRow("disabled coloured icon takes text level 3") << QColor(Qt::red) << false << level3;
    }

    // The row is never shown: iconImage() is read directly, and its centre pixel must match every
    // channel, alpha included, within 1.
    void iconTint()
    {
        QFETCH(QColor, iconColor);
        QFETCH(bool, enabled);
        QFETCH(QColor, expected);

        QAction action(solidIcon(iconColor), QStringLiteral("Open"));
        action.setEnabled(enabled);
        ActionWidget row(&action);
        const QImage image = iconOf(&row)->iconImage();
        QCOMPARE(image.size(), QSize(16, 16));
        const QColor pixel = image.pixelColor(8, 8);
        QVERIFY2(paint_probes::near(pixel, expected, 1), qPrintable(paint_probes::describe(pixel)));
    }

    // An action without an icon yields a null image, not a blank 16 × 16 one.
    void actionWithoutIconHasANullImage()
    {
        QAction action(QStringLiteral("Open"));
        ActionWidget row(&action);
        QVERIFY(iconOf(&row)->iconImage().isNull());
    }

    // A checkable action with no icon of its own gets a drawn radio mark as its icon image. Pixel
    // (3, 8) lies inside the circle near its left edge, and (8, 8) is its centre.
    void checkableActionShowsARadioMark()
    {
        Host host;
        QAction action(QStringLiteral("Start at login"));
        action.setCheckable(true);
        ActionWidget* row = host.add(&action);
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        ActionWidgetIcon* icon = iconOf(row);

        // Near the left edge of the circle: the accent fill when checked, white when not.
        const QColor accent = MPalette::global()->accent();
        QCOMPARE(icon->iconImage().pixelColor(3, 8), QColor(Qt::white));
        action.setChecked(true);
        QCOMPARE(icon->iconImage().pixelColor(3, 8), accent);
        QCOMPARE(icon->iconImage().pixelColor(8, 8), QColor(Qt::white));  // the dot

        // Toggling the action elsewhere repaints the mark.
        const paint_probes::PaintCounter counter(icon);
        action.setChecked(false);
        // QTRY_VERIFY keeps processing events until the condition holds or its timeout ends, so a
        // repaint delivered through the event loop still counts.
        QTRY_VERIFY(counter.paints() > 0);
    }

    // An MAction emits clicked first and carries a cancel flag; setting the flag stops both
    // beforeActionTrigger and triggered. A plain QAction has no clicked signal. A disabled action
    // emits nothing at all.
    void clickSignalOrder_data()
    {
        QTest::addColumn<bool>("kitAction");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("kit action") << true << false << true
                                    << QStringList{"clicked", "beforeActionTrigger", "triggered"};
        QTest::newRow("kit action, cancelled") << true << true << true << QStringList{"clicked"};
        QTest::newRow("plain action") << false << false << true
                                      << QStringList{"beforeActionTrigger", "triggered"};
        QTest::newRow("disabled") << true << false << false << QStringList{};
    }

    void clickSignalOrder()
    {
        QFETCH(bool, kitAction);
        QFETCH(bool, cancel);
        QFETCH(bool, enabled);
        QFETCH(QStringList, expected);

        Host host;
        std::unique_ptr<QAction> action(kitAction ? new MAction(QStringLiteral("Quit"))
                                                  : new QAction(QStringLiteral("Quit")));
        action->setEnabled(enabled);
        QStringList order;
        // qobject_cast picks out the MAction rows. The lambda checks that the flag arrives false
        // and then writes this row's cancel value into it; a failing QVERIFY there returns only
        // from the lambda, though the failure is still recorded.
        if (auto* mAction = qobject_cast<MAction*>(action.get())) {
            connect(mAction, &MAction::clicked, this, [&](bool* cancelTrigger) {
                QVERIFY(!*cancelTrigger);
                order << QStringLiteral("clicked");
                *cancelTrigger = cancel;
            });
        }
        connect(action.get(), &QAction::triggered, this, [&] { order << QStringLiteral("triggered"); });
        ActionWidget* row = host.add(action.get());
        // This can be connected only after add(), because the row does not exist before then.
        connect(row, &ActionWidget::beforeActionTrigger, this, [&] { order << QStringLiteral("beforeActionTrigger"); });
        host.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));

        // x = 20 at half the row's height lands inside the row, near its left edge.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
        QCOMPARE(order, expected);
        // A direct call follows the same rules.
        order.clear();
        // Calling onClicked directly, with no mouse event, must produce the same list.
        row->onClicked();
        QCOMPARE(order, expected);
    }

    // Deleting the action makes the row schedule its own deletion rather than die at once.
    // QPointer turns null when its object is deleted, which happens here only when the posted
    // DeferredDelete events are delivered. Until then, onClicked and adjust must not touch the
    // deleted action.
    void rowOfADestroyedActionGoesAndIgnoresClicks()
    {
        QWidget host;
        auto* action = new QAction(QStringLiteral("Quit"));
        QPointer<ActionWidget> row = new ActionWidget(action, &host);
        delete action;
        row->onClicked();
        row->adjust();
        QVERIFY(!row.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(row.isNull());
    }

    // QAction::toolTip() returns the action's text when no tool tip is set, so the first two rows
    // both give "Quit". The row shows a tool tip only when it differs from the text.
    void toolTip_data()
    {
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no tool tip of its own") << QString() << QString();
        QTest::newRow("same as the text") << QStringLiteral("Quit") << QString();
        QTest::newRow("its own") << QStringLiteral("Stops the server and quits") << QStringLiteral("Stops the server and quits");
    }

    void toolTip()
    {
        QFETCH(QString, toolTip);
        QFETCH(QString, expected);
        QAction action(QStringLiteral("Quit"));
        action.setToolTip(toolTip);
        ActionWidget row(&action);
        QCOMPARE(row.toolTip(), expected);
    }
};

PELUX_TEST_MAIN(TestActionWidget)

#include "tst_action_widget.moc"
