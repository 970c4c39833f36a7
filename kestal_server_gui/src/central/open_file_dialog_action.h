#pragma once

#include <QWidgetAction>

// The browse button inside a line edit's right end: a light icon button that triggers
// the action.
class OpenFileDialogAction : public QWidgetAction
{
public:
    explicit OpenFileDialogAction(QObject* parent);

protected:
    QWidget* createWidget(QWidget* parent) override;
    void deleteWidget(QWidget* widget) override;
};
