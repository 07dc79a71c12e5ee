// The Statz and TOM FET against independent truths: the closed-form drain currents, the mirror of a
// negative drain voltage, central differences of every derivative column, the DC matrix against
// differences of the external voltages, and the check's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/fet/fet_frame.h"
#include "engine/devices/testing/fet_fixture.h"

namespace qjeng {
namespace {

using devtest::RecordBuilder;
using devtest::Values;

constexpr int32_t kStatz = 8, kTom = 9, kStatzNoise = 12;
constexpr int32_t kGm = 44, kGdsArray = 39, kCgdArray = 41, kCgsSum = 40;

const Values kReference = {{"beta", 0.01f}, {"vt0", -2.0f}, {"b", 0.3f},     {"alfa", 2.0f},
                           {"lamb", 0.05f}, {"tj", 298.0f}, {"tnom", 298.0f}};

class RayFet : public devtest::FetFixture {
protected:
  RayFet() : FetFixture(EvRayFet) {}
};

TEST_F(RayFet, StatzMatchesItsClosedForm) {
  ASSERT_EQ(Checked("fet", kStatz, kReference), 0) << RecordBuilder::AllText();
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], 1.568965517e-2, 1e-11);
  EXPECT_NEAR(Array0(kGm), 1.767340468e-2, 1e-11);
  EXPECT_NEAR(Dc(-0.5, 2.0).second[1], 1.706896552e-2, 1e-11);
  // Beyond 3/alfa the saturation function is 1: the output conductance is lamb's alone.
  Dc(-0.5, 2.0);
  EXPECT_NEAR(Array0(kGdsArray), 0.01 * 2.25 / 1.45 * 0.05, 1e-14);
  // At the threshold there is no current and no slope.
  EXPECT_EQ(Dc(-2.0, 1.0).second[1], 0.0);
  EXPECT_EQ(Array0(kGm), 0.0);
  EXPECT_EQ(Array0(kGdsArray), 0.0);
  // Without capacitances the capacitance arrays are zero.
  Dc(-0.5, 1.0);
  EXPECT_EQ(Array0(kCgsSum), 0.0);
  EXPECT_EQ(Array0(kCgdArray), 0.0);
}

TEST_F(RayFet, TomMatchesItsClosedForm) {
  ASSERT_EQ(
      Checked("fet", kTom,
              {{"beta", 0.01f}, {"vt0", -2.0f}, {"gama", 0.1f}, {"q", 2.2f}, {"delt", 0.3f}, {"alfa", 2.0f}}),
      0)
      << RecordBuilder::AllText();
  EXPECT_EQ(rec().slot(ray::kTom2), 3.0);
  // The record holds the values as written.
  const double q = 2.2, gama = 0.1, delt = 0.3;
  const double H = 1.0 - 1.0 / 27.0;
  const double ids0 = H * 0.01 * std::pow(1.5 + gama, q);
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], ids0 / (1.0 + ids0 * delt), 1e-13);
  // delt 0: D = 1.
  rec().slot(ray::kDelt) = 0.0;
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], ids0, 1e-13);
}

TEST_F(RayFet, NegativeDrainVoltageMirrorsTheDevice) {
  ASSERT_EQ(Checked("fet", kStatz, kReference), 0);
  for (const double vds : {0.3, 1.0, 2.5}) {
    const double turned = Dc(-0.5 + vds, -vds).second[1];
    EXPECT_NEAR(turned, -Dc(-0.5 + vds + vds, vds).second[1], 1e-15);
    EXPECT_LT(turned, 0.0);
  }
}

TEST_F(RayFet, DerivativeColumnsMatchDifferences) {
  const Values extras[] = {{},
                           {{"is", 1e-9f}, {"ib0", 1e-9f}, {"vbd", 6.0f}, {"cgs0", 1e-12f}, {"cgd0", 2e-13f}},
                           {{"is", 1e-9f},
                            {"ib0", 1e-9f},
                            {"vbd", 6.0f},
                            {"dlvl", 2.0f},
                            {"gmax", 0.01f},
                            {"k1d", 1.5f},
                            {"k2d", -1.0f},
                            {"k3d", 0.2f},
                            {"cgs0", 1e-12f},
                            {"cgd0", 2e-13f},
                            {"vmax", 0.3f}}};
  for (const int32_t variant : {kStatz, kTom}) {
    for (const Values &extra : extras) {
      Values v = {{"beta", 0.02f}, {"vt0", -1.5f}};
      if (variant == kStatz)
        v.insert(v.end(), {{"lamb", 0.05f}, {"u", 0.2f}});
      else
        v.insert(v.end(), {{"gama", 0.05f}, {"delt", 0.2f}, {"q", 2.1f}, {"u", 0.2f}});
      v.insert(v.end(), extra.begin(), extra.end());
      ASSERT_EQ(Checked("fet", variant, v), 0) << RecordBuilder::AllText();
      SCOPED_TRACE("variant " + std::to_string(variant) + ", values " + std::to_string(v.size()));
      // Forward and mirrored drain voltages, both sides of the saturation knee; the gate diodes
      // kept below forward conduction so that the displacement currents are not lost beside them.
      ExpectDerivativesMatch({-0.6, 0.5, 3e9}, {1.0, 0.8}, 1e-5);
      ExpectDerivativesMatch({-0.8, 0.3, 2e9}, {-0.3, 0.2}, 1e-5);
      TearDown();
    }
  }
}

