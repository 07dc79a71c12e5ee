/*
 * Checks the draws from the sample list and from the fixed table of pairs by planting a tolerance
 * record, filling a table and comparing each drawn value, status and reported message. The store,
 * the sample list and the fixed table are globals, so a test plants its record and list before it
 * draws, and the tests that fill the list reset it at their end. A draw for sample k looks up row
 * k - 1 plus the record's offset, and that offset persists between draws, so the order of calls
 * affects the results.
 */
#include "engine/optim/stat_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::KeyText;
using testing::PlantStore;
using testing::RecordFirst;
using testing::TolSpec;

// Draws of record 1 for samples 2, 3, ... (sample indices 1, 2, ...); a failed draw ends the list.
std::vector<double> Draws(int32_t count, int32_t &status) {
  std::vector<double> out;
  for (int32_t k = 2; k < 2 + count; ++k) {
    // A value the tables here do not contain, so a draw that reports success without writing one
    // shows up in the comparison.
    double v = -99.0;
    StatDraw(RecordFirst(1), k, v, status);
    if (status != 0)
      break;
    out.push_back(v);
  }
  return out;
}

// Stores the values row by row, so {1, 10, 2, 20, 3, 30} in 2 columns gives 10, 20, 30 as column
// 2. The copy has no bound of its own: the list must fit the block's sample array.
void SetB5d(std::vector<float> values, int32_t columns) {
  DistTable &d = distTable();
  std::copy(values.begin(), values.end(), d.samples.begin());
  d.DistSize = static_cast<int32_t>(values.size());
  d.DistNk = columns;
}

TEST(StatDraw, FixedTableOfPairs) {
  int32_t samples = 0, tables = 0;
  FillRandTab(199, samples, tables);
  EXPECT_EQ(samples, 0) << "a limit below the table's length";
  EXPECT_EQ(tables, 0);
  FillRandTab(2000, samples, tables);
  EXPECT_EQ(samples, 200);
  EXPECT_EQ(tables, 2);
  struct Case {
    int32_t pair;
    double uniform, normal;
  };
  const Case cases[] = {{1, -0.688112, 0.322286}, {2, 0.699337, -0.078140}, {100, -0.229560, 0.106251}};
  for (const Case &c : cases) {
    float u = 0.0f, z = 0.0f;
    ASSERT_TRUE(GetRandTab(c.pair, 1, u));
    ASSERT_TRUE(GetRandTab(c.pair, 2, z));
    EXPECT_NEAR(u, c.uniform, 1e-5) << c.pair;
    EXPECT_NEAR(z, c.normal, 1e-5) << c.pair;
  }
  float first = 0.0f, again = 0.0f;
  ASSERT_TRUE(GetRandTab(1, 1, first));
  // Pair 101, member 1 gives index 2 * 101 + 1 - 3 = 200, which modulo 200 is 0, the place of pair
  // 1.
  ASSERT_TRUE(GetRandTab(101, 1, again));
  EXPECT_EQ(first, again) << "pairs repeat after 100";
  float none = 0.0f;
  EXPECT_FALSE(GetRandTab(1, 3, none));
  // Every pair's members lie in their ranges.
  for (int32_t i = 1; i <= 100; ++i) {
    float u = 0.0f, z = 0.0f;
    GetRandTab(i, 1, u);
    GetRandTab(i, 2, z);
    EXPECT_GE(u, -0.8f);
    EXPECT_LT(u, 0.7f);
    EXPECT_GE(z, -4.0f);
    EXPECT_LE(z, 3.0f);
  }
}

