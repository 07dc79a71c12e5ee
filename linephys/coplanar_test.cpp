// Coplanar waveguide against its closed-form limits: air line with far shields, the thick
// substrate, dispersion toward er, and the zero-thickness and modulus edge cases.
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coplanar.h"

namespace {

using namespace linephys;

class Coplanar : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
};

TEST_F(Coplanar, AirLineWithFarShieldsIsTheConformalMapResult) {
  // k = w/(w + 2s) = 0.5: Z0 = 30*pi*K(k')/K(k) = 120.567563 ohm.
  double ee = 0.0, z = 0.0;
  CPW(0.0, 0.5, 1.0, 1.0, 1e4, 1e4, 1.0, ee, z);
  EXPECT_DOUBLE_EQ(ee, 1.0);
  EXPECT_NEAR(z, 120.567563, 2e-6 * 120.567563);
}

// Slots wide against the substrate (strip 2, slots 8 on a substrate 1 high, ER 10, shields 20
// away): the dielectric's modulus sinh(pi w/4h)/sinh(pi (w + 2s)/4h) is 3e-6, and its ratio keeps
// its digits. The mapping's own form in long double, the complements from the hyperbolic functions.
TEST_F(Coplanar, WideSlotsKeepTheDigitsOfTheirModuli) {
  using Real = long double;
  const auto agm = [](Real a, Real b) {
    for (int i = 0; i < 60; ++i) {
      const Real m = (a + b) / 2;
      b = std::sqrt(a * b);
      a = m;
    }
    return a;
  };
  const Real pi = common::kPiLongDouble, w = 2, s = 8, h = 1, shield = 20, er = 10;
  const Real A = pi * w / 4, B = pi * (w + 2 * s) / 4;
  const Real kd = std::sinh(A / h) / std::sinh(B / h);
  const Real kdp = std::sqrt(std::sinh((B - A) / h) * std::sinh((B + A) / h)) / std::sinh(B / h);
  const Real a = A / shield, b = B / shield;
  const Real ku = std::tanh(a) / std::tanh(b);
  const Real kup = std::sqrt(std::sinh(b - a) * std::sinh(b + a)) / (std::cosh(a) * std::sinh(b));
  const Real K0 = agm(1, w / (w + 2 * s)) / agm(1, 2 * std::sqrt(s * (w + s)) / (w + 2 * s));
  const Real Ku = agm(1, ku) / agm(1, kup), Kd = agm(1, kd) / agm(1, kdp);
  const Real ee = ((er - 1) * Kd + K0 + Ku) / (K0 + Ku);
  double eeGot = 0.0, zGot = 0.0;
  CPW(0.0, 8.0, 2.0, 1.0, 20.0, 20.0, 10.0, eeGot, zGot); // hl >= 10 h: the lower ratio is K0's
  EXPECT_NEAR(eeGot / static_cast<double>(ee) - 1, 0, 1e-6);
  EXPECT_NEAR(zGot / static_cast<double>(60 * pi / (std::sqrt(ee) * (K0 + Ku))) - 1, 0, 1e-6);
}

TEST_F(Coplanar, LowerShieldFarAwayIsNoShieldAndThinStripIsOnePass) {
  double ee1 = 0.0, z1 = 0.0, ee2 = 0.0, z2 = 0.0;
  CPW(0.0, 0.2, 0.3, 0.6, 5.0, 6.0, 9.8, ee1, z1); // hl = 10 h
  CPW(0.0, 0.2, 0.3, 0.6, 5.0, 1e9, 9.8, ee2, z2);
  EXPECT_EQ(ee1, ee2);
  EXPECT_EQ(z1, z2);
  double ee3 = 0.0, z3 = 0.0;
  CPW(1e-6, 0.2, 0.3, 0.6, 5.0, 6.0, 9.8, ee3, z3);
  EXPECT_EQ(ee3, ee1);
  EXPECT_EQ(z3, z1);
  // A real thickness lowers both.
  CPW(0.01, 0.2, 0.3, 0.6, 5.0, 6.0, 9.8, ee3, z3);
  EXPECT_LT(ee3, ee1);
  EXPECT_LT(z3, z1);
  EXPECT_GT(ee1, 1.0);
  EXPECT_LT(ee1, 9.8);
}

TEST_F(Coplanar, ThickSubstrateGivesTheMeanPermittivity) {
  double ee = 0.0;
  CPW1(0.1, 0.2, 1e3, 9.8, ee);
  EXPECT_NEAR(ee, (9.8 + 1.0) / 2.0, 1e-5);
  CPW1(0.1, 0.2, 1e3, 1.0, ee);
  EXPECT_EQ(ee, 1.0);
  // A thin substrate holds less of the field.
  CPW1(0.1, 0.2, 0.1, 9.8, ee);
  EXPECT_LT(ee, 5.4);
}

