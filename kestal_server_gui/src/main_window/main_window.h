#pragma once

#include <QMainWindow>
#include <QPointer>

class CloseToTrayPopupWidget;
class QCloseEvent;
class SystemTrayIcon;

// The panel's one top-level window: holds the central panel, owns the tray icon, and
// decides what closing it means: hiding to the tray (with a one-time explanation) when
// the settings ask for it and a tray is there, quitting otherwise.
class MainWindow : public QMainWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    // Shows the close-to-tray popup over the window, unless it is already shown.
    void showCloseToTrayPopup();

    // Whether the window stays hidden at start-up: only a start from the login entry
    // with start-minimized set, and only when a tray can bring it back.
    static bool startsHidden();

    // The per-user lock the window holds while the process runs.
    static QString windowMutexName();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onCloseToTrayPopupDestroyed();

    SystemTrayIcon* m_trayIcon = nullptr;
    QPointer<CloseToTrayPopupWidget> m_closeToTrayPopup;
};
