/*
 * Pairs a store with a snapshot of its old sections; the new ones are read from the store at call
 * time.
 */
#include "pelux_core/config/config_updated_event.h"

#include "pelux_core/config/application_config.h"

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
