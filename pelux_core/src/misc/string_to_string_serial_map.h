#pragma once

#include <QList>
#include <QPair>
#include <QString>

// String pairs in order of first insertion, with unique, case-sensitive keys.
class StringToStringSerialMap
{
public:
    // Appends the pair, or replaces the value of an existing key in its place.
    void insert(const QString& key, const QString& value);
    int count() const;
    // False when `index` is negative or not below count().
    bool entryAt(int index, QString* key, QString* value) const;

private:
    QList<QPair<QString, QString>> m_entries;
};
