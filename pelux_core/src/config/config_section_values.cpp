/*
 * Lookups and writes walk slash-separated keys one child level per step. Typed getters parse the
 * stored text and, when it does not parse, log at critical level and return the caller's default.
 * Children are raw pointers held by the Children list and freed only through deleteAll, so each
 * set frees its whole subtree when it goes.
 */
#include "pelux_core/config/config_section_values.h"

#include "pelux_core/logger/unlocated_logger.h"
#include "pelux_core/misc/number_util.h"
#include "pelux_core/xml_util/XmlContent.h"

#include <QDebug>

#include <utility>

namespace {

// Value-set diagnostics carry no source location.
QDebug critical()
{
    return unlocatedLogger().critical();
}

}  // namespace

ConfigSectionValues::Children::~Children()
{
    // Each deleted child runs ~ConfigSectionValues, which deletes its own children in turn, so the
    // whole tree goes with its root.
    deleteAll();
}

// The source list is left empty, so only one list ever deletes a given child.
ConfigSectionValues::Children::Children(Children&& other) noexcept
    : m_items(std::exchange(other.m_items, {}))
{
}

ConfigSectionValues::Children& ConfigSectionValues::Children::operator=(Children&& other) noexcept
{
    // A self-move is skipped because deleteAll would free the very children about to be taken.
    if (this != &other) {
        deleteAll();
        m_items = std::exchange(other.m_items, {});
    }
    return *this;
}

void ConfigSectionValues::Children::deleteAll()
{
    // Detach first so that nothing can reach a child that is being destroyed.
    const QList<QPair<QString, ConfigSectionValues*>> items = std::exchange(m_items, {});
    for (const auto& item : items)
        delete item.second;
}

ConfigSectionValues* ConfigSectionValues::Children::find(const QString& name) const
{
    // Linear search in creation order; the first child of a matching name is returned.
    for (const auto& item : m_items) {
        if (item.first == name)
            return item.second;
    }
    return nullptr;
}

ConfigSectionValues* ConfigSectionValues::Children::append(const QString& name)
{
    // The list owns the new set; the returned pointer stays valid until deleteAll.
    auto* created = new ConfigSectionValues;
    m_items.append({name, created});
    return created;
}

ConfigSectionValues::~ConfigSectionValues()
{
    m_children.deleteAll();
}

bool ConfigSectionValues::find(const QString& key, QString* value) const
{
    // Only the first slash splits: for "a/b/c" the rest, "b/c", is looked up in child a, which
    // splits again.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        for (const auto& pair : m_values) {
            if (pair.first == key) {
                *value = pair.second;
                return true;
            }
        }
        return false;
    }
    // A missing child makes the key absent without creating the child, so reads never change the
    // tree.
    const ConfigSectionValues* inner = findChild(key.left(slash));
    return inner && inner->find(key.mid(slash + 1), value);
}

ConfigSectionValues* ConfigSectionValues::findChild(const QString& name) const
{
    return m_children.find(name);
}

ConfigSectionValues* ConfigSectionValues::child(const QString& name)
{
    // Reusing the existing child means repeated writes under one path fill one set.
    if (ConfigSectionValues* existing = m_children.find(name))
        return existing;
    return m_children.append(name);
}

QString ConfigSectionValues::getString(const QString& key, const QString& defaultValue) const
{
    QString value;
    return find(key, &value) ? value : defaultValue;
}

bool ConfigSectionValues::getBool(const QString& key, bool defaultValue) const
{
    QString stored;
    if (!find(key, &stored))
        return defaultValue;
    // Surrounding spaces and case are ignored, so " true " reads as true; any other text is logged
    // and gives the default.
    const QString text = stored.trimmed().toUpper();
    if (text == QLatin1String("TRUE"))
        return true;
    if (text == QLatin1String("FALSE"))
        return false;
    // The message stays as it stands: log readers match it.
    critical() << "Invalid strValue:" << text << "; TRUE or FALSE expected.";
    return defaultValue;
}

quint16 ConfigSectionValues::getUShort(const QString& key, quint16 defaultValue) const
{
    QString stored;
    if (!find(key, &stored))
        return defaultValue;
    // The text is trimmed first; text that NumberUtil::toUShort rejects is logged with its key and
    // gives the default.
    const QString text = stored.trimmed();
    if (const std::optional<quint16> value = NumberUtil::toUShort(text))
        return *value;
    critical() << "Cannot parse string" << text << "as " << "quint16" << " (found by name" << key
               << "); Default value will be returned:" << defaultValue << ".";
    return defaultValue;
}

void ConfigSectionValues::setString(const QString& key, const QString& value)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // Writing a path key creates the missing children on the way, so setString("a/b", v) makes
        // child a when absent.
        child(key.left(slash))->setString(key.mid(slash + 1), value);
        return;
    }
    // An existing key keeps its position and only its value changes; a new key goes to the end, so
    // values() keeps first-write order.
    for (auto& pair : m_values) {
        if (pair.first == key) {
            pair.second = value;
            return;
        }
    }
    m_values.append({key, value});
}

void ConfigSectionValues::setBool(const QString& key, bool value)
{
    setString(key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void ConfigSectionValues::setUShort(const QString& key, quint16 value)
{
    // Decimal, the form getUShort parses back.
    setString(key, QString::number(value, 10));
}

void ConfigSectionValues::writeXml(XmlContent& xml) const
{
    // The set's own pairs always precede its child tags, whatever order they were written in.
    for (const auto& pair : m_values)
        xml.addValue(pair.first, pair.second);
    for (const auto& item : m_children.items()) {
        xml.openTag(item.first);
        item.second->writeXml(xml);
        xml.closeTag();
    }
}
