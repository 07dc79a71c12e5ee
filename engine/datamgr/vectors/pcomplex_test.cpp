// The data manager's complex routines against the standard library, and what they answer where
// the doubles hold no value.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/datamgr/vectors/pcomplex.h"

namespace qjeng::dm {
namespace {

TEST(Pcomplex, NoFiniteStandInWhereThereIsNoValue) {
  // No floor and no cap: a large exponential is the true one, an overflow is no finite number.
  EXPECT_TRUE(std::isinf(complexLog({0.0, 0.0}).real()));
  EXPECT_DOUBLE_EQ(complexExp({300.0, 0.0}).real(), std::exp(300.0));
  EXPECT_FALSE(std::isfinite(complexExp({800.0, 0.0}).real()));
  EXPECT_EQ(complexArgument({0.0, 0.0}), 0.0);
  // Powers of 0: 0 for an exponent whose real part is above 0, else no value.
  EXPECT_EQ(complexPow({0.0, 0.0}, {2.0, 1.0}), Complex(0.0, 0.0));
  for (const Complex w : {Complex(0.0, 0.0), Complex(-1.0, 0.0), Complex(0.0, 1.0)})
    EXPECT_TRUE(std::isnan(complexPow({0.0, 0.0}, w).real())) << w;
  // A modulus beyond the squares' range.
  EXPECT_DOUBLE_EQ(complexModulus({3e200, 4e200}), 5e200);
}

TEST(Pcomplex, AgreesWithTheStandardLibrary) {
  const Complex points[] = {{3.0, 4.0}, {-2.0, 0.5}, {0.0, -1.0}, {1e-3, 7.0}};
  for (const Complex z : points) {
    EXPECT_DOUBLE_EQ(complexModulus(z), std::abs(z));
    EXPECT_DOUBLE_EQ(complexArgument(z), std::arg(z));
    const Complex e = complexExp(z), l = complexLog(z);
    EXPECT_NEAR(std::abs(e - std::exp(z)), 0.0, 1e-12 * std::abs(std::exp(z)));
    EXPECT_NEAR(std::abs(l - std::log(z)), 0.0, 1e-12 * std::abs(std::log(z)));
    const Complex w{0.5, -1.5};
    EXPECT_NEAR(std::abs(complexPow(z, w) - std::pow(z, w)), 0.0, 1e-12 * std::abs(std::pow(z, w)));
  }
}

} // namespace
} // namespace qjeng::dm
