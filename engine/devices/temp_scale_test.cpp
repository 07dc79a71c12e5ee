#include "engine/devices/temp_scale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/testing/reference_table.h"

namespace qjeng {
namespace {

using Args = std::vector<double>;

// The formulas by their numbers in testdata/temp_scale.csv.
double Formula(int number, const Args &a) {
  switch (number) {
  case 1:
    return TempExpCoef(a[0], a[1], a[2], a[3]);
  case 2:
    return TempQuadCoef(a[0], a[1], a[2], a[3], a[4]);
  case 3:
    return TempQuadCoef2(a[0], a[1], a[2], a[3], a[4]);
  case 4:
    return TempPowFactor(a[0], a[1], a[2], a[3]);
  case 5:
    return TempJuncPot(a[0], a[1], a[2], a[3]);
  case 6:
    return TempJuncCap(a[0], a[1], a[2], a[3], a[4], a[5]);
  case 7:
    return TempSatCur(a[0], a[1], a[2], a[3], a[4], a[5]);
  case 8:
    return TempPoly(a[0], a[1], a[2]);
  case 9:
    return TempLin(a[0], a[1], a[2]);
  default:
    return std::nan("");
  }
}

TEST(TempScale, AgreesWithTheMpmathTable) {
  const auto rows = common::reftest::ReadCsvNumbers("engine/devices/testdata/temp_scale.csv");
  ASSERT_GT(rows.size(), 150u);
  for (const auto &r : rows) {
    ASSERT_EQ(r.size(), 8u);
    const Args args(r.begin() + 1, r.begin() + 7);
    const double want = r[7];
    EXPECT_NEAR(Formula(static_cast<int>(r[0]), args), want, 1e-14 * std::abs(want))
        << "formula " << r[0] << " T " << args[0] << " Tnom " << args[1];
  }
}

// At T = Tnom every formula with a nominal test gives its parameter back, bit for bit, without
// evaluating the formula (a NaN coefficient would show through).
TEST(TempScale, NominalTemperatureGivesTheParameterUnchanged) {
  const double nan = std::nan("");
  const double P = 0.1 + 0.2; // not a round number
  const double T = 300.15;
  const auto same = [](double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
  };
  EXPECT_TRUE(same(TempExpCoef(T, T, P, nan), P));
  EXPECT_TRUE(same(TempQuadCoef(T, T, P, nan, nan), P));
  EXPECT_TRUE(same(TempQuadCoef2(T, T, P, nan, nan), P));
  EXPECT_TRUE(same(TempPowFactor(T, T, nan, nan), 1.0));
  EXPECT_TRUE(same(TempJuncPot(T, T, P, nan), P));
  EXPECT_TRUE(same(TempJuncCap(T, T, P, nan, nan, nan), P));
  EXPECT_TRUE(same(TempSatCur(T, T, P, nan, nan, nan), P));
  // No nominal test: X = 0 and B = 0 give 1 and P.
  EXPECT_EQ(TempPoly(0.0, 3.0, 4.0), 1.0);
  EXPECT_EQ(TempLin(P, 3.0, 0.0), P);
}

// T, Tnom and Eg0 that put the saturation-current exponent x at a wanted value: with N = 1 and
// r = T/Tnom, x = (r - 1) Eg(T) / Vt(T); Eg0 is solved for.
struct SatPoint {
  double T, Tnom, Eg0;
};
SatPoint AtExponent(double x) {
  const double T = 1000.0, Tnom = 200.0, r = T / Tnom;
  const double eg = x * ThermalVoltage(T) / (r - 1.0);
  return {T, Tnom, eg - BandGap(T, 0.0)};
}

TEST(TempScale, SaturationCurrentContinuesAlongTheTangentAbove50) {
  const double IS = 1e-14, XTI = 3.0;
  const double r = 5.0;
  const double factor = IS * std::pow(r, XTI);
  const SatPoint at50 = AtExponent(50.0);
  const SatPoint at60 = AtExponent(60.0);
  EXPECT_NEAR(TempSatCur(at50.T, at50.Tnom, IS, at50.Eg0, XTI, 1.0), factor * std::exp(50.0),
              1e-9 * factor * std::exp(50.0));
  EXPECT_NEAR(TempSatCur(at60.T, at60.Tnom, IS, at60.Eg0, XTI, 1.0), factor * std::exp(50.0) * 11.0,
              1e-9 * factor * std::exp(50.0) * 11.0);
}

// Value and slope in x are continuous at x = 50: one-sided differences of E(x) agree.
TEST(TempScale, SaturationCurrentValueAndSlopeAreContinuousAt50) {
  const double IS = 1.0, XTI = 0.0;
  const auto E = [&](double x) {
    const SatPoint p = AtExponent(x);
    return TempSatCur(p.T, p.Tnom, IS, p.Eg0, XTI, 1.0);
  };
  const double h = 1e-6;
  const double below = E(50.0 - h), at = E(50.0), above = E(50.0 + h);
  EXPECT_NEAR(below / at, 1.0, 2e-6);
  EXPECT_NEAR(above / at, 1.0, 2e-6);
  const double left = (at - below) / h / at, right = (above - at) / h / at;
  EXPECT_NEAR(left, 1.0, 1e-6);
  EXPECT_NEAR(right, 1.0, 1e-6);
}

TEST(TempScale, PowerFactorFloorsItsBaseAtZero) {
  EXPECT_EQ(TempPowFactor(400.0, 300.0, -0.02, 2.0), 0.0); // 1 - 2 < 0
  EXPECT_DOUBLE_EQ(TempPowFactor(400.0, 300.0, 0.01, 2.0), 4.0);
}

TEST(TempScale, JunctionCapacitanceWithTheNominalPotential) {
  const double C = 1e-12, M = 0.5, PB = 0.8;
  EXPECT_DOUBLE_EQ(TempJuncCap(350.0, 300.0, C, M, PB, PB), C * (1.0 + M * 4e-4 * 50.0));
}

// The junction potential tends to PB as T / Tnom tends to 1.
TEST(TempScale, JunctionPotentialTendsToItsNominalValue) {
  const double PB = 0.75, Eg0 = 1.11, Tnom = 300.0;
  double previous = std::abs(TempJuncPot(330.0, Tnom, PB, Eg0) - PB);
  for (double dT : {3.0, 0.3, 0.03, 0.003}) {
    const double gap = std::abs(TempJuncPot(Tnom + dT, Tnom, PB, Eg0) - PB);
    EXPECT_LT(gap, previous / 5.0) << dT;
    previous = gap;
  }
  EXPECT_LT(previous, 1e-5);
}

} // namespace
} // namespace qjeng
