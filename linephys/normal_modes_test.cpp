// Coupled microstrip of unequal widths: capacitance matrices and normal modes, their agreement
// with the even/odd model for equal widths, the mirror symmetry of the modes, the dispersion
// entry with its bounded resonance search, and the mode losses.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/microstrip.h"
#include "linephys/single_constant.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

constexpr double kH = 0.0635; // cm (25 mil)
constexpr double kOpenHC = 40.0 * kH;
constexpr double kLightCm = 29979250000.0;
// The normal-mode model turns capacitances into inductances with 1/c^2 written as 1.11265 (in
// nH/cm per cm/pF); against the c of its capacitances that moves every permittivity by this
// factor and every impedance by its root.
const double kInductanceScale = sp(1.11265) * 8.987554305625e-1;

class NormalModes : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = {};
    normalModeBlock() = {};
  }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }
};

struct EvenOdd {
  double Ze = 0, Zo = 0, eee = 0, eeo = 0;
};

EvenOdd evenOdd(double u, double g, double hc, double er) {
  EvenOdd p;
  ZCplDc(u, g, hc, 0.0, er, p.Ze, p.Zo);
  EffDc2(u, g, hc, 0.0, er, p.eee, p.eeo);
  return p;
}

struct Matrix {
  double C11 = 0, C22 = 0, C12 = 0;
};

Matrix capacitances(const EvenOdd &a, const EvenOdd &b) {
  Matrix m;
  CapNs(a.Ze, a.Zo, a.eee, a.eeo, b.Ze, b.Zo, b.eee, b.eeo, m.C11, m.C22, m.C12);
  return m;
}

TEST_F(NormalModes, CapacitanceMatrixFromSymmetricPairs) {
  // Odd capacitance below the even one on either pair leaves only the trace coupling 1e-8.
  double C11 = 0, C22 = 0, C12 = 0;
  CapNs(50.0, 60.0, 6.0, 5.0, 40.0, 30.0, 6.0, 5.0, C11, C22, C12);
  EXPECT_EQ(C12, 1e-8);
  EXPECT_NEAR(C11, 1e12 * (std::sqrt(6.0) / 50.0 + std::sqrt(5.0) / 60.0) / (2.0 * kLightCm), 1e-15);
  CapNs(50.0, 60.0, 6.0, 5.0, 50.0, 60.0, 6.0, 5.0, C11, C22, C12);
  EXPECT_EQ(C12, 1e-8);
  // Coupled pairs: C12 is the geometric mean of the two half-differences.
  CapNs(60.0, 40.0, 6.0, 5.0, 50.0, 30.0, 6.5, 5.5, C11, C22, C12);
  const double d1 = 1e12 * (std::sqrt(5.0) / 40.0 - std::sqrt(6.0) / 60.0) / (2.0 * kLightCm);
  const double d2 = 1e12 * (std::sqrt(5.5) / 30.0 - std::sqrt(6.5) / 50.0) / (2.0 * kLightCm);
  EXPECT_NEAR(C12, std::sqrt(d1 * d2), 1e-15);
}

TEST_F(NormalModes, EqualWidthsReproduceEvenAndOddModes) {
  struct Case {
    double u, g, er;
  };
  for (const Case &c :
       {Case{1.0, 0.5, 9.8}, Case{0.3, 0.1, 2.2}, Case{3.0, 1.5, 12.9}, Case{0.8, 0.05, 4.4}}) {
    ModePair m;
    ZNSMsDc(c.u * kH, c.u * kH, 0.0, kH, kOpenHC, c.g * kH, c.er, m);
    ASSERT_EQ(flag(), 0);
    const EvenOdd p = evenOdd(c.u, c.g, 40.0, c.er);
    const std::string at = "u=" + std::to_string(c.u) + " g=" + std::to_string(c.g);
    EXPECT_NEAR(m.Rc, 1.0, 1e-12) << at;
    EXPECT_NEAR(m.Rpi, -1.0, 1e-12) << at;
    EXPECT_NEAR(m.X, 1.0, 1e-12) << at;
    EXPECT_NEAR(m.eec / (p.eee * kInductanceScale), 1.0, 1e-9) << at;
    EXPECT_NEAR(m.eepi / (p.eeo * kInductanceScale), 1.0, 1e-9) << at;
    EXPECT_NEAR(m.Zc1 / (p.Ze * std::sqrt(kInductanceScale)), 1.0, 1e-9) << at;
    EXPECT_NEAR(m.Zpi1 / (p.Zo * std::sqrt(kInductanceScale)), 1.0, 1e-9) << at;
    EXPECT_NEAR(m.Zc2, m.Zc1, 1e-9 * m.Zc1) << at;
  }
}

