// The MOSFET family against independent truths: the Shichman-Hodges closed form, the polarity
// mirror, central differences of every derivative column, the conversion of small signals, the
// DC matrix against differences of the terminal voltages, and the check's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/temp_scale.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::Column;
using devtest::Cplx;
using devtest::RecordBuilder;
using devtest::SampleSource;
using devtest::WaveKind;
using Values = std::vector<std::pair<std::string, float>>;
namespace m = mos;

constexpr int32_t kNmos = 14, kPmos = 15;
constexpr int32_t kW1 = 12, kW2 = 19;
constexpr int32_t kOn = -1;

class Mosfet : public devtest::CheckedDevice {
protected:
  // A device of the list on the three ports checked; its status.
  int32_t Checked(int32_t variant, const Values &values) {
    return CheckedDevice::Checked("fet", variant, values, DevPorts{{1, 2, 3}, {1, 2, 3}});
  }

  // One evaluation over the plan in place, inputs from the port states (or a sample source).
  static void Run(const DevParamRec &r, std::vector<double> &W1, std::vector<double> &W2) {
    EvMosFet(r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
  }
  static void Run(const DevParamRec &r) {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(kW1 * n), W2(kW2 * n);
    Run(r, W1, W2);
  }
  // The DC operating point at the states (vgs, vds, vbs) with derivatives.
  static const DevEval &Dc(const DevParamRec &r, double vgs, double vds, double vbs) {
    EXPECT_TRUE(PlanOneTone(0.0, 0, 1));
    analysisFlags().DcPreMode = kOn;
    analysisFlags().DeviceDerivMode = kOn;
    portState().at(1).dc = vgs;
    portState().at(2).dc = vds;
    portState().at(3).dc = vbs;
    Run(r);
    return devEval();
  }
  static double Array0(int32_t a) { return devWave().at(a, 0).real(); }
};

// ---- check and derived quantities -------------------------------------------------------------

TEST_F(Mosfet, LevelOneWithVt0AndKpOnlyTakesTheDefaults) {
  ASSERT_EQ(Checked(kNmos, {{"vt0", 0.7f}, {"kp", 3e-5f}}), 0) << RecordBuilder::AllText();
  EXPECT_DOUBLE_EQ(rec().slot(m::kL), 1e-4);
  EXPECT_DOUBLE_EQ(rec().slot(m::kW), 1e-4);
  EXPECT_DOUBLE_EQ(rec().slot(m::kPhi), 0.6);
  EXPECT_EQ(rec().slot(m::kGama), 0.0);
  EXPECT_EQ(rec().slot(m::kTox), 0.0);
  EXPECT_EQ(rec().slot(m::kXd), 0.0);
  EXPECT_EQ(rec().slot(m::kVfb), 0.7);
  EXPECT_EQ(rec().slot(m::kPolarity), 1.0);
  EXPECT_EQ(rec().slot(m::kPolarity2), 1.0);
  EXPECT_EQ(rec().slot(m::kTj), kDefaultAmbient);
  EXPECT_EQ(rec().slot(m::kTnom), kDefaultAmbient);
  // The threshold is vt0: no current just below it, current just above.
  Dc(rec(), 0.69, 1.0, 0.0);
  const double below = devEval().second[1];
  Dc(rec(), 0.71, 1.0, 0.0);
  EXPECT_LT(std::abs(below), 1e-13);
  EXPECT_GT(devEval().second[1], 1e-9);
}

TEST_F(Mosfet, GammaMovesTheThresholdOnlyAwayFromZeroBulkBias) {
  // vt0 holds at vbs = 0 whether or not the oxide is given (no doping: vfb from vt0).
  for (const Values &v :
       {Values{{"vt0", 0.7f}, {"gama", 0.5f}}, Values{{"vt0", 0.7f}, {"gama", 0.5f}, {"tox", 1e-7f}}}) {
    ASSERT_EQ(Checked(kNmos, v), 0);
    const double vt0 = 0.7, gama = 0.5, phi = rec().slot(m::kPhi);
    EXPECT_EQ(phi, 0.6);
    EXPECT_NEAR(rec().slot(m::kVfb) + gama * std::sqrt(phi), vt0, 1e-15);
    // At vbs = -1 the threshold rises to vfb + gama sqrt(phi + 1).
    const MosChannel ch = MosChannelLevel1(MosCallConsts(rec()), 3.0, -1.0, 0.5);
    EXPECT_NEAR(ch.vth, rec().slot(m::kVfb) + gama * std::sqrt(phi + 1.0), 1e-12);
  }
}

TEST_F(Mosfet, DerivedFromOxideAndDoping) {
  ASSERT_EQ(Checked(kNmos, {{"tox", 1e-7f}, {"nsub", 1e15f}}), 0);
  const double tox = 1e-7, nsubM = 1e15 * 1e6;
  const double cox = 3.45314379969e-11 / tox;
  EXPECT_NEAR(cox, 3.45314379969e-4, 1e-10);
  EXPECT_NEAR(rec().slot(m::kKp), cox * 600.0 * 1e-4, 1e-18);
  EXPECT_NEAR(rec().slot(m::kGama), std::sqrt(nsubM * 3.319559000861868e-29) / cox, 1e-12);
  const double vt = ThermalVoltage(kDefaultAmbient);
  EXPECT_NEAR(rec().slot(m::kPhi), 2.0 * vt * std::log(nsubM / 1.45e16), 1e-12);
  EXPECT_NEAR(rec().slot(m::kXd), 1.13717e-6, 1e-11);
  // Without vt0 the threshold comes from the work functions: vt0 = vfb + gama sqrt(phi).
  EXPECT_NEAR(rec().slot(m::kVt0),
              rec().slot(m::kVfb) + rec().slot(m::kGama) * std::sqrt(rec().slot(m::kPhi)), 1e-12);
}

TEST_F(Mosfet, CheckTable) {
  struct Case {
    Values values;
    int32_t status;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{{"vdmn", 5.0f}, {"vdmx", 1.0f}}, 0, {}},
      {{{"vgmn", 6.0f}, {"vgmx", 5.0f}}, -1, {"VGMX and VGMN are in the wrong order"}},
      {{{"nplt", 101.0f}}, -1, {"NPLT exceeds its upper bound 101"}},
      {{{"nplt", 100.0f}}, 0, {}},
      {{{"nplt", -1.0f}}, -1, {"NPLT must not be negative"}},
      {{{"kf", -1.0f}}, -1, {"KF must not be negative"}},
      {{{"area", 0.0f}}, -1, {"AREA must be greater than zero"}},
      {{{"tj", 0.0f}}, -1, {"TJ must be greater than zero"}},
      {{{"tnom", 0.0f}}, 0, {}},
      {{{"lvl", 2.0f}}, 0, {}},
      {{{"lvl", 3.4f}}, 0, {}},
      {{{"lvl", 7.0f}}, 0, {}},
      {{{"pb", 0.0f}}, -1, {"PB must be greater than zero"}},
      {{{"pbsw", -0.1f}}, -1, {"PBSW must be greater than zero"}},
      {{{"fc", 1.0f}}, -1, {"FC exceeds its upper bound 1"}},
      {{{"l", 2e-6f}, {"ld", 1e-6f}}, -1, {"parameter L lies outside its allowed range"}},
      {{{"w", 1e-6f}, {"wd", 6e-7f}}, -1, {"parameter W lies outside its allowed range"}},
      {{{"rs", INFINITY}}, -1, {"parameter rs is not a finite number"}},
  };
  for (const Case &c : cases) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked(kNmos, c.values), c.status) << c.values.front().first;
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << all;
    EXPECT_EQ(all.find("device parameters above are not valid") != std::string::npos, c.status != 0) << all;
  }
}

