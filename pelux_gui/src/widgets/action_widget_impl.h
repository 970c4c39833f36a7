#pragma once

#include "pelux_gui/widgets/mlabel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QAction;

namespace action_widget_impl {

// The action's text in the action font; red for a red-text action; faint and greyed
// while the action is disabled.
class ActionWidgetLabel : public MLabel
{
    Q_OBJECT

public:
    ActionWidgetLabel(QAction* action, QWidget* parent);

public slots:
    void refresh();

private:
    QPointer<QAction> m_action;
};

// The action's icon, tinted to the palette, or a radio mark for a checkable action.
class ActionWidgetIcon : public QWidget
{
public:
    ActionWidgetIcon(QAction* action, QWidget* parent);

    QImage iconImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QAction> m_action;
};

}  // namespace action_widget_impl
