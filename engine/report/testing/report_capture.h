// Captures what the text report writes: the report unit goes to a temporary file for the
// capture's lifetime; lines() gives what was written so far.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/files/file_block.h"
#include "common/files/units.h"

namespace qjeng::testing {

// The first of the lines, at or after `from`, that holds the text; lines.size() when none does.
inline size_t findLine(const std::vector<std::string> &lines, const std::string &text, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos)
      return i;
  return lines.size();
}

// How many of the lines hold the text.
inline size_t countLines(const std::vector<std::string> &lines, const std::string &text) {
  size_t n = 0;
  for (const std::string &l : lines)
    n += l.find(text) != std::string::npos;
  return n;
}

class ReportCapture {
public:
  static constexpr int32_t kUnit = 8;
  ReportCapture()
      : path_(std::filesystem::temp_directory_path() /
              ("report_capture_" + std::to_string(::getpid()) + "_" + std::to_string(++serial()) + ".aud")) {
    common::cnstblk().auditUnit = kUnit;
    common::UnitOpen(kUnit, path_.string(), "UNKNOWN");
  }
  ~ReportCapture() {
    common::UnitClose(kUnit);
    std::filesystem::remove(path_);
  }
  ReportCapture(const ReportCapture &) = delete;
  ReportCapture &operator=(const ReportCapture &) = delete;

  std::vector<std::string> lines() const {
    common::UnitFlush(kUnit);
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
  std::string text() const {
    std::string all;
    for (const std::string &l : lines())
      all += l + "\n";
    return all;
  }

private:
  static int &serial() {
    static int s = 0;
    return s;
  }
  std::filesystem::path path_;
};

} // namespace qjeng::testing
