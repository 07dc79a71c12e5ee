// The cubic and quadratic MESFET against independent truths: the closed forms of both drain
// currents, the capacitance against the charge it integrates to, central differences of every
// per-sample slope, the conversion of small signals through the derivative arrays, the DC matrix
// against differences of the terminal voltages, the characteristic's gate grid and the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/fet/fet_families.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::Cplx;
using devtest::RecordBuilder;
using devtest::SampleSource;
using devtest::WaveKind;
using Values = std::vector<std::pair<std::string, float>>;
using Out = DerivOutput;
using In = DerivInput;

constexpr int32_t kCubic = 6, kCubicP = 10, kQuad = 7, kQuadP = 11;
constexpr int32_t kW1 = 16, kW2 = 11;
constexpr int32_t kColVc = 6, kColIg = 7, kColId = 8;
constexpr int32_t kOn = -1;

class Fet3 : public devtest::CheckedDevice {
protected:
  int32_t Checked(int32_t variant, const Values &values) {
    return CheckedDevice::Checked("fet", variant, values, DevPorts{{1, 2, 0}, {1, 2, 0}});
  }
  void Run(std::vector<double> &W1, std::vector<double> &W2) {
    std::vector<double> state(16, 0.0);
    EvCurFet(rec(), EvalWork{W1, W2}, 1, 2, 1, 2, state);
  }
  void Run() {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(kW1 * n), W2(kW2 * n);
    Run(W1, W2);
  }
  // The DC operating point at the states (x1, x2) with derivatives.
  const DevEval &Dc(double x1, double x2) {
    EXPECT_TRUE(PlanOneTone(0.0, 0, 1));
    analysisFlags().DcPreMode = kOn;
    analysisFlags().DeviceDerivMode = kOn;
    portState().at(1).dc = x1;
    portState().at(2).dc = x2;
    Run();
    return devEval();
  }
  static double Array0(Out o, In i) { return devWave().at(DevWaveNumber(o, i), 0).real(); }
};

// ---- check ------------------------------------------------------------------------------------

TEST_F(Fet3, CheckTable) {
  struct Case {
    int32_t variant;
    Values values;
    int32_t status;
    std::vector<std::string> texts;
  };
  const std::string unused = "does not use the values FCGS to RBGD";
  const Case cases[] = {
      {kQuad, {{"beta", 0.0f}}, 0, {}},
      {kQuad, {{"alfa", 0.0f}}, -1, {"ALFA must be greater than zero"}},
      {kQuadP, {{"beta", -0.1f}}, -1, {"BETA must not be negative"}},
      {kCubic, {{"fcgs", 0.0f}}, -1, {unused}},
      {kCubic, {{"rbgd", -999.4f}}, 0, {}},
      {kCubicP, {{"vbgd", -998.6f}}, -1, {unused}},
      {kCubic, {{"a0", 0.0f}}, -1, {"A0 must be greater than zero"}},
      {kCubic, {{"vds0", -1.0f}, {"gama", 0.0f}}, -1, {"GAMA must be greater", "VDS0 must be greater"}},
      {kCubic, {{"asym", 0.9f}, {"ri", -1.0f}}, 0, {}},
      {kCubic, {{"asym", 0.9f}, {"mgs", -1.0f}}, -1, {"MGS must not be negative"}},
      {kCubic, {{"asym", 1.0f}, {"ri", -1.0f}}, -1, {"RI must not be negative"}},
      {kQuad, {{"asym", 1.0f}, {"r1", 0.0f}}, -1, {"R1 must be greater than zero"}},
      {kCubic, {{"fcc", -0.1f}}, -1, {"FC must not be negative"}},
      {kCubic, {{"fcc", 1.5f}}, 0, {}},
      {kCubic, {{"gmax", -1.0f}, {"dlvl", 2.0f}}, -1, {"GMAX must not be negative"}},
      {kCubic, {{"gmax", -1.0f}, {"dlvl", 2.0f}, {"asym", 1.0f}}, 0, {}},
      {kCubic, {{"gmax", -1.0f}, {"dlvl", 1.0f}}, 0, {}},
      {kQuad, {{"dlvl", 3.0f}}, -1, {"parameter DLVL lies outside its allowed range"}},
      {kQuad, {{"dlvl", 3.0f}, {"asym", 2.0f}}, 0, {}},
      {kQuad, {{"vgmn", 1.0f}, {"vgmx", 0.5f}}, -1, {"VGMX and VGMN are in the wrong order"}},
      {kQuad, {{"nplt", 101.0f}}, -1, {"NPLT exceeds its upper bound 101"}},
      {kQuad, {{"nplt", 0.0f}}, 0, {}},
      {kQuad, {{"is", INFINITY}}, -1, {"parameter is is not a finite number"}},
      {kQuad, {{"tj", 0.0f}}, -1, {"TJ must be greater than zero"}},
      {kQuad, {{"kf", -1.0f}}, -1, {"KF must not be negative"}},
  };
  for (const Case &c : cases) {
    RecordBuilder::texts().clear();
    EXPECT_EQ(Checked(c.variant, c.values), c.status) << c.values.front().first;
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << all;
    // A refused unused value is the only message.
    const bool refused = all.find(unused) != std::string::npos;
    EXPECT_EQ(all.find("device parameters above are not valid") != std::string::npos,
              c.status != 0 && !refused)
        << all;
    if (refused) {
      EXPECT_EQ(RecordBuilder::texts().size(), 1u) << all;
    }
  }
}

