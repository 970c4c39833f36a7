#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

class XmlContent;

// The all-text form of one configuration section: ordered key/value pairs plus ordered,
// named child sets. Keys may be slash-separated paths into child sets ("a/b/c" is the
// key c of child b of child a). Booleans are kept as "TRUE"/"FALSE", numbers in decimal.
//
// A value set owns its children and is never copied, only moved.
class ConfigSectionValues
{
public:
    // The owned child sets, in order of creation.
    class Children
    {
    public:
        Children() = default;
        ~Children();
        Children(const Children&) = delete;
        Children& operator=(const Children&) = delete;
        Children(Children&& other) noexcept;
        Children& operator=(Children&& other) noexcept;

        // Destroys every child set (each of them destroys its own children first).
        void deleteAll();

        ConfigSectionValues* find(const QString& name) const;
        ConfigSectionValues* append(const QString& name);
        const QList<QPair<QString, ConfigSectionValues*>>& items() const { return m_items; }

    private:
        QList<QPair<QString, ConfigSectionValues*>> m_items;
    };

    ConfigSectionValues() = default;
    ~ConfigSectionValues();
    ConfigSectionValues(const ConfigSectionValues&) = delete;
    ConfigSectionValues& operator=(const ConfigSectionValues&) = delete;
    ConfigSectionValues(ConfigSectionValues&& other) noexcept = default;
    ConfigSectionValues& operator=(ConfigSectionValues&& other) noexcept = default;

    bool find(const QString& key, QString* value) const;
    ConfigSectionValues* findChild(const QString& name) const;
    ConfigSectionValues* child(const QString& name);

    QString getString(const QString& key, const QString& defaultValue) const;
    bool getBool(const QString& key, bool defaultValue) const;
    quint16 getUShort(const QString& key, quint16 defaultValue) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setUShort(const QString& key, quint16 value);

    // The set's own pairs and its children, both in order.
    const QList<QPair<QString, QString>>& values() const { return m_values; }
    const Children& children() const { return m_children; }

    // Prints the pairs as value elements, then every child set as a nested tag.
    void writeXml(XmlContent& xml) const;

private:
    QList<QPair<QString, QString>> m_values;
    Children m_children;
};
