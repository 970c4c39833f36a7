#pragma once

#include "pelux_gui/popups/context_menu_base.h"

#include <QPointer>

class SystemTrayIcon;

// The tray icon's menu: built anew for each right click, deleted when it closes.
class SystemTrayIconContextMenu : public ContextMenuBase
{
public:
    explicit SystemTrayIconContextMenu(SystemTrayIcon* trayIcon);

private:
    void onShowHideTriggered();
    void onQuitTriggered();

    QPointer<SystemTrayIcon> m_trayIcon;
};
