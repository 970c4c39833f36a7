#pragma once

#include "pelux_core/prime/build_conventions.h"

namespace tool_widget_impl {

// Desktop builds give a tool a window of its own on request and tie it to its host's
// showing and hiding; the other branch (tool windows that stay on top with a title bar
// of their own, a back arrow on a maximized overlay) belongs to builds the panel does
// not have.
inline constexpr bool kDesktopToolWindows = prime::kWindowsConventions;

}  // namespace tool_widget_impl
