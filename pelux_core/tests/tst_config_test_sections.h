/*
 * Defines three ConfigSection subclasses that the configuration tests use as fixtures. Each one
 * maps its fields into a ConfigSectionValues set in toValues and reads them back in fromValues.
 * Each constructor calls fromValues on an empty set, so the fields start at the defaults given
 * there. clone, assign and equals static_cast the other section to their own class, so callers
 * must only pair sections that share a className. The static of helpers look a section up in a
 * ConfigSections by class name and dereference the result. NamedSection keeps public static
 * counters that tests read and reset themselves.
 */
#pragma once

// Small sections for the configuration tests, written the way the panel writes its own:
// a class-name constant, defaults applied in the constructor through fromValues, one
// value per field under the member's name.

#include "pelux_core/config/config_section.h"
#include "pelux_core/config/config_section_values.h"
#include "pelux_core/config/config_sections.h"
#include "pelux_core/xml_util/XmlContent.h"

#include <QString>

class AlphaConfig : public ConfigSection
{
public:
    // Reading an empty set gives flag false, port 7 and text "x", and these overwrite the member
    // initializers below; m_loaded gets the XML of that empty set.
    AlphaConfig() : ConfigSection(QStringLiteral("alpha")) { fromValues(ConfigSectionValues()); }

    ConfigSectionValues toValues() const override
    {
        ConfigSectionValues values;
        values.setBool(QStringLiteral("m_flag"), m_flag);
        values.setUShort(QStringLiteral("m_port"), m_port);
        values.setString(QStringLiteral("m_text"), m_text);
        return values;
    }
    void fromValues(const ConfigSectionValues& values) override
    {
        m_flag = values.getBool(QStringLiteral("m_flag"), false);
        m_port = values.getUShort(QStringLiteral("m_port"), 7);
        m_text = values.getString(QStringLiteral("m_text"), QStringLiteral("x"));
        // What was loaded, children included, for tests that look at the raw value set.
        XmlContent xml;
        values.writeXml(xml);
        // Replaced on every fromValues call, so it shows only the most recent load, including the
        // constructor's empty one.
        m_loaded = xml.content();
    }
    const QString& className() const override { return s_className; }
    ConfigSection* clone() const override { return new AlphaConfig(*this); }
    // A whole-object copy assignment, base part included; the cast assumes other really is an
    // AlphaConfig.
    void assign(const ConfigSection& other) override { *this = static_cast<const AlphaConfig&>(other); }
    bool equals(const ConfigSection& other) const override
    {
        const auto& that = static_cast<const AlphaConfig&>(other);
        // m_loaded is left out, so two sections with equal fields compare equal whatever XML they
        // were loaded from.
        return m_flag == that.m_flag && m_port == that.m_port && m_text == that.m_text;
    }

    static const AlphaConfig& of(const ConfigSections& sections)
    {
        // find's result is dereferenced without a check, so sections must hold an AlphaConfig.
        return *static_cast<const AlphaConfig*>(sections.find(s_className));
    }

    void setName(const QString& name) { m_name = name; }

    bool m_flag = false;
    quint16 m_port = 0;
    QString m_text;
    QString m_loaded;

    // This is the key that of() looks up, and it differs from the storage name "alpha" given to
    // the base constructor.
    static inline const QString s_className = QStringLiteral("AlphaConfig");
};

class BetaConfig : public ConfigSection
{
public:
    // The label starts as "b" because fromValues reads it from an empty set.
    BetaConfig() : ConfigSection(QStringLiteral("beta")) { fromValues(ConfigSectionValues()); }

    ConfigSectionValues toValues() const override
    {
        ConfigSectionValues values;
        values.setString(QStringLiteral("m_label"), m_label);
        return values;
    }
    void fromValues(const ConfigSectionValues& values) override
    {
        m_label = values.getString(QStringLiteral("m_label"), QStringLiteral("b"));
    }
    const QString& className() const override { return s_className; }
    ConfigSection* clone() const override { return new BetaConfig(*this); }
    void assign(const ConfigSection& other) override { *this = static_cast<const BetaConfig&>(other); }
    bool equals(const ConfigSection& other) const override
    {
        // Only the label takes part in equality, since it is the only field.
        return m_label == static_cast<const BetaConfig&>(other).m_label;
    }

    static const BetaConfig& of(const ConfigSections& sections)
    {
        return *static_cast<const BetaConfig*>(sections.find(s_className));
    }

    QString m_label;

    static inline const QString s_className = QStringLiteral("BetaConfig");
};

// A section whose class name is chosen per object, which counts its live instances and
// notices being compared with a section of another class.
class NamedSection : public ConfigSection
{
public:
    // className sets what className() returns, storageName goes to the base constructor, and tag
    // is the one value saved.
    explicit NamedSection(const QString& className, int tag = 0, const QString& storageName = QStringLiteral("named"))
        : ConfigSection(storageName)
        , m_className(className)
        , m_tag(tag)
    {
        // Every constructor, including the copy, increments s_alive and the destructor decrements
        // it. The count therefore equals the number of live instances, clones included.
        ++s_alive;
    }
    NamedSection(const NamedSection& other)
        : ConfigSection(other)
        , m_className(other.m_className)
        , m_tag(other.m_tag)
    {
        ++s_alive;
    }
    ~NamedSection() override { --s_alive; }

    ConfigSectionValues toValues() const override
    {
        ConfigSectionValues values;
        // Stored as decimal text. A missing key reads back as "0", and any text that toInt cannot
        // parse also gives 0.
        values.setString(QStringLiteral("m_tag"), QString::number(m_tag));
        return values;
    }
    void fromValues(const ConfigSectionValues& values) override
    {
        m_tag = values.getString(QStringLiteral("m_tag"), QStringLiteral("0")).toInt();
    }
    const QString& className() const override { return m_className; }
    ConfigSection* clone() const override { return new NamedSection(*this); }
    // Copies the name and the tag but keeps this object's own class name.
    void assign(const ConfigSection& other) override
    {
        const auto& that = static_cast<const NamedSection&>(other);
        m_name = that.m_name;
        m_tag = that.m_tag;
    }
    bool equals(const ConfigSection& other) const override
    {
        // The flag is set before the tags are compared and is never cleared here, so a test must
        // reset it itself.
        if (other.className() != m_className)
            s_crossClassCompared = true;
        return m_tag == static_cast<const NamedSection&>(other).m_tag;
    }

    int tag() const { return m_tag; }

    static inline int s_alive = 0;
    static inline bool s_crossClassCompared = false;

private:
    QString m_className;
    int m_tag;
};
