#include "kestal_server_gui/main_window/system_tray_icon_context_menu.h"

#include "kestal_server_gui/main_window/system_tray_icon.h"
#include "pelux_gui/base/widget_util.h"
#include "pelux_gui/icons/glyphs.h"
#include "pelux_gui/widgets/maction.h"

#include <QAction>
#include <QCoreApplication>

SystemTrayIconContextMenu::SystemTrayIconContextMenu(SystemTrayIcon* trayIcon)
    : ContextMenuBase(nullptr)
    , m_trayIcon(trayIcon)
{
    auto* showHideAction = new QAction(QStringLiteral("Show / Hide"), this);
    connect(showHideAction, &QAction::triggered, showHideAction, [this] { onShowHideTriggered(); });
    auto* quitAction = new MAction(QStringLiteral("Quit"), this);
    quitAction->setSvgIcon(Glyphs::quit());
    connect(quitAction, &QAction::triggered, quitAction, [this] { onQuitTriggered(); });
    addAction(showHideAction);
    addSeparator();
    addAction(quitAction);
}

void SystemTrayIconContextMenu::onShowHideTriggered()
{
    // The menu outlives no icon in practice, but it is a separate top-level object.
    if (m_trayIcon)
        WidgetUtil::toggleVisibility(m_trayIcon->mainWindow());
}

void SystemTrayIconContextMenu::onQuitTriggered()
{
    // Not quit(): that first asks every visible window to close, and the main window,
    // closing to the tray, would refuse and so cancel the quit.
    QCoreApplication::exit(0);
}
