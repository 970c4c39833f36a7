/*
 * Keeps string pairs in a list in insertion order, so insert looks up a key by linear scan and a
 * repeated key overwrites its value in its old position.
 */
#include "pelux_core/misc/string_to_string_serial_map.h"

void StringToStringSerialMap::insert(const QString& key, const QString& value)
{
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

int StringToStringSerialMap::count() const
{
    return int(m_entries.size());
}

bool StringToStringSerialMap::entryAt(int index, QString* key, QString* value) const
{
    if (index < 0 || index >= count())
        return false;
    // Either out pointer may be null to skip reading that part.
    if (key)
        *key = m_entries.at(index).first;
    if (value)
        *value = m_entries.at(index).second;
    return true;
}
