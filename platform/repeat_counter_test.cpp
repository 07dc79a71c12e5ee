// The repeat counter: the first messages of a kind pass, the rest are counted per kind and
// named by the first held back; the counts start again after a summary.
#include "platform/repeat_counter.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(RepeatCounter, HoldsBackPastTheLimitPerKind) {
  RepeatCounter c;
  int passedA = 0, passedB = 0;
  for (int i = 0; i < 25; ++i) {
    passedA += c.HoldBack(7, "bad " + std::to_string(i)) ? 0 : 1;
    if (i < 12)
      passedB += c.HoldBack(-3, "other " + std::to_string(i)) ? 0 : 1;
  }
  EXPECT_EQ(passedA, kRepeatLimit);
  EXPECT_EQ(passedB, kRepeatLimit);
  const auto held = c.Take();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].kind, 7);
  EXPECT_EQ(held[0].count, 15);
  EXPECT_EQ(held[0].sample, "bad 10");
  EXPECT_EQ(held[1].kind, -3);
  EXPECT_EQ(held[1].count, 2);
  EXPECT_EQ(held[1].sample, "other 10");
  // After a summary the kind starts again from nothing.
  EXPECT_FALSE(c.HoldBack(7, "again"));
  EXPECT_TRUE(c.Take().empty());
}

TEST(RepeatCounter, NamesAKindByTheFirstLineOfItsSample) {
  RepeatCounter c;
  const std::string longLine(100, 'x');
  for (int i = 0; i <= kRepeatLimit; ++i) {
    c.HoldBack(1, "Expecting a unit type:\nthe line\n");
    c.HoldBack(2, longLine);
    c.HoldBack(3, "short");
  }
  const auto held = c.Take();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].sample, "Expecting a unit type:...");
  EXPECT_EQ(held[1].sample, std::string(72, 'x') + "...");
  EXPECT_EQ(held[2].sample, "short");
}

} // namespace
} // namespace platform
