// Tunable items: the value forms of element lines and named values, the columns of value and
// item, continuation lines and the refusals.
#include "engine/input/tune/tune_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/text.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/tune/tuning.h"

namespace qjeng {
namespace {

// Line numbers of the fixture.
const std::vector<std::string> kCircuit = {
    "* tunable items",       // 1
    "x0: 47",                // 2
    "blk",                   // 3
    "res 1 2 r=50oh",        // 4
    "ind 1 2 l=1nh",         // 5
    "+ q=3",                 // 6
    "res 2 3 r=?10 50 100?", // 7
    "cap 3 0 c=?1pf 5 %?",   // 8
    "filt: 2por 1 3",        // 9
    "end",                   // 10
    "freq",                  // 11
    "step 1ghz 2ghz 1ghz",   // 12
    "end",                   // 13
};

struct Answer {
  int32_t kind = 0;
  std::array<int32_t, 2> begin{};
  std::array<int32_t, 2> end{};
  TuneItemTexts texts{};
  std::string text(const TuneText &t) const {
    return std::string(common::trimmedRight(std::string_view(t.data(), t.size())));
  }
};

Answer Ask(std::string_view item, int32_t line, int32_t column) {
  Answer a;
  ChkTune(column, line, item, a.kind, a.begin, a.end, a.texts);
  return a;
}

class TuneItems : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const auto r = testing::LoadLines(kCircuit);
    ASSERT_TRUE(r.ok) << r.texts;
  }
};

TEST_F(TuneItems, ParameterValueWithItsUnitWord) {
  for (const auto &[item, column] : {std::pair<std::string, int32_t>{"res 1 2 r=50oh", 11},
                                     {"res 1 2 r=50oh", 12},
                                     {"   res 1 2 r=50oh", 14},
                                     {"res 1 2 r=50oh", 9}}) {
    const Answer a = Ask(item, 4, column);
    EXPECT_EQ(a.kind, 1) << item << " " << column;
    EXPECT_EQ(a.text(a.texts.keyword), "r");
    EXPECT_EQ(a.text(a.texts.element), "res");
    EXPECT_EQ(a.text(a.texts.circuit), "filt");
    EXPECT_EQ(a.text(a.texts.value), "50");
    EXPECT_EQ(a.text(a.texts.unit), "oh");
    EXPECT_EQ(a.begin, (std::array<int32_t, 2>{11, 9}));
    EXPECT_EQ(a.end, (std::array<int32_t, 2>{13, 15}));
  }
}

TEST_F(TuneItems, Refusals) {
  struct Case {
    std::string item;
    int32_t line;
    int32_t column;
  };
  const Case cases[] = {
      {"res 1 2 r=50oh", 4, 7}, // the second node: a number after a number
      {"res 1 2 r=50oh", 4, 1}, // the keyword of the element
      {"res 1 2 r=#5#", 4, 11}, // a number of a "#" group
      {"", 4, 1},
      {"    ", 4, 1},
      {"res 1 2 r=50oh", 3, 11},    // a line without a record
      {"res 1 2 r=50oh", 99, 11},   // beyond the text
      {"res 1 2 r=?10 20?", 7, 12}, // a group of two numbers
  };
  for (const Case &c : cases)
    EXPECT_EQ(Ask(c.item, c.line, c.column).kind, 0) << c.item << " at " << c.column;
}

TEST_F(TuneItems, ThreeNumberGroupGivesItsMiddleValue) {
  const std::string item = "res 2 3 r=?10 50 100?";
  for (const int32_t column : {9, 12, 15, 18}) { // r, 10, 50, 100
    const Answer a = Ask(item, 7, column);
    ASSERT_EQ(a.kind, 1) << column;
    EXPECT_EQ(a.text(a.texts.value), "50") << column;
    EXPECT_EQ(a.begin, (std::array<int32_t, 2>{15, 9})) << column;
    EXPECT_EQ(a.end, (std::array<int32_t, 2>{17, 22})) << column; // one past the closing "?"
  }
}

TEST_F(TuneItems, PercentGroupAndContinuationLine) {
  const Answer pct = Ask("cap 3 0 c=?1pf 5 %?", 8, 12);
  ASSERT_EQ(pct.kind, 1);
  EXPECT_EQ(pct.text(pct.texts.value), "1");
  EXPECT_EQ(pct.text(pct.texts.unit), "pf");

  const Answer cont = Ask("+ q=3", 6, 5);
  ASSERT_EQ(cont.kind, 1);
  EXPECT_EQ(cont.text(cont.texts.element), "ind");
  EXPECT_EQ(cont.text(cont.texts.keyword), "q");
  EXPECT_EQ(FirstLineWord(6), "ind");
}

TEST_F(TuneItems, NamedValueFromItsLabel) {
  for (const int32_t column : {1, 2, 5}) {
    const Answer a = Ask("x0: 47", 2, column);
    ASSERT_EQ(a.kind, 2) << column;
    EXPECT_EQ(a.text(a.texts.keyword), "x0");
    EXPECT_EQ(a.text(a.texts.value), "47");
    EXPECT_EQ(a.begin, (std::array<int32_t, 2>{5, 1}));
    EXPECT_EQ(a.end, (std::array<int32_t, 2>{7, 7}));
  }
}

} // namespace
} // namespace qjeng
