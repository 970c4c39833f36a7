#pragma once

#include "pelux_core/config/config_sections.h"

#include <QObject>
#include <QPointer>

class ApplicationConfig;

namespace application_config_core_impl {

// One pending change notification: the store and its sections before the change. It
// emits the store's configUpdated from the event loop and then deletes itself. When the
// store is destroyed first, the notification is dropped with it.
class ConfigUpdatedSignalEmitter : public QObject
{
    Q_OBJECT

public:
    ConfigUpdatedSignalEmitter(ApplicationConfig* config, const ConfigSections& oldSections);
    ~ConfigUpdatedSignalEmitter() override;

    // Arms the zero-delay timer that emits the notification.
    void schedule();

private:
    void emitConfigUpdated();

    QPointer<ApplicationConfig> m_config;
    ConfigSections m_oldSections;
};

}  // namespace application_config_core_impl
