// Registry stand-in over one INI file in the user's configuration directory.
#include "platform/registry.h"

#include "platform/ini.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

std::string envValue(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Drops a leading hive word; the stand-in holds the current user's values only.
std::string_view withoutHive(std::string_view keyPath) {
  while (!keyPath.empty() && keyPath.front() == '\\')
    keyPath.remove_prefix(1);
  std::size_t sep = keyPath.find('\\');
  std::string_view first = keyPath.substr(0, sep);
  if (first.size() >= 2 && (first.substr(0, 5) == "HKEY_" || first == "HKCU" || first == "HKLM" ||
                            first == "HKCR" || first == "HKU"))
    keyPath = (sep == std::string_view::npos) ? std::string_view() : keyPath.substr(sep + 1);
  while (!keyPath.empty() && keyPath.back() == '\\')
    keyPath.remove_suffix(1);
  return keyPath;
}

} // namespace

std::string registryFilePath() {
  std::string explicitPath = envValue("ORVANE_REGISTRY");
  if (!explicitPath.empty())
    return explicitPath;
  return registryConfigDir() + "/registry.ini";
}

std::string registryConfigDir() {
  std::string explicitPath = envValue("ORVANE_REGISTRY");
  if (!explicitPath.empty()) {
    std::filesystem::path parent = std::filesystem::path(explicitPath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
  }
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty())
    return xdg + "/orvane";
  std::string home = envValue("HOME");
  return (home.empty() ? std::string(".") : home) + "/.config/orvane";
}

std::optional<std::string> RegQueryString(std::string_view keyPath, std::string_view valueName) {
  return iniFind(registryFilePath(), withoutHive(keyPath), valueName);
}

bool RegSetString(std::string_view keyPath, std::string_view valueName, std::string_view value) {
  std::string path = registryFilePath();
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty())
    std::filesystem::create_directories(parent, ec);
  return iniWriteString(path, withoutHive(keyPath), valueName, value);
}

} // namespace platform
