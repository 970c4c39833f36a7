#pragma once

#include <QSystemTrayIcon>

// The panel's tray icon: a left click shows or hides the main window, a right click
// opens the menu with "Show / Hide" and "Quit".
class SystemTrayIcon : public QSystemTrayIcon
{
public:
    explicit SystemTrayIcon(QWidget* mainWindow);

    QWidget* mainWindow() const { return m_mainWindow; }

    void onActivated(QSystemTrayIcon::ActivationReason reason);

private:
    QWidget* m_mainWindow = nullptr;
};
