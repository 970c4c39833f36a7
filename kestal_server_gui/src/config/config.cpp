#include "config/config.h"

#include "config/config_sections.h"
#include "config/general_config.h"
#include "config/server_launch_config.h"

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
