// The report unit opened on a file of the test's own for the lifetime of the capture, so that a
// test can read the lines the solver wrote there.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/files/file_block.h"
#include "common/files/units.h"

namespace qjeng::testing {

class ReportCapture {
public:
  ReportCapture()
      : path_(std::filesystem::temp_directory_path() / ("hb_report_" + std::to_string(::getpid()) + ".aud")) {
    const int32_t unit = common::cnstblk().auditUnit;
    common::UnitClose(unit);
    common::UnitOpen(unit, path_.string(), common::UnitOpenSpec{common::UnitStatus::Unknown});
  }
  ~ReportCapture() {
    common::UnitClose(common::cnstblk().auditUnit);
    std::filesystem::remove(path_);
  }
  ReportCapture(const ReportCapture &) = delete;
  ReportCapture &operator=(const ReportCapture &) = delete;

  // Everything written; the report unit is closed from here on.
  std::string text() {
    common::UnitClose(common::cnstblk().auditUnit);
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

private:
  std::filesystem::path path_;
};

} // namespace qjeng::testing
