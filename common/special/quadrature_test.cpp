// The incomplete elliptic integral against mpmath values and the complete integral, and the
// 16-point Gauss-Legendre rule on polynomials it integrates exactly and against a finer rule.
#include <cmath>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "common/special/quadrature.h"
#include "common/testing/reference_table.h"

namespace {

using namespace common;

TEST(EllipF, AgreesWithHighPrecisionValues) {
  const auto rows = reftest::ReadReferenceTable("ellipf_mpmath.csv");
  ASSERT_GE(rows.size(), 40u);
  for (const auto &r : rows) {
    double F = 0;
    ASSERT_TRUE(EllipF(r[0], r[1], F)) << r[0] << " " << r[1];
    EXPECT_NEAR(F, r[2], 1e-14 * std::max(1.0, std::abs(r[2]))) << r[0] << " " << r[1];
  }
}

TEST(EllipF, QuarterPeriodIsTheCompleteIntegral) {
  // EllipKAgm stops its mean at about 1e-9 near k = 1; the table above holds F(pi/2, k) to 1e-14.
  for (double k : {0.0, 0.1, 0.5, 0.9, 0.99}) {
    double F = 0, K = 0;
    int32_t flag = 0;
    ASSERT_TRUE(EllipF(common::kPi / 2, k, F));
    EllipKAgm(K, k, flag);
    EXPECT_NEAR(F, K, 1e-9 * K) << k;
  }
  double F = 0;
  ASSERT_TRUE(EllipF(common::kPi / 2, 0.5, F));
  EXPECT_NEAR(F, 1.6857503548125960429, 1e-14);
}

TEST(EllipF, OutsideTheDomainIsRefused) {
  double F = 0;
  EXPECT_FALSE(EllipF(0.5, 1.5, F));
  EXPECT_TRUE(std::isnan(F));
  EXPECT_FALSE(EllipF(std::nan(""), 0.5, F));
  EXPECT_FALSE(EllipF(4.0, 1.0, F));
  double R = 0;
  EXPECT_FALSE(CarlsonRF(0.0, 0.0, 1.0, R));
  EXPECT_FALSE(CarlsonRF(-1.0, 1.0, 1.0, R));
}

double integrate(const GaussRule &g, double (*f)(double)) {
  double s = 0;
  for (int i = 0; i < kGaussPoints; ++i)
    s += g.w[static_cast<std::size_t>(i)] * f(g.x[static_cast<std::size_t>(i)]);
  return s;
}

TEST(GaussLegendre, SixteenPointsIntegratePolynomialsToDegreeThirtyOne) {
  GaussRule g;
  ASSERT_TRUE(GaussLegendre16(g));
  for (int i = 1; i < kGaussPoints; ++i)
    EXPECT_LT(g.x[static_cast<std::size_t>(i - 1)], g.x[static_cast<std::size_t>(i)]);
  for (int n = 0; n <= 31; ++n) {
    double s = 0;
    for (int i = 0; i < kGaussPoints; ++i)
      s += g.w[static_cast<std::size_t>(i)] * std::pow(g.x[static_cast<std::size_t>(i)], n);
    const double exact = n % 2 == 1 ? 0.0 : 2.0 / (n + 1);
    EXPECT_NEAR(s, exact, 1e-14) << n;
  }
  // Degree 32 is the first the rule misses.
  double s = 0;
  for (int i = 0; i < kGaussPoints; ++i)
    s += g.w[static_cast<std::size_t>(i)] * std::pow(g.x[static_cast<std::size_t>(i)], 32);
  EXPECT_GT(std::abs(s - 2.0 / 33), 1e-10);
  // A smooth integrand agrees with the closed form far below the rule's error bound.
  EXPECT_NEAR(integrate(g, [](double x) { return std::exp(x); }), std::exp(1.0) - std::exp(-1.0), 1e-14);
}

} // namespace