TEST_F(Fet3, ThreeValuesGiveTheDefaults) {
  ASSERT_EQ(Checked(kCubic, {{"a0", 0.1f}, {"a1", 0.05f}, {"vds0", 4.0f}}), 0) << RecordBuilder::AllText();
  using namespace curfet;
  const std::pair<int32_t, double> expected[] = {
      {kGama, 1.5}, {kVt0, -1e30},         {kN, 1.0},    {kNr, 10.0},  {kVbi, 0.8},     {kVbd, 1e30},
      {kFcc, 0.5},  {fetslot::kArea, 1.0}, {kForm, 0.0}, {kDlvl, 1.0}, {kA0 + 1, 0.05}, {kNoiseSn, 1.0}};
  for (const auto &[slot, v] : expected)
    EXPECT_EQ(rec().slot(slot), v) << slot;
  ASSERT_EQ(Checked(kQuadP, {}), 0);
  EXPECT_EQ(rec().slot(kForm), 1.0);
  EXPECT_EQ(rec().slot(kVt0), -2.0);
}

TEST_F(Fet3, DelayFollowsTheTemperatureModel) {
  struct Case {
    float tmod, tnom;
    double delay;
  };
  // tj - tnom = 10 K, at = 0.01 /K: the linear model stretches the delay by 10 %; tnom = 0 is tj.
  const Case cases[] = {
      {0.0f, 298.0f, 1.1e-12}, {1.0f, 298.0f, 1e-12}, {1.5f, 298.0f, 1.1e-12}, {0.0f, 0.0f, 1e-12}};
  for (const Case &c : cases) {
    ASSERT_EQ(
        Checked(kQuad, {{"t", 1e-12f}, {"at", 0.01f}, {"tj", 308.0f}, {"tnom", c.tnom}, {"tmod", c.tmod}}),
        0);
    EXPECT_NEAR(portWaveControl().portDelay(1).tau, c.delay, 1e-24) << c.tmod << " " << c.tnom;
  }
}

// ---- the laws against closed forms --------------------------------------------------------------

TEST_F(Fet3, DrainCurrentsMatchTheirClosedForms) {
  ASSERT_EQ(Checked(kCubic, {{"a0", 0.1f}, {"a1", 0.05f}, {"tj", 298.0f}, {"tnom", 298.0f}}), 0);
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], 6.788611902e-2, 1e-11);
  // Drain and source exchange roles: the current turns with the drain voltage.
  EXPECT_NEAR(Dc(-0.5 - 1.0, -1.0).second[1], -6.788611902e-2, 1e-11);
  // At vd = 0 there is no current and no transconductance, but the drain slope is P gama.
  EXPECT_EQ(Dc(-0.5, 0.0).second[1], 0.0);
  EXPECT_EQ(Array0(Out::kI2, In::kV1Delayed), 0.0);
  EXPECT_NEAR(Array0(Out::kI2, In::kV2), (0.1 - 0.05 * 0.5) * 1.5, 1e-15);
  // Below the polynomial's root the current is cut.
  EXPECT_EQ(Dc(-2.5, 1.0).second[1], 0.0);

  ASSERT_EQ(
      Checked(
          kQuad,
          {{"beta", 0.1f}, {"vt0", -2.0f}, {"alfa", 1.5f}, {"e", 2.0f}, {"tj", 298.0f}, {"tnom", 298.0f}}),
      0);
  EXPECT_NEAR(Dc(-0.5, 1.0).second[1], 2.036583571e-1, 1e-10);
  EXPECT_EQ(Dc(-0.5, 0.0).second[1], 0.0);
  // An overdrive of exactly 1e-6 is off.
  ASSERT_EQ(Checked(kQuad, {{"vt0", 0.0f}}), 0);
  EXPECT_EQ(Dc(1e-6, 1.0).second[1], 0.0);
  EXPECT_GT(Dc(2e-6, 1.0).second[1], 0.0);
  // lamb -0.5 at |vd| = 3: the output factor is held at 0 and gives no drain slope.
  ASSERT_EQ(Checked(kQuad, {{"lamb", -0.5f}}), 0);
  EXPECT_EQ(Dc(0.0, 3.0).second[1], 0.0);
  EXPECT_EQ(Array0(Out::kI2, In::kV2), 0.0);
}

