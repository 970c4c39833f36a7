#pragma once

#include "pelux_core/config/config_section_values.h"

#include <QString>

class XmlContent;

// One typed settings section. The store converts, copies and compares sections only
// through these virtual operations, so it never needs to know their classes.
//
// A concrete section reads its defaults in its constructor (fromValues on an empty
// set), converts each field under its member name, and returns a process-wide constant
// from className(), the key under which section lists find it.
class ConfigSection
{
public:
    explicit ConfigSection(const QString& name);
    virtual ~ConfigSection();

    // Every field under its key, in declared order.
    virtual ConfigSectionValues toValues() const = 0;
    // Every field from its key; a missing or unreadable value gives the field's default.
    virtual void fromValues(const ConfigSectionValues& values) = 0;
    virtual const QString& className() const = 0;
    // A new section of the same class with the same storage name and fields; caller owns it.
    virtual ConfigSection* clone() const = 0;
    // Copies storage name and fields from a section of the same class.
    virtual void assign(const ConfigSection& other) = 0;
    // Compares the fields of a section of the same class; the storage name is not compared.
    virtual bool equals(const ConfigSection& other) const = 0;

    // The storage name: the section's subgroup in the settings store.
    const QString& name() const { return m_name; }

    // Prints the section's values inside a "subsystem-config" tag.
    void toXml(XmlContent& xml) const;

protected:
    ConfigSection(const ConfigSection&) = default;
    ConfigSection& operator=(const ConfigSection&) = default;

    QString m_name;
};
