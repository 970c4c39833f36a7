#include "kestal_server_gui/application/application.h"

#include "kestal_server_gui/application/resources.h"
#include "kestal_server_gui/application/window_icon_after_first_frame.h"
#include "kestal_server_gui/config/config.h"
#include "kestal_server_gui/config/general_config.h"
#include "pelux_core/prime/app_version.h"
#include "pelux_core/startup_manager/startup_manager.h"
#include "pelux_gui/base/typography.h"
#include "pelux_gui/style/mstyle.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setStyle(MStyle::create(style()));
    setFont(Typography::global()->applicationFont());
    setApplicationVersion(AppVersion(2, 5, 1, 25031316).toString());
    setQuitOnLastWindowClosed(false);
    new WindowIconAfterFirstFrame(Resources::global().icon, this);
    connect(Config::global(), &ApplicationConfig::configUpdated, this, &Application::onConfigUpdated);
}

Application::~Application()
{
    try {
        // Changes still waiting for the settings' lock get their last try as the panel
        // ends, while the application object is still there.
        Config::global()->finishPendingSave();
        // Settings that could not be read say nothing of the user's choice: the entry
        // stays as the user left it, or as a change in this run made it.
        if (Config::global()->settingsWereRead())
            StartupManager::setStartAtSystemStartup(GeneralConfig::getFromConfig(Config::global()).m_startAtSystemStartup);
    } catch (...) {
        // Nothing may leave a destructor; the entry stays as it was.
    }
}

void Application::onConfigUpdated(const ConfigUpdatedEvent& event)
{
    const bool wasOn = GeneralConfig::getFrom(event.oldConfigSections).m_startAtSystemStartup;
    const bool isOn = GeneralConfig::getFrom(event.newConfigSections()).m_startAtSystemStartup;
    if (wasOn != isOn)
        StartupManager::setStartAtSystemStartup(isOn);
}