TEST_F(Mosfet, CheckCompletesTheRecord) {
  ASSERT_EQ(Checked(kNmos, {{"vdmn", 5.0f}, {"vdmx", 1.0f}, {"tnom", 0.0f}, {"tj", 350.0f}, {"xqc", 1.5f}}),
            0);
  EXPECT_EQ(rec().slot(m::kVdmn), 1.0);
  EXPECT_EQ(rec().slot(m::kVdmx), 5.0);
  EXPECT_EQ(rec().slot(m::kTnom), 350.0);
  EXPECT_EQ(rec().slot(m::kXqc), 1.0);
  ASSERT_EQ(Checked(kNmos, {{"xqc", -0.1f}, {"tox", -1.0f}}), 0);
  EXPECT_EQ(rec().slot(m::kXqc), 1.0);
  EXPECT_EQ(rec().slot(m::kTox), 0.0); // a thickness of no size is none
  EXPECT_DOUBLE_EQ(rec().slot(m::kKp), 2e-5);
  // The PMOS list keeps polarity -1 whatever its own value says.
  ASSERT_EQ(Checked(kPmos, {{"pmos", 1.0f}, {"t", 2e-12f}}), 0);
  EXPECT_EQ(rec().slot(m::kPolarity), -1.0);
  EXPECT_EQ(rec().slot(m::kPolarity2), -1.0);
  EXPECT_TRUE(portWaveControl().portDelay(1).delayed);
  EXPECT_EQ(portWaveControl().portDelay(1).tau, 2e-12);
  EXPECT_TRUE(PortLabel(device_, 1).ends_with("Gate"));
  EXPECT_TRUE(PortLabel(device_, 2).ends_with("Drain"));
  EXPECT_TRUE(PortLabel(device_, 3).ends_with("Bulk"));
}

