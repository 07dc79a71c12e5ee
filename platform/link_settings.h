// Where the instrument link keeps its settings: the file "orvt85.ini" in the registry's home
// directory (or beside the registry file), section [VNASettings]. The link library and the engine
// both find it through this one routine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kLinkSettingsFile = "orvt85.ini";
inline constexpr std::string_view kLinkSettingsSection = "VNASettings";

// The file of dir named `name`: a file of exactly that name first; else the one file whose name
// equals it ignoring letter case. Else dir/name: when there is no such file, or when there are
// several that differ from name in letter case alone and none is the one meant more than another;
// their names (sorted) are then in `clash`, when given, for the caller to name them.
std::string FindFileNoCase(const std::string &dir, std::string_view name,
                           std::vector<std::string> *clash = nullptr);
// The settings file of the link (`clash` as FindFileNoCase gives it).
std::string LinkSettingsPath(std::vector<std::string> *clash = nullptr);
// "A and B" (and "A, B and C"): names of a clash as a message lists them.
std::string ClashNames(const std::vector<std::string> &names);

} // namespace platform
