// Registry stand-in: the registry values that the programs read live in one INI file, one
// section per key path (without the hive) and one INI key per value name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The registry file: $ORVANE_REGISTRY when set and not empty, else
// $XDG_CONFIG_HOME/orvane/registry.ini, else ~/.config/orvane/registry.ini (the home from $HOME or
// the password database). Empty when no home is known: then nothing is read or written.
std::string registryFilePath();

// The directory that holds the registry file (no trailing separator); empty as above.
std::string registryConfigDir();

// Reads a string value. keyPath may begin with a hive ("HKEY_CURRENT_USER\", "HKCU\" ...),
// which is dropped: "HKCU\Software\Korvane\Orvane QE\8.5\Directories" reads section
// [Software\Korvane\Orvane QE\8.5\Directories]. Nothing when the file, key or value is absent,
// or when the file is not a regular file of at most 1 MiB. The file is read again only when it
// has changed.
std::optional<std::string> RegQueryString(std::string_view keyPath, std::string_view valueName);

// Stores a string value, creating the file and its directory when needed; false on failure.
bool RegSetString(std::string_view keyPath, std::string_view valueName, std::string_view value);

// The key path under which the design environment keeps its directories ("Home Dir").
inline constexpr std::string_view kDirectoriesKey = "Software\\Korvane\\Orvane QE\\8.5\\Directories";
inline constexpr std::string_view kHomeDirValue = "Home Dir";

} // namespace platform