TEST(StatDraw, FirstSampleReadsTheTablesOnce) {
  PlantStore({{5, 1.0f, -1.0f, 1.0f, 1.0f, 1.0f}});
  SetB5d({1, 2, 3}, 1);
  double v = 5.0;
  int32_t status = 9;
  // Sample 1 returns before the record number is checked, so 0 serves here; the odd starting
  // values of v and status prove that both are written.
  StatDraw(0, 1, v, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(statOpt().tablesLoaded);
  // A table the reader refuses fails the first sample.
  PlantStore({{5, 1.0f, -1.0f, 1.0f, 1.0f, 1.0f}});
  // Three values cannot fill one row of four columns. The newly planted store must have
  // tablesLoaded false, or sample 1 would skip the reader and report success.
  SetB5d({1, 2, 3}, 4);
  common::MessageCapture capture;
  StatDraw(0, 1, v, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(statOpt().tablesLoaded);
  ResetDistTable();
}

TEST(StatDraw, TableRowsWrapAfterTheFirstSampleWithOneWarning) {
  // Three rows of two columns; column 2 without bounds (a negative column).
  PlantStore({{6, 1.0f, 0.0f, 1.0f, 0.0f, -2.0f}});
  SetB5d({1, 10, 2, 20, 3, 30}, 2);
  common::MessageCapture capture;
  int32_t status = 0;
  // Sample 5 asks for row 4 of 3, so the offset becomes 1 - 4 = -3 and the draw returns to row 1;
  // sample 6 then reads row 2.
  EXPECT_EQ(Draws(5, status), (std::vector<double>{10, 20, 30, 10, 20}));
  EXPECT_EQ(status, 0);
  const std::string wrapped = KeyText(mk::kTabWrapped, std::string("B5D"));
  EXPECT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.contains(wrapped, common::kSevWarning)) << capture.texts();
  // The next evaluation draws the same rows from the offset it left, without another warning.
  EXPECT_EQ(Draws(5, status), (std::vector<double>{10, 20, 30, 10, 20}));
  // With offset -3 the first draw asks for row -2, which the floor modulo turns into row 1. The
  // row sum now never passes 3, so no wrap occurs; the warning flag itself was cleared at sample
  // 2.
  EXPECT_EQ(capture.records().size(), 1u) << capture.texts();
  ResetDistTable();
}

TEST(StatDraw, BoundsMoveTheRowAndATableTooShortFails) {
  // Column 1 checked against [1.5, 2.5]: only row 2 lies inside.
  PlantStore({{5, 1.0f, 1.5f, 1.0f, 2.5f, 1.0f}});
  SetB5d({1, 2, 3}, 1);
  int32_t status = 0;
  double v = 0.0;
  StatDraw(RecordFirst(1), 2, v, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(statOpt().record(RecordFirst(1)).offset(), 1.0f) << "the offset moved past row 1";
  // Only row 1 inside [0.5, 1.5] while the first sample already stands past it: the table is too
  // short for the first sample.
  PlantStore({{5, 1.0f, 0.5f, 1.0f, 1.5f, 1.0f}});
  SetB5d({1, 2, 3}, 1);
  statOpt().record(RecordFirst(1)).offset() = 1.0f;
  common::MessageCapture capture;
  // The search tries rows 2 and 3, whose values exceed 1.5, and then needs row 4. At sample 2 this
  // is an error and not a wrap, so the fitting row 1 is never reached.
  StatDraw(RecordFirst(1), 2, v, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(capture.contains(KeyText(mk::kTabExhausted, std::string("B5D")), common::kSevError));
  ResetDistTable();
}

TEST(StatDraw, ColumnsWithoutAValueInBoundsEndTheSearch) {
  struct Case {
    int32_t kind;
    float column;
    int32_t key;
    std::string name;
  };
  const Case cases[] = {
      {5, 1.0f, mk::kStatTableNoValue, "B5D"},       {7, 2.0f, mk::kStatTableNoValue, "B5S"},
      {9, 1.0f, mk::kStatTableNoValue, "B6S"},       {5, 3.0f, mk::kLookupOutside, "table column"},
      {9, 3.0f, mk::kLookupOutside, "table column"},
  };
  for (const Case &c : cases) {
    // The bounds 50 to 60 lie above every value of both tables, so the search must stop by its
    // count of tries. Column 3 is refused before any search.
    PlantStore({{c.kind, 1.0f, 50.0f, 1.0f, 60.0f, c.column}});
    SetB5d({1, 2, 3, 4}, 2);
    int32_t samples = 0, tables = 0;
    FillRandTab(2000, samples, tables);
    common::MessageCapture capture;
    int32_t status = 0;
    double v = 0.0;
    // Sample 3 starts at row 2, so the row searches also wrap to row 1 before giving up; the wrap
    // warning may therefore accompany the expected message.
    StatDraw(RecordFirst(1), 3, v, status);
    EXPECT_EQ(status, 1) << c.kind;
    EXPECT_TRUE(capture.contains(KeyText(c.key, c.name, static_cast<int32_t>(c.column)))) << capture.texts();
  }
  ResetDistTable();
}

TEST(StatDraw, FixedTableByRowsAndByPairs) {
  int32_t samples = 0, tables = 0;
  FillRandTab(2000, samples, tables);
  float z3 = 0.0f, u4 = 0.0f;
  GetRandTab(3, 2, z3);
  GetRandTab(4, 1, u4);
  // "B5S": row s of column 2; "B6S": member 1 of pair s; both without bounds.
  PlantStore({{8, 1.0f, 0.0f, 1.0f, 0.0f, -2.0f}, {10, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f}});
  FillRandTab(2000, samples, tables);
  int32_t status = 0;
  double v = 0.0;
  // Sample 4 reads row 3, column 2, at index (3 - 1) * 2 + 1 = 5, the same place as member 2 of
  // pair 3.
  StatDraw(RecordFirst(1), 4, v, status);
  EXPECT_EQ(v, static_cast<double>(z3));
  StatDraw(RecordFirst(2), 5, v, status);
  EXPECT_EQ(v, static_cast<double>(u4));
  EXPECT_EQ(status, 0);
  // A record outside the store.
  common::MessageCapture capture;
  // The record starts too near the store's end to be held whole, and is refused before any of its
  // elements is read.
  StatDraw(kStatElements - 3, 4, v, status);
  EXPECT_EQ(status, 1);
}

} // namespace
} // namespace qjeng
