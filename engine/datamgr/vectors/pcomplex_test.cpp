// The data manager's complex routines against the standard library, and their guards.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/datamgr/vectors/pcomplex.h"

namespace qjeng::dm {
namespace {

TEST(Pcomplex, GuardsKeepResultsFinite) {
  EXPECT_EQ(complexLog({0.0, 0.0}), Complex(-1e150, 0.0));
  EXPECT_EQ(complexExp({300.0, 0.0}), Complex(1e100, 0.0));
  EXPECT_EQ(complexArgument({0.0, 0.0}), 0.0);
  // Just below the cap the true exponential holds.
  EXPECT_DOUBLE_EQ(complexExp({231.0, 0.0}).real(), std::exp(231.0));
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
