// Where the instrument link keeps its settings: the file "orvt85.ini" in the registry's home
// directory (or beside the registry file), section [VNASettings]. The link library and the engine
// both find it through this one routine.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLinkSettingsFile = "orvt85.ini";
inline constexpr std::string_view kLinkSettingsSection = "VNASettings";

// The file in dir whose name equals name ignoring letter case, else dir/name.
std::string FindFileNoCase(const std::string &dir, std::string_view name);
// The settings file of the link.
std::string LinkSettingsPath();

} // namespace platform
