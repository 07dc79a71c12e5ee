// Where the instrument link finds its definition file: the registry's home directory, the
// settings file "orvt85.ini" there, its "DataFile" directory, and "VANTOR.DAT" in that.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/link_settings.h"

namespace vantor {

using platform::kLinkSettingsFile;
using platform::kLinkSettingsSection;
inline constexpr std::string_view kLinkDataFileKey = "DataFile";
inline constexpr std::string_view kDefinitionFileName = "VANTOR.DAT";
// The longest DataFile value read; a longer one counts as absent, never cut.
inline constexpr std::size_t kMaxDataFileText = 259;

// The settings file of the link and the case-blind file lookup: one routine for the link and
// the engine.
using platform::FindFileNoCase;
using platform::LinkSettingsPath;
// The definition file, or nothing when DataFile is absent, empty or too long. Where two files or
// more differ from the settings or the definition file's name in letter case alone, a notice names
// them and none is read.
std::optional<std::string> DefinitionFilePath();

} // namespace vantor
