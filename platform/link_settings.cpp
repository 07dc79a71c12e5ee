// Finding the instrument link's settings file.
#include "platform/link_settings.h"

#include <cctype>
#include <filesystem>

#include "platform/registry.h"

namespace platform {

namespace {
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
} // namespace

std::string FindFileNoCase(const std::string &dir, std::string_view name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (equalsNoCase(entry, name))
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
