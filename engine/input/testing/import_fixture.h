// Test helper of the data-file translators: files written into a directory of the test's own,
// and the translation files left in the private temporary directory.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/private_temp.h"

namespace qjeng::testing {

inline std::string TestDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "import-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return std::string(::mkdtemp(buf.data()) != nullptr ? buf.data() : "/tmp");
  }();
  return dir;
}

inline std::string WriteFile(const std::string &name, const std::string &text) {
  const std::string path = TestDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Files of the private directory whose names begin "so" or "co".
inline int CountTranslations() {
  int n = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(common::PrivateTempDir(), ec)) {
    const std::string f = e.path().filename().string();
    if (f.rfind("so", 0) == 0 || f.rfind("co", 0) == 0)
      ++n;
  }
  return n;
}

} // namespace qjeng::testing
