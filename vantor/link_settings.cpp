// Finding the link's settings and definition files.
#include "vantor/link_settings.h"

#include "platform/ini.h"
#include "vantor/notice.h"

namespace vantor {

namespace {

// Files whose names differ from the one sought in letter case alone: none is read, and the user
// is told which.
void TellClash(const std::string &path, const std::vector<std::string> &clash) {
  if (!clash.empty())
    VantorNotice(path + " is not there, and the names " + platform::ClashNames(clash) +
                 " differ from it only in letter case: none of them is read");
}

} // namespace

std::optional<std::string> DefinitionFilePath() {
  std::vector<std::string> clash;
  const std::string settings = LinkSettingsPath(&clash);
  TellClash(settings, clash);
  const auto dataDir = platform::iniFind(settings, kLinkSettingsSection, kLinkDataFileKey);
  if (!dataDir || dataDir->empty() || dataDir->size() > kMaxDataFileText)
    return std::nullopt;
  const std::string path = FindFileNoCase(*dataDir, kDefinitionFileName, &clash);
  TellClash(path, clash);
  return path;
}

} // namespace vantor