TEST_F(Mosfet, SeriesResistances) {
  ASSERT_EQ(Checked(kNmos, {{"rg", 4.0f}, {"rd", 6.0f}, {"rs", 8.0f}, {"rb", 10.0f}, {"area", 2.0f}}), 0);
  MosResistances r = MosSeriesRes(rec());
  EXPECT_EQ(r.rg, 2.0);
  EXPECT_EQ(r.rb, 5.0);
  rec().slot(m::kRsh) = 10.0;
  r = MosSeriesRes(rec()); // squares: nrg 0, nrd 1, nrs 1, nrb 0
  EXPECT_EQ(r.rg, 0.0);
  EXPECT_EQ(r.rd, 5.0);
  EXPECT_EQ(r.rs, 5.0);
  EXPECT_EQ(r.rb, 0.0);
}

// ---- drain current against the closed form ----------------------------------------------------

// Shichman-Hodges in the n-type frame; a drain below the source makes it the source: the current
// is then the exchanged device's, -I(vgd, vbd, -vds). A forward-biased bulk continues the body
// term's square root by its tangent.
double ShichmanHodges(double vgs, double vds, double vbs, double vt0, double kp, double lamb, double gama,
                      double phi) {
  if (vds < 0.0)
    return -ShichmanHodges(vgs - vds, -vds, vbs - vds, vt0, kp, lamb, gama, phi);
  const double sq = std::sqrt(phi);
  const double sarg = vbs <= 0.0 ? std::sqrt(phi - vbs) : sq - vbs / (2.0 * sq);
  const double vth = vt0 + gama * (sarg - sq);
  const double V = vds, vgst = vgs - vth;
  if (vgst <= 0.0)
    return 0.0;
  const double i = vgst <= V ? kp / 2.0 * vgst * vgst : kp * (vgst - V / 2.0) * V;
  return i * (1.0 + lamb * V);
}

class MosfetClosedForm : public Mosfet {
protected:
  // The record with exact values (the element's values are single precision).
  void SetUp() override {
    ASSERT_EQ(Checked(kNmos, {{"tj", 298.0f}, {"tnom", 298.0f}}), 0);
    rec().slot(m::kVt0) = 0.7;
    rec().slot(m::kKp) = 2e-5;
    rec().slot(m::kLamb) = 0.02;
    rec().slot(m::kGama) = 0.4;
    rec().slot(m::kPhi) = 0.6;
    rec().slot(m::kIs) = 1e-14;
    MosDerive(rec());
  }
};