TEST_F(Fet3, NoiseReferenceHasAFloor) {
  struct Case {
    int32_t variant;
    Values values;
    double x1, iref; // iref 0: the floor
  };
  const double th = std::tanh(1.5);
  const Case cases[] = {
      {kQuad, {{"vt0", 0.5f}}, 1.0, 0.0},
      {kQuad, {{"vt0", -2.0f}}, -0.5, 0.1 * 4.0 * th},
      {kCubic, {{"a0", 0.1f}, {"a1", 0.05f}, {"gama", 1.5f}}, -0.5, 0.1 * th},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(Checked(c.variant, c.values), 0);
    analysisFlags().NoiseSrcFlag = kOn;
    Dc(c.x1, 1.0);
    const double ids = devEval().noiseCurrent;
    ASSERT_GT(ids, 0.0);
    EXPECT_NEAR(devOut().idsRatio, ids / (c.iref == 0.0 ? 1e-12 : c.iref), 1e-9 * devOut().idsRatio);
    TearDown();
  }
}

TEST_F(Fet3, JunctionCapacitanceContinuesAlongItsTangent) {
  const double c0 = 1e-12, m = 0.5, vbi = 0.8, fc = 0.5;
  ASSERT_EQ(Checked(kQuad, {{"cgs0", 1e-12f}, {"tj", 298.0f}, {"tnom", 298.0f}}), 0);
  analysisFlags().NoiseSrcFlag = kOn;
  auto cgs = [this](double x1) {
    Dc(x1, 1.0);
    return devOut().cgs;
  };
  // Below the knee the depletion law, above it the tangent at the knee.
  EXPECT_NEAR(cgs(-1.0), c0 / std::sqrt(1.0 + 1.0 / vbi), 1e-24);
  const double vk = fc * vbi, ck = c0 / std::sqrt(1.0 - fc), slope = m * ck / ((1.0 - fc) * vbi);
  EXPECT_NEAR(cgs(vk), ck, 1e-24);
  EXPECT_NEAR(cgs(0.7), ck + slope * (0.7 - vk), 1e-24);
  EXPECT_NEAR(cgs(5.0), ck + slope * (5.0 - vk), 1e-22);
  // fcc 1.2: at x1 = VBI the voltage term is held at 1e-6, the capacitance at c0 1e-6^-m.
  ASSERT_EQ(Checked(kQuad, {{"cgs0", 1e-12f}, {"fcc", 1.2f}, {"tj", 298.0f}, {"tnom", 298.0f}}), 0);
  analysisFlags().NoiseSrcFlag = kOn;
  EXPECT_NEAR(cgs(vbi), c0 * 1e3, 1e-18);
  EXPECT_NEAR(cgs(0.9), c0 * 1e3, 1e-18);
}

