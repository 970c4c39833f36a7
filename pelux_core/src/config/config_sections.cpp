/*
 * The owning section list stays sorted by class name with one section per class, because both
 * construction and merged collect into a QMap keyed by class name. Copies clone every section
 * through the virtual clone(), moves hand the pointers over, and clear() empties the list before
 * deleting its sections.
 */
#include "pelux_core/config/config_sections.h"

#include "pelux_core/config/config_section.h"
#include "pelux_core/xml_util/XmlContent.h"

#include <QMap>

#include <utility>

ConfigSections::ConfigSections(const QList<ConfigSection*>& sections)
{
    QMap<QString, ConfigSection*> byClassName;
    for (ConfigSection* section : sections) {
        const QString& className = section->className();
        // The list owns every section it is given, so a later duplicate is deleted here; the
        // earlier section of that class stays.
        if (byClassName.contains(className)) {
            delete section;
            continue;
        }
        byClassName.insert(className, section);
    }
    // QMap::values() comes out in ascending key order, which gives the list its class-name order.
    m_sections = byClassName.values();
}

ConfigSections::ConfigSections(const ConfigSections& other)
{
    m_sections.reserve(other.m_sections.size());
    for (const ConfigSection* section : other.m_sections)
        m_sections.append(section->clone());
}

ConfigSections& ConfigSections::operator=(const ConfigSections& other)
{
    if (this == &other)
        return *this;
    clear();
    m_sections.reserve(other.m_sections.size());
    for (const ConfigSection* section : other.m_sections)
        m_sections.append(section->clone());
    return *this;
}

ConfigSections::ConfigSections(ConfigSections&& other) noexcept
    : m_sections(std::exchange(other.m_sections, {}))
{
}

ConfigSections& ConfigSections::operator=(ConfigSections&& other) noexcept
{
    if (this != &other) {
        clear();
        m_sections = std::exchange(other.m_sections, {});
    }
    return *this;
}

ConfigSections::~ConfigSections()
{
    clear();
}

void ConfigSections::clear()
{
    // The list is already empty while the section destructors run.
    const QList<ConfigSection*> sections = std::exchange(m_sections, {});
    qDeleteAll(sections);
}

bool ConfigSections::operator==(const ConfigSections& other) const
{
    // Comparing position by position works because both lists are kept in class-name order.
    if (m_sections.size() != other.m_sections.size())
        return false;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const ConfigSection& mine = *m_sections.at(i);
        const ConfigSection& theirs = *other.m_sections.at(i);
        // equals() may take its argument to be of its own class: never pair two classes.
        if (mine.className() != theirs.className() || !mine.equals(theirs))
            return false;
    }
    return true;
}

const ConfigSection* ConfigSections::find(const QString& className) const
{
    for (const ConfigSection* section : m_sections) {
        if (section->className() == className)
            return section;
    }
    return nullptr;
}

ConfigSection* ConfigSections::find(const QString& className)
{
    // The list stores non-const pointers, so the cast only restores what was stored.
    return const_cast<ConfigSection*>(std::as_const(*this).find(className));
}

ConfigSections ConfigSections::merged(const ConfigSections& first, const ConfigSections& second)
{
    QMap<QString, ConfigSection*> byClassName;
    for (const ConfigSections* list : {&first, &second}) {
        for (const ConfigSection* section : list->m_sections) {
            // The first list is visited first, so it keeps a class both hold: old {A1} and current
            // {A2, B} give {A1, B}.
            if (!byClassName.contains(section->className()))
                byClassName.insert(section->className(), section->clone());
        }
    }
    ConfigSections result;
    result.m_sections = byClassName.values();
    return result;
}

void ConfigSections::toXml(XmlContent& xml) const
{
    xml.openTag(QStringLiteral("config-sections"));
    for (const ConfigSection* section : m_sections)
        section->toXml(xml);
    xml.closeTag();
}
