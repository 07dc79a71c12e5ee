// The unit choice at each decade boundary, including the frequencies above the last named unit.
#include "engine/input/blocks/frq_unit.h"

#include <gtest/gtest.h>

#include <limits>

namespace qjeng {
namespace {

TEST(FrqUnit, DecadeBoundaries) {
  struct Case {
    float f;
    float factor;
    const char *unit;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {999.9f, 1.0f, "Hz  "}, {1000.0f, 1e3f, "KHz "},
      {2.4e9f, 1e9f, "GHz "}, {0.0f, 1.0f, "Hz  "},
      {-5e9f, 1.0f, "Hz  "},  {999000.0f, 1e3f, "KHz "},
      {1e6f, 1e6f, "MHz "},   {1e12f, 1e12f, "THz "},
      {1e15f, 1e12f, "THz "}, {3e20f, 1e12f, "THz "},
      {1e-3f, 1.0f, "Hz  "},  {std::numeric_limits<float>::quiet_NaN(), 1.0f, "Hz  "},
      {inf, 1.0f, "Hz  "},
  };
  for (const Case &c : cases) {
    float factor = -1.0f;
    std::string unit;
    FrqUnit(c.f, factor, unit);
    EXPECT_EQ(factor, c.factor) << c.f;
    EXPECT_EQ(unit, c.unit) << c.f;
    EXPECT_GT(factor, 0.0f) << "a factor of 0 would divide by zero";
  }
}

} // namespace
} // namespace qjeng
