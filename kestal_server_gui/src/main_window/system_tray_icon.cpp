/*
 * Puts the application icon in the tray and shows it at once, then routes its activations: a
 * context request pops up a newly built menu, a trigger toggles the main window's visibility, and
 * every other reason is ignored.
 */
#include "kestal_server_gui/main_window/system_tray_icon.h"

#include "kestal_server_gui/application/resources.h"
#include "kestal_server_gui/main_window/system_tray_icon_context_menu.h"
#include "pelux_gui/base/widget_util.h"

SystemTrayIcon::SystemTrayIcon(QWidget* mainWindow)
    : QSystemTrayIcon(mainWindow)
    , m_mainWindow(mainWindow)
{
    setIcon(Resources::global().icon);
    connect(this, &QSystemTrayIcon::activated, this, &SystemTrayIcon::onActivated);
    setVisible(true);
}

void SystemTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        (new SystemTrayIconContextMenu(this))->popup();
        break;
    case QSystemTrayIcon::Trigger:
        WidgetUtil::toggleVisibility(m_mainWindow);
        break;
    default:
        break;
    }
}
