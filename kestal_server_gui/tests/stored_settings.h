#pragma once

// Settings the panel tests put in the store before the panel reads them, as the
// settings tool or an earlier run would have left them.

#include "kestal_server_gui/config/config.h"
#include "pelux_core/config/application_config.h"

namespace stored_settings {

// The stored section of that class, changed by `change`, stored again.
template <typename Section, typename Change>
void change(Change&& change)
{
    Section section = Section::getFromConfig(Config::global());
    change(section);
    ApplicationConfig::setCommonConfigSection(section, Config::global());
}

}  // namespace stored_settings
