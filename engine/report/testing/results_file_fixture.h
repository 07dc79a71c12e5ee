// The base of the tests that write a harmonic-balance results file: a folder of the test's own
// holding the circuit's name (amp.ckt) with its results file switched on, and after the test the
// results file finished and the loaded state unloaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files/file_block.h"
#include "engine/report/results_file.h"
#include "engine/report/testing/hb_fixture.h"

namespace qjeng::testing {

class ResultsFileFixture : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = ::testing::TempDir() + test.test_suite_name() + "_" + test.name() + "/";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    common::fileBlk().workName = dir_ + "amp.ckt";
    common::fileBlk().noResultsFile = 0;
  }
  void TearDown() override {
    FinishResultsFile(false);
    unloadHbFixture();
  }

  std::string dir_;
};

} // namespace qjeng::testing
