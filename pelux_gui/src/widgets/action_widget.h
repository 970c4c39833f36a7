#pragma once

#include <QPointer>
#include <QWidget>

class QAction;

namespace action_widget_impl {
class ActionWidgetIcon;
class ActionWidgetLabel;
}  // namespace action_widget_impl

// A clickable row for one action in a menu: an icon (or a radio mark for a checkable
// action) and the action's text, or a thin band for a separator. The row follows the
// action's changes and goes when the action is destroyed; it does not own the action.
class ActionWidget : public QWidget
{
    Q_OBJECT

public:
    ActionWidget(QAction* action, QWidget* parent = nullptr);

    QAction* action() const;
    void setAlignment(Qt::Alignment alignment);

signals:
    // Emitted after an MAction's clicked receivers let the trigger go ahead, just
    // before the action is triggered.
    void beforeActionTrigger();

public slots:
    void onClicked();
    void adjust();

private:
    void updateLayout();

    QPointer<QAction> m_action;
    action_widget_impl::ActionWidgetIcon* m_icon = nullptr;
    action_widget_impl::ActionWidgetLabel* m_label = nullptr;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
