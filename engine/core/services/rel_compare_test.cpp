#include <gtest/gtest.h>

#include "engine/core/services/rel_compare.h"

namespace qjeng {
namespace {

TEST(RelCompare, ToleranceIsRelativeToTheFirstArgument) {
  struct Case {
    double a, b;
    bool eq, ge, le;
  };
  const Case cases[] = {
      {0.0, 0.0, true, true, true},
      {0.0, 1e-300, false, false, true}, // a zero first argument tolerates nothing
      {1e-300, 0.0, false, true, false},
      {1.0, 1.0 + 0.9e-6, true, true, true},
      {1.0, 1.0 + 1.1e-6, false, false, true},
      {1.0 + 1.1e-6, 1.0, false, true, false},
      {-1000.0, -1000.0005, true, true, true},
      {1e6, 1e6 + 1.0, true, true, true}, // 1 in a million
      {1.0, 1e6, false, false, true},     // but not the other way round
      {1e6, 1.0, false, true, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RelEq(c.a, c.b), c.eq) << c.a << " " << c.b;
    EXPECT_EQ(RelGe(c.a, c.b), c.ge) << c.a << " " << c.b;
    EXPECT_EQ(RelLe(c.a, c.b), c.le) << c.a << " " << c.b;
  }
}

} // namespace
} // namespace qjeng
