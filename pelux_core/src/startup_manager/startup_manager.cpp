/*
 * Forwards the login-entry query and changes to StartupManagerWinImpl; enabling registers the
 * entry afresh, and disabling removes it.
 */
#include "pelux_core/startup_manager/startup_manager.h"

#include "pelux_core/startup_manager/startup_manager_win_impl.h"

bool StartupManager::isStartedAtSystemStartup()
{
    return StartupManagerWinImpl::isStartedAtSystemStartup();
}

void StartupManager::setStartAtSystemStartup(bool enabled)
{
    if (enabled)
        StartupManagerWinImpl::registerApplication();
    else
        StartupManagerWinImpl::unregisterApplication();
}
