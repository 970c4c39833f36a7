/*
 * Creates the panel's configuration store on first use, as a child of the application object, and
 * registers its general and server-launch sections with it.
 */
#include "kestal_server_gui/config/config.h"

#include "kestal_server_gui/config/general_config.h"
#include "kestal_server_gui/config/server_launch_config.h"
#include "pelux_core/config/config_sections.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

Config::Config(QObject* parent)
    : ApplicationConfig(parent)
{
}

Config::~Config() = default;

Config* Config::global()
{
    // The QPointer becomes null when the application destroys the store, so a later call builds a
    // new store rather than return a dangling one.
    static QPointer<Config> instance;
    if (instance)
        return instance;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        qCritical("QCoreApplication has no instance");
        return nullptr;
    }
    auto* config = new Config(application);
    config->registerCommonConfigSections(ConfigSections({new GeneralConfig, new ServerLaunchConfig}));
    instance = config;
    return config;
}