TEST_F(MosfetClosedForm, OperatingPointAtTwoOneZero) {
  const DevEval &e = Dc(rec(), 2.0, 1.0, 0.0);
  EXPECT_NEAR(e.second[1], 1.632000001e-5, 1e-15);
  EXPECT_NEAR(e.second[2], -1e-14, 1e-22);
  EXPECT_NEAR(e.second[0], 0.0, 1e-30);
  EXPECT_NEAR(Array0(44), 2.04e-5, 1e-15);
  EXPECT_NEAR(Array0(39), 6.44e-6, 1e-15);
  EXPECT_NEAR(Array0(1), 5.267257351e-6, 1e-15);
  EXPECT_EQ(Array0(38), 0.0); // the channel follows the delayed gate voltage only
  EXPECT_EQ(e.first, (std::array<double, 3>{2.0, 1.0, 0.0}));
  // The noise analysis's words: gm of the delayed vgs and the channel current, in the operating
  // point when it asks for them and in the noise columns of a noise pass.
  EXPECT_EQ(e.delayedGm, 0.0);
  analysisFlags().NoiseSrcFlag = kOn;
  analysisFlags().devNoisePass = kOn;
  std::vector<double> W1(kW1), W2(kW2);
  Run(rec(), W1, W2);
  EXPECT_NEAR(devEval().delayedGm, 2.04e-5, 1e-15);
  EXPECT_NEAR(devEval().noiseCurrent, 1.632e-5, 1e-15);
  EXPECT_NEAR(W1[10], 2.04e-5, 1e-15);
  EXPECT_NEAR(W1[11], 1.632e-5, 1e-15);
}

TEST_F(MosfetClosedForm, DrainCurrentOverTheBiasPlane) {
  for (double vgs : {0.2, 0.69, 0.9, 1.5, 3.0})
    for (double vds : {-2.0, -0.3, 0.0, 0.25, 1.0, 4.0})
      for (double vbs : {0.0, -0.5, -2.0}) {
        Dc(rec(), vgs, vds, vbs);
        // The drain current without its junction: the bulk-drain diode at vbd = vbs - vds.
        const double vt = ThermalVoltage(298.0);
        const double ibd = 1e-14 * (std::exp(std::clamp((vbs - vds) / vt, -5000.0, 40.0)) - 1.0);
        const double want = ShichmanHodges(vgs, vds, vbs, 0.7, 2e-5, 0.02, 0.4, 0.6);
        EXPECT_NEAR(devEval().second[1] + ibd, want, 1e-12 * std::abs(want) + 1e-15 * std::abs(ibd) + 1e-24)
            << vgs << " " << vds << " " << vbs;
      }
}

TEST_F(MosfetClosedForm, PmosMirrorsNmosExactly) {
  DevParamRec pmos = rec();
  pmos.slot(m::kPolarity) = pmos.slot(m::kPolarity2) = -1.0;
  ASSERT_GT(devtest::OneTone(1e9, 2), 0);
  analysisFlags().DeviceDerivMode = kOn;
  auto state = [](double sign) {
    const std::array<std::array<double, 5>, 3> s = {
        {{1.6, 0.3, -0.2, 0.05, 0.1}, {0.8, 0.6, 0.1, -0.1, 0.2}, {-0.4, 0.2, 0.0, 0.05, -0.05}}};
    for (int32_t p = 1; p <= 3; ++p) {
      const auto &v = s[static_cast<size_t>(p - 1)];
      portState().at(p).dc = sign * v[0];
      portState().at(p).line(1) = sign * Cplx(v[1], v[2]);
      portState().at(p).line(2) = sign * Cplx(v[3], v[4]);
    }
  };
  rec().slot(m::kCgs0) = pmos.slot(m::kCgs0) = 1e-9;
  rec().slot(m::kCj) = pmos.slot(m::kCj) = 1e-4;
  rec().slot(m::kAd) = pmos.slot(m::kAd) = 1e-10;
  state(1.0);
  Run(rec());
  const PortSpectrumSet n = portCurrent();
  const DevWave nw = devWave();
  state(-1.0);
  Run(pmos);
  for (int32_t p = 1; p <= 3; ++p) {
    EXPECT_EQ(portCurrent().at(p).dc, -n.at(p).dc) << p;
    for (int32_t k = 1; k <= 2; ++k)
      EXPECT_EQ(portCurrent().at(p).line(k), -n.at(p).line(k)) << p << " " << k;
  }
  for (int32_t a = 0; a < kDevWaveCount; ++a)
    for (int32_t g = -4; g <= 4; ++g)
      EXPECT_EQ(devWave().at(a, g), nw.at(a, g)) << a << " " << g;
}