TEST_F(RayFet, DcMatrixMatchesTheExternalVoltages) {
  Values v = kReference;
  v.insert(v.end(), {{"rg", 2.0f}, {"rs", 1.5f}, {"rd", 3.0f}, {"is", 1e-9f}});
  ASSERT_EQ(Checked("fet", kStatz, v), 0);
  ExpectDcMatrixMatches(-0.5, 1.0, 1e-6);
  ExpectDcMatrixMatches(0.1, 0.2, 1e-6);
}

TEST_F(RayFet, LargeStatesStayFinite) {
  Values v = kReference;
  v.insert(v.end(), {{"is", 1e-9f}, {"ib0", 1e-9f}, {"vbd", 6.0f}, {"cgs0", 1e-12f}, {"cgd0", 1e-12f}});
  ASSERT_EQ(Checked("fet", kStatz, v), 0);
  for (const double vgs : {-1e6, 0.0, 1e6})
    for (const double vds : {-1e6, 1e6}) {
      const DevEval &e = Dc(vgs, vds);
      EXPECT_TRUE(std::isfinite(e.second[0]) && std::isfinite(e.second[1]) && std::isfinite(e.dcMatrix[0][0]))
          << vgs << " " << vds;
    }
}

TEST_F(RayFet, CheckTable) {
  struct Case {
    int32_t variant;
    Values values;
    int32_t status;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {kStatz, {{"beta", 0.02f}, {"vt0", -1.0f}, {"alfa", 3.0f}}, 0, {}},
      {kStatz, {{"beta", 0.0f}}, -1, {"BETA must be greater than zero"}},
      {kStatz, {{"is", 0.0f}, {"ib0", 0.0f}}, 0, {}},
      {kTom, {{"nd", 0.0f}}, -1, {"TOM2 Model is not available"}},
      {kStatz,
       {{"tj", 0.0f}},
       -1,
       {"The temperature TJ must be greater than zero", "The temperature TJ is not greater than zero"}},
      {kStatz, {{"gmax", -1.0f}, {"dlvl", 1.0f}}, 0, {}},
      {kStatz, {{"gmax", -1.0f}, {"dlvl", 2.0f}}, -1, {"GMAX must not be negative"}},
      {kStatz, {{"dlvl", 3.0f}}, -1, {"parameter DLVL lies outside its allowed range (limit 2)"}},
      {kStatz, {{"vgmn", 2.0f}, {"vgmx", 1.0f}}, -1, {"VGMX and VGMN are in the wrong order"}},
      {kStatz, {{"vdmn", 2.0f}, {"vdmx", 1.0f}}, 0, {}},
      {kStatz, {{"nplt", 101.0f}}, -1, {"NPLT exceeds its upper bound 101"}},
      {kStatz, {{"nplt", 100.0f}}, 0, {}},
      {kStatzNoise, {{"vbd", 0.0f}}, -1, {"VBD must be greater than zero"}},
      {kStatz, {{"beta", NAN}}, -1, {"not a finite number"}},
  };
  for (const Case &c : cases) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked("fet", c.variant, c.values), c.status) << c.values.front().first;
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << all;
  }
  // The TOM-2 refusal leaves its mark for the dispatch.
  Checked("fet", kTom, {{"nd", 0.0f}});
  EXPECT_EQ(rec().slot(ray::kTom2), -1.0);
  // vdmn above vdmx is exchanged.
  ASSERT_EQ(Checked("fet", kStatz, {{"vdmn", 2.0f}, {"vdmx", 1.0f}}), 0);
  EXPECT_EQ(rec().slot(fetslot::kVdmn), 1.0);
  EXPECT_EQ(rec().slot(fetslot::kVdmx), 2.0);
}

TEST_F(RayFet, DelayFollowsTheTemperatureModel) {
  const Values base = {{"t", 1e-12f}, {"at", 0.01f}, {"tj", 308.0f}, {"tnom", 298.0f}};
  Values v = base;
  v.push_back({"tmod", 0.0f});
  ASSERT_EQ(Checked("fet", kStatz, v), 0);
  EXPECT_NEAR(portWaveControl().portDelay(1).tau, 1.1e-12, 1e-24);
  EXPECT_TRUE(portWaveControl().portDelay(1).delayed);
  ASSERT_EQ(Checked("fet", kStatz, base), 0);
  EXPECT_NEAR(portWaveControl().portDelay(1).tau, 1e-12, 1e-24);
  // tnom 0 takes tj before the delay is scaled: no change.
  v = {{"t", 1e-12f}, {"at", 0.01f}, {"tj", 308.0f}, {"tnom", 0.0f}, {"tmod", 0.0f}};
  ASSERT_EQ(Checked("fet", kStatz, v), 0);
  EXPECT_NEAR(portWaveControl().portDelay(1).tau, 1e-12, 1e-24);
}

TEST_F(RayFet, GridOfTheCharacteristic) {
  ASSERT_EQ(Checked("fet", kStatz, {{"vdmx", 4.0f}, {"vgmn", -2.0f}, {"vgmx", 0.0f}, {"nplt", 5.0f}}), 0);
  DcSweep sweep;
  int32_t status = 9;
  IvRayFet(device_, sweep, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(sweep.noCurve);
  EXPECT_EQ(sweep.count[0], 5);
  EXPECT_DOUBLE_EQ(sweep.grid[0][1], -1.5);
  EXPECT_EQ(sweep.mode, SweepMode::kDirect);
  // No drain range: no characteristic, and no failure.
  ASSERT_EQ(Checked("fet", kStatz, {}), 0);
  DcSweep none;
  IvRayFet(device_, none, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(none.noCurve);
}

} // namespace
} // namespace qjeng
