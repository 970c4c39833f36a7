/*
 * Carries the config and the sections as they were before a change; newConfigSections reads the
 * config's sections as they are when it is called, or an empty set when there is no config.
 */
#include "config/ConfigUpdatedEvent.h"

#include "config/ApplicationConfig.h"

ConfigUpdatedEvent::ConfigUpdatedEvent(ApplicationConfig* config, const ConfigSections& oldConfigSections)
    : config(config)
    , oldConfigSections(oldConfigSections)
{
}

const ConfigSections& ConfigUpdatedEvent::newConfigSections() const
{
    if (!config) {
        static const ConfigSections none;
        return none;
    }
    return config->commonConfigSections();
}