TEST_F(MosfetClosedForm, TemperatureJunctionsAndShunt) {
  const double vt = ThermalVoltage(298.0);
  // tj = tnom: is unchanged; a forward bulk bias past 40 vt is held at e^40 with no slope.
  Dc(rec(), 0.0, 0.0, 0.3);
  EXPECT_NEAR(devEval().second[2], 2e-14 * (std::exp(0.3 / vt) - 1.0), 1e-12 * devEval().second[2]);
  Dc(rec(), 0.0, 0.0, 2.0);
  EXPECT_NEAR(devEval().second[2], 2e-14 * (std::exp(40.0) - 1.0), 1e-6);
  EXPECT_EQ(Array0(4), 0.0);
  // tj = tnom leaves the potentials as they are; away from it they move as the engine's junction
  // potential formula moves them, and fall as the temperature rises.
  MosConsts c = MosCallConsts(rec());
  EXPECT_EQ(c.pbT, rec().slot(m::kPb));
  EXPECT_EQ(c.pbswT, rec().slot(m::kPbsw));
  EXPECT_EQ(c.phiT, rec().slot(m::kPhi));
  DevParamRec hot = rec();
  hot.slot(m::kTj) = 350.0;
  c = MosCallConsts(hot);
  EXPECT_NEAR(c.pbT, TempJuncPot(350.0, 298.0, hot.slot(m::kPb), 1.16), 1e-14);
  EXPECT_NEAR(c.phiT, TempJuncPot(350.0, 298.0, hot.slot(m::kPhi), 1.16), 1e-14);
  EXPECT_LT(c.pbT, hot.slot(m::kPb));
  // With ad = 0 both junctions take is area even when js, as are given.
  rec().slot(m::kJs) = 1.0;
  rec().slot(m::kAs) = 1e-9;
  rec().slot(m::kArea) = 3.0;
  Dc(rec(), 0.0, 0.0, 0.3);
  EXPECT_NEAR(devEval().second[2], 6e-14 * (std::exp(0.3 / vt) - 1.0), 1e-12 * devEval().second[2]);
  // A shunt of zero ohm or of 1e30 and more is none; else vds / rds.
  rec().slot(m::kJs) = 0.0;
  rec().slot(m::kArea) = 1.0;
  for (double rds : {0.0, 1e30, -1e31, 500.0}) {
    rec().slot(m::kRds) = rds;
    Dc(rec(), 0.0, 1.0, -1.0);
    const double shunt = rds == 500.0 ? 1.0 / 500.0 : 0.0;
    EXPECT_NEAR(devEval().second[1], shunt, 1e-13) << rds;
    EXPECT_NEAR(Array0(39), shunt, 1e-13) << rds;
  }
}

// ---- gate capacitances ------------------------------------------------------------------------

TEST(MosfetGateCaps, PiecewiseRegions) {
  const double cox = 3e-13, phi = 0.7, von = 1.0;
  struct Case {
    double vgs, vds, cgs, cgd, cgb;
  };
  const Case cases[] = {
      {-0.5, 1.0, 0.0, 0.0, cox},                   // accumulation
      {von - phi - 1e-12, 1.0, 0.0, 0.0, cox},      // the accumulation edge from below
      {von - phi, 1.0, 0.0, 0.0, cox},              // and from above
      {von - 0.35, 1.0, cox / 3.0, 0.0, cox / 2.0}, // depletion, halfway
      {1.5, 1.0, 2.0 * cox / 3.0, 0.0, 0.0},        // saturation
      {2.0, 0.0, cox / 2.0, cox / 2.0, 0.0},        // vds = 0 above von
      {von, 0.0, cox / 2.0, cox / 2.0, 0.0},        // vds = 0 at von: the limit
  };
  for (const Case &c : cases) {
    const MosGateCaps k = MosPiecewiseCaps(cox, phi, c.vgs, c.vds, von, 0.0, 0.0);
    EXPECT_NEAR(k.cgs, c.cgs, 1e-24) << c.vgs << " " << c.vds;
    EXPECT_NEAR(k.cgd, c.cgd, 1e-24) << c.vgs << " " << c.vds;
    EXPECT_NEAR(k.cgb, c.cgb, 1e-24) << c.vgs << " " << c.vds;
  }
}

