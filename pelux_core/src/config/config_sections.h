#pragma once

#include <QList>
#include <QString>

class ApplicationConfig;
class ConfigSection;
class XmlContent;

// The owning list of configuration sections: at most one section per class, in
// ascending order of class name (QString's order). Copies clone every section.
class ConfigSections
{
public:
    // Read-only iteration in list order.
    class const_iterator
    {
    public:
        using value_type = const ConfigSection*;
        using difference_type = qsizetype;

        const_iterator() = default;
        const ConfigSection* operator*() const { return *m_it; }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator& other) const { return m_it != other.m_it; }

    private:
        friend class ConfigSections;
        explicit const_iterator(QList<ConfigSection*>::const_iterator it) : m_it(it) {}
        QList<ConfigSection*>::const_iterator m_it;
    };

    ConfigSections() = default;
    // Takes ownership of every section. The first section of a class stays, later ones
    // of the same class are deleted; the list is ordered by class name.
    explicit ConfigSections(const QList<ConfigSection*>& sections);
    ConfigSections(const ConfigSections& other);
    ConfigSections& operator=(const ConfigSections& other);
    ConfigSections(ConfigSections&& other) noexcept;
    ConfigSections& operator=(ConfigSections&& other) noexcept;
    ~ConfigSections();

    void clear();

    // Same count and, position by position, sections of the same class with equal fields.
    bool operator==(const ConfigSections& other) const;
    bool operator!=(const ConfigSections& other) const { return !(*this == other); }

    // The section of exactly this class name, or null; the list keeps ownership.
    const ConfigSection* find(const QString& className) const;
    ConfigSection* find(const QString& className);

    // Clones of the first list's sections and of the second list's sections whose class
    // the first list lacks, ordered by class name. Neither input changes.
    static ConfigSections merged(const ConfigSections& first, const ConfigSections& second);

    qsizetype size() const { return m_sections.size(); }
    bool isEmpty() const { return m_sections.isEmpty(); }
    const ConfigSection* at(qsizetype index) const { return m_sections.at(index); }
    const_iterator begin() const { return const_iterator(m_sections.cbegin()); }
    const_iterator end() const { return const_iterator(m_sections.cend()); }

    // Prints every section inside a "config-sections" tag.
    void toXml(XmlContent& xml) const;

private:
    // Loading fills the held sections in place.
    friend class ApplicationConfig;

    QList<ConfigSection*> m_sections;
};
