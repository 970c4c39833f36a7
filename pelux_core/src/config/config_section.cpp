/*
 * Holds a section's storage name and prints its field values, taken through toValues, inside one
 * XML tag.
 */
#include "pelux_core/config/config_section.h"

#include "pelux_core/xml_util/XmlContent.h"

ConfigSection::ConfigSection(const QString& name)
    : m_name(name)
{
}

ConfigSection::~ConfigSection() = default;

void ConfigSection::toXml(XmlContent& xml) const
{
    xml.openTag(QStringLiteral("subsystem-config"));
    toValues().writeXml(xml);
    xml.closeTag();
}
