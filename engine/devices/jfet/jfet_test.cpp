// The JFET against independent truths: the square law by hand, the p-channel device as the
// n-channel one mirrored, central differences of every derivative column, the DC matrix against
// differences of the external voltages, the temperature scaling at the nominal temperature and the
// check's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/testing/fet_fixture.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;
using devtest::Values;

constexpr int32_t kNjf = 1, kPjf = 2;
constexpr int32_t kGm = 44, kGdsArray = 39, kIgVg = 36, kCgsSum = 40, kCgdArray = 41;

const Values kReference = {
    {"vt0", -2.0f}, {"beta", 1e-4f}, {"lamb", 0.02f}, {"tj", 298.0f}, {"tnom", 298.0f}};

class Jfet : public devtest::FetFixture {
protected:
  Jfet() : FetFixture(EvJfet) {}
};

TEST_F(Jfet, SquareLawByHand) {
  Values v = kReference;
  v.push_back({"is", 0.0f}); // the drain current alone
  ASSERT_EQ(Checked("jfet", kNjf, v), 0) << RecordBuilder::AllText();
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], 2.04e-4, 1e-15);
  EXPECT_NEAR(Array0(kGm), 2.04e-4, 1e-15);
  EXPECT_NEAR(Array0(kGdsArray), 1.06e-4, 1e-15);
  EXPECT_NEAR(Dc(-0.5, 2.0).second[1], 2.34e-4, 1e-15);
  // At Vd = Vgst both forms give the same current.
  const double beta = 1e-4, lamb = 0.02;
  EXPECT_NEAR(Dc(-0.5, 1.5).second[1], beta * 1.5 * 1.5 * (1.0 + lamb * 1.5), 1e-15);
  // A negative drain voltage turns the device round: the gate drive is vgs - vds.
  EXPECT_NEAR(Dc(-0.5, -1.0).second[1], -beta * 1.0 * (2.0 * 2.5 - 1.0) * (1.0 + lamb), 1e-15);
}

TEST_F(Jfet, PChannelIsTheNChannelMirrored) {
  const Values v = {{"vt0", -2.0f},  {"beta", 1e-4f}, {"lamb", 0.02f}, {"cgs", 2e-12f},
                    {"cgd", 1e-12f}, {"is", 1e-12f},  {"rs", 2.0f},    {"rd", 3.0f}};
  for (const auto &[vgs, vds] : {std::pair{1.0, 2.0}, std::pair{0.2, 0.5}, std::pair{1.5, -0.7}}) {
    ASSERT_EQ(Checked("jfet", kNjf, v), 0);
    const DevEval n = Dc(vgs, vds);
    std::vector<double> nArrays;
    for (int32_t a : {kGm, kGdsArray, kIgVg, kCgsSum, kCgdArray})
      nArrays.push_back(Array0(a));
    ASSERT_EQ(Checked("jfet", kPjf, v), 0);
    EXPECT_EQ(rec().slot(jf::kPolarity), -1.0);
    const DevEval p = Dc(-vgs, -vds);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(p.second[k], -n.second[k]);
      EXPECT_DOUBLE_EQ(p.first[k], -n.first[k]);
    }
    size_t k = 0;
    for (int32_t a : {kGm, kGdsArray, kIgVg, kCgsSum, kCgdArray})
      EXPECT_DOUBLE_EQ(Array0(a), nArrays[k++]) << a;
  }
  // The polarity word given bare is its list's polarity.
  ASSERT_EQ(Checked("jfet", kPjf, {{"pjf", 101.0f}}), 0);
  EXPECT_EQ(rec().slot(jf::kPolarity), -1.0);
}

TEST_F(Jfet, DerivativeColumnsMatchDifferences) {
  const Values v = {{"vt0", -1.5f},  {"beta", 2e-3f}, {"lamb", 0.05f}, {"cgs", 2e-12f},
                    {"cgd", 1e-12f}, {"is", 1e-12f},  {"fc", 0.5f},    {"pb", 0.8f}};
  for (const int32_t variant : {kNjf, kPjf}) {
    ASSERT_EQ(Checked("jfet", variant, v), 0) << RecordBuilder::AllText();
    const double p = variant == kNjf ? 1.0 : -1.0;
    SCOPED_TRACE("variant " + std::to_string(variant));
    // Linear and saturated, forward and mirrored, both capacitance forms (fc PB = 0.4 V).
    ExpectDerivativesMatch({p * -0.6, p * 0.5, 3e9}, {p * 1.0, p * 0.8}, 1e-5);
    ExpectDerivativesMatch({p * -0.4, p * 0.3, 2e9}, {p * -0.4, p * 0.3}, 1e-5);
    ExpectDerivativesMatch({p * 0.3, p * 0.2, 2e9}, {p * 0.2, p * 0.1}, 1e-5);
    TearDown();
  }
}

TEST_F(Jfet, NoisePassesKeepTheirValues) {
  ASSERT_EQ(Checked("jfet", kPjf, kReference), 0);
  const int32_t n = devtest::OneTone(1e9, 1);
  ASSERT_GT(n, 0);
  portState().at(1).dc = 0.5;
  portState().at(2).dc = -1.0;
  analysisFlags().DeviceDerivMode = devtest::kFlagOn;
  analysisFlags().devNoisePass = devtest::kFlagOn;
  analysisFlags().pointFlag = devtest::kFlagOn;
  std::vector<double> W1(static_cast<size_t>(devtest::kFetW1 * n)),
      W2(static_cast<size_t>(devtest::kFetW2 * n));
  Run(W1, W2);
  // The noise point keeps the p-channel device's own voltages and the circuit's currents.
  EXPECT_DOUBLE_EQ(devEval().first[0], -0.5);
  EXPECT_DOUBLE_EQ(devEval().first[1], 1.0);
  EXPECT_NEAR(devEval().second[1], -2.04e-4, 1e-13);
  // The undelayed pass: DC-type currents; the plain pass: |gm| and the drain current.
  const auto at = [&](int32_t column) { return W1[static_cast<size_t>(column * n)]; };
  EXPECT_NEAR(at(10), -2.04e-4, 1e-13);
  EXPECT_NEAR(at(7), 2.04e-4, 1e-13);
  EXPECT_NEAR(at(12), -2.04e-4, 1e-13);
}