TEST_F(Coplanar, DispersionLimitsAndRadiation) {
  const double s = 50e-6, w = 100e-6, h = 500e-6, er = 12.9;
  double ee = 6.95, z = 50.0, ar = -1.0;
  CPW3(s, w, h, 0.0, er, 0.0, ee, z, ar);
  EXPECT_DOUBLE_EQ(ee, 6.95);
  EXPECT_DOUBLE_EQ(z, 50.0);
  EXPECT_EQ(ar, 0.0);

  double eeHigh = 6.95, zHigh = 50.0;
  CPW3(s, w, h, 0.0, er, 1e15, eeHigh, zHigh, ar);
  EXPECT_NEAR(eeHigh, er, 1e-3);
  EXPECT_NEAR(zHigh, 50.0 * std::sqrt(6.95 / eeHigh), 1e-9);

  double eeMid = 6.95, zMid = 50.0;
  CPW3(s, w, h, 0.0, er, 40e9, eeMid, zMid, ar);
  EXPECT_GT(eeMid, 6.95);
  EXPECT_LT(eeMid, er);
  EXPECT_GT(ar, 0.0);

  double eeAir = 4.0, zAir = 50.0;
  CPW3(s, w, h, 0.0, 1.0, 10e9, eeAir, zAir, ar);
  EXPECT_EQ(eeAir, 1.0);
  EXPECT_DOUBLE_EQ(zAir, 100.0);
}

TEST_F(Coplanar, ZeroThicknessLosesNothingInTheMetal) {
  double a = -1.0;
  CPWLOS(0.1, 0.05, 0.0, 0.01, 50.0, 6.0, a);
  EXPECT_EQ(a, 0.0);
  CpwLossAB(0.05, 0.1, 0.0, 6.0, 0.01, a);
  EXPECT_EQ(a, 0.0);
  LOSSW(0.1, 0.05, 0.5, 5.0, 0.0, 50.0, 2e-3, 0.01, a);
  EXPECT_EQ(a, 0.0);
  CPWLOS(0.1, 0.05, 0.003, 0.01, 50.0, 6.0, a);
  EXPECT_GT(a, 0.0);
  CpwLossAB(0.05, 0.1, 0.003, 6.0, 0.01, a);
  EXPECT_GT(a, 0.0);
  LOSSW(0.1, 0.05, 0.5, 5.0, 0.003, 50.0, 2e-3, 0.01, a);
  EXPECT_GT(a, 0.0);
}

TEST_F(Coplanar, IncrementalInductanceLossStepsOneTenthOfTheSkinDepth) {
  // The walls recede by d = 0.1 * delta, the single-precision 0.1 (0.10000000149011612).
  const double w = 0.1, s = 0.05, h = 0.5, hu = 5.0, t = 0.003, Z0 = 50.0, delta = 2e-3, Rs = 0.01;
  const double d = 0.10000000149011612 * delta;
  double ee = 0.0, zA = 0.0, zR = 0.0;
  CpwZEf(w, s, t, h, hu, 1.0, ee, zA);
  CpwZEf(w + d, s - d, t + d, h - d, hu - d, 1.0, ee, zR);
  const double x = 2.0 * t / delta;
  const double F = (std::sinh(x) + std::sin(x)) / (std::cosh(x) - std::cos(x));
  const double expected = Rs * ((zA - zR) / d) * F / (376.989990234375 * Z0);
  double a = 0.0;
  LOSSW(w, s, h, hu, t, Z0, delta, Rs, a);
  EXPECT_DOUBLE_EQ(a, expected);
}

TEST_F(Coplanar, DielectricLoss) {
  EXPECT_EQ(DLosCm(6.0f, 1.001f, 1e-3f, 10.0f), 0.0f);
  // Full filling (ee = er): 27.3 * sqrt(er) * tand / lambda0.
  EXPECT_NEAR(DLosCm(9.0f, 9.0f, 1e-3f, 10.0f), 27.3 * 3.0 * 1e-3 / (29.97925 / 10.0), 1e-6);
  float a = -1.0f;
  DLosM(1.0f, 1.0f, 1e-3f, 1e9f, a);
  EXPECT_EQ(a, 0.0f);
  DLosM(9.0f, 9.0f, 1e-3f, 1e9f, a);
  EXPECT_NEAR(a, 27.3 * 3.0 * 1e-3 * 1e9 / 299792512.0, 1e-6);
}

TEST_F(Coplanar, ModulusNotBelowOneIsReportedAndOutputsKept) {
  double ee = 7.0, z = 8.0;
  CPW(0.0, 0.0, 1.0, 1.0, 10.0, 10.0, 2.0, ee, z);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kCpwModulus);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(ee, 7.0);
  EXPECT_EQ(z, 8.0);
}

TEST_F(Coplanar, ThicknessWidensTheStripOnBothSides) {
  double w1 = 0.0, s1 = 0.0, w2 = 0.0, s2 = 0.0;
  THICKW(0.1, 0.05, 0.0, 0.5, 5.0, 9.8, w1, s1, w2, s2);
  EXPECT_EQ(w1, 0.1);
  EXPECT_EQ(s2, 0.05);
  THICKW(0.1, 0.05, 0.005, 0.5, 5.0, 9.8, w1, s1, w2, s2);
  EXPECT_GT(w1, 0.1);
  EXPECT_NEAR(s1, 0.05 - (w1 - 0.1) / 2.0, 1e-15);
  EXPECT_GT(w2 - 0.1, w1 - 0.1); // the substrate side is damped by the permittivity
  double ee = 0.0, z = 0.0;
  CpwZEf(0.1, 0.05, 0.0, 100.0, 100.0, 1.0, ee, z);
  EXPECT_NEAR(ee, 1.0, 1e-9);
  EXPECT_NEAR(z, 120.567563, 1e-5 * z); // k = 0.5 between far planes
}

} // namespace
