// The physics-based MESFET against independent truths: the pinch-off voltage and threshold of the
// default device by hand, the blocked drain current below threshold, central differences of every
// derivative column in both capacitance forms, the DC matrix against differences of the external
// voltages, and the refusals of what the derived constants cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/testing/fet_fixture.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;
using devtest::Values;

constexpr int32_t kVariant = 18;
constexpr int32_t kIgVd = 37, kCgdArray = 41, kGm = 44;

class PhysMes : public devtest::FetFixture {
protected:
  PhysMes() : FetFixture(EvPhysMesFet) {}
};

TEST_F(PhysMes, DefaultDeviceByHand) {
  ASSERT_EQ(Checked("fet", kVariant, {}), 0) << RecordBuilder::AllText();
  const PhysMesConsts c = PhysMesDerive(rec());
  // q N a^2 / (2 er eps0) with the defaults: 1.6e-19 1e23 1e-14 / (2 12.5 8.85e-12).
  EXPECT_NEAR(c.vp, 0.7231638418, 1e-7);
  EXPECT_NEAR(c.vt, 0.75 - 0.7231638418, 1e-7);
  EXPECT_GT(c.beta, 0.0);
  EXPECT_GT(c.alpha, 0.0);
  // Below the threshold no drain current flows, the output term G0 sqrt(vds) included.
  EXPECT_EQ(Dc(0.0, 1.0).second[1], 0.0);
  EXPECT_EQ(Array0(kGm), 0.0);
  // Turned round with the delayed gate voltage just below the threshold: still none.
  EXPECT_EQ(Dc(c.vt - 1e-6, -0.5).second[1], 0.0);
  // Above it the current grows with the gate drive.
  const double low = Dc(0.2, 1.0).second[1];
  EXPECT_GT(low, 0.0);
  EXPECT_GT(Dc(0.3, 1.0).second[1], low);
}

TEST_F(PhysMes, NegativeDrainVoltageMirrorsTheDevice) {
  ASSERT_EQ(Checked("fet", kVariant, {}), 0);
  for (const double vds : {0.2, 1.0, 2.0}) {
    const double turned = Dc(0.4, -vds).second[1];
    EXPECT_NEAR(turned, -Dc(0.4 + vds, vds).second[1], 1e-15) << vds;
    EXPECT_LT(turned, 0.0);
  }
}

TEST_F(PhysMes, ForwardGateDrainJunctionHoldsTheDepletionAtZero) {
  // es below 1: Cgd = Cf + Cint0 / (1 + 2 Dd / L) with Dd = 0 once vgd passes vbi.
  ASSERT_EQ(Checked("fet", kVariant, {{"es", 0.5f}}), 0);
  const PhysMesConsts c = PhysMesDerive(rec());
  Dc(0.7, -0.2);
  EXPECT_NEAR(-Array0(kCgdArray), c.cf + c.cint0, 1e-12 * (c.cf + c.cint0));
  Dc(0.9, 0.0);
  EXPECT_TRUE(std::isfinite(Array0(kCgdArray)) && std::isfinite(Array0(kIgVd)));
}

TEST_F(PhysMes, DerivativeColumnsMatchDifferences) {
  const Values forms[] = {{{"es", 0.5f}, {"is", 1e-12f}, {"ib0", 1e-12f}, {"lp", 1e-6f}, {"wp", 4e-4f}},
                          {{"is", 1e-12f}, {"ib0", 1e-12f}, {"vbd", 5.0f}, {"lp", 1e-6f}, {"wp", 4e-4f}}};
  for (const Values &v : forms) {
    ASSERT_EQ(Checked("fet", kVariant, v), 0) << RecordBuilder::AllText();
    SCOPED_TRACE("values " + std::to_string(v.size()));
    // Above the threshold, forward and turned round; below it (the pinched-off capacitances).
    ExpectDerivativesMatch({0.3, 0.1, 3e9}, {1.2, 0.8}, 1e-5);
    ExpectDerivativesMatch({0.35, 0.1, 2e9}, {-0.4, 0.2}, 1e-5);
    ExpectDerivativesMatch({-0.6, 0.3, 2e9}, {1.5, 0.5}, 1e-5);
    TearDown();
  }
}

TEST_F(PhysMes, DcMatrixMatchesTheExternalVoltages) {
  ASSERT_EQ(Checked("fet", kVariant, {{"rg", 2.0f}, {"rs", 1.0f}, {"rd", 1.5f}, {"is", 1e-12f}}), 0);
  ExpectDcMatrixMatches(0.3, 1.0, 1e-6);
  ExpectDcMatrixMatches(0.2, 0.3, 1e-6);
}

TEST_F(PhysMes, LargeStatesStayFinite) {
  ASSERT_EQ(Checked("fet", kVariant, {{"is", 1e-12f}, {"ib0", 1e-12f}}), 0);
  for (const double vgs : {-1e6, 0.75, 1e6})
    for (const double vds : {-1e6, 0.0, 1e6}) {
      const DevEval &e = Dc(vgs, vds);
      EXPECT_TRUE(std::isfinite(e.second[0]) && std::isfinite(e.second[1]) &&
                  std::isfinite(e.dcMatrix[1][1]) && std::isfinite(Array0(kCgdArray)))
          << vgs << " " << vds;
    }
}

TEST_F(PhysMes, RefusesWhatTheConstantsCannotTake) {
  for (const char *name : {"lgat", "w", "a", "ndc", "vsat", "mob", "er", "ka", "vbi"}) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked("fet", kVariant, {{name, 0.0f}}), -1) << name;
    const std::string all = RecordBuilder::AllText();
    std::string upper(name);
    for (char &ch : upper)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(all.find(upper + " must be greater than zero"), std::string::npos) << all;
    EXPECT_NE(all.find("device parameters above are not valid"), std::string::npos) << all;
  }
  // The delay reaches the gate port.
  ASSERT_EQ(Checked("fet", kVariant, {{"t", 2e-12f}}), 0);
  EXPECT_EQ(portWaveControl().portDelay(1).tau, 2e-12);
  EXPECT_TRUE(portWaveControl().portDelay(1).delayed);
}

} // namespace
} // namespace qjeng
