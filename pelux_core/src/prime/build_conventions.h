#pragma once

namespace prime {

// The panel keeps its Windows conventions on every OS it is built for: resource files
// beside the executable, the Windows font families and the web distribution channel.
// Branches for other conventions stay in the code, switched off by this one constant.
inline constexpr bool kWindowsConventions = true;

}  // namespace prime
