#pragma once

#include <QByteArray>
#include <QString>

namespace os_layer {

// Per-user registry values, in the shape of SHSetValueA, SHDeleteValueA, RegOpenKeyA,
// SHEnumValueA and RegCloseKey. Key paths, value names and string values travel as
// UTF-8; key paths and value names of the store compare without regard to case.
//
// On this OS:
// - the key "Software\Microsoft\Windows\CurrentVersion\Run" is the XDG autostart
//   folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart): each value is a
//   desktop entry "<value name>.desktop" whose Exec line is the value's command line
//   (a program and its arguments in the quoting of command_line.h). Value names are
//   file names there, so they compare case-sensitively, and a name holding "/" is
//   refused, so no value reaches outside the folder. Entries without an Exec line
//   enumerate as values that are not strings.
// - every other key lives in one per-user store file (registryStorePath()), a text
//   file of "[key path]" sections and "name"=value lines: "text" for strings,
//   hex(<type>):0a,0b for anything else. A file this layer cannot parse is left
//   alone and reported with kErrorBadStore.
// Results are 0 or an errno value (see system_error.h).
enum class RegistryRoot { CurrentUser };

inline constexpr quint32 kRegNone = 0;
inline constexpr quint32 kRegSz = 1;
inline constexpr quint32 kRegExpandSz = 2;
inline constexpr quint32 kRegBinary = 3;
inline constexpr quint32 kRegDword = 4;

struct RegistryKey;
using RegKeyHandle = RegistryKey*;

// Sets a value, creating the key when needed. String data carry a terminating NUL.
int regSetValue(RegistryRoot root, const QByteArray& subKey, const QByteArray& valueName, quint32 type,
                const QByteArray& data);

// Deletes a value; kErrorFileNotFound when the value or its key is not there.
int regDeleteValue(RegistryRoot root, const QByteArray& subKey, const QByteArray& valueName);

// Opens a key for enumeration (its values as they are now); kErrorFileNotFound when
// the key is not there.
int regOpenKey(RegistryRoot root, const QByteArray& subKey, RegKeyHandle* key);

// The value at `index`: kErrorNoMoreItems past the last one, kErrorMoreData when the
// name (with its NUL) or the data do not fit the given capacities in bytes,
// kErrorUnreadableValue with `name` set when an autostart entry cannot be read (a
// broken link, not a regular file, no read access); the next index goes on.
int regEnumValue(RegKeyHandle key, quint32 index, QByteArray* name, quint32 nameCapacity, quint32* type,
                 QByteArray* data, quint32 dataCapacity);

int regCloseKey(RegKeyHandle key);

QString autostartDirectory();
QString registryStorePath();

}  // namespace os_layer
