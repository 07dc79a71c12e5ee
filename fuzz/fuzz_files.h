// What the file-reading fuzz targets share: the fuzz input written whole to a file of the
// process's private directory, under a name the reader expects (an extension, a library name).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/files/private_temp.h"
#include "platform/safe_file.h"

namespace fuzzing {

// The private directory, made current once so that relative names in the input stay inside it.
inline const std::string &WorkDir() {
  static const std::string dir = [] {
    const std::string &d = common::PrivateTempDir();
    return !d.empty() && ::chdir(d.c_str()) == 0 ? d : std::string();
  }();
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
