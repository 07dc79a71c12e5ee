// Where the instrument link finds its definition file: the registry's home directory, the
// settings file "orvt85.ini" there, its "DataFile" directory, and "VANTOR.DAT" in that.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantor {

inline constexpr std::string_view kLinkSettingsFile = "orvt85.ini";
inline constexpr std::string_view kLinkSettingsSection = "VNASettings";
inline constexpr std::string_view kLinkDataFileKey = "DataFile";
inline constexpr std::string_view kDefinitionFileName = "VANTOR.DAT";
// The longest DataFile value read; a longer one counts as absent, never cut.
inline constexpr std::size_t kMaxDataFileText = 259;

// The file in dir whose name equals name ignoring letter case, else dir/name.
std::string FindFileNoCase(const std::string &dir, std::string_view name);
// The settings file of the link.
std::string LinkSettingsPath();
// The definition file, or nothing when DataFile is absent, empty or too long.
std::optional<std::string> DefinitionFilePath();

} // namespace vantor
