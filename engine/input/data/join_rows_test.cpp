/*
 * Checks JoinRows by a round trip and by the inputs it must leave alone. WrappedFile numbers its
 * matrix values consecutively, JoinRows marks the continuation lines, and Points joins them again,
 * so a lost, repeated or misplaced value breaks the count. The second test feeds files that yield
 * no copy and then a path that does not exist.
 */
#include "engine/input/data/join_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/private_temp.h"
#include "engine/input/testing/import_fixture.h"

namespace qjeng {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// A file of `ports` ports, two points, each matrix row wrapped after `perLine` values; the
// first line of a point holds the frequency too.
std::string WrappedFile(int ports, int perLine) {
  std::string text = "! wrapped rows\n# GHZ S MA R 50\n";
  double v = 0.0;
  for (int point = 1; point <= 2; ++point) {
    for (int row = 0; row < ports; ++row) {
      std::ostringstream line;
      if (row == 0)
        line << point;
      for (int k = 0; k < 2 * ports; ++k) {
        // With six ports a row has 12 values: perLine 8 splits it into 8 and 4, perLine 4 into
        // three lines of 4. The test on k keeps the frequency on the line of the first values,
        // which then has 9 or 5 fields.
        if (k > 0 && k % perLine == 0) {
          text += line.str() + "\n";
          line.str("");
        }
        // The count runs on over rows and points: with six ports the first point holds 1 to 72 and
        // the second 73 to 144.
        line << "  " << (v += 1.0);
      }
      text += line.str() + "\n";
    }
  }
  return text;
}

// Per point of the joined text: the frequency and the values, continuation lines joined.
std::vector<std::vector<double>> Points(const std::string &text, int ports) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!' || line[0] == '#')
      continue;
    if (line[0] == '+')
      rows.back() += " " + line.substr(1);
    else
      rows.push_back(line);
  }
  std::vector<std::vector<double>> points;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Once joined, a row of text is one matrix row, so every `ports` rows begin a new point.
    if (r % static_cast<size_t>(ports) == 0)
      points.emplace_back();
    std::istringstream s(rows[r]);
    double x = 0;
    while (s >> x)
      points.back().push_back(x);
  }
  return points;
}

TEST(JoinRows, WrappedRowsBecomeContinuationLines) {
  for (int perLine : {8, 4}) {
    const std::string original = WrappedFile(6, perLine);
    const std::string path = WriteFile("six.s6p", original);
    std::string out;
    int32_t rewritten = 0, error = 0;
    JoinRows(path, out, rewritten, error);
    ASSERT_EQ(rewritten, -1) << perLine;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::filesystem::path(out).parent_path().string(), common::PrivateTempDir());
    EXPECT_EQ(ReadFile(path), original); // the data file is never written
    const std::vector<std::vector<double>> points = Points(ReadFile(out), 6);
    ASSERT_EQ(points.size(), 2u) << ReadFile(out);
    double v = 0.0;
    for (size_t p = 0; p < 2; ++p) {
      ASSERT_EQ(points[p].size(), 1u + 2u * 36u);
      EXPECT_EQ(points[p][0], static_cast<double>(p + 1));
      for (size_t k = 1; k < points[p].size(); ++k)
        EXPECT_EQ(points[p][k], v += 1.0);
    }
    std::remove(out.c_str());
  }
}

TEST(JoinRows, FilesLeftAsTheyAre) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The two-port and four-port files have an option line and data, but stay below the five ports
  // at which rows are joined. The last case counts 5 + 2 = 7 fields, and the root of (7 - 1) / 2,
  // cut to an integer, gives 1 port.
  const Case cases[] = {
      {"two.s2p", WrappedFile(2, 8)},
      {"four.s4p", WrappedFile(4, 8)},
      {"star.dat", "* engine form\n" + WrappedFile(6, 4)},
      {"citi.cti", "CITIFILE A.01\n# x\n"},
      {"noopt.dat", "1 2 3\n4 5\n"},
      {"seg.dat", "# GHZ\nSEG_LIST_BEGIN\n1 2 3\n"},
      {"empty.dat", ""},
      {"short.s6p", "# GHZ S MA\n1 2 3 4 5\n6 7\n"}, // does not add up: never loops
  };
  for (const Case &c : cases) {
    const std::string path = WriteFile(c.name, c.text);
    // The outputs start with values that the checks refuse, so a result that JoinRows failed to
    // set would show.
    std::string out = "x";
    int32_t rewritten = 5, error = 5;
    JoinRows(path, out, rewritten, error);
    EXPECT_EQ(rewritten, 0) << c.name;
    EXPECT_EQ(error, 0) << c.name;
    EXPECT_TRUE(out.empty());
  }
  std::string out;
  int32_t rewritten = 0, error = 0;
  JoinRows(testing::TestDir() + "/absent.s6p", out, rewritten, error);
  EXPECT_EQ(error, 1);
}

} // namespace
} // namespace qjeng
