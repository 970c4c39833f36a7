/*
 * Shows one action as a clickable menu row and keeps it in step with the action. The layout is
 * built at construction and on alignment changes; adjust reruns on every change the action reports
 * and sets the row's enabled and visible state, which children show and the tooltip. A left click
 * from the click watcher goes through onClicked, where an MAction's clicked receivers may cancel
 * it before the action is triggered. Without an action the row gets no layout and ignores changes
 * and clicks.
 */
#include "pelux_gui/widgets/action_widget.h"

#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/mouse_click_watcher.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/widgets/action_widget_impl.h"
#include "pelux_gui/widgets/maction.h"

#include <QAction>
#include <QHBoxLayout>

namespace {

// 96-dpi units.
constexpr int kMinimumWidth = 96;
// A separator row is only this fixed band with no layout; adjust hides its icon and label.
constexpr int kSeparatorHeight = 4;
// Scaled with the rest: at a scale of 2 these become 20, 20, 32 and 20 pixels.
constexpr QMargins kContentsMargins(10, 10, 16, 10);
constexpr int kSpacing = 8;

}  // namespace

ActionWidget::ActionWidget(QAction* action, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
{
    m_icon = new action_widget_impl::ActionWidgetIcon(action, this);
    m_label = new action_widget_impl::ActionWidgetLabel(action, this);
    m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    setFont(Typography::global()->actionFont());

    auto* clickWatcher = new MouseClickWatcher(this);
    clickWatcher->setHighlightEnabled(true);
    connect(clickWatcher, &MouseClickWatcher::leftButtonClicked, this, &ActionWidget::onClicked);
    setCursor(Qt::PointingHandCursor);

    if (action) {
        // The row is deleted later, not at once, when the action is destroyed.
        connect(action, &QObject::destroyed, this, &QObject::deleteLater);
        connect(action, &QAction::changed, this, &ActionWidget::adjust);
    }
    // The layout comes first so that adjust hides or shows icon and label already placed in the
    // row.
    updateLayout();
    adjust();
}

QAction* ActionWidget::action() const
{
    return m_action;
}

void ActionWidget::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    updateLayout();
    adjust();
}

void ActionWidget::updateLayout()
{
    if (!m_action)
        return;
    // The old layout must go before a new one can be set; a separator keeps none.
    delete layout();
    const DpiScaler scaler(this);
    setMinimumWidth(scaler.scaled(kMinimumWidth));
    if (m_action->isSeparator()) {
        setFixedHeight(scaler.scaled(kSeparatorHeight));
        return;
    }
    auto* row = new QHBoxLayout(this);
    row->setAlignment(m_alignment);
    row->setContentsMargins(scaler.scaled(kContentsMargins));
    row->setSpacing(scaler.scaled(kSpacing));
    row->addWidget(m_icon);
    row->addWidget(m_label);
}

void ActionWidget::adjust()
{
    if (!m_action)
        return;
    const bool separator = m_action->isSeparator();
    // A separator row is always disabled, whatever the action's own enabled state.
    setEnabled(m_action->isEnabled() && !separator);

    // A row not yet placed in a menu is a window of its own: showing it would open one.
    const bool visible = m_action->isVisible();
    if (!isWindow())
        setVisible(visible);
    else if (!visible)
        hide();

    // An empty icon keeps its place in a left-aligned row but is dropped from a centred one.
    const bool centred = m_alignment & Qt::AlignHCenter;
    // For example, in a centred row an action without an icon gets a null image and the icon is
    // hidden; a checkable action always draws its radio mark image instead.
    m_icon->setVisible(!separator && !(centred && m_icon->iconImage().isNull()));
    m_label->setVisible(!separator);

    // When the tooltip only repeats the text, the row shows none.
    setToolTip(m_action->toolTip() != m_action->text() ? m_action->toolTip() : QString());
    update();
}

void ActionWidget::onClicked()
{
    // The action's enabled state is checked, not the row's.
    if (!m_action || !m_action->isEnabled())
        return;
    if (auto* action = qobject_cast<MAction*>(m_action)) {
        bool cancelTrigger = false;
        // Receivers cancel by setting the flag through the pointer; then neither
        // beforeActionTrigger nor the trigger happens.
        emit action->clicked(&cancelTrigger);
        if (cancelTrigger)
            return;
    }
    emit beforeActionTrigger();
    // What the action's handlers do happens here; the row does not close its menu.
    m_action->trigger();
}