TEST_F(NormalModes, MirroredPairSwapsTheLines) {
  // Exchanging the strips inverts the voltage ratios and keeps the mode permittivities; the
  // static impedances of the lines are exchanged. (At a frequency the impedances are scaled by
  // line 1's capacitances, which is not mirror-symmetric.)
  for (double F : {0.0, 5e9, 20e9}) {
    ModePair a, b;
    CplMsMod(F, kH, 2.5 * kH, 0.0, kH, kOpenHC, 0.4 * kH, 9.8, a);
    CplMsMod(F, 2.5 * kH, kH, 0.0, kH, kOpenHC, 0.4 * kH, 9.8, b);
    ASSERT_EQ(flag(), 0);
    EXPECT_NEAR(a.Rc * b.Rc, 1.0, 1e-9) << F;
    EXPECT_NEAR(a.Rpi * b.Rpi, 1.0, 1e-9) << F;
    if (F == 0.0) {
      EXPECT_NEAR(a.Zc1 / b.Zc2, 1.0, 1e-9);
      EXPECT_NEAR(a.Zpi1 / b.Zpi2, 1.0, 1e-9);
    }
    EXPECT_NEAR(a.eec / b.eec, 1.0, 1e-9) << F;
    EXPECT_NEAR(a.eepi / b.eepi, 1.0, 1e-9) << F;
    // c mode in phase, pi mode in antiphase; the c mode has more field in the substrate.
    EXPECT_GT(a.Rc, 0.0);
    EXPECT_LT(a.Rpi, 0.0);
    EXPECT_GT(a.eec, a.eepi);
    EXPECT_LE(a.eec, 9.8);
    EXPECT_NEAR(a.X, -a.Rc * a.Rpi, 1e-15);
    EXPECT_NEAR(a.Zc2, a.X * a.Zc1, 1e-12 * a.Zc2);
  }
}

// The pair at F by the parallel-plate law written out from the static matrices, with the law's
// coefficients as stored (0.6 and 7.5e9 in single precision).
ModePair parallelPlateModes(double F, double W1, double W2, double H, double S, double er, double corner) {
  const NormalModeBlock b = normalModeBlock();
  const double e0 = 8.841941285e-14;
  const double e0p = 0.08841941248783408;
  TransverseResonance line;
  line.C12 = b.C12;
  line.d1 = (b.C11 - b.C12) / (b.Ca11 - b.Ca12);
  line.d2 = (b.C22 - b.C12) / (b.Ca22 - b.Ca12);
  line.We1 = (b.Ca11 - b.Ca12) * 1e-12 * H / e0;
  line.We2 = (b.Ca22 - b.Ca12) * 1e-12 * H / e0;
  line.Z1 = 377.0 * H / std::sqrt(line.d1);
  line.Z2 = 377.0 * H / std::sqrt(line.d2);
  const double Wc = b.Ca12 * 1e-12 * S / e0;
  double fp = 0.0;
  EXPECT_TRUE(transverseResonance(line, fp));
  const double x = (F / fp) * (F / fp);
  const double G = 1.0 + (sp(0.6) + 2.2619466142281727e-10 * H * fp) * x;
  const double y = 1.0 + x;
  const double e1 = er - (er - line.d1) / G;
  const double e2 = er - (er - line.d2) / G;
  const double W1f = W1 - (W1 - line.We1) / y;
  const double W2f = W2 - (W2 - line.We2) / y;
  const double fc = corner / (std::sqrt(b.C12 / b.Ca12) * Wc);
  const double z = 1.0 + (F / fc) * (F / fc);
  const double Wcf = Wc / z;
  const double ecf = er - (er - b.C12 / b.Ca12) / z;
  const double C12f = ecf * e0p * Wcf / S;
  const double Ca12f = e0p * Wcf / S;
  ModePair m;
  NSPAR(er, e0p * W1f / H + Ca12f, e0p * W2f / H + Ca12f, Ca12f, e1 * e0p * W1f / H + C12f,
        e2 * e0p * W2f / H + C12f, C12f, m);
  m.Zc1 *= (e1 * e0p * W1f / H + C12f - C12f * m.Rc) / (b.C11 - b.C12 * m.Rc);
  m.Zpi1 *= (e1 * e0p * W1f / H + C12f - C12f * m.Rpi) / (b.C11 - b.C12 * m.Rpi);
  return m;
}

