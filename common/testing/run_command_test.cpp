// The peer simulator's side of the test support: finding a program on the search path and reading
// the values ngspice's `print` writes, from set lines and from a real batch run of a divider.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "common/testing/run_command.h"

namespace {

using common::reftest::OnSearchPath;
using common::reftest::PrintedValue;
using common::reftest::PrintedValues;
using common::reftest::RunCommand;

TEST(RunCommand, FindsProgramsOnTheSearchPath) {
  EXPECT_TRUE(OnSearchPath("sh"));
  EXPECT_FALSE(OnSearchPath("no-such-program-of-the-tests"));
}

TEST(RunCommand, ReadsPrintedValuesInTheirOrderAndPassesOverOtherLines) {
  const std::string output = "Circuit: grid\n"
                             "No. of Data Rows : 1\n"
                             "@m1[id] = 1.250000000000000e-03\n"
                             "  i(vd1) = -2.5e-3\n"
                             "@m1[id] = 7\n"
                             "Note: a = b\n"
                             "v(1) =\n"
                             "\n"
                             "@d1[cd] = -inf\n";
  const std::vector<PrintedValue> values = PrintedValues(output);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].name, "@m1[id]");
  EXPECT_EQ(values[0].value, 1.25e-3);
  EXPECT_EQ(values[1].name, "i(vd1)");
  EXPECT_EQ(values[1].value, -2.5e-3);
  EXPECT_EQ(values[2].value, 7.0);
  EXPECT_EQ(values[3].name, "@d1[cd]");
  EXPECT_EQ(values[3].value, -std::numeric_limits<double>::infinity());
}

// A 1 V source over 3 k and 1 k: the node between them sits at 0.25 V, the source carries -0.25 mA.
TEST(RunCommand, ReadsAnNgspiceRunsPrintedValues) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: reading its printed values is skipped";
  const std::filesystem::path deck = std::filesystem::path(::testing::TempDir()) / "divider.cir";
  {
    std::ofstream f(deck);
    f << "divider\nv1 1 0 1\nr1 1 2 3k\nr2 2 0 1k\n.control\nset numdgt=15\nop\nprint v(2)\nprint i(v1)\n"
         ".endc\n.end\n";
  }
  int status = 0;
  const std::vector<PrintedValue> values =
      PrintedValues(RunCommand("ngspice -b '" + deck.string() + "' 2>/dev/null", status));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "v(2)");
  EXPECT_NEAR(values[0].value, 0.25, 1e-12);
  EXPECT_EQ(values[1].name, "i(v1)");
  EXPECT_NEAR(values[1].value, -0.25e-3, 1e-15);
}

} // namespace
