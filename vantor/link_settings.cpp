// Finding the link's settings and definition files.
#include "vantor/link_settings.h"

#include "platform/ini.h"
#include "platform/registry.h"
#include "vantor/tokenizer.h"

#include <filesystem>

namespace vantor {

std::string FindFileNoCase(const std::string &dir, std::string_view name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (EqualsNoCase(entry, name))
      return (std::filesystem::path(dir) / entry).string();
  }
  return dir + "/" + std::string(name);
}

std::string LinkSettingsPath() {
  std::string home =
      platform::RegQueryString(platform::kDirectoriesKey, platform::kHomeDirValue).value_or("");
  if (home.empty())
    home = platform::registryConfigDir();
  return FindFileNoCase(home, kLinkSettingsFile);
}

std::optional<std::string> DefinitionFilePath() {
  const auto dataDir = platform::iniFind(LinkSettingsPath(), kLinkSettingsSection, kLinkDataFileKey);
  if (!dataDir || dataDir->empty() || dataDir->size() > kMaxDataFileText)
    return std::nullopt;
  return FindFileNoCase(*dataDir, kDefinitionFileName);
}

} // namespace vantor
