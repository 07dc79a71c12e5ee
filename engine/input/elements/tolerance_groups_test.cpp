// Tolerance groups: distribution codes, percent, bounds, checks and the record limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

using Lines = std::vector<std::string>;
const Lines kTail = {"blk", "res 1 2 r=1", "c: 1por 1", "end", "freq", "step 1ghz 2ghz 1ghz", "end"};

Lines With(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Record {
  float code, position, low, tol, high, table;
};
Record First() {
  const StatOpt &s = statOpt();
  return {s.at(101), s.at(102), s.at(104), s.at(105), s.at(106), s.at(107)};
}

TEST(ToleranceSpec, Forms) {
  struct Case {
    const char *line;
    Record want;
  };
  const Case cases[] = {
      {"x: 5 #nd 5 %#", {4, 0, -3, 0.05f, 3, 0}},     {"x: 5 #ud 0.1#", {1, 0, -1, 0.1f, 1, 0}},
      {"x: 5 #ud -0.5 2 1#", {1, 0, -0.5f, 2, 1, 0}}, {"x: 5 #b5d 2 k 3#", {5, 0, 0, 2, 0, -3}},
      {"x: 5 #b6s -1 2 1 k 4#", {9, 0, -1, 2, 1, 4}},
  };
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(With({c.line}, kTail));
    ASSERT_TRUE(r.ok) << c.line << "\n" << r.texts;
    const Record got = First();
    const auto pos = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("x"))]);
    EXPECT_EQ(got.code, c.want.code) << c.line;
    EXPECT_EQ(got.position, pos) << c.line;
    EXPECT_FLOAT_EQ(got.low, c.want.low) << c.line;
    EXPECT_FLOAT_EQ(got.tol, c.want.tol) << c.line;
    EXPECT_FLOAT_EQ(got.high, c.want.high) << c.line;
    EXPECT_EQ(got.table, c.want.table) << c.line;
    EXPECT_EQ(statOpt().at(41), 1.0f);
  }
}

// A toleranced optimisation variable: the record stays whole under the areas laid out after it, and
// the variable's slot is the record's parameter.
TEST(ToleranceSpec, VariableRecordKeepsItsPlaceBeforeTheSlotMap) {
  const auto r = testing::LoadLines(With({"x: ?4 5 6? #ud 10 %#"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const StatOpt &s = statOpt();
  EXPECT_EQ(s.at(45), 101.0f) << "records start at element 45's value";
  EXPECT_EQ(First().code, 2.0f);
  EXPECT_GE(s.at(49), 109.0f) << "the slot map follows the record";
  EXPECT_EQ(s.at(static_cast<int32_t>(s.at(49))), 1.0f) << "the variable is the record's parameter";
  EXPECT_EQ(s.at(42), 0.0f) << "no further parameter";
}

TEST(ToleranceSpec, Refusals) {
  struct Case {
    const char *line;
    int32_t code;
  };
  const Case cases[] = {{"x: 5 #ud -2 5 2#", 512}, {"x: 5 #nd 1 0.1 -1#", 511}, {"x: 5 #nd -1#", 514},
                        {"x: 5 #b5d 2 3#", 509},   {"x: 5 #zz 2#", 509},        {"x: 5 #nd 1nh 2 3nh#", 510}};
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(With({c.line}, kTail));
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_TRUE(r.has(ReaderErrorMessage(c.code).key)) << c.line << "\n" << r.texts;
  }
}

TEST(ToleranceSpec, OneHundredSeventyFifthRecordIsRefused) {
  // 175 values with tolerances would need 175 names; the limit is checked on the store directly.
  testing::LoadLines(With({"x: 5 #nd 1#"}, kTail));
  statOpt().at(41) = 174.0f;
  common::inputLine().setText("x: 5 #nd 1#");
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
  cktState().cursor = 2;
  int32_t error = 0;
  int32_t record = 0;
  RdTolSpec(count, error, record);
  EXPECT_EQ(error, 180);
  statOpt().at(41) = 173.0f;
  cktState().cursor = 2;
  RdTolSpec(count, error, record);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(record, 101 + 8 * 173 + 1);
}

} // namespace
} // namespace qjeng