TEST_F(Fet3, PiecewiseLinearGateConducts) {
  const Values base = {{"asym", 1.0f}, {"rf", 50.0f},  {"r1", 20.0f},  {"r2", 2.0f},    {"vbd", 5.0f},
                       {"beta", 0.1f}, {"vt0", -2.0f}, {"tj", 298.0f}, {"tnom", 298.0f}};
  ASSERT_EQ(Checked(kQuad, base), 0) << RecordBuilder::AllText();
  EXPECT_EQ(Dc(0.79, 0.0).second[0], 0.0);
  EXPECT_NEAR(Dc(1.0, 0.0).second[0], 0.2 / 50.0, 1e-15);
  // The breakdown threshold moves with the drain current: 5 V + 2 ohm Ids (closed form, vd 4 V).
  const double vg = -1.5, ids = 0.1 * 0.25 * std::tanh(1.5 * 4.0);
  const DevEval &e = Dc(vg, 4.0);
  const double igd = (vg - 4.0 + 5.0 + 2.0 * ids) / 20.0;
  EXPECT_NEAR(e.second[0], igd, 1e-15);
  EXPECT_NEAR(e.second[1], ids - igd, 1e-15);
  EXPECT_LT(igd, 0.0);
  // Above the threshold no gate-drain current flows.
  EXPECT_EQ(Dc(vg, 3.0).second[0], 0.0);
}

TEST_F(Fet3, BreakdownOffAtLargeVbd) {
  ASSERT_EQ(Checked(kQuad, {{"is", 1e-12f}, {"ib0", 1e-3f}, {"vbd", 1e9f}, {"tj", 298.0f}, {"tnom", 298.0f}}),
            0);
  // The gate junctions alone, both reverse biased: -2 Is.
  EXPECT_NEAR(Dc(-3.0, 2.0).second[0], -2e-12, 1e-20);
  ASSERT_EQ(Checked(kQuad, {{"is", 1e-12f}, {"ib0", 1e-3f}, {"vbd", 4.0f}, {"tj", 298.0f}, {"tnom", 298.0f}}),
            0);
  EXPECT_LT(Dc(-3.0, 2.0).second[0], -1e-9);
}

// ---- time domain ---------------------------------------------------------------------------------

TEST_F(Fet3, ChargingCurrentIsTheChargeRate) {
  ASSERT_EQ(Checked(kQuad, {{"cgs0", 1e-12f}, {"vt0", -5.0f}, {"tj", 298.0f}, {"tnom", 298.0f}}), 0);
  const double f = 1e9, amp = 0.3, bias = -0.3;
  const int32_t n = devtest::OneTone(f, 4);
  ASSERT_GT(n, 0);
  analysisFlags().DeviceDerivMode = kOn;
  portState().at(1).dc = bias;
  portState().at(1).line(1) = {amp, 0.0};
  portState().at(2).dc = 0.0;
  std::vector<double> W1(static_cast<size_t>(kW1 * n)), W2(static_cast<size_t>(kW2 * n));
  Run(W1, W2);
  // The gate current carries no DC (up to the aliasing of the charge's far harmonics).
  const double peak = 1e-12 / std::sqrt(1.0 - bias / 0.8) * amp * 2.0 * common::kPi * f;
  EXPECT_NEAR(portCurrent().at(1).dc, 0.0, 1e-9 * peak);
  // Q(v): the capacitance integrated by Simpson's rule on a fine grid, differenced in time.
  const double c0 = 1e-12, vbi = 0.8, vk = 0.4;
  auto K = [&](double v) {
    if (v > vk) {
      const double ck = c0 / std::sqrt(0.5);
      return ck * (1.0 + 0.5 * (v - vk) / (0.5 * vbi));
    }
    return c0 / std::sqrt(1.0 - v / vbi);
  };
  auto Q = [&](double v) {
    const int32_t m = 2000;
    const double h = v / m;
    double s = K(0.0) + K(v);
    for (int32_t j = 1; j < m; ++j)
      s += (j % 2 == 1 ? 4.0 : 2.0) * K(j * h);
    return s * h / 3.0;
  };
  const double w = 2.0 * common::kPi * f, dt = 1e-15;
  auto x1 = [&](double t) { return bias + amp * std::cos(w * t); };
  for (int32_t i = 0; i < n; ++i) {
    const double t = i / (f * n);
    const double rate = (Q(x1(t + dt)) - Q(x1(t - dt))) / (2.0 * dt);
    EXPECT_NEAR(W1[static_cast<size_t>(kColIg * n + i)], rate, 1e-6 * std::abs(rate) + 1e-9) << i;
  }
}

