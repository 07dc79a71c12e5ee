// A probe-file fixture: a fresh directory as the loaded circuit's directory, the circuit "circ",
// and the probe state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/datamgr/probes/testing/vp_writer.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/datamgr/probes/vp_probe.h"

namespace qjeng::testing {

class VpFixture : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vp_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    common::FileBlk &fb = common::fileBlk();
    saved_ = fb;
    fb.directory = dir_.string() + "/";
    fb.workName = "circ.ckt";
    vpInit();
    common::errorWords() = common::ErrorWords{};
  }
  void TearDown() override {
    vpInit();
    circuitTable().probeSwitch = 0;
    common::fileBlk() = saved_;
    std::filesystem::remove_all(dir_);
    common::errorWords() = common::ErrorWords{};
  }
  std::string VpPath() const { return (dir_ / "circ.vp").string(); }
  bool Exists() const { return std::filesystem::exists(std::filesystem::symlink_status(VpPath())); }
  void Write(const VpImageData &d) { ASSERT_TRUE(WriteVp(VpPath(), BuildVp(d))); }
  void WriteBytes(const std::string &bytes) { ASSERT_TRUE(WriteVp(VpPath(), bytes)); }

  std::filesystem::path dir_;
  common::FileBlk saved_;
};

} // namespace qjeng::testing
