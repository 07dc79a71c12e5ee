// The MOSFET's levels 2 and 3 against independent truths: the Grove-Frohman current worked by hand,
// the quartic's known roots, closed forms of the channel-length modulation, the weak-inversion
// blend's continuity, central differences of every derivative column in every capacitance region,
// the conversion of small signals, and finite results for any finite state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/mosfet/mosfet.h"
#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/mosfet/mosfet_levels.h"
#include "engine/devices/records/dev_records.h"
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
using Exact = std::vector<std::pair<int32_t, double>>;
namespace m = mos;

constexpr int32_t kNmos = 14;
constexpr int32_t kW1 = 12, kW2 = 19;
constexpr int32_t kOn = -1;

class Levels : public devtest::CheckedDevice {
protected:
  // A checked device; exact values then replace the element's single-precision ones and the record
  // is derived again from them.
  DevParamRec &Device(const Values &values, const Exact &exact = {}) {
    EXPECT_EQ(Checked("fet", kNmos, values, DevPorts{{1, 2, 3}, {1, 2, 3}}), 0) << RecordBuilder::AllText();
    DevParamRec &r = *DeviceRecord(device_);
    if (!exact.empty()) {
      if (MosLevel(r) == 2)
        r.slot(m::kUcrt) /= 100.0; // the derivation scales it once more
      for (const auto &[slot, v] : exact)
        r.slot(slot) = v;
      MosDerive(r);
    }
    return r;
  }
  // The reference device of the hand-worked values at level lvl with more exact values.
  DevParamRec &Reference(double lvl, Exact more = {}) {
    Exact exact = {{m::kLvl, lvl}, {m::kVt0, 0.7}, {m::kKp, 2e-5},  {m::kGama, 0.4}, {m::kPhi, 0.6},
                   {m::kW, 1e-4},  {m::kL, 1e-5},  {m::kTox, 1e-7}, {m::kTj, 298.0}, {m::kTnom, 298.0}};
    exact.insert(exact.end(), more.begin(), more.end());
    return Device({{"lvl", static_cast<float>(lvl)}, {"tox", 1e-7f}}, exact);
  }
  static void Run(const DevParamRec &r, std::vector<double> &W1, std::vector<double> &W2) {
    EvMosFet(r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
  }
  static void Run(const DevParamRec &r) {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(kW1 * n), W2(kW2 * n);
    Run(r, W1, W2);
  }
  // The drain current of the DC operating point, without the bulk-drain diode's share.
  static double DrainCurrent(const DevParamRec &r, double vgs, double vds, double vbs) {
    EXPECT_TRUE(PlanOneTone(0.0, 0, 1));
    analysisFlags().DcPreMode = kOn;
    analysisFlags().DeviceDerivMode = kOn;
    portState().at(1).dc = vgs;
    portState().at(2).dc = vds;
    portState().at(3).dc = vbs;
    Run(r);
    const MosConsts c = MosCallConsts(r);
    return devEval().second[1] + c.isD * (std::exp((vbs - vds) / c.vt) - 1.0);
  }
};

// ---- the quartic -------------------------------------------------------------------------------

TEST(MosQuartic, KnownRoots) {
  // (x - 0.5)(x - 1.5)(x + 1)(x + 3): the smallest positive root.
  const std::optional<double> x = MosQuartic(2.0, -4.25, -3.0, 2.25);
  ASSERT_TRUE(x.has_value());
  EXPECT_NEAR(*x, 0.5, 1e-9);
  // (x - 0.3)(x - 1.2)(x^2 + 1): the resolvent's cube roots of magnitudes miss both real roots.
  EXPECT_FALSE(MosQuartic(-1.5, 1.36, -1.5, 0.36).has_value());
  // No positive root at all: (x + 1)(x + 2)(x + 3)(x + 4).
  EXPECT_FALSE(MosQuartic(10.0, 35.0, 50.0, 24.0).has_value());
}

TEST(MosQuartic, RootPartialsFollowTheCoefficients) {
  // Coefficients moving with three inputs; the root's partials against differences of the root.
  auto coefficients = [](double u, double v, double w) {
    return std::array<double, 4>{2.0 + 0.3 * u, -4.25 + v * w, -3.0 + 0.2 * w, 2.25 - 0.1 * u * v};
  };
  const double u = 0.1, v = -0.2, w = 0.3;
  const MosGrad U = MosGrad::Input(u, 0), V = MosGrad::Input(v, 1), W = MosGrad::Input(w, 2);
  const std::optional<MosGrad> x =
      MosQuartic(2.0 + 0.3 * U, -4.25 + V * W, -3.0 + 0.2 * W, 2.25 - 0.1 * U * V);
  ASSERT_TRUE(x.has_value());
  const double h = 1e-6;
  for (int32_t i = 0; i < 3; ++i) {
    std::array<double, 2> side{};
    for (int32_t k = 0; k < 2; ++k) {
      std::array<double, 3> p = {u, v, w};
      p[static_cast<size_t>(i)] += k == 0 ? h : -h;
      const auto a = coefficients(p[0], p[1], p[2]);
      side[static_cast<size_t>(k)] = MosQuartic(a[0], a[1], a[2], a[3]).value_or(NAN);
    }
    EXPECT_NEAR(x->d[static_cast<size_t>(i)], (side[0] - side[1]) / (2.0 * h), 1e-7) << i;
  }
}

// ---- drain currents against values worked by hand ---------------------------------------------

TEST_F(Levels, HandWorkedDrainCurrents) {
  struct Case {
    double lvl;
    Exact more;
    double vds, ids, tol;
  };
  const Case cases[] = {
      // Grove-Frohman with a given lambda.
      {2.0, {{m::kLamb, 0.02}}, 1.0, 1.416487240e-4, 1e-13},
      {2.0, {{m::kLamb, 0.02}}, 3.0, 1.486687148e-4, 1e-13},
      // Channel-length modulation from the depletion width (ngspice: 1.564029e-4, 1.631050e-4).
      {2.0, {{m::kNsub, 1e15}}, 1.0, 1.564028e-4, 2e-10},
      {2.0, {{m::kNsub, 1e15}}, 3.0, 1.631049e-4, 2e-10},
      // Level 3 with and without the doping's depletion width.
      {3.0, {{m::kNsub, 1e15}, {m::kKapa, 0.2}}, 3.0, 1.607951437e-4, 1e-13},
      {3.0, {{m::kKapa, 0.2}}, 3.0, 1.496768073e-4, 1e-13},
  };
  for (const Case &c : cases) {
    const DevParamRec &r = Reference(c.lvl, c.more);
    EXPECT_NEAR(DrainCurrent(r, 2.0, c.vds, 0.0), c.ids, c.tol) << c.lvl << " " << c.vds;
  }
}

TEST_F(Levels, LambdaGivenOverridesTheDoping) {
  for (double nsub : {0.0, 1e15, 1e17}) {
    const DevParamRec &r = Reference(2.0, {{m::kLamb, 0.02}, {m::kNsub, nsub}});
    const MosConsts c = MosCallConsts(r);
    // Without the body term's own channel-length modulation the ratio of the currents at V and at
    // vdsat is exactly (1 - lamb vdsat) / (1 - lamb V).
    const MosLevelOut<MosGrad> sat = MosLevel2(c, 2.0, 5.0, 0.0);
    const double vdsat = sat.vdsat.v;
    const MosLevelOut<MosGrad> edge = MosLevel2(c, 2.0, vdsat, 0.0);
    EXPECT_NEAR(sat.ids.v / edge.ids.v, (1.0 - 0.02 * vdsat) / (1.0 - 0.02 * 5.0), 1e-12) << nsub;
  }
}

TEST_F(Levels, LevelThreeChannelLengthModulation) {
  const DevParamRec &r = Reference(3.0, {{m::kNsub, 1e15}, {m::kKapa, 0.2}});
  MosConsts c = MosCallConsts(r);
  const MosLevelOut<MosGrad> edge = MosLevel3<MosGrad>(c, 2.0, 0.5, 0.0);
  const double vdsat = MosLevel3<MosGrad>(c, 2.0, 3.0, 0.0).vdsat.v;
  const MosLevelOut<MosGrad> at = MosLevel3<MosGrad>(c, 2.0, vdsat, 0.0);
  for (double V : {vdsat + 0.5, vdsat + 4.0}) {
    const double delxl = std::sqrt(0.2 * c.xd * c.xd * (V - vdsat));
    EXPECT_NEAR(MosLevel3<MosGrad>(c, 2.0, V, 0.0).ids.v, at.ids.v / (1.0 - delxl / c.leff), 1e-15) << V;
  }
  EXPECT_GT(at.ids.v, edge.ids.v);
  // A short channel: beyond Leff/2 the length folds to Leff - Leff^2/(4 delxl), continuously.
  c.leff = 4e-6;
  auto delta = [&c, vdsat](double V) { return std::sqrt(0.2 * c.xd * c.xd * (V - vdsat)); };
  // V where delxl = Leff/2 exactly.
  const double vFold = vdsat + (c.leff / 2.0) * (c.leff / 2.0) / (0.2 * c.xd * c.xd);
  const double base = MosLevel3<MosGrad>(c, 2.0, vdsat, 0.0).ids.v;
  for (double V : {vFold * (1.0 - 1e-9), vFold * (1.0 + 1e-9)})
    EXPECT_NEAR(MosLevel3<MosGrad>(c, 2.0, V, 0.0).ids.v, 2.0 * base, 1e-6 * base) << V;
  const double V = vFold * 3.0;
  const double folded = c.leff - c.leff * c.leff / (4.0 * delta(V));
  EXPECT_NEAR(MosLevel3<MosGrad>(c, 2.0, V, 0.0).ids.v, base / (1.0 - folded / c.leff), 1e-12 * base);
}

TEST_F(Levels, ShortChannelFactorNeedsAJunctionDepth) {
  const DevParamRec &flat = Reference(3.0, {{m::kNsub, 1e15}});
  EXPECT_EQ(MosLevel3<MosGrad>(MosCallConsts(flat), 2.0, 1.0, -1.0).gammas.v, 0.4);
  const DevParamRec &deep = Reference(3.0, {{m::kNsub, 1e15}, {m::kXj, 5e-7}});
  const double gammas = MosLevel3<MosGrad>(MosCallConsts(deep), 2.0, 1.0, -1.0).gammas.v;
  EXPECT_LT(gammas, 0.4);
  EXPECT_GT(gammas, 0.3);
}

TEST_F(Levels, NoCurrentUpToTheThreshold) {
  for (double lvl : {2.0, 3.0}) {
    const DevParamRec &r = Reference(lvl, {{m::kNsub, 1e15}, {m::kNfs, 1e11}});
    const MosConsts c = MosCallConsts(r);
    for (double vbs : {0.0, -1.0}) {
      const MosChannel at = MosChannelCurrent(c, 0.0, vbs, 1.0);
      for (double vgs : {at.vth - 1.0, at.vth}) {
        const MosChannel ch = MosChannelCurrent(c, vgs, vbs, 1.0);
        EXPECT_EQ(ch.ids, 0.0) << lvl << " " << vgs;
        EXPECT_EQ(ch.dVgs, 0.0);
        EXPECT_EQ(ch.dV, 0.0);
        EXPECT_EQ(ch.dVbs, 0.0);
      }
      // Just above the threshold a weak current flows.
      EXPECT_GT(MosChannelCurrent(c, at.vth + 1e-3, vbs, 1.0).ids, 0.0) << lvl;
    }
  }
}

TEST_F(Levels, WeakInversionBlendIsContinuousAtVon) {
  for (double lvl : {2.0, 3.0})
    for (double nfs : {0.0, 1e11, 1e12}) {
      const DevParamRec &r = Reference(lvl, {{m::kNsub, 1e15}, {m::kNfs, nfs}});
      const MosConsts c = MosCallConsts(r);
      const MosChannel at = MosChannelCurrent(c, 1.5, -0.5, 1.0);
      EXPECT_GT(at.von, at.vth);
      // The slope factor stays of order one: von lies a few thermal voltages above vth.
      EXPECT_LT(at.von - at.vth, 0.5) << lvl << " " << nfs;
      const double h = 1e-9;
      const double below = MosChannelCurrent(c, at.von - h, -0.5, 1.0).ids;
      const double above = MosChannelCurrent(c, at.von + h, -0.5, 1.0).ids;
      const double on = MosChannelCurrent(c, at.von, -0.5, 1.0).ids;
      EXPECT_NEAR(below, on, 1e-6 * on) << lvl << " " << nfs;
      EXPECT_NEAR(above, on, 1e-6 * on) << lvl << " " << nfs;
      // Below von the current falls off exponentially.
      const double deep = MosChannelCurrent(c, at.vth + 0.2 * (at.von - at.vth), -0.5, 1.0).ids;
      EXPECT_LT(deep, on);
      EXPECT_GT(deep, 0.0);
    }
}

TEST_F(Levels, VelocitySaturationLowersTheSaturationVoltage) {
  // Level 2: with vmax the quartic gives vdsat; without an accepted root vdsat stays the long-channel
  // one, whatever vmax says.
  const DevParamRec &r = Reference(2.0, {{m::kNsub, 1e15}});
  MosConsts c = MosCallConsts(r);
  const double longChannel = MosLevel2(c, 2.0, 3.0, 0.0).vdsat.v;
  c.vmax = 5e4;
  const MosLevelOut<MosGrad> fast = MosLevel2(c, 2.0, 3.0, 0.0);
  EXPECT_LT(fast.vdsat.v, longChannel);
  EXPECT_GT(fast.vdsat.v, 0.0);
  // Slow carriers: the saturation voltage approaches Leff vmax / u0, the velocity-limited one.
  c.vmax = 100.0;
  const double cv = c.leff * c.vmax / c.u0T;
  EXPECT_NEAR(MosLevel2(c, 2.0, 3.0, 0.0).vdsat.v, cv, 0.05 * cv);
  // Fast carriers make the quartic's coefficients so large that no candidate meets the residual
  // bound: vdsat stays the long-channel one, exactly.
  c.vmax = 1e7;
  EXPECT_EQ(MosLevel2(c, 2.0, 3.0, 0.0).vdsat.v, longChannel);
}

// ---- derivatives -------------------------------------------------------------------------------

// Bias points (vgs, vds, vbs; the delayed vgs 30 mV above vgs) of the rich device below: every
// region of both capacitance models, the weak-inversion blend (the second), saturation and triode,
// reversed vds, away from every boundary.
constexpr std::array<std::array<double, 3>, 11> kBias = {{{-1.0, 1.0, -0.5},
                                                          {0.87, 1.0, -0.5},
                                                          {0.55, 1.2, -0.3},
                                                          {0.95, 1.5, -0.4},
                                                          {1.9, 2.5, -0.6},
                                                          {3.0, 0.4, -1.0},
                                                          {2.5, -0.7, -0.2},
                                                          {1.3, 0.3, 0.2},
                                                          {2.2, 0.9, -0.1},
                                                          {1.6, 0.08, -0.8},
                                                          {4.0, 6.0, -2.0}}};

// Every derivative column against central differences at the samples of kBias.
void CheckColumns(const DevParamRec &r, double gateDelay) {
  SampleSource source;
  const int32_t n = devtest::Samples();
  for (int32_t p = 1; p <= 3; ++p)
    for (int32_t s = 0; s < n; ++s) {
      const auto &b = kBias[static_cast<size_t>(s) % kBias.size()];
      source.wave(p, WaveKind::kX).push_back(b[static_cast<size_t>(p - 1)]);
      source.wave(p, WaveKind::kDx).push_back(1e9 * std::sin(1.3 * s + p));
    }
  for (int32_t s = 0; s < n; ++s)
    source.wave(1, WaveKind::kDelayed).push_back(kBias[static_cast<size_t>(s) % kBias.size()][0] + gateDelay);
  auto evaluate = [&r](std::vector<double> &W1, std::vector<double> &W2) {
    EvMosFet(r, EvalWork{W1, W2}, 1, 2, 3, 1, 2, 3);
  };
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
    const double h = rate ? 1e3 : 1e-7;
    const double tol = rate ? 1e-20 : 1e-9;
    EXPECT_LT(devtest::PerSampleFd(source, evaluate, pr.w1, c, pr.port, pr.kind, h, kW1, kW2), tol)
        << "column " << c;
  }
}

