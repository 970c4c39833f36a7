#include "pelux_core/os_layer/system_error.h"

#include <cstring>

namespace os_layer {

QString systemErrorText(int code, bool* known)
{
    // strerrordesc_np tells a known code from an unknown one; strerror_r then gives
    // the text in the user's language.
    if (code < 0 || strerrordesc_np(code) == nullptr) {
        *known = false;
        return QString();
    }
    *known = true;
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

}  // namespace os_layer
