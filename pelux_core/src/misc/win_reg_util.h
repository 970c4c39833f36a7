#pragma once

#include "pelux_core/misc/string_to_string_serial_map.h"
#include "pelux_core/os_layer/registry.h"

#include <QString>

// The registry root keys this OS layer provides: the current user's values only.
using HKEY = os_layer::RegistryRoot;
inline constexpr HKEY HKEY_CURRENT_USER = os_layer::RegistryRoot::CurrentUser;

// String values under a registry key. Every failure is logged at critical level and
// reported by the result.
class WinRegUtil
{
public:
    // Sets a string value, creating the key when needed.
    static bool writeString(HKEY root, const QString& subKey, const QString& valueName, const QString& value);
    // Deletes the value; a value or key that is not there counts as success.
    static bool deleteStringIfAny(HKEY root, const QString& subKey, const QString& valueName);
    // Replaces `values` by all string values of the key; a missing key gives true and
    // leaves `values` as it was. A value that cannot be read is skipped with a warning.
    static bool enumStringValues(HKEY root, const QString& subKey, StringToStringSerialMap& values);
    // "Error(<code>) - <system text>" for the result codes of the OS layer.
    static QString errorMessage(int code);
};
