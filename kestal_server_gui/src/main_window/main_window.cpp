#include "kestal_server_gui/main_window/main_window.h"

#include "kestal_server_gui/central/central_widget.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/main_window/close_to_tray_popup_widget.h"
#include "kestal_server_gui/main_window/system_tray_icon.h"
#include "kestal_server_gui/os_layer/window_mutex.h"
#include "pelux_core/startup_manager/startup_manager.h"
#include "pelux_gui/base/dpi_scaler.h"
#include "pelux_gui/base/widget_util.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

QString MainWindow::windowMutexName()
{
    // Exists while a panel window does, for installers and updaters to look for.
    return QStringLiteral("Local\\7c3e9a52-4b1d-4f6e-a8d0-2e5f91b7c604");
}

bool MainWindow::startsHidden()
{
    const GeneralConfig& general = GeneralConfig::getFromConfig(Config::global());
    if (!general.m_startAtSystemStartup || !StartupManager::isStartedAtSystemStartup() || !general.m_startMinimized)
        return false;
    // Without a tray nothing could show the window again.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

MainWindow::MainWindow()
    : QMainWindow(nullptr, Qt::WindowFlags())
{
    os_layer::createWindowMutex(windowMutexName());
    setCentralWidget(new CentralWidget(this));
    // Whole and at its final size before it is first shown: the window manager places a
    // window by the size it is mapped with, and growing later (to this size, or to what
    // the panel needs) pushes it over the screen's edge.
    ensurePolished();
    resize(DpiScaler(this).scaled(QSize(540, 400)).expandedTo(minimumSizeHint()));
    if (!startsHidden())
        show();
    m_trayIcon = new SystemTrayIcon(this);
}

MainWindow::~MainWindow()
{
    // The popup is a child and goes with the window's base part, after this part is
    // gone: its handler must not run on what is left.
    if (m_closeToTrayPopup)
        disconnect(m_closeToTrayPopup, nullptr, this, nullptr);
    delete m_trayIcon;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    const GeneralConfig& general = GeneralConfig::getFromConfig(Config::global());
    if (QSystemTrayIcon::isSystemTrayAvailable() && general.m_closeToTray) {
        if (general.m_showCloseToTrayNotification) {
            showCloseToTrayPopup();
            event->ignore();
            return;
        }
        WidgetUtil::toggleVisibility(this);
        return;
    }
    QMainWindow::closeEvent(event);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

void MainWindow::showCloseToTrayPopup()
{
    if (m_closeToTrayPopup)
        return;
    m_closeToTrayPopup = new CloseToTrayPopupWidget(this);
    connect(m_closeToTrayPopup, &QObject::destroyed, this, &MainWindow::onCloseToTrayPopupDestroyed);
    m_closeToTrayPopup->popup();
}

void MainWindow::onCloseToTrayPopupDestroyed()
{
    WidgetUtil::toggleVisibility(this);
}