// The devices of the slope checks: both forms, both gate models, with ri, breakdown in both forms
// and capacitances.
std::vector<std::pair<int32_t, Values>> SlopeDevices() {
  const Values junction = {{"ri", 5.0f},   {"cgs0", 1e-12f}, {"cgd0", 2e-13f}, {"is", 1e-9f},
                           {"ib0", 1e-9f}, {"vbd", 4.0f},    {"mgd", 0.4f}};
  Values soft = junction;
  soft.insert(soft.end(), {{"dlvl", 2.0f}, {"gmax", 0.01f}, {"k1d", 1.5f}, {"k2d", -1.0f}, {"k3d", 0.2f}});
  const Values linear = {{"asym", 1.0f}, {"ri", 5.0f},  {"cgs1", 1e-12f}, {"cgd1", 2e-13f},
                         {"rf", 30.0f},  {"r1", 20.0f}, {"vbd", 2.0f}};
  const Values cubic = {{"a0", 0.1f},   {"a1", 0.05f},   {"a2", -0.01f},
                        {"a3", 0.002f}, {"beta", 0.02f}, {"gama", 1.2f}};
  const Values quad = {{"beta", 0.1f},  {"vt0", -2.0f}, {"lamb", 0.05f}, {"u", 0.2f},
                       {"gama", 0.05f}, {"e", 2.2f},    {"alfa", 1.5f}};
  std::vector<std::pair<int32_t, Values>> all;
  for (const auto &[variant, form] : {std::pair{kCubic, cubic}, std::pair{kQuad, quad}})
    for (const Values &gate : {junction, soft, linear}) {
      Values v = form;
      v.insert(v.end(), gate.begin(), gate.end());
      all.emplace_back(variant, v);
    }
  return all;
}

TEST_F(Fet3, PerSampleSlopesMatchDifferences) {
  struct Probe {
    int32_t out, deriv, port;
    WaveKind kind;
    double h;
  };
  const Probe probes[] = {
      {kColVc, 0, 1, WaveKind::kX, 1e-6},        {kColVc, 1, 1, WaveKind::kDx, 1e3},
      {kColIg, 2, 1, WaveKind::kX, 1e-6},        {kColIg, 3, 2, WaveKind::kX, 1e-6},
      {kColId, 4, 1, WaveKind::kX, 1e-6},        {kColId, 5, 2, WaveKind::kX, 1e-6},
      {kColIg, 6, 1, WaveKind::kDx, 1e3},        {kColIg, 7, 2, WaveKind::kDx, 1e3},
      {kColId, 8, 1, WaveKind::kDx, 1e3},        {kColIg, 9, 1, WaveKind::kD2x, 1e12},
      {kColId, 10, 1, WaveKind::kDelayed, 1e-6},
  };
  // Gate states below forward conduction, drain voltages both ways; the second set reaches the
  // gate-drain breakdown.
  struct States {
    double x1, a1, x2, a2;
  };
  const States states[] = {{-0.6, 0.3, 1.5, 0.8}, {-0.9, 0.2, -0.4, 0.2}, {-0.5, 0.2, 3.5, 0.6}};
  for (const auto &[variant, values] : SlopeDevices()) {
    ASSERT_EQ(Checked(variant, values), 0) << RecordBuilder::AllText();
    for (const States &s : states) {
      const int32_t n = devtest::OneTone(1e9, 2);
      ASSERT_GT(n, 0);
      analysisFlags().DeviceDerivMode = kOn;
      SampleSource source;
      const double w = 2.0 * common::kPi * 1e9;
      for (int32_t i = 0; i < n; ++i) {
        const double ph = 2.0 * common::kPi * i / n;
        source.wave(1, WaveKind::kX).push_back(s.x1 + s.a1 * std::cos(ph));
        source.wave(1, WaveKind::kDelayed).push_back(s.x1 + s.a1 * std::cos(ph - 0.4));
        source.wave(1, WaveKind::kDx).push_back(2.0 * w * s.a1 * std::sin(ph + 0.3));
        source.wave(1, WaveKind::kD2x).push_back(1.5 * w * w * s.a1 * std::cos(ph + 0.7));
        source.wave(2, WaveKind::kX).push_back(s.x2 + s.a2 * std::sin(ph));
        source.wave(2, WaveKind::kDx).push_back(-w * s.a2 * std::cos(ph + 0.2));
      }
      const devtest::KitEvaluator ev = [this](std::vector<double> &W1, std::vector<double> &W2) {
        Run(W1, W2);
      };
      for (const Probe &p : probes) {
        std::vector<double> W1(static_cast<size_t>(kW1 * n)), W2(static_cast<size_t>(kW2 * n));
        Run(W1, W2);
        double scale = 0.0;
        for (double x : devtest::Column(W2, p.deriv))
          scale = std::max(scale, std::abs(x));
        const double worst = devtest::PerSampleFd(source, ev, p.out, p.deriv, p.port, p.kind, p.h, kW1, kW2);
        EXPECT_LE(worst, 1e-5 * std::max(scale, 1e-12))
            << "variant " << variant << " values " << values.size() << " column " << p.deriv << " at x1 "
            << s.x1 << ", x2 " << s.x2;
      }
    }
    TearDown();
  }
}