// ---- derivatives ------------------------------------------------------------------------------

class MosfetDerivatives : public Mosfet {
protected:
  void SetUp() override {
    ASSERT_EQ(Checked(kNmos,
                      {{"vt0", 0.8f},    {"kp", 5e-5f},    {"lamb", 0.05f},  {"gama", 0.45f}, {"phi", 0.65f},
                       {"tox", 2e-8f},   {"l", 2e-6f},     {"w", 2e-5f},     {"ld", 1e-7f},   {"wd", 1e-7f},
                       {"cgs0", 3e-10f}, {"cgd0", 2e-10f}, {"cgb0", 1e-10f}, {"cj", 2e-4f},   {"cjsw", 1e-9f},
                       {"ad", 4e-11f},   {"as", 5e-11f},   {"pd", 3e-5f},    {"ps", 4e-5f},   {"is", 1e-12f},
                       {"rds", 5e4f},    {"t", 3e-12f},    {"tj", 320.0f},   {"tnom", 300.0f}}),
              0)
        << RecordBuilder::AllText();
    ASSERT_EQ(devtest::OneTone(1e9, 3), 16);
    analysisFlags().DeviceDerivMode = kOn;
  }
};

// Bias points (vgs, vds, vbs, delayed vgs), each in one region of the gate capacitances, none at a
// boundary: accumulation, depletion, saturation, triode, reversed vds, a forward bulk junction.
constexpr std::array<std::array<double, 4>, 8> kBias = {{{-1.0, 1.0, -0.5, -0.9},
                                                         {0.7, 1.2, -0.3, 0.75},
                                                         {1.9, 2.5, -0.6, 1.95},
                                                         {3.0, 0.4, -1.0, 3.05},
                                                         {2.5, -0.7, -0.2, 2.4},
                                                         {1.3, 0.05, 0.35, 1.25},
                                                         {2.2, 0.9, 0.55, 2.3},
                                                         {0.5, 3.0, -2.0, 0.45}}};

TEST_F(MosfetDerivatives, EveryColumnMatchesCentralDifferences) {
  SampleSource source;
  const int32_t n = devtest::Samples();
  for (int32_t p = 1; p <= 3; ++p) {
    source.wave(p, WaveKind::kX).clear();
    source.wave(p, WaveKind::kDx).clear();
    for (int32_t s = 0; s < n; ++s) {
      const auto &b = kBias[static_cast<size_t>(s) % kBias.size()];
      source.wave(p, WaveKind::kX).push_back(b[static_cast<size_t>(p - 1)]);
      source.wave(p, WaveKind::kDx).push_back(1e9 * std::sin(1.3 * s + p));
    }
  }
  for (int32_t s = 0; s < n; ++s)
    source.wave(1, WaveKind::kDelayed).push_back(kBias[static_cast<size_t>(s) % kBias.size()][3]);
  const DevParamRec r = rec();
  auto evaluate = [&r](std::vector<double> &W1, std::vector<double> &W2) { Run(r, W1, W2); };
  // W2 column -> (output column of W1, port, input).
  struct Pair {
    int32_t w1, port;
    WaveKind kind;
  };
  const Pair pairs[kW2] = {
      {7, 1, WaveKind::kX},  {7, 2, WaveKind::kX},  {7, 3, WaveKind::kX},  {8, 1, WaveKind::kX},
      {8, 2, WaveKind::kX},  {8, 3, WaveKind::kX},  {9, 1, WaveKind::kX},  {9, 2, WaveKind::kX},
      {9, 3, WaveKind::kX},  {7, 1, WaveKind::kDx}, {7, 2, WaveKind::kDx}, {7, 3, WaveKind::kDx},
      {8, 1, WaveKind::kDx}, {8, 2, WaveKind::kDx}, {8, 3, WaveKind::kDx}, {8, 1, WaveKind::kDelayed},
      {9, 1, WaveKind::kDx}, {9, 2, WaveKind::kDx}, {9, 3, WaveKind::kDx}};
  for (int32_t c = 0; c < kW2; ++c) {
    const Pair &pr = pairs[c];
    const bool rate = pr.kind == WaveKind::kDx;
    const double h = rate ? 1e3 : 1e-6;
    const double tol = rate ? 1e-20 : 1e-9;
    EXPECT_LT(devtest::PerSampleFd(source, evaluate, pr.w1, c, pr.port, pr.kind, h, kW1, kW2), tol)
        << "column " << c;
  }
}

