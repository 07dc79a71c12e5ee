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
