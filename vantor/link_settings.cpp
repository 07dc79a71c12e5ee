// Finding the link's settings and definition files.
#include "vantor/link_settings.h"

#include "platform/ini.h"

namespace vantor {

std::optional<std::string> DefinitionFilePath() {
  const auto dataDir = platform::iniFind(LinkSettingsPath(), kLinkSettingsSection, kLinkDataFileKey);
  if (!dataDir || dataDir->empty() || dataDir->size() > kMaxDataFileText)
    return std::nullopt;
  return FindFileNoCase(*dataDir, kDefinitionFileName);
}

} // namespace vantor
