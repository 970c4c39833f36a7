#pragma once

#include "pelux_core/config/config_sections.h"

#include <QMetaType>

class ApplicationConfig;

// What ApplicationConfig::configUpdated carries: the store that changed and a copy of
// its sections as they were before the change. A copyable value; copies are deep.
class ConfigUpdatedEvent
{
public:
    ConfigUpdatedEvent() = default;
    ConfigUpdatedEvent(ApplicationConfig* config, const ConfigSections& oldConfigSections);

    // The store's list at the moment of the call (an empty list for an event without store).
    const ConfigSections& newConfigSections() const;

    ApplicationConfig* config = nullptr;
    ConfigSections oldConfigSections;
};

Q_DECLARE_METATYPE(ConfigUpdatedEvent)