TEST_F(Fet3, SmallSignalsConvertAsTheArraysSay) {
  for (const auto &[variant, values] : SlopeDevices()) {
    Values v = values;
    v.emplace_back("t", 3e-12f);
    ASSERT_EQ(Checked(variant, v), 0) << RecordBuilder::AllText();
    ASSERT_EQ(devtest::OneTone(1e9, 4), 32);
    analysisFlags().DeviceDerivMode = kOn;
    portWaveControl().PortWaveOrder(1) = 2;
    const double tau = portWaveControl().portDelay(1).tau;
    portState().at(1).dc = -0.6;
    portState().at(1).line(1) = {0.25, 0.1};
    portState().at(2).dc = 2.0;
    portState().at(2).line(1) = {1.0, -0.4};
    devtest::FetConversionChecks([this] { Run(); }, tau,
                                 "variant " + std::to_string(variant) + " values " +
                                     std::to_string(values.size()));
    TearDown();
  }
}

TEST_F(Fet3, DcMatrixMatchesTheTerminalVoltages) {
  for (auto [variant, values] : SlopeDevices()) {
    values.insert(values.end(), {{"rg", 2.0f}, {"rs", 1.5f}, {"rd", 3.0f}, {"r2", 4.0f}});
    ASSERT_EQ(Checked(variant, values), 0) << RecordBuilder::AllText();
    for (const auto &[x1, x2] : {std::pair{-0.5, 1.5}, std::pair{-0.3, 3.8}, std::pair{0.3, -0.5}}) {
      const DevEval at = Dc(x1, x2);
      const double h = 1e-6;
      for (int32_t j = 0; j < 2; ++j) {
        std::array<double, 2> x = {x1, x2};
        x[static_cast<size_t>(j)] += h;
        const DevEval up = Dc(x[0], x[1]);
        x[static_cast<size_t>(j)] -= 2.0 * h;
        const DevEval down = Dc(x[0], x[1]);
        for (int32_t i = 0; i < 2; ++i) {
          const double fd =
              (up.first[static_cast<size_t>(i)] - down.first[static_cast<size_t>(i)]) / (2.0 * h);
          EXPECT_NEAR(at.dcMatrix[static_cast<size_t>(j)][static_cast<size_t>(i)], fd,
                      1e-6 * std::max(1.0, std::abs(fd)))
              << "variant " << variant << " values " << values.size() << " row " << i << " column " << j
              << " at " << x1 << ", " << x2;
        }
      }
    }
    TearDown();
  }
}

TEST_F(Fet3, WithoutChargingResistanceTheGatePortIsTheState) {
  ASSERT_EQ(Checked(kQuad, {{"cgs0", 1e-12f}, {"cgd0", 1e-13f}}), 0);
  const int32_t n = devtest::OneTone(1e9, 2);
  analysisFlags().DeviceDerivMode = kOn;
  portWaveControl().PortWaveOrder(1) = 2;
  portState().at(1).dc = -0.5;
  portState().at(1).line(1) = {0.3, 0.0};
  portState().at(2).dc = 1.0;
  std::vector<double> W1(static_cast<size_t>(kW1 * n)), W2(static_cast<size_t>(kW2 * n));
  Run(W1, W2);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(devtest::Column(W1, kColVc)[static_cast<size_t>(i)],
              devtest::Column(W1, 0)[static_cast<size_t>(i)]);
    EXPECT_EQ(devtest::Column(W2, 0)[static_cast<size_t>(i)], 1.0);
    EXPECT_EQ(devtest::Column(W2, 1)[static_cast<size_t>(i)], 0.0);
  }
  // At DC with a charging resistance the time derivatives vanish: the gate port voltage is x1.
  ASSERT_EQ(Checked(kQuad, {{"ri", 5.0f}, {"cgs0", 1e-12f}, {"cgd0", 1e-13f}}), 0);
  EXPECT_EQ(Dc(-0.7, 1.0).first[0], -0.7);
}

