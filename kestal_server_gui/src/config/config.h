#pragma once

#include "pelux_core/config/application_config.h"

// The panel's one configuration store, holding the general and the server-launch
// sections.
class Config : public ApplicationConfig
{
public:
    ~Config() override;

    // The store, created with both sections loaded on the first call; null when there
    // is no application object.
    static Config* global();

private:
    explicit Config(QObject* parent);
};