TEST_F(MosfetDerivatives, SmallSignalsConvertAsTheArraysSay) {
  const double tau = rec().slot(m::kT);
  portWaveControl().portDelay(1) = {tau, true};
  const std::array<std::array<double, 3>, 3> s = {{{1.6, 0.4, -0.3}, {1.1, 0.5, 0.2}, {-0.4, 0.1, 0.05}}};
  for (int32_t p = 1; p <= 3; ++p) {
    portState().at(p).dc = s[static_cast<size_t>(p - 1)][0];
    portState().at(p).line(1) = {s[static_cast<size_t>(p - 1)][1], s[static_cast<size_t>(p - 1)][2]};
  }
  const DevParamRec r = rec();
  for (int32_t out = 1; out <= 3; ++out) {
    auto computed = [out] {
      PortSpectrum q = portCurrent().at(out);
      q.dc = -q.dc;
      for (Cplx &l : q.lines)
        l = -l;
      return q;
    };
    const auto o = static_cast<DerivOutput>(static_cast<int32_t>(DerivOutput::kI1) + out - 1);
    for (int32_t in = 1; in <= 3; ++in) {
      devtest::StateArrays arrays;
      arrays.x = DevWaveNumber(o, static_cast<DerivInput>(in - 1));
      arrays.dx =
          DevWaveNumber(o, static_cast<DerivInput>(static_cast<int32_t>(DerivInput::kV1Dot) + in - 1));
      if (in == 1) {
        arrays.delayed = DevWaveNumber(o, DerivInput::kV1Delayed);
        arrays.tau = tau;
      }
      for (int32_t k = 1; k <= 3; ++k)
        EXPECT_LT(devtest::ConversionCheck([&r] { Run(r); }, computed, in, k, Cplx(1e-6, 1e-6), arrays), 1e-5)
            << "output " << out << " input " << in << " line " << k;
    }
  }
}

TEST_F(MosfetDerivatives, DcMatrixMatchesTheTerminalVoltages) {
  rec().slot(m::kRg) = 30.0;
  rec().slot(m::kRd) = 1e3;
  rec().slot(m::kRs) = 700.0;
  rec().slot(m::kRb) = 2e4;
  const DevParamRec r = rec();
  for (const auto &b : kBias) {
    const std::array<double, 3> x = {b[0], b[1], b[2]};
    const DevEval e = Dc(r, x[0], x[1], x[2]);
    for (size_t j = 0; j < 3; ++j) {
      std::array<std::array<double, 3>, 2> f{};
      const double h = 1e-6;
      for (int32_t side = 0; side < 2; ++side) {
        std::array<double, 3> y = x;
        y[j] += side == 0 ? h : -h;
        f[static_cast<size_t>(side)] = Dc(r, y[0], y[1], y[2]).first;
      }
      for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(e.dcMatrix[j][i], (f[0][i] - f[1][i]) / (2.0 * h),
                    1e-8 * std::abs(e.dcMatrix[j][i]) + 1e-7)
            << i << " " << j;
    }
  }
}

