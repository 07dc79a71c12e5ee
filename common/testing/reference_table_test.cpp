// The reader of the tests' reference tables, on a table of its own making.
#include "common/testing/reference_table.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace common::reftest;

class ReferenceTable : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("reftable_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    const char *old = std::getenv("ORV_SOURCE_DIR");
    saved_ = old != nullptr ? old : "";
    ::setenv("ORV_SOURCE_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("ORV_SOURCE_DIR", saved_.c_str(), 1);
    std::filesystem::remove_all(root_);
  }
  void write(const std::string &name, const std::string &text) { std::ofstream(root_ / name) << text; }

  std::filesystem::path root_;
  std::string saved_;
};

TEST_F(ReferenceTable, SkipsTheHeaderEmptyLinesAndComments) {
  write("t.csv", "x,y\n1,2.5\n\n# note\n-3,4e-2\n");
  const auto rows = ReadCsvNumbers("t.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<double>{1.0, 2.5}));
  EXPECT_EQ(rows[1], (std::vector<double>{-3.0, 0.04}));
}

TEST_F(ReferenceTable, ATableWithoutHeaderKeepsItsFirstRow) {
  write("t.csv", "# made offline\n0.5, 7\n");
  const auto rows = ReadCsvNumbers("t.csv", false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<double>{0.5, 7.0}));
}

TEST_F(ReferenceTable, CellsStayText) {
  write("t.csv", "kind,u,z\nsingle,0.1,\n");
  const auto rows = ReadCsvCells("t.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"single", "0.1"}));
}

TEST_F(ReferenceTable, AMissingFileGivesNoRows) { EXPECT_TRUE(ReadCsvNumbers("none.csv").empty()); }

} // namespace
