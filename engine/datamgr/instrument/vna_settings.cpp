// The instrument-link settings, read from the link's settings file, and the loading of the
// instrument library from its configured absolute path only.
#include "engine/datamgr/instrument/vna_settings.h"

#include <dlfcn.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "platform/ini.h"
#include "platform/link_settings.h"

namespace qjeng::dm {

namespace {

constexpr const char *kModule = "vnasettings";

std::optional<std::string> setting(std::string_view key) {
  std::vector<std::string> clash;
  const std::string path = platform::LinkSettingsPath(&clash);
  // Settings files whose names differ from the one sought in letter case alone: none is read.
  if (!clash.empty())
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kNameCaseClash, path,
             platform::ClashNames(clash));
  return platform::iniFind(path, platform::kLinkSettingsSection, key);
}

void invalid(std::string_view key, const char *why) {
  DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kVnaSetting, std::string(key),
           platform::LinkSettingsPath(), std::string(why));
}

// A whole decimal integer, or nothing.
std::optional<long> wholeNumber(const std::string &text) {
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0)
    return std::nullopt;
  return v;
}

// The directory of the engine's own file (the shared library, or the program it is linked into).
std::string engineDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&engineDirectory), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string() : own.parent_path().string();
}

// The configured library's path, or nothing (after a message when VNALib is not absolute).
std::optional<std::string> libraryPath() {
  const std::optional<std::string> configured = setting(kVnaLibKey);
  if (configured && !configured->empty()) {
    if (!std::filesystem::path(*configured).is_absolute()) {
      invalid(kVnaLibKey, "not an absolute path");
      return std::nullopt;
    }
    return configured;
  }
  const std::string dir = engineDirectory();
  if (dir.empty())
    return std::nullopt;
  return (std::filesystem::path(dir) / kVnaDefaultLibrary).string();
}

} // namespace

int32_t IsVNAEnabled() {
  const std::optional<std::string> on = setting(kVnaEnabledKey);
  return on && wholeNumber(*on) == 1L ? 1 : 0;
}

int32_t InitReadVNASettings(int32_t &out1, int32_t &out2, int32_t &ports, double &refZ, int32_t &out5,
                            int32_t &out6) {
  out1 = out2 = out5 = out6 = 0;
  ports = 0;
  refZ = 0.0;
  const std::optional<std::string> p = setting(kVnaPortsKey);
  const std::optional<long> count = p ? wholeNumber(*p) : std::optional<long>(2);
  if (!count || *count < 1 || *count > kVnaMaxPorts) {
    invalid(kVnaPortsKey, "a port count of 1 to 23 is needed");
    return 1;
  }
  double z = 50.0;
  if (const std::optional<std::string> r = setting(kVnaRefZKey)) {
    char *end = nullptr;
    z = std::strtod(r->c_str(), &end);
    if (end == r->c_str() || *end != '\0' || !(z > 0.0) || !std::isfinite(z)) {
      invalid(kVnaRefZKey, "a reference impedance above 0 ohms is needed");
      return 1;
    }
  }
  if (!libraryPath())
    return 1;
  ports = static_cast<int32_t>(*count);
  refZ = z;
  return 0;
}

void *GetVNAFunctionPointer(const char *name) {
  static std::map<std::string, void *> handles; // one dlopen per path; libraries stay loaded
  if (name == nullptr)
    return nullptr;
  const std::optional<std::string> path = libraryPath();
  if (!path)
    return nullptr;
  auto it = handles.find(*path);
  if (it == handles.end()) {
    std::error_code ec;
    void *handle =
        std::filesystem::is_regular_file(*path, ec) ? dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (handle == nullptr)
      return nullptr;
    it = handles.emplace(*path, handle).first;
  }
  return dlsym(it->second, name);
}

} // namespace qjeng::dm
