// The logarithmic magnitude against its closed form, above, at and below the reference.
#include "engine/network/log_magnitude.h"

#include <gtest/gtest.h>

#include <complex>

namespace qjeng {
namespace {

TEST(LogMagC, CompressesTheMagnitudeAndKeepsTheAngle) {
  struct Case {
    double m, want;
  };
  for (const Case &c : {Case{10.0, 2.0}, Case{0.1, 0.5}, Case{1.0, 1.0}, Case{0.0, 0.0}}) {
    std::complex<double> z = std::polar(c.m, 0.7);
    LogMagC(1.0, z);
    EXPECT_NEAR(std::abs(z), c.want, 1e-12) << c.m;
    if (c.m > 0.0) {
      EXPECT_NEAR(std::arg(z), 0.7, 1e-12);
    }
  }
  // Against a reference of 50: 5000 is two decades above it, 0.5 two below.
  std::complex<double> z(0.0, 5000.0);
  LogMagC(50.0, z);
  EXPECT_NEAR(z.imag(), 3.0, 1e-12);
  z = {-0.5, 0.0};
  LogMagC(50.0, z);
  EXPECT_NEAR(z.real(), -1.0 / 3.0, 1e-12);
  z = {3.0, 4.0};
  LogMagC(0.0, z);
  EXPECT_EQ(z, std::complex<double>(3.0, 4.0));
}

} // namespace
} // namespace qjeng
