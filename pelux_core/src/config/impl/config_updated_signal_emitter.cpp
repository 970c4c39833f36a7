#include "pelux_core/config/impl/config_updated_signal_emitter.h"

#include "pelux_core/config/application_config.h"
#include "pelux_core/config/config_updated_event.h"

#include <QTimer>

namespace application_config_core_impl {

ConfigUpdatedSignalEmitter::ConfigUpdatedSignalEmitter(ApplicationConfig* config, const ConfigSections& oldSections)
    : m_config(config)
    , m_oldSections(oldSections)
{
    // A store that goes away takes its pending notifications with it, also when no event
    // loop runs any more to deliver them.
    connect(config, &QObject::destroyed, this, [this] { delete this; });
}

ConfigUpdatedSignalEmitter::~ConfigUpdatedSignalEmitter() = default;

void ConfigUpdatedSignalEmitter::schedule()
{
    QTimer::singleShot(0, Qt::PreciseTimer, this, [this] { emitConfigUpdated(); });
}

void ConfigUpdatedSignalEmitter::emitConfigUpdated()
{
    ApplicationConfig* config = m_config.data();
    if (!config) {
        deleteLater();
        return;
    }
    // A class added by the change has no old section: show its current one as old too.
    const ConfigUpdatedEvent event(config, ConfigSections::merged(m_oldSections, config->commonConfigSections()));
    const QPointer<ConfigUpdatedSignalEmitter> self(this);
    emit config->configUpdated(event);
    // A receiver may have destroyed the store, and this emitter with it.
    if (self)
        deleteLater();
}

}  // namespace application_config_core_impl
