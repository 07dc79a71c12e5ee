// Named values: numbers, "?" ranges, the variable table, line marks and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/elements/element_loader.h"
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

std::vector<float> Range(std::string_view name) {
  const auto p = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry(name))]);
  return {circuit().at(p), circuit().at(p + 1), circuit().at(p + 2), circuit().at(p + 3)};
}

TEST(NamedValues, NumbersAndRanges) {
  const auto r = testing::LoadLines(
      With({"x: 3", "a: ?2?", "b: ?-2?", "c2: ?10 5 %?", "d: ?1nh 2nh 5nh?", "e: ?5 %  10 20 %?"}, kTail));
  ASSERT_TRUE(r.ok) << r.texts;
  const int32_t x = testing::Entry("x");
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(x)], 1.0f);
  const auto px = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(x)]);
  EXPECT_EQ(circuit().at(px), 3.0f);
  EXPECT_EQ(lineMarkMap().words[0], 10 * px + 9);
  EXPECT_EQ(Range("a"), (std::vector<float>{2, 0, 2, 8}));
  EXPECT_EQ(Range("b"), (std::vector<float>{2, -8, -2, 0}));
  EXPECT_EQ(Range("c2"), (std::vector<float>{16, 9.5f, 10, 10.5f}));
  EXPECT_EQ(Range("d"), (std::vector<float>{16, 1e-9f, 2e-9f, 5e-9f}));
  EXPECT_EQ(Range("e"), (std::vector<float>{16, 9.5f, 10, 12}));
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(testing::Entry("d"))], 16.0f);
  const VarTab &v = varTab();
  EXPECT_EQ(v.count, 5);
  const auto pa = static_cast<float>(circuitTable().results[static_cast<size_t>(testing::Entry("a"))]);
  EXPECT_EQ(v.location[0], pa + 2);
  EXPECT_EQ(v.current[0], 2.0f);
  EXPECT_EQ(v.start[0], 2.0f);
  EXPECT_EQ(lineMarkMap().words[1], 10 * static_cast<int32_t>(pa + 2) + 9);
}

TEST(NamedValues, Refusals) {
  struct Case {
    Lines lines;
    int32_t code;
  };
  const Case cases[] = {
      {{"x: ?5 sig?"}, 506}, {{"x: ?1 2?"}, 176}, {{"x: ?5 1 3?"}, 20},
      {{"x: (zz+1)"}, 21},   {{"x: 1 2"}, 17}, // an extra field after the value
  };
  for (const Case &c : cases) {
    const auto r = testing::LoadLines(With(c.lines, kTail));
    EXPECT_FALSE(r.ok) << c.lines[0];
    EXPECT_TRUE(r.has(ReaderErrorMessage(c.code).key)) << c.lines[0] << "\n" << r.texts;
  }
}

TEST(NamedValues, HundredAndFirstVariable) {
  testing::LoadLines(With({"x: 1"}, kTail));
  varTab().count = 100;
  circuitTable().kinds[static_cast<size_t>(testing::Entry("x"))] = 0.0f;
  common::inputLine().setText("x: ?2?");
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
  cktState().errCount = 0;
  DefValue(testing::Entry("x") + 1, 2, count);
  EXPECT_EQ(cktState().errCount, -1);
  EXPECT_EQ(cktReader().lastKey, ReaderErrorMessage(218).key);
}

TEST(NamedValues, DefinedTwiceThroughADataName) {
  testing::LoadLines(With({"x: 1"}, kTail));
  common::inputLine().setText("x: 2");
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
  cktState().errCount = 0;
  DefValue(testing::Entry("x") + 1, 2, count);
  EXPECT_EQ(cktReader().lastKey, ReaderErrorMessage(10).key);
}

// An equation without a finite value is named by its line when an element loads it, and so is an
// equation that refers to itself.
TEST(NamedValues, EquationsWithoutAValueAreNamedByTheirLine) {
  struct Case {
    const char *line;
    const char *said;
  };
  const Case cases[] = {
      {"x: log(0)", "log(0) has no finite"},
      {"x: (1/0)", "1 / 0 has no finite"},
      {"x: exp(1000)", "exp(1000) has no finite"},
      {"x: x", "in a cycle"},
      {"x: (x+1)", "in a cycle"},
  };
  for (const Case &c : cases) {
    const Lines lines = {"* first", c.line, "blk", "res 1 2 r=x", "c: 1por 1", "end", "freq", "1ghz", "end"};
    const auto r = testing::LoadLines(lines);
    ASSERT_TRUE(r.ok) << c.line << "\n" << r.texts;
    common::MessageCapture capture;
    common::ResetCurrentElement();
    elementWalk().recordKind = -998;
    for (int i = 0; i < 4 && common::currentElement().ElmType != 1; ++i)
      NxtElm();
    common::msg_flush();
    EXPECT_TRUE(capture.contains("The equation on line 2 cannot be evaluated")) << c.line << "\n"
                                                                                << capture.texts();
    EXPECT_TRUE(capture.contains(c.said)) << c.line << "\n" << capture.texts();
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.line;
    common::SetErrFlag(0);
  }
}

} // namespace
} // namespace qjeng