TEST_F(NormalModes, DispersedModesFollowTheParallelPlateLaw) {
  const double F = 40e9, W1 = kH, W2 = 2.0 * kH, S = 0.2 * kH, er = 9.8;
  ModePair m;
  CplMsMod(F, W1, W2, 0.001, kH, kOpenHC, S, er, m);
  ASSERT_EQ(flag(), 0);
  const ModePair want = parallelPlateModes(F, W1, W2, kH, S, er, sp(7.5e9));
  // A corner of 7.5e9 in double precision moves Zc1 by about 1e-11.
  EXPECT_NEAR(m.eec, want.eec, 1e-13 * want.eec);
  EXPECT_NEAR(m.eepi, want.eepi, 1e-13 * want.eepi);
  EXPECT_NEAR(m.Zc1, want.Zc1, 1e-13 * want.Zc1);
  EXPECT_NEAR(m.Zpi1, want.Zpi1, 1e-13 * want.Zpi1);
  EXPECT_NEAR(m.Rc, want.Rc, 1e-13 * std::fabs(want.Rc));
}

TEST_F(NormalModes, StaticModesAtZeroFrequency) {
  ModePair s, m, hf;
  ZNSMsDc(kH, 2.0 * kH, 0.001, kH, kOpenHC, 0.5 * kH, 9.8, s);
  CplMsMod(0.0, kH, 2.0 * kH, 0.001, kH, kOpenHC, 0.5 * kH, 9.8, m);
  ASSERT_EQ(flag(), 0);
  // The parallel-plate rebuild of the matrices at F = 0 gives back the static ones up to the
  // rounding of the free-space permittivity (4e-9).
  EXPECT_NEAR(m.Rc / s.Rc, 1.0, 1e-7);
  EXPECT_NEAR(m.Rpi / s.Rpi, 1.0, 1e-7);
  EXPECT_NEAR(m.Zc1 / s.Zc1, 1.0, 1e-7);
  EXPECT_NEAR(m.Zpi1 / s.Zpi1, 1.0, 1e-7);
  EXPECT_NEAR(m.eec / s.eec, 1.0, 1e-7);
  EXPECT_NEAR(m.eepi / s.eepi, 1.0, 1e-7);
  CplMsMod(20e9, kH, 2.0 * kH, 0.001, kH, kOpenHC, 0.5 * kH, 9.8, hf);
  EXPECT_GT(hf.eec, s.eec);
  EXPECT_GT(hf.eepi, s.eepi);
}

