// Finding the instrument link's settings file.
#include "platform/link_settings.h"

#include <algorithm>
#include <filesystem>

#include "platform/ini.h"
#include "platform/registry.h"

namespace platform {

std::string FindFileNoCase(const std::string &dir, std::string_view name, std::vector<std::string> *clash) {
  if (clash != nullptr)
    clash->clear();
  const std::string exact = dir + "/" + std::string(name);
  std::error_code ec;
  // symlink_status() does not follow links, so a link of the exact name counts even when its
  // target is missing.
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec)))
    return exact;
  // The directory's order is no choice: only a name that no other shares ignoring case is taken.
  std::vector<std::string> matches;
  // Errors end the loop instead of throwing; a directory that cannot be opened gives no matches,
  // and the exact path is returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (equalNoCase(entry, name))
      matches.push_back(entry);
  }
  if (matches.size() == 1)
    return (std::filesystem::path(dir) / matches.front()).string();
  if (matches.size() > 1 && clash != nullptr) {
    // Sorted so that a message lists the names alike whatever order the directory gives.
    std::sort(matches.begin(), matches.end());
    *clash = std::move(matches);
  }
  return exact;
}

std::string LinkSettingsPath(std::vector<std::string> *clash) {
  // An absent value and an empty one are treated alike: both fall back to the registry file's
  // directory.
  std::string home = RegQueryString(kDirectoriesKey, kHomeDirValue).value_or("");
  if (home.empty())
    home = registryConfigDir();
  return FindFileNoCase(home, kLinkSettingsFile, clash);
}

std::string ClashNames(const std::vector<std::string> &names) {
  std::string text;
  // The last name follows " and ", those between follow a comma; a single name stands alone.
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

} // namespace platform
