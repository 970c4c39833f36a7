#pragma once

#include <QMenu>
#include <QPoint>

// A toolkit menu that deletes itself when it closes and opens one event-loop turn after
// it is asked to, so that it can be asked for from inside a signal handler.
class ContextMenuBase : public QMenu
{
    Q_OBJECT

public:
    explicit ContextMenuBase(QWidget* parent = nullptr);

public slots:
    // At the cursor position of the time of the call.
    void popup();
    void popup(const QPoint& pos);
    void popupByTimer();

private:
    QPoint m_popupPos;
};