TEST_F(NormalModes, PermittivityFloorAndCoverModels) {
  // Below er = 1.005 the modes are those of air while the static models run at 1.005.
  ModePair m;
  ZNSMsDc(kH, 2.0 * kH, 0.0, kH, kOpenHC, 0.5 * kH, 1.0, m);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(m.eec, 1.0);
  EXPECT_EQ(m.eepi, 1.0);
  const Matrix at1005 = capacitances(evenOdd(1.0, 0.5, 40.0, 1.005), evenOdd(2.0, 0.5, 40.0, 1.005));
  EXPECT_EQ(normalModeBlock().C11, at1005.C11);
  EXPECT_EQ(normalModeBlock().C22, at1005.C22);
  EXPECT_EQ(normalModeBlock().C12, at1005.C12);

  // A cover at 1.5 h puts the strips between two planes; at 2 h the microstrip cover model holds.
  ZNSMsDc(kH, 2.0 * kH, 0.0, kH, 1.5 * kH, 0.5 * kH, 9.8, m);
  ASSERT_EQ(flag(), 0);
  EvenOdd a, b;
  ASSERT_EQ(CplConf(1.0, 0.5, 1.5, 9.8, a.Ze, a.Zo, a.eee, a.eeo), 0);
  ASSERT_EQ(CplConf(2.0, 0.5, 1.5, 9.8, b.Ze, b.Zo, b.eee, b.eeo), 0);
  const Matrix low = capacitances(a, b);
  EXPECT_EQ(normalModeBlock().C11, low.C11);
  EXPECT_EQ(normalModeBlock().C12, low.C12);
  ZNSMsDc(kH, 2.0 * kH, 0.0, kH, 2.0 * kH, 0.5 * kH, 9.8, m);
  ASSERT_EQ(flag(), 0);
  const Matrix covered = capacitances(evenOdd(1.0, 0.5, 2.0, 9.8), evenOdd(2.0, 0.5, 2.0, 9.8));
  EXPECT_EQ(normalModeBlock().C11, covered.C11);
  EXPECT_EQ(normalModeBlock().C22, covered.C22);
}

TEST_F(NormalModes, FailuresLeaveTheModesUnchanged) {
  ModePair untouched;
  untouched.Zc1 = -5.0;

  // A homogeneous symmetric pair has no distinct pair of modes.
  ModePair m = untouched;
  NSPAR(2.0, 1.0, 1.0, 0.2, 2.0, 2.0, 0.4, m);
  EXPECT_EQ(code(), key::kCplNoNormalModes);
  EXPECT_EQ(m.Zc1, -5.0);

  // Strips 20 h wide under a low cover: tanh(5 pi) is 1 in single precision, but the conformal
  // model's moduli keep their complements apart and the modes come out.
  common::errorWords() = {};
  m = untouched;
  ZNSMsDc(20.0 * kH, 10.0 * kH, 0.0, kH, 1.5 * kH, 0.5 * kH, 9.8, m);
  EXPECT_EQ(flag(), 0);
  EXPECT_GT(m.Zc1, 0.0);
  EXPECT_TRUE(std::isfinite(m.Zc1));

  // The range checks of the symmetric models stop the entry.
  common::errorWords() = {};
  m = untouched;
  CplMsMod(1e9, kH, 2.0 * kH, 0.0, kH, 3.0 * kH, 5.0 * kH, 9.8, m);
  EXPECT_EQ(code(), key::kCplCoverGapRatio);
  EXPECT_EQ(m.Zc1, -5.0);
}

TEST_F(NormalModes, TransverseResonanceIsBounded) {
  // A coupled fixture: the root lies where the residual changes sign on the first branch.
  ModePair s;
  ZNSMsDc(kH, 2.0 * kH, 0.0, kH, kOpenHC, 0.5 * kH, 9.8, s);
  const NormalModeBlock &b = normalModeBlock();
  TransverseResonance line;
  line.C12 = b.C12;
  line.d1 = (b.C11 - b.C12) / (b.Ca11 - b.Ca12);
  line.d2 = (b.C22 - b.C12) / (b.Ca22 - b.Ca12);
  line.We1 = (b.Ca11 - b.Ca12) * 1e-12 * kH / 8.841941285e-14;
  line.We2 = (b.Ca22 - b.Ca12) * 1e-12 * kH / 8.841941285e-14;
  line.Z1 = 377.0 * kH / std::sqrt(line.d1);
  line.Z2 = 377.0 * kH / std::sqrt(line.d2);
  double fp = 0.0;
  ASSERT_TRUE(transverseResonance(line, fp));
  auto residual = [&](double f) {
    const double w = 2.0 * common::kPi * f;
    return 1.0 / (line.C12 * 1e-12 * w) + line.Z2 / std::tan(w * std::sqrt(line.d2) * line.We2 / kLightCm) +
           line.Z1 / std::tan(w * std::sqrt(line.d1) * line.We1 / kLightCm);
  };
  EXPECT_GT(residual(fp * (1.0 - 1e-5)), 0.0);
  EXPECT_LT(residual(fp * (1.0 + 1e-5)), 0.0);

  // Without plate impedances the residual 1/(w C12) has no root: each step doubles f.
  TransverseResonance none = line;
  none.Z1 = none.Z2 = 0.0;
  double kept = 123.0;
  EXPECT_FALSE(transverseResonance(none, kept));
  EXPECT_EQ(kept, 123.0);

  // Strips too far apart to couple give no resonance either: the entry reports it instead of
  // searching forever. (At g = 3 the fitted odd capacitance of a 0.02 h pair is below its even
  // one, so C12 falls to its trace value.)
  ModePair m;
  m.Zc1 = -5.0;
  CplMsMod(10e9, 0.02 * kH, kH, 0.0, kH, kOpenHC, 3.0 * kH, 9.8, m);
  EXPECT_EQ(normalModeBlock().C12, 1e-8);
  EXPECT_EQ(code(), key::kCplResonanceFailed);
  EXPECT_EQ(flag(), 1);
  EXPECT_EQ(m.Zc1, -5.0);
}

