// The relative accuracy of a state's lines, on one device port with chosen currents and states.
#include "engine/hb/solver/line_accuracy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

class LineAccuracyTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    hbDims().devicePorts = 1;
    hbDims().states = 1;
    hbSpectrum().lines = 3;
    // A port current of 1 mA DC, 100 uA at line 1, 1 uA at line 2 and 1 pA at line 3, the linear
    // side equal: every line converged.
    Currents({1e-3, C(1e-4, 0.0), C(0.0, 1e-6), C(1e-12, 0.0)});
  }
  void TearDown() override { testing::ResetRunBlocks(); }
  static void Currents(const std::array<C, 4> &lines) {
    portCurrent().at(1).dc = lines[0].real();
    hbLinCurrents().C0(1) = lines[0].real();
    for (int32_t k = 1; k <= 3; ++k) {
      portCurrent().at(1).line(k) = lines[static_cast<size_t>(k)];
      hbLinCurrents().CK(k, 1) = lines[static_cast<size_t>(k)];
    }
  }
};

TEST_F(LineAccuracyTest, EachLineIsHeldToItsOwnMagnitude) {
  EXPECT_EQ(CurrentLineAccuracy(1e-4).ratio, 0.0);
  // 1e-9 A off at line 2 (1 uA): 1e-3 of the line; the bound at 1e-4 is 1e-4 (1e-6 + 1e-6 x 1e-3).
  hbLinCurrents().CK(2, 1) += C(1e-9, 0.0);
  const LineAccuracy a = CurrentLineAccuracy(1e-4);
  EXPECT_NEAR(a.ratio, 1e-9 / (1e-4 * (1e-6 + kLineFloor * 1e-3)), 1e-5);
  EXPECT_FALSE(a.met());
  EXPECT_EQ(a.port, 1);
  EXPECT_EQ(a.line, 2);
  EXPECT_FALSE(a.voltage);
  EXPECT_TRUE(CurrentLineAccuracy(1e-2).met());
  // The same absolute mismatch on the DC value (1 mA) passes: the norm of a large line hides the
  // error of a small one, the relative test does not.
  hbLinCurrents().CK(2, 1) -= C(1e-9, 0.0);
  hbLinCurrents().C0(1) += 1e-9;
  EXPECT_TRUE(CurrentLineAccuracy(1e-4).met());
}

TEST_F(LineAccuracyTest, LinesFarBelowTheirPortsLargestMeetTheFloor) {
  // Line 3 (1 pA, 180 dB below the DC value) entirely off: 1e-12 A against a bound of about
  // reltol x 1e-6 x 1 mA = 1e-13 A.
  hbLinCurrents().CK(3, 1) = C(0.0, 0.0);
  EXPECT_NEAR(CurrentLineAccuracy(1e-4).ratio, 1e-12 / (1e-4 * (1e-12 + kLineFloor * 1e-3)), 1e-6);
  // 1e-14 A off: below the floor, though 1 % of the line.
  hbLinCurrents().CK(3, 1) = C(1e-12 + 1e-14, 0.0);
  EXPECT_TRUE(CurrentLineAccuracy(1e-4).met());
}

// A second port that carries next to nothing (an undriven gate: the device's current about 1e-18
// A): its lines are held to 120 dB below the largest line of all ports (1e-9 A here, times 1e-6
// and reltol: 1e-19 A), not to 1e-4 of their own round-off. A port held at 0 V whose states move by
// round-off settles the same way against the circuit's largest state.
TEST_F(LineAccuracyTest, APortCarryingNextToNothingMeetsTheCircuitsFloor) {
  hbDims().devicePorts = 2;
  hbDims().states = 2;
  portCurrent().at(2).dc = 1.7e-18;
  hbLinCurrents().C0(2) = 1.7e-18 + 5e-20;
  EXPECT_TRUE(CurrentLineAccuracy(1e-4).met());
  hbLinCurrents().C0(2) = 1.7e-18 + 5e-19;
  const LineAccuracy off = CurrentLineAccuracy(1e-4);
  EXPECT_NEAR(off.ratio, 5e-19 / (1e-4 * (2.2e-18 + kLineFloor * kLineFloor * 1e-3)), 1e-6);
  EXPECT_EQ(off.port, 2);

  portState().at(1).dc = 5.0;
  portState().at(2).line(3) = C(3.8e-42, 0.0);
  const PortSpectrumSet before = portState();
  portState().at(2).line(3) = C(-8.6e-46, 0.0);
  portState().at(2).line(1) = C(1e-45, 1e-45);
  EXPECT_TRUE(StepLineAccuracy(before, 1.0, 1e-4).met());
  // A move of 1e-15 V on that port is twice its bound (reltol x 1e-6 x 5e-6 V), and fails.
  portState().at(2).dc = 1e-15;
  const LineAccuracy moved = StepLineAccuracy(before, 1.0, 1e-4);
  EXPECT_FALSE(moved.met());
  EXPECT_EQ(moved.port, 2);
}

TEST_F(LineAccuracyTest, ZeroToleranceTurnsTheTestOff) {
  hbLinCurrents().CK(1, 1) = C(1.0, 0.0);
  EXPECT_EQ(CurrentLineAccuracy(0.0).ratio, 0.0);
  PortSpectrumSet before = portState();
  portState().at(1).dc = 1.0;
  EXPECT_EQ(StepLineAccuracy(before, 1.0, 0.0).ratio, 0.0);
}

TEST_F(LineAccuracyTest, AStepIsJudgedAsItsFullNewtonCorrection) {
  portState().at(1).dc = 0.7;
  portState().at(1).line(1) = C(0.01, 0.0);
  portState().at(1).line(2) = C(0.0, 1e-4);
  const PortSpectrumSet before = portState();
  EXPECT_EQ(StepLineAccuracy(before, 1.0, 1e-4).ratio, 0.0);
  // Line 2 moved by 5e-10: 0.5e-5 of it, within 1e-4; the same move from a step of factor 0.01
  // stands for a correction 100 times larger, 0.5e-3 of the line.
  portState().at(1).line(2) += C(5e-10, 0.0);
  EXPECT_TRUE(StepLineAccuracy(before, 1.0, 1e-4).met());
  const LineAccuracy damped = StepLineAccuracy(before, 0.01, 1e-4);
  EXPECT_FALSE(damped.met());
  EXPECT_TRUE(damped.voltage);
  EXPECT_EQ(damped.line, 2);
  EXPECT_EQ(Worse(CurrentLineAccuracy(1e-4), damped).ratio, damped.ratio);
}

TEST_F(LineAccuracyTest, ANumberThatIsNoNumberNeverPasses) {
  hbLinCurrents().CK(1, 1) = C(std::numeric_limits<double>::quiet_NaN(), 0.0);
  const LineAccuracy a = CurrentLineAccuracy(1e-4);
  EXPECT_FALSE(a.met());
  EXPECT_EQ(a.line, 1);
}

} // namespace
} // namespace qjeng
