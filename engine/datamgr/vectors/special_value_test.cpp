// The sentinel values of result data and the zero test.
#include <gtest/gtest.h>

#include <limits>

#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm {
namespace {

TEST(SpecialValue, CodesInTheirOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    int32_t code;
  };
  const Case cases[] = {
      {9e36, kSvPole},
      // A large finite value between or beyond the markers is a value.
      {9.5e36, kSvOrdinary},
      {6.55e86, kSvOrdinary},
      {9.0000001e36, kSvPole},
      {4.0000001e36, kSvNoValue},
      {-4e36, kSvOrdinary},
      {nan, kSvNotANumber},
      {1.0, kSvOrdinary},
      {0.0, kSvOrdinary},
      {8e36, kSvMark8},
      {7e36, kSvMark7},
      {6.0000003e36, kSvMark6},
      {4.000001e36, kSvOrdinary},
      {1e38, kSvInfinite},
      {std::numeric_limits<double>::infinity(), kSvInfinite},
      {-std::numeric_limits<double>::infinity(), kSvInfinite},
      {std::numeric_limits<double>::max(), kSvInfinite}, // a data file's "Inf"
      {-std::numeric_limits<double>::max(), kSvOrdinary},
  };
  for (const Case &c : cases)
    EXPECT_EQ(specialValueCode(c.x), c.code) << c.x;
}

TEST(SpecialValue, ZeroIncludesNotANumber) {
  EXPECT_TRUE(isZero(0.0));
  EXPECT_TRUE(isZero(-0.0));
  EXPECT_TRUE(isZero(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(isZero(1e-300));
}

} // namespace
} // namespace qjeng::dm
