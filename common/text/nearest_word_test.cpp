// The nearest known word against distances worked by hand.
#include "common/text/nearest_word.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

namespace {

TEST(NearestWord, EditDistanceCountsEachKindOfEditOnce) {
  struct Case {
    std::string_view a, b;
    int distance;
  } const cases[] = {
      {"res", "res", 0}, {"RES", "res", 0}, {"resx", "res", 1},   {"rs", "res", 1},
      {"rez", "res", 1}, {"ers", "res", 1}, {"freqq", "freq", 1}, {"kitten", "sitting", 3},
      {"", "abc", 3},    {"abc", "", 3},    {"ca", "abc", 3},     {"diode", "diod", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(common::EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(NearestWord, OffersOnlyALikelyTypingMistake) {
  constexpr std::array<std::string_view, 6> kKnown = {"res", "ind", "cap", "diod", "freq", "out"};
  EXPECT_EQ(common::NearestWord("resx", kKnown), "res");
  EXPECT_EQ(common::NearestWord("CAP2", kKnown), "cap");
  EXPECT_EQ(common::NearestWord("diode", kKnown), "diod");
  EXPECT_EQ(common::NearestWord("frq", kKnown), "freq");
  EXPECT_EQ(common::NearestWord("transistor", kKnown), "");
  EXPECT_EQ(common::NearestWord("xyzw", kKnown), "");
  EXPECT_EQ(common::NearestWord("res", kKnown), ""); // a known word is no mistake
  EXPECT_EQ(common::NearestWord("in", kKnown), "ind");
  EXPECT_EQ(common::NearestWord("24por", std::array<std::string_view, 1>{"npor"}),
            ""); // two edits in five letters
  EXPECT_EQ(common::NearestWord("capaci", std::array<std::string_view, 1>{"capq"}), "");
  EXPECT_EQ(common::NearestWord("stateck", std::array<std::string_view, 1>{"stateckt"}), "stateckt");
}

} // namespace