TEST_F(Fet3, FarStatesStayFinite) {
  // Linear temperature coefficients that take RF, R1 and VBI to zero at dT = 10 K.
  const Values zeroed = {{"tmod", 0.0f}, {"tj", 308.0f}, {"tnom", 298.0f}, {"avbi", -0.1f}};
  const Values gates[] = {
      {{"asym", 1.0f},
       {"rf", 10.0f},
       {"r1", 10.0f},
       {"arf", -0.1f},
       {"ar1", -0.1f},
       {"cgs1", 1e-12f},
       {"vbd", 3.0f}},
      {{"cgs0", 1e-12f}, {"cgd0", 1e-13f}, {"is", 1e-9f}, {"ib0", 1e-9f}, {"vbd", 3.0f}, {"ri", 4.0f}},
      {{"cgs0", 1e-12f}, {"dlvl", 2.0f}, {"gmax", 0.1f}, {"vbd", 3.0f}, {"k3d", 0.1f}, {"ri", 4.0f}}};
  for (const int32_t variant : {kCubic, kQuad})
    for (const Values &gate : gates) {
      Values v = zeroed;
      v.insert(v.end(), gate.begin(), gate.end());
      ASSERT_EQ(Checked(variant, v), 0) << RecordBuilder::AllText();
      for (const double x1 : {-1e6, 0.0, 1e6})
        for (const double x2 : {-1e6, 0.0, 1e6}) {
          const DevEval &e = Dc(x1, x2);
          for (double q :
               {e.first[0], e.first[1], e.second[0], e.second[1], e.dcMatrix[0][0], e.dcMatrix[1][1]})
            EXPECT_TRUE(std::isfinite(q)) << variant << " " << x1 << " " << x2;
        }
      TearDown();
    }
}

// ---- the characteristic ----------------------------------------------------------------------

TEST_F(Fet3, GateGridSearchesTheCubicBottom) {
  struct Case {
    Values values;
    double bottom;
  };
  const Case cases[] = {
      // I(-1.75) = 0.0125 > 0.001, I(-2) = 0.
      {{{"a0", 0.1f}, {"a1", 0.05f}}, -2.0},
      // I rises below 0: seven doublings take the threshold to 0.128 > I(0).
      {{{"a0", 0.1f}, {"a1", -0.01f}}, 0.0},
  };
  for (const Case &c : cases) {
    Values v = c.values;
    v.insert(v.end(), {{"vgmx", 0.0f}, {"vdmx", 5.0f}, {"nplt", 5.0f}});
    ASSERT_EQ(Checked(kCubic, v), 0);
    double bottom = 99.0;
    ASSERT_TRUE(CubicGateBottom(rec(), bottom));
    EXPECT_EQ(bottom, c.bottom);
    DcSweep sw;
    int32_t status = 99;
    IvCurFet(device_, sw, status);
    EXPECT_EQ(status, 0);
    std::array<double, 5> expected{};
    GateGrid(0.0, c.bottom, 5, expected);
    for (size_t k = 0; k < expected.size(); ++k)
      EXPECT_EQ(sw.grid[0][k], expected[k]);
    EXPECT_EQ(sw.mode, SweepMode::kDirect);
  }
  // A top so large that a quarter-volt step does not move it: the search gives up, no curve.
  ASSERT_EQ(Checked(kCubic, {{"vgmx", 1e20f}, {"vdmx", 5.0f}}), 0);
  DcSweep none;
  int32_t status = 99;
  IvCurFet(device_, none, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(none.noCurve);
  // The charging resistance does not make the characteristic solve for its points; rs does.
  ASSERT_EQ(Checked(kQuad, {{"ri", 5.0f}, {"vdmx", 5.0f}}), 0);
  DcSweep direct;
  IvCurFet(device_, direct, status);
  EXPECT_EQ(direct.mode, SweepMode::kDirect);
  EXPECT_EQ(direct.grid[0][0], -2.0);
  ASSERT_EQ(Checked(kQuad, {{"rs", 1.0f}, {"vdmx", 5.0f}}), 0);
  DcSweep solved;
  IvCurFet(device_, solved, status);
  EXPECT_EQ(solved.mode, SweepMode::kSolve);
}

} // namespace
} // namespace qjeng
