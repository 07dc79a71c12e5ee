#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files/units.h"
#include "engine/datamgr/results/display_reader.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;

// A display file beside a results base name in the test's folder.
std::string Write(const std::string &text) {
  const fs::path dir = fs::path(::testing::TempDir()) / "display_reader";
  fs::create_directories(dir);
  std::ofstream(dir / "run.dsp") << text;
  return (dir / "run").string();
}

double At(const MatrixPtr &m, int32_t c, int32_t r) {
  return *static_cast<double *>(matrixAt(m.get(), c, r));
}

// I6 and E13.6 fields, one after another.
const char *kFile = "     2\n"
                    // name group 1: device 1, family 7, name "ab", name "c", two values
                    "     1\n     7\n     2\n    97    98\n     1\n    99\n     2\n"
                    " 0.100000E+01\n 0.200000E+01\n"
                    // name group 2: no names, no values
                    "     2\n     9\n     0\n\n     0\n\n     0\n"
                    // table 1: two rows of two columns, one value beyond 1e99 without its letter
                    "     2\n     2\n     3     1\n"
                    " 0.100000E+01 0.200000E+01 0.300000E+01-0.100000+301\n"
                    " 0.500000E+01 0.600000E+01 0.700000E+01 0.800000E+01\n"
                    // table 2: no rows; table 3: a negative row count skips the column words
                    "     0\n     1\n     4\n"
                    "    -1\n     2\n";

TEST(DisplayReader, ReadsNamesAndTables) {
  setResultsBase(Write(kFile));
  ASSERT_EQ(displayOpen(), 0);
  EXPECT_EQ(skipDisplayNames(), 2);
  DisplayTable t;
  ASSERT_EQ(readDisplayTable(t), 0);
  EXPECT_EQ(t.rows, 2);
  EXPECT_EQ(t.columns, 2);
  EXPECT_EQ(t.columnWords[0], 3);
  EXPECT_EQ(t.columnWords[1], 1);
  EXPECT_DOUBLE_EQ(At(t.first, 1, 0), 2.0);
  EXPECT_DOUBLE_EQ(At(t.second, 1, 0), -1e300);
  EXPECT_DOUBLE_EQ(At(t.second, 0, 1), 7.0);
  ASSERT_EQ(readDisplayTable(t), 0);
  EXPECT_EQ(t.rows, 0);
  EXPECT_EQ(t.first, nullptr);
  EXPECT_EQ(t.columnWords[0], 4);
  ASSERT_EQ(readDisplayTable(t), 0);
  EXPECT_EQ(t.rows, -1);
  EXPECT_EQ(t.columnWords[0], 1);
  EXPECT_EQ(displayClose(), 0);
}

TEST(DisplayReader, NameRecordGivesItsLists) {
  setResultsBase(Write(kFile));
  ASSERT_EQ(displayOpen(), 0);
  std::string line;
  ASSERT_EQ(common::UnitReadLine(kDisplayReadUnit, line), 0);
  int32_t device = 0, family = 0, nv = 0, np = 0, m = 0, status = 1;
  std::array<int32_t, 4> states{}, ports{};
  std::array<double, 4> values{};
  RdNamRec(kDisplayReadUnit, device, family, nv, states, np, ports, m, values, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(device, 1);
  EXPECT_EQ(family, 7);
  EXPECT_EQ(nv, 2);
  EXPECT_EQ(states[1], 98);
  EXPECT_EQ(ports[0], 99);
  EXPECT_DOUBLE_EQ(values[1], 2.0);
  displayClose();
}

// The display file of testdata/gen_old_results.py: one name group, one table of three rows.
TEST(DisplayReader, ReadsTheFixtureScriptsFile) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  setResultsBase((fs::path(root != nullptr ? root : ".") / "engine/datamgr/results/testdata/v75").string());
  ASSERT_EQ(displayOpen(), 0);
  EXPECT_EQ(skipDisplayNames(), 1);
  DisplayTable t;
  ASSERT_EQ(readDisplayTable(t), 0);
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.columns, 1);
  EXPECT_EQ(t.columnWords[0], 3);
  EXPECT_DOUBLE_EQ(At(t.first, 0, 1), 0.2);
  EXPECT_DOUBLE_EQ(At(t.second, 0, 1), 1e-3);
  EXPECT_DOUBLE_EQ(At(t.second, 0, 2), -1e300);
  displayClose();
}

TEST(DisplayReader, BadFilesGiveAStatus) {
  const char *bad[] = {"",                                       // no count
                       "    xx\n",                               // not a number
                       "     1\n     1\n     7\n     9\n",       // a name list longer than its line allows
                       "     0\n     1\n     5\n",               // five columns
                       "     0\n     2\n     1\n     1\n abc\n", // a value that is no number
                       "     0\n999999\n     1\n     1\n"};      // more rows than the file has lines
  for (const char *text : bad) {
    setResultsBase(Write(text));
    ASSERT_EQ(displayOpen(), 0);
    const int32_t n = skipDisplayNames();
    int32_t status = n < 0 ? n : 0;
    DisplayTable t;
    for (int32_t e = 0; status == 0 && e < std::max(n, 1); ++e)
      status = readDisplayTable(t);
    EXPECT_LT(status, 0) << text;
    displayClose();
  }
  setResultsBase((fs::path(::testing::TempDir()) / "no_such_display").string());
  EXPECT_NE(displayOpen(), 0);
}

} // namespace
} // namespace qjeng::dm