TEST_F(MosfetDerivatives, GateCapacitancesOnlyWithLinesOutsideThePreAnalysis) {
  const DevParamRec r = rec();
  const double overlaps = MosCallConsts(r).cgso + MosCallConsts(r).cgdo + MosCallConsts(r).cgbo;
  for (int32_t p = 1; p <= 3; ++p)
    portState().at(p).dc = std::array<double, 3>{0.5, 1.0, -0.5}[static_cast<size_t>(p - 1)];
  Run(r);
  EXPECT_GT(Array0(40), overlaps * 1.5); // accumulation: Cgb = Cox adds to the overlaps
  analysisFlags().DcPreMode = kOn;
  Run(r);
  EXPECT_NEAR(Array0(40), overlaps, 1e-27);
  analysisFlags().DcPreMode = 0;
  ASSERT_TRUE(PlanOneTone(0.0, 0, 1));
  Run(r);
  EXPECT_NEAR(Array0(40), overlaps, 1e-27);
}

TEST_F(MosfetDerivatives, FiniteForAnyFiniteState) {
  const DevParamRec r = rec();
  for (double v : {-1e6, -3e3, 0.0, 7e2, 1e6})
    for (int32_t p = 1; p <= 3; ++p) {
      for (int32_t q = 1; q <= 3; ++q)
        portState().at(q).dc = q == p ? v : -v / 3.0;
      Run(r);
      for (int32_t c = 1; c <= 3; ++c)
        EXPECT_TRUE(std::isfinite(portCurrent().at(c).dc)) << v << " " << p;
      for (int32_t a = 0; a < kDevWaveCount; ++a)
        EXPECT_TRUE(std::isfinite(devWave().at(a, 0).real())) << v << " " << p << " " << a;
    }
}

// ---- bias grid --------------------------------------------------------------------------------

TEST_F(Mosfet, BiasGridOfTheCharacteristic) {
  ASSERT_EQ(Checked(kNmos, {{"vgmn", 1.0f}, {"vgmx", 3.0f}, {"nplt", 5.0f}, {"vdmx", 4.0f}, {"vbs0", -1.0f}}),
            0);
  DcSweep sw;
  int32_t status = 99;
  IvMosFet(device_, sw, status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(sw.noCurve);
  EXPECT_EQ(sw.axisCount, 2);
  EXPECT_EQ(sw.level[0], 2);
  EXPECT_EQ(sw.level[1], 1);
  EXPECT_EQ(sw.count, (std::array<int32_t, 3>{5, 30, 1}));
  EXPECT_EQ(sw.grid[0][0], 1.0);
  EXPECT_EQ(sw.grid[0][2], 2.0);
  EXPECT_EQ(sw.grid[0][4], 3.0);
  EXPECT_EQ(sw.grid[2][0], -1.0);
  EXPECT_EQ(sw.damping, 0.5);
  EXPECT_EQ(sw.stepLimit, (std::array<double, 3>{1.0, 5.0, 0.5}));
  EXPECT_EQ(sw.x0[0], 0.5);
  EXPECT_EQ(sw.x0[2], -1.0);
  // The drain voltages: the bias grid up to vdmx, rising.
  EXPECT_GT(sw.grid[1][0], 0.0);
  EXPECT_LT(sw.grid[1][0], 0.1);
  EXPECT_NEAR(sw.grid[1][29], 4.0, 1e-9);
  for (int32_t k = 1; k < 30; ++k)
    EXPECT_GT(sw.grid[1][static_cast<size_t>(k)], sw.grid[1][static_cast<size_t>(k - 1)]) << k;
  // No series resistance: the states are the grid values themselves.
  EXPECT_EQ(sw.mode, SweepMode::kDirect);
  EXPECT_EQ(sw.start[0][4], 3.0);

  ASSERT_EQ(Checked(kNmos, {{"vgmn", 987651.0f}, {"vt0", 0.5f}, {"rd", 10.0f}, {"nplt", 1.0f}}), 0);
  DcSweep second;
  IvMosFet(device_, second, status);
  EXPECT_EQ(second.mode, SweepMode::kSolve);
  // One gate value from the gate grid of 5 V down to vt0.
  EXPECT_EQ(second.count[0], 1);

  for (const Values &none : {Values{{"nplt", 0.0f}}, Values{{"vdmn", 2.0f}, {"vdmx", 2.0f}}}) {
    ASSERT_EQ(Checked(kNmos, none), 0);
    DcSweep empty;
    IvMosFet(device_, empty, status);
    EXPECT_TRUE(empty.noCurve);
  }
}

} // namespace
} // namespace qjeng
