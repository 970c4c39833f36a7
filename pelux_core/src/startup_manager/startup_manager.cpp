#include "startup_manager/startup_manager.h"

#include "startup_manager/startup_manager_win_impl.h"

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
