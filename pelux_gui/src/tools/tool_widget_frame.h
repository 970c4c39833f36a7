#pragma once

#include <QPointer>
#include <QWidget>

class ToolWidgetTitleBar;

// A tool on the overlay: its title bar above the tool widget, in a one-pixel margin.
// Goes when the tool goes.
class ToolWidgetFrame : public QWidget
{
    Q_OBJECT

public:
    ToolWidgetFrame(QWidget* tool, QWidget* parent = nullptr);

    ToolWidgetTitleBar* titleBar() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onUndockRequested();
    void onCloseRequested();

private:
    QPointer<QWidget> m_toolWidget;
    ToolWidgetTitleBar* m_titleBar = nullptr;
};
