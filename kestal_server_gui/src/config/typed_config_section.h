#pragma once

#include "pelux_core/config/application_config.h"
#include "pelux_core/config/config_section.h"
#include "pelux_core/config/config_sections.h"

#include <QDebug>
#include <QString>

// What every panel section shares, made from the section's own copy operations: its
// class name, clone and assign, and the lookup by class. A section lists its fields,
// their conversions and its comparison; it declares `static const QString s_className`
// and befriends this base.
template <typename Section>
class TypedConfigSection : public ConfigSection
{
public:
    using ConfigSection::ConfigSection;

    const QString& className() const override { return Section::s_className; }
    ConfigSection* clone() const override { return new Section(static_cast<const Section&>(*this)); }
    void assign(const ConfigSection& other) override
    {
        static_cast<Section&>(*this) = static_cast<const Section&>(other);
    }

    // The section of this class in the list; a default section, with a critical
    // message, when the list holds none (made once and kept until exit).
    static const Section& getFrom(const ConfigSections& sections)
    {
        if (const ConfigSection* section = sections.find(Section::s_className))
            return *static_cast<const Section*>(section);
        qCritical() << QStringLiteral("ConfigSection not found by configSectionClassName=") + Section::s_className;
        static const Section fallback;
        return fallback;
    }
    // getFrom() of the store's current sections; valid until the store replaces them.
    static const Section& getFromConfig(const ApplicationConfig* config)
    {
        return getFrom(config->commonConfigSections());
    }
};
