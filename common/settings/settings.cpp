// The per-user settings file and its "qjenv" section, environment settings and the console
// shell escape.
#include "common/settings/settings.h"

#include "common/text/text.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace common {
namespace {

constexpr std::string_view kSettingsSection = "qjenv";
constexpr std::string_view kUnknownExeName = "ORV85.INI";
constexpr std::string_view kScratchFileName = "qbTEMP";

// The settings layer's own state: one block, reset by settings_reset.
struct SettingsState {
  bool shellAssumeTerminal = false;                  // ShellCmd runs without a terminal on stdin
  std::set<std::string, std::less<>> noticedTooLong; // keys whose over-long value was reported
  std::time_t clockStart = std::time(nullptr);       // the elapsed-time clock's start
};

SettingsState &settingsState() {
  static SettingsState state;
  return state;
}

std::string executableBaseName() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.filename().empty())
    return {};
  return exe.filename().string();
}

// The file in dir whose name equals name ignoring case; an exact match is preferred and among
// several others the first in name order is taken, so the choice does not depend on the
// directory's order.
std::string findNoCase(const std::string &dir, const std::string &name) {
  std::error_code ec;
  std::string best;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string candidate = entry.path().filename().string();
    if (candidate == name)
      return candidate;
    if (equalNoCase(candidate, name) && (best.empty() || candidate < best))
      best = candidate;
  }
  return best.empty() ? name : best;
}

// Reports a value too long to be used, once per key, and treats it as absent.
void noticeTooLong(std::string_view key, std::size_t length, std::size_t limit) {
  std::set<std::string, std::less<>> &noticed = settingsState().noticedTooLong;
  std::string k(key);
  if (noticed.count(k) != 0)
    return;
  noticed.insert(k);
  std::fprintf(stderr,
               "Settings value %s is %zu characters long; at most %zu can be used, so it is ignored.\n",
               k.c_str(), length, limit);
}

// The value of a setting for use as a path, or nothing when absent or too long.
std::optional<std::string> pathSetting(std::string_view key, std::size_t limit) {
  std::string value = settings_get(key);
  if (value.empty())
    return std::nullopt;
  if (value.size() > limit) {
    noticeTooLong(key, value.size(), limit);
    return std::nullopt;
  }
  return value;
}

// State of the encrypted-library reader: no such reader exists, but its reset must work.
struct LibReaderState {
  std::array<std::vector<char>, 4> buffers;
  int fd = -1;
  std::array<int32_t, 2> flags{};
};
LibReaderState &libReader() {
  static LibReaderState state;
  return state;
}

} // namespace

std::string settings_file_path() {
  std::string home =
      platform::RegQueryString(platform::kDirectoriesKey, platform::kHomeDirValue).value_or(std::string());
  if (home.empty())
    home = platform::registryConfigDir();
  if (home.empty())
    return {}; // no home is known: no settings file
  while (home.size() > 1 && home.back() == '/')
    home.pop_back();
  std::string base = executableBaseName();
  std::string name = base.empty() ? std::string(kUnknownExeName) : base + ".ini";
  return home + "/" + findNoCase(home, name);
}

std::string settings_get(std::string_view key) {
  std::string k(trimmedRight(key));
  return platform::iniLoad(settings_file_path()).get(kSettingsSection, k).value_or(std::string());
}

int32_t settings_get_ichr(std::string_view key, std::span<int32_t> chars) {
  std::optional<std::string> value = pathSetting(key, kMaxSettingText);
  std::string text = value.value_or(std::string());
  if (chars.empty())
    return 0;
  cstr_to_ichr(text, chars);
  return static_cast<int32_t>(std::min(text.size(), chars.size() - 1));
}

void GetEnvSet(std::string_view name, std::span<char> result) {
  putPadded("", result);
  std::string key(trimmedRight(name));
  std::size_t first = key.find_first_not_of(' ');
  if (first == std::string::npos)
    return;
  key.erase(0, first);
  std::optional<std::string> value = pathSetting(key, std::min(kMaxSettingText, result.size()));
  if (value)
    putPadded(*value, result);
}

void temp_key_ichr(std::span<int32_t> chars) { cstr_to_ichr(kScratchFileName, chars); }

std::string cdate_text() {
  std::time_t now = std::time(nullptr);
  std::array<char, 32> buffer{};
  if (ctime_r(&now, buffer.data()) == nullptr)
    return {};
  return std::string(buffer.data());
}

double clock_seconds(int32_t flag) {
  std::time_t &start = settingsState().clockStart;
  std::time_t now = std::time(nullptr);
  if (flag == 1) {
    start = now;
    return 0.0;
  }
  return static_cast<double>(now - start);
}

int32_t file_text_kind(std::string_view fileName) {
  constexpr std::size_t kProbeBytes = 1000;
  std::string name(trimmedRight(fileName));
  std::FILE *f = platform::OpenRegularFile(name);
  if (f == nullptr)
    return 0;
  std::array<unsigned char, kProbeBytes> bytes{};
  std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] > 127)
      return 2;
  return 1;
}

int32_t ShellCmd(std::string_view text) {
  if (!settingsState().shellAssumeTerminal && ::isatty(STDIN_FILENO) == 0)
    return 1;
  std::string command(trimmedRight(text));
  if (command.find_first_not_of(' ') == std::string::npos)
    return 1;
  std::fflush(nullptr); // keep our own output ahead of the command's
  std::string sh = "/bin/sh";
  std::string dashC = "-c";
  std::array<char *, 4> argv{sh.data(), dashC.data(), command.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
    return 1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

void SetShellCmdAssumeTerminal(bool on) { settingsState().shellAssumeTerminal = on; }

void settings_reset() {
  settingsState() = SettingsState{};
  lib_reader_reset();
}

void lib_probe_file(std::string_view fileName, int32_t &encrypted, int32_t &status) {
  constexpr std::size_t kProbeLine = 80;
  libReader().flags = {0, 0};
  status = 0;
  encrypted = 0;
  std::string name(trimmedRight(fileName));
  // Only a regular file is probed: a device or FIFO named as a library could block or never end.
  std::FILE *f = platform::OpenRegularFile(name);
  if (f == nullptr) {
    status = 29;
    return;
  }
  // Reads one line, keeping its first kProbeLine characters; false at the end of the file.
  auto readLine = [f](std::string &line) {
    line.clear();
    int c = std::fgetc(f);
    if (c == EOF)
      return false;
    for (; c != EOF && c != '\n'; c = std::fgetc(f))
      if (line.size() < kProbeLine)
        line += static_cast<char>(c);
    return true;
  };
  std::string line;
  // The version line is looked for but its number is not used.
  while (readLine(line) && line.find("Version") == std::string::npos) {
  }
  std::rewind(f);
  if (readLine(line) && readLine(line) && line.find("ENCRYPTED") != std::string::npos)
    encrypted = 1;
  std::fclose(f);
}

void lib_reader_reset() {
  LibReaderState &state = libReader();
  for (auto &buffer : state.buffers)
    std::vector<char>().swap(buffer);
  if (state.fd >= 0)
    ::close(state.fd);
  state.fd = -1;
  state.flags = {0, 0};
}

int32_t IExp10(float x) {
  double a = std::fabs(static_cast<double>(x));
  if (!std::isfinite(a) || a <= 1e-21)
    return 0;
  double e = std::log10(a) + 0.00001;
  double t = std::trunc(e);
  return static_cast<int32_t>(e >= 0.0 ? t : t - 1.0);
}

} // namespace common
