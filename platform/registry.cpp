// Registry stand-in over one INI file in the user's configuration directory.
#include "platform/registry.h"

#include "platform/ini.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// Serves string lookups and stores from one INI file whose path is worked out afresh on each call
// from the environment or the user's home. Both entry points drop the hive from the key path, so a
// value stored under one hive is found under another. Lookups go through a process-wide cached
// document that is checked against the file's stat data, while a store marks that cache invalid
// and then writes to the file itself.
std::string envValue(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Drops a leading hive word; the stand-in holds the current user's values only.
std::string_view withoutHive(std::string_view keyPath) {
  // Leading backslashes go first so that the hive word, if there is one, is the first component:
  // "\HKCU\Software\X\" ends as "Software\X", and a bare "HKCU" as an empty key. The match is
  // case-sensitive, so "hkcu\X" keeps its first word.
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

// The user's home: $HOME, else the password database's entry; empty when neither knows it.
std::string homeDirectory() {
  std::string home = envValue("HOME");
  if (!home.empty())
    return home;
  const struct passwd *pw = ::getpwuid(::geteuid());
  return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
}

// The registry file as last read, kept until the file changes: one lookup after another reads it
// once.
struct RegistryCache {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified {};
  IniDocument doc;
  bool valid = false;
};

RegistryCache &registryCache() {
  static RegistryCache cache;
  return cache;
}

// The reference points into the one shared cache, so a later call that reloads replaces what it
// refers to.
const IniDocument &registryDocument(const std::string &path) {
  RegistryCache &c = registryCache();
  struct stat st {};
  // The stat comes before the read: if the file changes in between, the older stamp is kept, and
  // the next lookup sees a mismatch and reads again.
  const bool present = ::stat(path.c_str(), &st) == 0;
  if (c.valid && present && c.path == path && c.device == st.st_dev && c.inode == st.st_ino &&
      c.size == st.st_size && c.modified.tv_sec == st.st_mtim.tv_sec &&
      c.modified.tv_nsec == st.st_mtim.tv_nsec)
    return c.doc;
  c = RegistryCache{};
  iniRead(path, c.doc);
  // With no file to stamp, the cache stays invalid and the next lookup tries the file again.
  if (present) {
    c.path = path;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    c.size = st.st_size;
    c.modified = st.st_mtim;
    c.valid = true;
  }
  return c.doc;
}

} // namespace

std::string registryFilePath() {
  std::string explicitPath = envValue("ORVANE_REGISTRY");
  if (!explicitPath.empty())
    return explicitPath;
  const std::string dir = registryConfigDir();
  return dir.empty() ? std::string() : dir + "/registry.ini";
}

std::string registryConfigDir() {
  std::string explicitPath = envValue("ORVANE_REGISTRY");
  if (!explicitPath.empty()) {
    // A bare file name such as "my.ini" has no parent, so the result is "." rather than empty,
    // which would mean that no directory is known.
    std::filesystem::path parent = std::filesystem::path(explicitPath).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
  }
  std::string xdg = envValue("XDG_CONFIG_HOME");
  if (!xdg.empty())
    return xdg + "/orvane";
  // Never the current directory: without a home there is no registry to write.
  const std::string home = homeDirectory();
  return home.empty() ? std::string() : home + "/.config/orvane";
}

std::optional<std::string> RegQueryString(std::string_view keyPath, std::string_view valueName) {
  const std::string path = registryFilePath();
  if (path.empty())
    return std::nullopt;
  return registryDocument(path).get(withoutHive(keyPath), valueName);
}

bool RegSetString(std::string_view keyPath, std::string_view valueName, std::string_view value) {
  const std::string path = registryFilePath();
  if (path.empty())
    return false;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    // Only a folder missing until now is narrowed to its owner; an existing one keeps its mode.
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
  }
  // Dropped explicitly because a rewrite of equal size within one timestamp tick could match the
  // old stamp.
  registryCache().valid = false;
  return iniWriteString(path, withoutHive(keyPath), valueName, value);
}

} // namespace platform
