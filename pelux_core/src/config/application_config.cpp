#include "config/application_config.h"

#include "config/config_section.h"
#include "config/config_section_values.h"
#include "config/impl/config_updated_signal_emitter.h"
#include "logger/unlocated_logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QVariant>

#include <cstdlib>

ApplicationConfig* ApplicationConfig::s_globalInstance = nullptr;

namespace {

const QString kCommonConfigsGroup = QStringLiteral("common_configs");

[[noreturn]] void failPrecondition(const char* message)
{
    unlocatedLogger().fatal("%s", message);
    std::exit(1);  // Only reached if a message handler lets the fatal message return.
}

}  // namespace

ApplicationConfig::ApplicationConfig(QObject* parent)
    : QObject(parent)
{
    if (s_globalInstance)
        failPrecondition("Only one instance of ApplicationConfig is allowed.");
    if (QCoreApplication::organizationName().isEmpty())
        failPrecondition("QCoreApplication::organizationName() is required.");
    if (QCoreApplication::applicationName().isEmpty())
        failPrecondition("QCoreApplication::applicationName() is required.");

    // The signal arguments travel through queued connections too.
    qRegisterMetaType<ConfigUpdatedEvent>("ConfigUpdatedEvent");
    qRegisterMetaType<Profile*>("Profile*");
    qRegisterMetaType<ProfileNameChangedEvent>("ProfileNameChangedEvent");
    qRegisterMetaType<ProfileUpdatedEvent>("ProfileUpdatedEvent");

    s_globalInstance = this;
}

ApplicationConfig::~ApplicationConfig()
{
    qDeleteAll(m_profiles);
    m_profiles.clear();
    s_globalInstance = nullptr;
}

ApplicationConfig* ApplicationConfig::global()
{
    if (!s_globalInstance)
        failPrecondition("s_globalInstance == nullptr");
    return s_globalInstance;
}

void ApplicationConfig::registerCommonConfigSections(const ConfigSections& sections)
{
    m_commonConfigSections = ConfigSections::merged(m_commonConfigSections, sections);
    loadCommonConfigSections(kCommonConfigsGroup, m_commonConfigSections);
}

void ApplicationConfig::setCommonConfigSection(const ConfigSection& section, ApplicationConfig* config)
{
    ConfigSections sections(config->commonConfigSections());
    if (ConfigSection* held = sections.find(section.className())) {
        held->assign(section);
    } else {
        unlocatedLogger().critical() << QStringLiteral("ConfigSection type is not registered: ") + section.className()
                                   + QStringLiteral(". Use ApplicationConfig::register* methods to register "
                                                    "this ConfigSection type.");
    }
    config->setCommonConfigSections(sections);
}

void ApplicationConfig::setCommonConfigSections(const ConfigSections& sections)
{
    if (m_commonConfigSections == sections)
        return;
    const ConfigSections oldSections(m_commonConfigSections);
    m_commonConfigSections = sections;
    saveCommonConfigSections(kCommonConfigsGroup, m_commonConfigSections);
    scheduleConfigUpdated(this, oldSections);
}

QList<Profile*> ApplicationConfig::activeProfiles() const
{
    QList<Profile*> active;
    for (Profile* profile : m_profiles) {
        if (profile->isActive())
            active.append(profile);
    }
    return active;
}

void ApplicationConfig::loadCommonConfigSections(const QString& group, ConfigSections& sections)
{
    const QString prefix = group + QLatin1Char('/');
    QSettings settings;
    for (ConfigSection* section : sections.m_sections) {
        const ConfigSectionValues values = readValues(prefix + section->name(), settings);
        section->fromValues(values);
    }
}

void ApplicationConfig::saveCommonConfigSections(const QString& group, const ConfigSections& sections)
{
    const QString prefix = group + QLatin1Char('/');
    QSettings settings;  // Commits the whole pass when it goes out of scope.
    for (const ConfigSection* section : sections) {
        const ConfigSectionValues values = section->toValues();
        writeValues(prefix + section->name(), values, settings);
    }
}

ConfigSectionValues ApplicationConfig::readValues(const QString& path, QSettings& settings)
{
    ConfigSectionValues values;
    settings.beginGroup(path);
    // Keys of subgroups come as "child/key" paths and so become child sets.
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.setString(key, settings.value(key).toString());
    settings.endGroup();
    return values;
}

void ApplicationConfig::writeValues(const QString& path, const ConfigSectionValues& values, QSettings& settings)
{
    settings.remove(path);
    settings.beginGroup(path);
    for (const auto& pair : values.values())
        settings.setValue(pair.first, pair.second);
    for (const auto& child : values.children().items())
        writeValues(child.first, *child.second, settings);
    settings.endGroup();
}

void ApplicationConfig::scheduleConfigUpdated(ApplicationConfig* config, const ConfigSections& oldSections)
{
    auto* emitter = new application_config_core_impl::ConfigUpdatedSignalEmitter(config, oldSections);
    emitter->schedule();
}

void ApplicationConfig::onProfileActiveChanged()
{
    emit profileActiveChanged(qobject_cast<Profile*>(sender()));
}
