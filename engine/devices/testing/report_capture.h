// Test support: the report unit opened on a private file while it lives, and the lines written to
// it so far (each without the blank the log puts in front).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"

namespace qjeng::devtest {

class ReportCapture {
public:
  ReportCapture()
      : unit_(common::cnstblk().auditUnit),
        path_(std::filesystem::temp_directory_path() / ("report_" + std::to_string(::getpid()) + ".txt")) {
    common::UnitClose(unit_);
    common::UnitOpen(unit_, path_.string(), "UNKNOWN");
  }
  ~ReportCapture() {
    common::UnitClose(unit_);
    std::filesystem::remove(path_);
  }
  ReportCapture(const ReportCapture &) = delete;
  ReportCapture &operator=(const ReportCapture &) = delete;

  std::vector<std::string> lines() const {
    common::UnitFlush(unit_);
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line.starts_with(' ') ? line.substr(1) : line);
    return out;
  }

private:
  int32_t unit_;
  std::filesystem::path path_;
};

} // namespace qjeng::devtest
