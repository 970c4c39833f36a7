#pragma once

#include "config/config_sections.h"

#include <QDebug>
#include <QString>

// The section of class `Section` in the list; when the list holds none, a critical
// message and a default section of that class, made once and kept until exit.
template <typename Section>
const Section& sectionOrDefault(const ConfigSections& sections, const QString& className)
{
    if (const ConfigSection* section = sections.find(className))
        return *static_cast<const Section*>(section);
    qCritical() << QStringLiteral("ConfigSection not found by configSectionClassName=") + className;
    static const Section fallback;
    return fallback;
}
