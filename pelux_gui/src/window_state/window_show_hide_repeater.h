#pragma once

#include <QList>
#include <QObject>

class QWidget;

// Ties secondary top-level windows (slaves) to a main window (the master): hiding the
// master hides the slaves, and showing it again brings every window back, stacked in
// the order the user last activated them, so the last active one ends on top. A
// direct child of its master; one per master.
class WindowShowHideRepeater : public QObject
{
    Q_OBJECT

public:
    // The master's repeater, created on first use.
    static WindowShowHideRepeater* of(QWidget* masterWindow);

    explicit WindowShowHideRepeater(QWidget* masterWindow);

    void addSlaveWindow(QWidget* slaveWindow);

    // The master and the slaves, least recently activated first.
    QList<QWidget*> windows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAll();

    QWidget* m_masterWindow = nullptr;
    QList<QWidget*> m_windows;
    bool m_showing = false;
};