const Values kRich = {{"nsub", 1e16f},  {"nfs", 2e11f},   {"ucrt", 2e4f},  {"uexp", 0.15f}, {"utra", 0.3f},
                      {"vmax", 6e4f},   {"neff", 2.0f},   {"thet", 0.05f}, {"eta", 0.8f},   {"delt", 0.6f},
                      {"xj", 3e-7f},    {"vt0", 0.8f},    {"kp", 4e-5f},   {"gama", 0.5f},  {"phi", 0.65f},
                      {"tox", 4e-8f},   {"l", 3e-6f},     {"w", 2e-5f},    {"ld", 1e-7f},   {"cgs0", 3e-10f},
                      {"cgd0", 2e-10f}, {"cgb0", 1e-10f}, {"cj", 2e-4f},   {"ad", 4e-11f},  {"as", 5e-11f},
                      {"tj", 320.0f},   {"tnom", 300.0f}};

Values With(Values v, std::initializer_list<std::pair<std::string, float>> more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST_F(Levels, EveryColumnMatchesCentralDifferences) {
  struct Case {
    const char *what;
    Values values;
  };
  const Case cases[] = {
      {"level 2", With(kRich, {{"lvl", 2.0f}})},
      {"level 2 without vmax", With(kRich, {{"lvl", 2.0f}, {"vmax", 0.0f}})},
      {"level 2 without body effect", With(kRich, {{"lvl", 2.0f}, {"gama", 0.0f}, {"nsub", 0.0f}})},
      {"level 3 piecewise", With(kRich, {{"lvl", 3.0f}, {"xqc", 0.6f}})},
      {"level 3 partition", With(kRich, {{"lvl", 3.0f}, {"xqc", 0.4f}})},
      {"level 3 partition without vmax", With(kRich, {{"lvl", 3.0f}, {"xqc", 0.3f}, {"vmax", 0.0f}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const DevParamRec &r = Device(c.values);
    ASSERT_EQ(devtest::OneTone(1e9, 3), 16);
    analysisFlags().DeviceDerivMode = kOn;
    CheckColumns(r, 0.03);
    TearDown();
  }
}

TEST_F(Levels, SmallSignalsConvertAsTheArraysSay) {
  for (float xqc : {0.4f, 0.6f}) {
    const DevParamRec &r = Device(With(kRich, {{"lvl", 3.0f}, {"xqc", xqc}}));
    ASSERT_EQ(devtest::OneTone(1e9, 3), 16);
    analysisFlags().DeviceDerivMode = kOn;
    const std::array<std::array<double, 3>, 3> s = {{{1.6, 0.4, -0.3}, {1.1, 0.5, 0.2}, {-0.4, 0.1, 0.05}}};
    for (int32_t p = 1; p <= 3; ++p) {
      portState().at(p).dc = s[static_cast<size_t>(p - 1)][0];
      portState().at(p).line(1) = {s[static_cast<size_t>(p - 1)][1], s[static_cast<size_t>(p - 1)][2]};
    }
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
        if (in == 1)
          arrays.delayed = DevWaveNumber(o, DerivInput::kV1Delayed);
        for (int32_t k = 1; k <= 3; ++k)
          EXPECT_LT(devtest::ConversionCheck([&r] { Run(r); }, computed, in, k, Cplx(1e-6, 1e-6), arrays),
                    1e-5)
              << "xqc " << xqc << " output " << out << " input " << in << " line " << k;
      }
    }
    TearDown();
  }
}

// ---- the charge partition ----------------------------------------------------------------------

TEST_F(Levels, PartitionWeightOfRegionThree) {
  const DevParamRec &r = Device(With(kRich, {{"lvl", 3.0f}, {"xqc", 0.4f}, {"vmax", 0.0f}}));
  const MosConsts c = MosCallConsts(r);
  const double vds = 8.0, vbs = -0.5;
  const double von = MosChannelCurrent(c, 0.0, vbs, vds).von;
  // Region 3 holds from von up to von + vds + phi/2; the weight scales Cgs, T1 and T4 only.
  const MosGateCaps nearOn = MosChargePartition(c, von + 1e-9, vds, vbs);
  const MosGateCaps wellOn = MosChargePartition(c, von + 4.0, vds, vbs);
  // The unweighted Cgs just above von, from the same coefficients: Cgs = Kgd + Kgg + Kgb, and the
  // weight is 1/2 there.
  const double kgd = -nearOn.cgd, kgb = -nearOn.cgb;
  const double kbd = -nearOn.t[2], kbg = -nearOn.t[1];
  EXPECT_NEAR(nearOn.t[4], (kgd + kbd) * (1.0 - 0.4f), 1e-20);
  const double kgg = 2.0 * nearOn.cgs - kgd - kgb;
  EXPECT_NEAR(nearOn.t[0], 0.5 * (kbg + kgg) * 0.4f, 1e-20);
  const double kggFar = wellOn.cgs - (-wellOn.cgd) - (-wellOn.cgb);
  EXPECT_NEAR(wellOn.t[0], (-wellOn.t[1] + kggFar) * 0.4f, 1e-3 * std::abs(wellOn.t[0]) + 1e-22);
  EXPECT_GT(wellOn.cgs, 0.0);
}

TEST_F(Levels, NoIntrinsicCapacitanceWithoutLinesOrInThePreAnalysis) {
  const DevParamRec &r = Device(With(kRich, {{"lvl", 3.0f}, {"xqc", 0.4f}}));
  const MosConsts c = MosCallConsts(r);
  const double overlaps = c.cgso + c.cgdo + c.cgbo;
  for (int32_t p = 1; p <= 3; ++p)
    portState().at(p).dc = std::array<double, 3>{2.0, 1.0, -0.5}[static_cast<size_t>(p - 1)];
  ASSERT_EQ(devtest::OneTone(1e9, 2), 16);
  analysisFlags().DeviceDerivMode = kOn;
  Run(r);
  const double withCaps = devWave().at(40, 0).real();
  const double drainRate = devWave().at(30, 0).real();
  EXPECT_GT(withCaps, overlaps * 1.2);
  analysisFlags().DcPreMode = kOn;
  Run(r);
  EXPECT_NEAR(devWave().at(40, 0).real(), overlaps, 1e-27);
  EXPECT_NE(devWave().at(30, 0).real(), drainRate); // no partition term T5 any more
  analysisFlags().DcPreMode = 0;
  ASSERT_TRUE(PlanOneTone(0.0, 0, 1));
  Run(r);
  EXPECT_NEAR(devWave().at(40, 0).real(), overlaps, 1e-27);
}

TEST_F(Levels, FiniteForAnyFiniteState) {
  const Values wild = {{"nfs", -3e12f}, {"ucrt", -1e3f}, {"uexp", 4.0f},  {"utra", -2.0f}, {"vmax", -1e5f},
                       {"neff", -1.0f}, {"delt", -5.0f}, {"thet", -3.0f}, {"eta", 40.0f},  {"kapa", 9.0f},
                       {"xj", 1e-5f},   {"nsub", 1e17f}, {"l", 1e-6f},    {"xqc", 0.2f},   {"gama", -1.0f}};
  for (const Values &v :
       {With(kRich, {{"lvl", 2.0f}}), With(kRich, {{"lvl", 3.0f}, {"xqc", 0.4f}}),
        With(wild, {{"lvl", 2.0f}}), With(wild, {{"lvl", 3.0f}}), With(wild, {{"lvl", 2.0f}, {"vmax", 1e5f}}),
        With(wild, {{"lvl", 3.0f}, {"vmax", 1e5f}})}) {
    const DevParamRec &r = Device(v);
    ASSERT_EQ(devtest::OneTone(1e9, 2), 16);
    analysisFlags().DeviceDerivMode = kOn;
    for (double x : {-1e6, -3e3, -0.3, 0.0, 0.4, 7e2, 1e6})
      for (int32_t p = 1; p <= 3; ++p) {
        for (int32_t q = 1; q <= 3; ++q) {
          portState().at(q).dc = q == p ? x : -x / 3.0;
          portState().at(q).line(1) = Cplx(0.1, -0.2);
        }
        Run(r);
        for (int32_t k = 1; k <= 3; ++k)
          EXPECT_TRUE(std::isfinite(portCurrent().at(k).dc)) << x << " " << p;
        for (int32_t a = 0; a < kDevWaveCount; ++a)
          EXPECT_TRUE(std::isfinite(devWave().at(a, 0).real())) << x << " " << p << " " << a;
      }
    TearDown();
  }
}

} // namespace
} // namespace qjeng
