#include "engine/input/blocks/harmonic_list.h"

#include <gtest/gtest.h>

#include <string>

namespace qjeng {
namespace {

HarmList Parse(const std::string &text, int32_t t) {
  return HrmList(text, 1, static_cast<int32_t>(text.size()), t);
}

TEST(HrmList, FormsAndStatuses) {
  struct Case {
    const char *text;
    int32_t t, status, h1, h2, h3;
  };
  const Case cases[] = {
      {"h1", 10, kHarmOk, 1, 0, 0},
      {"+h1", 10, kHarmOk, 1, 0, 0},
      {" h 1 ", 10, kHarmOk, 1, 0, 0},
      {"H0", 0, kHarmOk, 0, 0, 0},
      {"h1 h2", 22, kHarmNoSign, 1, 0, 0},
      {"h1 +h2", 10, kHarmTrailing, 1, 0, 0},
      {"", 10, kHarmNoH, 0, 0, 0},
      {"h", 10, kHarmBadNumber, 0, 0, 0},
      {"h1-h2", 21, kHarmOk, 1, -2, 0},
      {"-h1 + h2 - h 3", 31, kHarmOk, -1, 2, -3},
      {"h1", 21, kHarmNoH, 1, 0, 0},
      {"x1", 10, kHarmNoH, 0, 0, 0},
      {"h99999999999", 10, kHarmBadNumber, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const HarmList r = Parse(c.text, c.t);
    EXPECT_EQ(r.status, c.status) << c.text;
    if (c.status == kHarmOk) {
      EXPECT_EQ(r.h[0], c.h1) << c.text;
      EXPECT_EQ(r.h[1], c.h2) << c.text;
      EXPECT_EQ(r.h[2], c.h3) << c.text;
    }
  }
}

TEST(HrmList, ReadsOnlyTheColumnsGiven) {
  const std::string line = "v1 <h2> 5";
  const HarmList r = HrmList(line, 5, 6, 10);
  EXPECT_EQ(r.status, kHarmOk);
  EXPECT_EQ(r.h[0], 2);
  EXPECT_EQ(HrmList(line, 5, 400, 10).status, kHarmTrailing); // past the line's end is not read
}

TEST(ChkHrm, Table) {
  struct Case {
    int32_t h1, h2, h3, t, n1, n2, want;
  };
  const Case cases[] = {
      {3, -1, 0, 22, 5, 1, 0},  {5, 2, 0, 22, 5, 1, -1}, {4, 0, 0, 10, 4, 0, 0},   {5, 0, 0, 10, 4, 0, -1},
      {-1, 0, 0, 15, 4, 0, -1}, {2, -2, 0, 21, 4, 0, 0}, {3, -2, 0, 26, 4, 0, -1}, {1, 1, 1, 31, 3, 0, 0},
      {2, 1, 1, 36, 3, 0, -1},  {3, 1, -1, 32, 3, 2, 0}, {9, 9, 9, 0, 0, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ChkHrm(c.h1, c.h2, c.h3, c.t, c.n1, c.n2), c.want) << c.t << " " << c.h1 << " " << c.h2;
}

} // namespace
} // namespace qjeng
