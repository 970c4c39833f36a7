/*
 * Prints a profile's own sections inside a "profile" tag and turns a request to show an options
 * widget into a signal that names this profile.
 */
#include "pelux_core/config/profile.h"

#include "pelux_core/xml_util/XmlContent.h"

Profile::Profile(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
}

Profile::~Profile() = default;

void Profile::toXml(XmlContent& xml) const
{
    xml.openTag(QStringLiteral("profile"));
    m_configSections.toXml(xml);
    xml.closeTag();
}

void Profile::showOptionsWidget(const QString& configSectionClassName)
{
    // The profile sends itself with the request, so one receiver connected to several profiles
    // knows which one asked.
    emit showOptionsWidgetRequested(this, configSectionClassName);
}