TEST_F(NormalModes, ModeLosses) {
  const double W1 = kH, W2 = 2.0 * kH, S = 0.5 * kH, T = 0.0015, F = 10e9, tand = 0.001;
  const double Rs = 0.026, d = 6.6e-5;
  ModePair m;
  CplMsMod(F, W1, W2, T, kH, kOpenHC, S, 9.8, m);
  ASSERT_EQ(flag(), 0);
  const NormalModeBlock before = normalModeBlock();
  ModeLosses los;
  CplMsLos(W1, W2, T, kH, kOpenHC, S, 9.8, Rs, d, m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, F, tand, los);
  ASSERT_EQ(flag(), 0);
  EXPECT_GT(los.alphaCc, 0.0);
  EXPECT_GT(los.alphaCpi, 0.0);
  // Dielectric loss of a mode: pi f er tand (ee - 1) / (c sqrt(ee) (er - 1)), per centimetre.
  EXPECT_NEAR(los.alphaDc,
              common::kPi * F * 9.8 * tand * (m.eec - 1) / (2.99792458e10 * std::sqrt(m.eec) * 8.8),
              1e-6 * los.alphaDc);
  EXPECT_GT(los.alphaDc, los.alphaDpi);
  {
    // The incremental-inductance rule with the increment one tenth (in single precision) of d.
    const double dn = 0.10000000149011612 * d;
    const ModePair st = normalModeBlock().statics;
    ModePair g;
    ZNSMsDc(W1 + dn, W2 + dn, T + dn, kH - dn, kOpenHC - dn, S - dn, 9.8, g);
    normalModeBlock() = before;
    const double K = 2.0 * Rs / static_cast<double>(376.99F);
    const double ac1 = K * (st.Zc1 * std::sqrt(st.eec) - g.Zc1 * std::sqrt(g.eec)) / dn;
    const double ac2 = K * (st.Zc2 * std::sqrt(st.eec) - g.Zc2 * std::sqrt(g.eec)) / dn;
    EXPECT_DOUBLE_EQ(los.alphaCc, (ac2 / (m.Rpi * m.Rpi) + ac1) * (0.5 / m.Zc1) / (1.0 - m.Rc / m.Rpi));
  }
  // The grown pair of the loss rule does not replace the line's own static solution.
  EXPECT_EQ(normalModeBlock().C11, before.C11);
  EXPECT_EQ(normalModeBlock().statics.Zc1, before.statics.Zc1);
  // Doubling the surface resistance doubles the conductor loss.
  ModeLosses twice;
  CplMsLos(W1, W2, T, kH, kOpenHC, S, 9.8, 2 * Rs, d, m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, F, tand,
           twice);
  EXPECT_NEAR(twice.alphaCc, 2.0 * los.alphaCc, 1e-12 * los.alphaCc);
  // A strip without thickness gives no difference to work from: no conductor loss.
  ModeLosses flat;
  CplMsLos(W1, W2, 0.0, kH, kOpenHC, S, 9.8, Rs, d, m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, F, tand, flat);
  EXPECT_EQ(flat.alphaCc, 0.0);
  EXPECT_EQ(flat.alphaCpi, 0.0);
  EXPECT_EQ(flat.alphaDc, los.alphaDc);
}

} // namespace
