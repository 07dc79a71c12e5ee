// Single-precision acosh and logarithm of the twin-lead model and their support routines.
#include "common/numeric/acosh_log.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace common {
namespace {

TEST(AcoshLog, AcoshBranchesMeet) {
  EXPECT_EQ(ACOSH(1.0f), 0.0f);
  // The two forms agree where they meet: the values differ only by ln(4096/4095.9), and across
  // the split by no more than rounding.
  const float at = ACOSH(4096.0f);
  const float ulp = std::numeric_limits<float>::epsilon() * at;
  EXPECT_NEAR(ACOSH(4095.9f), at - std::log(4096.0 / static_cast<double>(4095.9f)), 2.0f * ulp);
  EXPECT_NEAR(ACOSH(std::nextafter(4096.0f, 0.0f)), at, 2.0f * ulp);
  for (float x : {1.0001f, 1.5f, 2.0f, 10.0f, 100.0f, 4000.0f, 4096.0f, 1e6f, 1e30f}) {
    EXPECT_NEAR(ACOSH(x), std::acosh(static_cast<double>(x)),
                3e-7 * std::acosh(static_cast<double>(x)) + 1e-6)
        << x;
  }
}

TEST(AcoshLog, LogarithmToSinglePrecision) {
  EXPECT_EQ(SngLog(1.0f), 0.0f);
  EXPECT_NEAR(SngLog(2.0f), 0.6931472f, 1e-7f);
  EXPECT_NEAR(SngLog(0.1f), -2.3025851f, 3e-7f);
  // Every subinterval of the reduction, tiny and huge values, and the subnormal range.
  for (float x : {1.1f, 1.2f, 1.3f, 1.45f, 1.6f, 1.7f, 1.8f, 1.9f, 1.999f, 3.0f, 1e-30f, 7e37f, 1e-40f,
                  std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min()}) {
    const double want = std::log(static_cast<double>(x));
    EXPECT_NEAR(SngLog(x), want, 2.5e-7 * std::fabs(want) + 1e-7) << x;
  }
  EXPECT_TRUE(std::isnan(SngLog(-1.0f)));
  EXPECT_TRUE(std::isinf(SngLog(0.0f)));
  EXPECT_TRUE(std::isnan(SngLog(std::numeric_limits<float>::quiet_NaN())));
}

TEST(AcoshLog, ChebyshevSum) {
  // f = c1/2 + c2 T1 + c3 T2 with T1 = x, T2 = 2x^2 - 1.
  const std::array<float, 3> c = {2.0f, 3.0f, 5.0f};
  for (float x : {-1.0f, -0.3f, 0.0f, 0.7f, 1.0f})
    EXPECT_NEAR(ChebSum(x, c, 3), 1.0f + 3.0f * x + 5.0f * (2.0f * x * x - 1.0f), 1e-5f) << x;
  EXPECT_EQ(ChebSum(0.5f, c, 0), 0.0f);
  EXPECT_NEAR(ChebSum(0.5f, c, 99), ChebSum(0.5f, c, 3), 0.0f); // bounded by the coefficients
}

TEST(AcoshLog, UnpackAndMachineConstants) {
  const float cases[][3] = {{8.0f, 0.5f, 4}, {-3.0f, -0.75f, 2}, {0.3f, 0.6f, -1}, {0.0f, 0.0f, 0}};
  for (const auto &c : cases) {
    float y = 9.0f;
    int32_t e = 99;
    SngUnpack(c[0], y, e);
    EXPECT_EQ(y, c[1]);
    EXPECT_EQ(e, static_cast<int32_t>(c[2]));
  }
  float y = 0.0f;
  int32_t e = 0;
  SngUnpack(std::numeric_limits<float>::infinity(), y, e); // ends
  EXPECT_TRUE(std::isinf(y));

  EXPECT_EQ(R1MACH(1), 1.1754944e-38f);
  EXPECT_EQ(R1MACH(2), 3.4028235e38f);
  EXPECT_EQ(R1MACH(3), 5.9604645e-8f);
  EXPECT_EQ(R1MACH(4), 1.1920929e-7f);
  EXPECT_NEAR(R1MACH(5), 0.30103f, 1e-7f);
  EXPECT_EQ(R1MACH(0), 0.0f);
  EXPECT_EQ(R1MACH(6), 0.0f);
}

} // namespace
} // namespace common
