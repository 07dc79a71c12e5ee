// What the file-reading fuzz targets share: the fuzz input written whole to a file of a private
// directory of the process (made with mkdtemp, removed at exit; platform alone, so that the
// instrument link's targets need nothing else), under a name the reader expects.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/safe_file.h"

namespace fuzzing {

// The private directory. It is not made current: libFuzzer reads its corpus and writes what it
// finds relative to the directory it was started in.
inline std::string MakeWorkDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/orvane-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    return {};
  return name.data();
}

inline const std::string &WorkDir() {
  static const std::string dir = MakeWorkDir();
  // Registered once the name is complete, so that it runs before the name goes.
  static const bool cleanup = [] {
    return std::atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(WorkDir(), ec);
           }) == 0;
  }();
  (void)cleanup;
  return dir;
}

// Writes the bytes to name in the private directory; its path, empty when it could not be written.
inline std::string WriteInput(std::string_view name, const uint8_t *data, size_t size) {
  if (WorkDir().empty())
    return {};
  const std::string path = WorkDir() + "/" + std::string(name);
  if (!platform::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char *>(data), size)))
    return {};
  return path;
}

// Splits text into lines (CR before LF dropped) and calls f on each.
template <class F> void ForEachLine(std::string_view text, F f) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos)
      break;
    text.remove_prefix(lf + 1);
  }
}

} // namespace fuzzing
