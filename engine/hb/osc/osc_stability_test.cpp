// The stability check of a found oscillation, through a real oscillator run of the engine: a tank
// oscillator of high Q, whose limit cycle and the rate at which it draws a perturbed swing back are
// known in closed form to first order in 1/Q (the averaged amplitude equation: the swing A settles
// where the tank's net conductance G(A) vanishes, and a perturbation of it decays as
// exp(-A G'(A) t / 2C)); ngspice's transient of the same tank draws its swing back at that rate
// within 0.3 %. (An unstable solution: osc_stability_line_tank_test.cpp.)
#include "engine/hb/osc/osc_stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "common/testing/ngspice_temperature.h"
#include "engine/hb/testing/osc_verdicts.h"

namespace qjeng {
namespace {

using testing::Listed;

// ---- the tank oscillator: a parallel G-L-C tank, a negative conductance -g beside it and two
// opposed diodes, each through its own resistor Rs, that limit the swing.
constexpr double kL = 5e-9, kC = 400e-12, kRtank = 500.0, kG = 0.003, kRs = 100.0, kIs = 1e-14;
constexpr double kPortBranch = 1e6 + 50.0; // the circuit port behind 1 MOhm, terminated in 50 Ohm
constexpr double kKelvin = 300.15;         // the engine's default temperature, 27 Celsius

const std::string kTank = "BLK\n"
                          "  IND 1 0 L=5NH\n"
                          "  CAP 1 0 C=400PF\n"
                          "  RES 1 0 R=500\n"
                          "  VCG 1 1 0 0 R1=1E12 R2=1E20 G=-0.003\n"
                          "  RES 1 2 R=100\n"
                          "  RES 1 3 R=100\n"
                          "  DIOD 2 0 NAME=D1 IS=1E-14 N=1\n"
                          "  DIOD 0 3 NAME=D2 IS=1E-14 N=1\n"
                          "  RES 1 4 R=1E6\n"
                          "  osc: 1POR 4\n"
                          "END\n"
                          "FREQ\n"
                          "  HARM 9\n"
                          "  ?80MHZ? ?160MHZ?\n"
                          "END\n";

// The current of one diode branch (the diode through Rs) at voltage v, by bisection on its current.
double BranchCurrent(double v) {
  const double vt = common::reftest::OurThermalVoltage(kKelvin);
  double lo = -kIs, hi = std::max(v / kRs, 0.0) + kIs;
  for (int k = 0; k < 200; ++k) {
    const double i = 0.5 * (lo + hi);
    (kRs * i + vt * std::log1p(i / kIs) > v ? hi : lo) = i;
  }
  return 0.5 * (lo + hi);
}

// The tank's net conductance at swing A: the linear part and the diodes' describing function.
double NetConductance(double A) {
  constexpr int kSteps = 2000;
  double sum = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double th = common::kTwoPi * (k + 0.5) / kSteps, v = A * std::cos(th);
    sum += (BranchCurrent(v) - BranchCurrent(-v)) * std::cos(th);
  }
  return 1.0 / kRtank + 1.0 / kPortBranch - kG + 2.0 * sum / (kSteps * A);
}

TEST(OscStability, TankLimitCycleDrawsItsSwingBackAtTheAveragedRate) {
  // The swing where G(A) = 0, by bisection, and the decay rate of a perturbation of it.
  double lo = 0.1, hi = 5.0;
  for (int k = 0; k < 60; ++k)
    (NetConductance(0.5 * (lo + hi)) > 0.0 ? hi : lo) = 0.5 * (lo + hi);
  const double A = 0.5 * (lo + hi), dA = 1e-4 * A;
  const double slope = (NetConductance(A + dA) - NetConductance(A - dA)) / (2.0 * dA);
  const double sigma = -A * slope / (2.0 * kC);
  const double w0 = 1.0 / std::sqrt(kL * kC);

  const testing::OscRun run = testing::RunOscillator("tank", kTank);
  const std::vector<OscStability> &v = run.verdicts;
  EXPECT_EQ(run.result, 10) << run.said;
  ASSERT_EQ(v.size(), 1u);
  ASSERT_TRUE(v[0].checked);
  EXPECT_TRUE(v[0].stable);
  EXPECT_NEAR(v[0].f1, w0 / common::kTwoPi, 2e-3 * w0 / common::kTwoPi);
  // The time shift's exponent is found at zero within the solve's accuracy.
  EXPECT_LT(v[0].shiftResidue, 1e-4);
  // The amplitude's exponent: real, on the fundamental's sideband, at the averaged rate within the
  // first-order theory's O(1/Q) (Q = 141 here).
  const FloquetExponent *amplitude = nullptr;
  for (const FloquetExponent &e : v[0].exponents)
    if (std::abs(e.harmonic) == 1 && std::abs(e.lambda.imag()) < 1e-3 * w0 && amplitude == nullptr)
      amplitude = &e;
  ASSERT_NE(amplitude, nullptr) << Listed(v[0]);
  EXPECT_NEAR(amplitude->lambda.real(), sigma, 0.02 * std::abs(sigma)) << "A " << A;
  for (const FloquetExponent &e : v[0].exponents)
    EXPECT_LT(e.lambda.real(), 0.0) << e.lambda << " harmonic " << e.harmonic;
  // The eigenvalues near each offset alone give what the whole pencil at every offset gives, on
  // the solution the run left.
  OscStability near, whole;
  ASSERT_EQ(testing::CheckBothWays(near, whole), 0);
  EXPECT_TRUE(testing::SameExponents(near, v[0], 1e-9 * w0)) << Listed(near) << "run\n" << Listed(v[0]);
  EXPECT_TRUE(testing::SameExponents(near, whole, 1e-6 * w0)) << Listed(near) << "whole\n" << Listed(whole);
}

} // namespace
} // namespace qjeng
