#pragma once

#include <QString>

#include <cerrno>

namespace os_layer {

// Result codes of this layer: 0 for success, otherwise an errno value.
inline constexpr int kErrorSuccess = 0;
inline constexpr int kErrorFileNotFound = ENOENT;    // a key, value or file that is not there
inline constexpr int kErrorAlreadyExists = EEXIST;   // a named event owned by another process
inline constexpr int kErrorMoreData = EOVERFLOW;     // a name or value larger than the caller's buffer
inline constexpr int kErrorNoMoreItems = ENODATA;    // enumeration past the last value
inline constexpr int kErrorInvalidParameter = EINVAL;
inline constexpr int kErrorBadStore = EBADMSG;       // a store file this layer cannot parse
inline constexpr int kErrorUnreadableValue = EIO;    // a value that is there but cannot be read

// The system's text for a code, in the user's language, or an empty string with
// *known false when the system has no text for it.
QString systemErrorText(int code, bool* known);

}  // namespace os_layer
