/*
 * Checks the residual vector by setting subnetwork and device currents by hand, calling HbResVec
 * and comparing R and the count m with values worked out from the mismatches. Most cases use a
 * small circuit and a hand-written map, so the expected vector shows the entry order directly; one
 * takes the layout and map of a Jacobian build instead. The oscillator cases share a derived
 * fixture that sets up a known scale. The circuit must be laid out with Devices before currents
 * are set, and the run's state lives in global blocks that the tests change in place.
 */
#include "engine/hb/solver/residual_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/hb/testing/jacobian_fixture.h"

namespace qjeng {
namespace {

class ResidualVectorTest : public testing::JacobianFixture {
protected:
  // Line currents of the subnetwork and of the devices at port p, line k.
  void Currents(int32_t p, int32_t k, std::complex<double> ck, std::complex<double> cnlk) {
    hbLinCurrents().CK(k, p) = ck;
    portCurrent().at(p).line(k) = cnlk;
  }
  void DcCurrents(int32_t p, double c0, double cnl0) {
    hbLinCurrents().C0(p) = c0;
    portCurrent().at(p).dc = cnl0;
  }
};

TEST_F(ResidualVectorTest, OnePortDeviceTwoLinesThroughTheMap) {
  Devices({1}, 2);
  Currents(1, 1, {5, 6}, {1, 1});
  Currents(1, 2, {7, 8}, {0, 0});
  DcCurrents(1, 3.0, 0.5);
  // The mismatches 4+5i and 7+8i are entries 4, 5, 7, 8, which the reversed map stores as 8, 7, 5,
  // 4. The DC value 2.5 follows at position 5 without the map.
  const std::vector<int32_t> map = {4, 3, 2, 1}; // entries reversed
  // One element longer than needed: the last -1 must survive, showing that nothing is written past
  // m.
  std::vector<double> R(6, -1.0);
  int32_t m = 0, status = 9;
  HbResVec(R, map, m, status);
  EXPECT_EQ(m, 5);
  EXPECT_EQ(status, 0);
  const std::vector<double> expected = {8, 7, 5, 4, 2.5, -1.0};
  EXPECT_EQ(R, expected);
}

TEST_F(ResidualVectorTest, TwoPortDeviceOrder) {
  Devices({2}, 1);
  Currents(1, 1, {1, 2}, {});
  Currents(2, 1, {3, 4}, {});
  const std::vector<int32_t> map = {1, 2, 3, 4};
  std::vector<double> R(6);
  int32_t m = 0, status = 0;
  HbResVec(R, map, m, status);
  EXPECT_EQ(m, 6);
  const std::vector<double> expected = {1, 3, 2, 4, 0, 0}; // Re p1, Re p2, Im p1, Im p2, DC
  EXPECT_EQ(R, expected);
}

// The sum of squares equals the mismatches' sum computed directly, with the entry map of HbJacob.
TEST_F(ResidualVectorTest, SumOfSquaresIsTheDirectMismatchSum) {
  Devices({1, 2, 9}, 4, true);
  // This has to run before HbResVec, since the layout's N and the entry map are used below; the
  // assertion ends the test if the build fails.
  ASSERT_EQ(Jacob(), 0);
  // The fixed seed makes each run draw the same currents.
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> u(-3, 3);
  double direct = 0;
  for (int32_t p = 1; p <= 6; ++p) {
    for (int32_t k = 1; k <= 4; ++k) {
      const std::complex<double> ck(u(rng), u(rng)), cnlk(u(rng), u(rng));
      Currents(p, k, ck, cnlk);
      direct += std::norm(ck - cnlk);
    }
    const double c0 = u(rng), cnl0 = u(rng);
    DcCurrents(p, c0, cnl0);
    direct += (c0 - cnl0) * (c0 - cnl0);
  }
  std::vector<double> R(static_cast<size_t>(jacobLayout().N), 0.0);
  int32_t m = 0, status = 0;
  HbResVec(R, map_, m, status);
  // Six ports with four complex lines and one DC value each make 6 x (2 x 4 + 1) = 54 entries.
  EXPECT_EQ(m, jacobLayout().N);
  double sum = 0;
  for (double r : R)
    sum += r * r;
  // The tolerance is relative because the two sums add the same squares in different orders and so
  // round differently.
  EXPECT_NEAR(sum, direct, 1e-12 * direct);
}

// Probes only: each probe's two line entries go straight to R(m - 1), R(m), and its DC entry is 0.
TEST_F(ResidualVectorTest, ProbeOnlyCircuitBypassesTheMap) {
  Devices({kFamilyVprb, kFamilyVprb}, 1);
  circuit().ProbeMode = -1;
  Currents(1, 1, {1, 2}, {});
  Currents(2, 1, {3, 4}, {});
  DcCurrents(1, 5.0, 0.0);
  // Through this map the line entries would come out as 4, 3, 2, 1; the expected 1, 2, 3, 4 proves
  // that it is bypassed.
  const std::vector<int32_t> map = {4, 3, 2, 1};
  std::vector<double> R(6, -1.0);
  int32_t m = 0, status = 0;
  HbResVec(R, map, m, status);
  // Put back before the checks, so the mode is cleared whether they pass or not.
  circuit().ProbeMode = 0;
  EXPECT_EQ(m, 6);
  const std::vector<double> expected = {1, 2, 3, 4, 0, 0};
  EXPECT_EQ(R, expected);
}

class OscillatorScale : public ResidualVectorTest {
protected:
  void SetUp() override {
    Devices({1}, 2);
    SetFlag(analysisFlags().OSCFLAG, true);
    hbState().pointCounter = 1;
    OscSearchState &osc = oscSearchState();
    osc.OscRefLine = 1;
    osc.ampFlag[0] = 1;
    osc.ampRef = 2.0;
    portState().at(1).line(1) = {0.0, 0.5}; // |V| = 0.5, sigma = 0.25
    Currents(1, 1, {1, 2}, {});
    Currents(1, 2, {3, 4}, {});
    map_ = {1, 2, 3, 4};
  }
  std::vector<double> Run() {
    std::vector<double> R(5);
    int32_t m = 0, status = 0;
    HbResVec(R, map_, m, status);
    return R;
  }
};

TEST_F(OscillatorScale, OnlyTheReferenceLineIsDividedAtTheFirstPoints) {
  EXPECT_DOUBLE_EQ(OscAmplitudeScale(), 0.25);
  std::vector<double> R = Run();
  EXPECT_DOUBLE_EQ(R[0], 4.0);
  EXPECT_DOUBLE_EQ(R[1], 8.0);
  EXPECT_DOUBLE_EQ(R[2], 3.0);
  EXPECT_DOUBLE_EQ(R[3], 4.0);
  // Point 3 is past the two scaled points, so the plain mismatch 1 returns.
  hbState().pointCounter = 3;
  R = Run();
  EXPECT_DOUBLE_EQ(R[0], 1.0);
  SetFlag(analysisFlags().OscProbeMode, true);
  // Back at a point where the scale would apply, so the probe mode alone switches it off.
  hbState().pointCounter = 1;
  EXPECT_FALSE(OscScaleApplies());
}

// A collapsed amplitude floors sigma: a zero mismatch stays 0 and the others stay finite.
TEST_F(OscillatorScale, CollapsedAmplitudeIsFloored) {
  portState().at(1).line(1) = {};
  Currents(1, 1, {0, 1e-40}, {});
  EXPECT_EQ(OscAmplitudeScale(), kOscScaleFloor);
  const std::vector<double> R = Run();
  EXPECT_EQ(R[0], 0.0);
  // 1e-40 over the floor of 1e-30.
  EXPECT_DOUBLE_EQ(R[1], 1e-10);
  for (double r : R)
    EXPECT_TRUE(std::isfinite(r));
  oscSearchState().ampRef = 0.0;
  EXPECT_EQ(OscAmplitudeScale(), kOscScaleFloor); // 0 / 0
}

TEST_F(ResidualVectorTest, UserElementEntriesFollowTheDevices) {
  Devices({1}, 1);
  hbDims().states = 2;
  // One user element with one port and one auxiliary unknown; its port is number 2, right after
  // the device's single port.
  hbUserElements().elements = {{1, 1}};
  hbUserElements().auxLines.assign(1, {});
  hbUserElements().auxLines[0][0] = {9, 10};
  hbUserElements().auxDc = {11};
  Currents(2, 1, {5, 6}, {1, 1});
  DcCurrents(2, 2.0, 1.0);
  // The map covers the six line entries only; the three DC values go straight to positions 7 to 9.
  const std::vector<int32_t> map = {1, 2, 3, 4, 5, 6};
  std::vector<double> R(9);
  int32_t m = 0, status = 0;
  HbResVec(R, map, m, status);
  EXPECT_EQ(m, 9);
  const std::vector<double> expected = {0, 0, 4, 5, 9, 10, 0, 1, 11};
  EXPECT_EQ(R, expected);
}

} // namespace
} // namespace qjeng
