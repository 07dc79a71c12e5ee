// Finding the instrument link's settings file.
#include "platform/link_settings.h"

#include <filesystem>

#include "platform/ini.h"
#include "platform/registry.h"

namespace platform {

std::string FindFileNoCase(const std::string &dir, std::string_view name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (equalNoCase(entry, name))
      return (std::filesystem::path(dir) / entry).string();
  }
  return dir + "/" + std::string(name);
}

std::string LinkSettingsPath() {
  std::string home = RegQueryString(kDirectoriesKey, kHomeDirValue).value_or("");
  if (home.empty())
    home = registryConfigDir();
  return FindFileNoCase(home, kLinkSettingsFile);
}

} // namespace platform
