#include "engine/input/data/data_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

using testing::KeyOf;

// Splits the text as the current line with the cursor on field k and a clean reader.
int32_t Line(const std::string &text, int32_t k) {
  testing::SetLines({"*"});
  int32_t count = 0;
  ParseTextLine(text, count);
  cktState().cursor = k;
  cktState().errCount = 0;
  cktReader().keys.clear();
  ResetValueReaders();
  return count;
}

TEST(DataItems, ItemValuesWithRanges) {
  struct Case {
    std::string text;
    ItemSlot want;
  };
  const Case cases[] = {
      {"x 7", {1, 0, 7, 0, 0}},
      {"x ?5?", {2, 0, 5, 10, 0}},
      {"x ?-5?", {2, -50, -5, 10, 0}},
      {"x ?1 2 3?", {16, 1, 2, 3, 0}},
      {"x ?10 5 %?", {16, 9.5f, 10, 10.5f, 0}},
      {"x ?-10 5 %?", {16, -10.5f, -10, -9.5f, 0}},
      {"x ?5 % 10 20 %?", {16, 9.5f, 10, 12, 0}},
  };
  for (const Case &c : cases) {
    const int32_t count = Line(c.text, 2);
    ItemValues values{};
    EXPECT_EQ(RdItemVal(values, 3, count), 0) << c.text;
    for (size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(values[2][i], c.want[i], 1e-5) << c.text << " word " << i;
    if (c.want[0] != 1.0f) {
      EXPECT_EQ(varTab().count, 1);
      EXPECT_EQ(varTab().typeWord[0], -3.0f);
      EXPECT_EQ(varTab().start[0], c.want[2]);
    }
  }
}

TEST(DataItems, ItemValueErrors) {
  struct Case {
    std::string text;
    int32_t code;
  };
  const Case cases[] = {
      {"x name", 175}, {"x ?10 5 q?", 176}, {"x ?10 5 sig?", 506}, {"x ?1 2?", 173}, {"x ?1 2 3 4?", 173},
  };
  for (const Case &c : cases) {
    const int32_t count = Line(c.text, 2);
    ItemValues values{};
    EXPECT_EQ(RdItemVal(values, 1, count), c.code) << c.text;
    EXPECT_EQ(cktReader().keys, std::vector<int32_t>{KeyOf(c.code)}) << c.text;
  }
  // The 101st range has no variable slot.
  const int32_t count = Line("x ?5?", 2);
  varTab().count = kMaxVariables;
  ItemValues values{};
  EXPECT_EQ(RdItemVal(values, 1, count), 218);
  EXPECT_EQ(cktState().errCount, -1);
}

TEST(DataItems, ToleranceAfterAPlainValue) {
  const int32_t count = Line("x 7 #nd 5#", 2);
  ItemValues values{};
  EXPECT_EQ(RdItemVal(values, 1, count), 0) << common::fieldTable().kind(3);
  EXPECT_GT(values[0][4], 100.0f);
}

// Noise blocks as the interpolation writes them (code, four values, four results) after the form
// and R of the record.
void PlantRows(int32_t form, float r, const std::vector<std::array<float, 4>> &rows) {
  CompiledCircuit &c = circuit();
  c.upFill = 100;
  c.at(c.upFill++) = static_cast<float>(form);
  c.at(c.upFill++) = r;
  for (const auto &row : rows) {
    c.at(c.upFill++) = 5.0f; // the block's code word
    for (float w : row)
      c.at(c.upFill++) = w;
    for (int i = 0; i < 4; ++i)
      c.at(c.upFill++) = 0.0f;
  }
}

TEST(DataItems, NoiseRowsOfBothForms) {
  PlantRows(1, 50, {{3, 0.5f, 90, 0.4f}});
  NoiseRows(1);
  const CompiledCircuit &c = circuit();
  EXPECT_NEAR(c.at(107), 1.99527, 1e-5);
  EXPECT_NEAR(c.at(108), 0.0, 1e-6);
  EXPECT_NEAR(c.at(109), 0.5, 1e-6);
  EXPECT_NEAR(c.at(110), 20.0, 1e-5);

  // Form 2 against the textbook Rn = R (F50 - Fmin) |1 + G|^2 / (4 |G|^2).
  const double fmin = 1.5, f50 = 2.5, m = 0.4, a = 60.0, r = 50.0;
  PlantRows(
      -2, static_cast<float>(r),
      {{static_cast<float>(fmin), static_cast<float>(m), static_cast<float>(a), static_cast<float>(f50)}});
  NoiseRows(1);
  const std::complex<double> g = std::polar(m, a * common::kPi / 180.0);
  const double lin = [](double db) { return std::pow(10.0, db / 10.0); }(f50)-std::pow(10.0, fmin / 10.0);
  const double rn = r * lin * std::norm(1.0 + g) / (4.0 * std::norm(g));
  EXPECT_NEAR(c.at(110), rn, rn * 1e-4);

  // A zero |Gamma opt| cannot give Rn: the row is refused by name.
  PlantRows(2, 50, {{1, 0.3f, 0, 2}, {1, 0, 0, 2}});
  common::MessageCapture capture;
  cktState().errCount = 0;
  NoiseRows(2);
  EXPECT_NE(capture.texts().find("row 2"), std::string::npos) << capture.texts();
  EXPECT_EQ(cktState().errCount, 1);
  EXPECT_GT(c.at(110), 0.0f);
  EXPECT_EQ(c.at(119), 0.0f);

  // Form 0 leaves the rows as they are; rn never drops below 1e-6.
  PlantRows(0, 50, {{3, 0.5f, 90, 0}});
  NoiseRows(1);
  EXPECT_EQ(c.at(107), 0.0f);
  PlantRows(1, 50, {{3, 0.5f, 90, 0}});
  NoiseRows(1);
  EXPECT_NEAR(c.at(110), 1e-6, 1e-9);
}

TEST(DataItems, InterpolationKeyword) {
  Line("a intp cub intp lin", 2);
  int32_t mode = 5;
  bool given = false;
  EXPECT_EQ(RdInterp(mode, given), 0);
  EXPECT_EQ(mode, 0);
  cktState().cursor = 4;
  EXPECT_EQ(RdInterp(mode, given), 96);

  Line("a intp lin", 2);
  given = false;
  EXPECT_EQ(RdInterp(mode, given), 0);
  EXPECT_EQ(mode, 1);
  for (const char *text : {"a intp nd", "a intp"}) {
    Line(text, 2);
    given = false;
    EXPECT_EQ(RdInterp(mode, given), 118) << text;
    EXPECT_EQ(cktState().errCount, -1);
  }
}

TEST(DataItems, StatisticsKeywords) {
  struct Case {
    std::string text;
    int32_t error;
  };
  const Case cases[] = {
      {"a m", 0},      {"a mp", 0},   {"a min 0", 0}, {"a max 1", 0},
      {"a max 2", 50}, {"a min", 50}, {"a file", -1}, {"a ri", 0},
  };
  for (const Case &c : cases) {
    const int32_t count = Line(c.text, 2);
    StatKeyCounts counts;
    std::vector<float> tol(16, 0.0f);
    int32_t flag = 0, error = 9;
    RdStatKey(count, 2, counts, tol, flag, error);
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A repeat, also through the combined keywords.
  const int32_t count = Line("a m mp", 2);
  StatKeyCounts counts;
  std::vector<float> tol(16, 0.0f);
  int32_t flag = 0, error = 0;
  RdStatKey(count, 2, counts, tol, flag, error);
  cktState().cursor = 3;
  RdStatKey(count, 2, counts, tol, flag, error);
  EXPECT_EQ(error, 96);
}

TEST(DataItems, StatisticsToleranceGroups) {
  int32_t count = Line("a m #nd 5# #ud 2#", 2);
  StatKeyCounts counts;
  std::vector<float> tol(4, 0.0f); // one port: one group
  int32_t flag = 0, error = 0;
  RdStatKey(count, 1, counts, tol, flag, error);
  EXPECT_EQ(error, 180);

  count = Line("a p #nd 5#", 2);
  tol.assign(16, 0.0f);
  counts = {};
  RdStatKey(count, 2, counts, tol, flag, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(flag, 1);
  EXPECT_GT(tol[2], 100.0f); // statistic 3 of the first entry
  EXPECT_EQ(statOpt().dataStatistics, 1);
  EXPECT_EQ(statOpt().at(static_cast<int32_t>(tol[2])), 0.0f);

  count = Line("a m #nd 5deg#", 2);
  counts = {};
  RdStatKey(count, 2, counts, tol, flag, error);
  EXPECT_EQ(error, 181);
}

TEST(DataItems, DistributionKeywords) {
  struct Case {
    int32_t cls;
    std::string text;
    int32_t flag;
  };
  for (const Case &c : {Case{-102, "ud", 1}, Case{-102, "ND", 1}, Case{-103, "b5s", 1}, Case{-103, "b6s", 1},
                        Case{-103, "b7s", 0}, Case{-102, "b5d", 0}, Case{-103, "nd", 0}}) {
    int32_t flag = 7;
    IsDistKey(c.cls, c.text, flag);
    EXPECT_EQ(flag, c.flag) << c.text;
  }
}

// One tolerance record with the distribution code and table number.
void PlantRecord(int32_t code, float table) {
  StatOpt &s = statOpt();
  const int32_t first = 101 + 8 * static_cast<int32_t>(s.at(41));
  s.at(first) = static_cast<float>(code);
  s.at(first + 6) = table;
  s.at(first + 7) = 9.0f;
  s.at(41) += 1.0f;
}

TEST(DataItems, TabulatedDistributionsAreChecked) {
  struct Case {
    int32_t size, tables;
    float table;
    int32_t status;
    std::string text;
    int32_t keptSize;
  };
  const Case cases[] = {
      {2001, 3, 1, 1, "B5DPRT()", 2001},
      {0, 3, 1, 1, "B5DPRT()", 0},
      {1003, 10, -4, 0, "B5D", 1000},
      {6, 2, 3, 1, "B5D", 6},
      {2, 3, 1, 1, "B5D", 2},
  };
  for (const Case &c : cases) {
    ResetValueReaders();
    PlantRecord(5, c.table);
    distTable().DistSize = c.size;
    distTable().DistNk = c.tables;
    common::MessageCapture capture;
    int32_t status = 9;
    RdTolTable(status);
    EXPECT_EQ(status, c.status) << c.size;
    EXPECT_NE(capture.texts().find(c.text), std::string::npos) << capture.texts();
    EXPECT_EQ(distTable().DistSize, c.keptSize);
    EXPECT_EQ(statOpt().at(108), 0.0f);
  }
  // The 2000 of the limit and the remainder 3 are named.
  ResetValueReaders();
  PlantRecord(6, 1);
  distTable().DistSize = 2001;
  common::MessageCapture capture;
  int32_t status = 0;
  RdTolTable(status);
  EXPECT_NE(capture.texts().find("2000"), std::string::npos) << capture.texts();

  // "b5s" is the statistics' fixed table of two columns; "b5s" and "b6s" need a table number.
  for (int32_t code : {7, 9}) {
    ResetValueReaders();
    PlantRecord(code, 0);
    common::MessageCapture c2;
    RdTolTable(status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(c2.texts().find(code == 7 ? "B5S" : "B6S"), std::string::npos) << c2.texts();
  }
  for (float table : {2.0f, 3.0f}) {
    ResetValueReaders();
    PlantRecord(7, table);
    common::MessageCapture c3;
    RdTolTable(status);
    EXPECT_EQ(status, table == 2.0f ? 0 : 1) << c3.texts();
  }
  ResetDistTable();
}

TEST(DataItems, NextDataLinePassesCommentLines) {
  testing::SetLines({"* comment", "; another", "1 2 3"});
  int32_t status = 0, field = 0;
  NxtDataLn(common::kLineBufferUnit, status, field);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(field, 1);
  NxtDataLn(common::kLineBufferUnit, status, field);
  EXPECT_LT(status, 0);
}

} // namespace
} // namespace qjeng