TEST_F(Jfet, DcMatrixMatchesTheExternalVoltages) {
  Values v = kReference;
  v.insert(v.end(), {{"rs", 1.5f}, {"rd", 3.0f}, {"is", 1e-12f}, {"area", 2.0f}});
  ASSERT_EQ(Checked("jfet", kNjf, v), 0);
  ExpectDcMatrixMatches(-0.5, 1.0, 1e-6);
  ExpectDcMatrixMatches(-1.0, 3.0, 1e-6);
  ASSERT_EQ(Checked("jfet", kPjf, v), 0);
  ExpectDcMatrixMatches(0.5, -1.0, 1e-6);
}

TEST_F(Jfet, NominalTemperatureChangesNothing) {
  ASSERT_EQ(Checked("jfet", kNjf,
                    {{"vt0", -1.7f},
                     {"beta", 3e-4f},
                     {"is", 2e-14f},
                     {"pb", 0.9f},
                     {"vtot", -0.002f},
                     {"btce", 0.5f},
                     {"tj", 320.0f},
                     {"tnom", 320.0f}}),
            0);
  const JfetConsts c = JfetScale(rec());
  EXPECT_EQ(c.vt0, rec().slot(jf::kVt0));
  EXPECT_EQ(c.beta, rec().slot(jf::kBeta));
  EXPECT_EQ(c.is, rec().slot(jf::kIs));
  EXPECT_EQ(c.pb, rec().slot(jf::kPb));
  EXPECT_EQ(c.k, 1.0);
  // Ten kelvin up: vt0 moves by vtot per kelvin, beta by 1.01^(btce dT).
  rec().slot(kSlotTj) = 330.0;
  const JfetConsts hot = JfetScale(rec());
  EXPECT_NEAR(hot.vt0, -1.7 - 0.02, 1e-12);
  EXPECT_NEAR(hot.beta, 3e-4 * std::pow(1.01, 5.0), 1e-16);
}

TEST_F(Jfet, CheckTable) {
  struct Case {
    Values values;
    int32_t status;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{{"fc", 1.0f}}, -1, {"FC exceeds its upper bound 1"}},
      {{{"fc", 1.0001f}}, -1, {"FC exceeds its upper bound 1"}},
      {{{"fc", 0.99f}}, 0, {}},
      {{{"pb", 0.0f}}, -1, {"PB must be greater than zero"}},
      {{{"pb", -1.0f}}, -1, {"PB must not be negative"}},
      {{{"beta", -1.0f}}, -1, {"BETA must not be negative"}},
      {{{"area", 0.0f}}, -1, {"AREA must be greater than zero"}},
      {{{"rd", -1.0f}}, -1, {"RD must not be negative"}},
      {{{"af", -1.0f}}, -1, {"AF must not be negative"}},
      {{{"tj", 0.0f}}, -1, {"The temperature TJ must be greater than zero"}},
      {{{"nplt", 101.0f}}, -1, {"NPLT exceeds its upper bound 101"}},
      {{{"vgmn", 2.0f}, {"vgmx", 1.0f}}, 0, {}},
  };
  for (const Case &c : cases) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked("jfet", kNjf, c.values), c.status) << c.values.front().first;
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << all;
  }
  // vgmn above vgmx is exchanged silently; the fixed slots of the FET layout are in place.
  ASSERT_EQ(Checked("jfet", kNjf, {{"vgmn", 2.0f}, {"vgmx", 1.0f}, {"t", 3e-12f}}), 0);
  EXPECT_EQ(rec().slot(jf::kVgmn), 1.0);
  EXPECT_EQ(rec().slot(jf::kVgmx), 2.0);
  EXPECT_EQ(rec().slot(fetslot::kTmod), 1.0);
  EXPECT_EQ(rec().slot(fetslot::kRdsd), 1e8);
  EXPECT_EQ(portWaveControl().portDelay(1).tau, 3e-12);
  EXPECT_TRUE(portWaveControl().portDelay(1).delayed);
}

TEST_F(Jfet, GridOfTheCharacteristic) {
  ASSERT_EQ(Checked("jfet", kNjf, {}), 0);
  DcSweep none;
  int32_t status = 9;
  IvJfet(device_, none, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(none.noCurve);
  ASSERT_EQ(
      Checked("jfet", kNjf, {{"vdmx", 5.0f}, {"vgmn", -2.0f}, {"vgmx", 0.0f}, {"nplt", 3.0f}, {"rs", 1.0f}}),
      0);
  DcSweep sweep;
  IvJfet(device_, sweep, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sweep.count[0], 3);
  EXPECT_DOUBLE_EQ(sweep.grid[0][1], -1.0);
  EXPECT_EQ(sweep.mode, SweepMode::kSolve);
  EXPECT_DOUBLE_EQ(sweep.x0[0], -1.0);
}

} // namespace
} // namespace qjeng
