// Symmetric coupled microstrip: the even/odd laws against an independent high-precision
// evaluation, their limits and range checks, invariants over a grid of geometries, and the
// equal-width entries.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

constexpr double kOpen = 40.0;

class CoupledMs : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }
};

std::vector<std::vector<double>> readTable(const std::string &name) {
  return common::reftest::ReadCsvNumbers("linephys/testdata/" + name);
}

struct Static {
  double Ze = 0, Zo = 0, eee = 0, eeo = 0;
};

Static staticModes(double u, double g, double er, double hc = kOpen, double t = 0.0) {
  Static s;
  ZCplDc(u, g, hc, t, er, s.Ze, s.Zo);
  EffDc2(u, g, hc, t, er, s.eee, s.eeo);
  return s;
}

double singleLineZ0(double u, double er) {
  double q = 0, ee = 0;
  EffMs(u, kOpen, 0.0, er, q, ee);
  return Z01Ms(u) / std::sqrt(ee);
}

TEST_F(CoupledMs, MatchesHighPrecisionKirschningJansen) {
  // Columns: u, g, er, H (inch), F (GHz), Ze, Zo, eee, eeo, eeef, eeof (t = 0, no cover).
  const auto rows = readTable("coupled_microstrip_kj.csv");
  ASSERT_GE(rows.size(), 8u);
  for (const auto &r : rows) {
    const Static s = staticModes(r[0], r[1], r[2]);
    double eeef = 0, eeof = 0;
    Eeff2N(r[0], r[1], r[3], r[2], s.eee, s.eeo, r[4], eeef, eeof);
    // Single-precision coefficients move the results in the seventh digit only.
    const double tol = 3e-6;
    EXPECT_NEAR(s.Ze / r[5], 1.0, tol) << "u=" << r[0] << " g=" << r[1] << " er=" << r[2];
    EXPECT_NEAR(s.Zo / r[6], 1.0, tol) << "u=" << r[0] << " g=" << r[1] << " er=" << r[2];
    EXPECT_NEAR(s.eee / r[7], 1.0, tol);
    EXPECT_NEAR(s.eeo / r[8], 1.0, tol);
    EXPECT_NEAR(eeef / r[9], 1.0, tol) << "F=" << r[4];
    EXPECT_NEAR(eeof / r[10], 1.0, tol) << "F=" << r[4];
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(CoupledMs, ThicknessTermsOfDelCpl) {
  double dur = 1, dt = 1, due = 1, duo = 1, dq = 1;
  DelCpl(1.0, 0.5, 0.0, 9.8, dur, dt, due, duo, dq);
  EXPECT_EQ(dur, 0.0);
  EXPECT_EQ(dt, 0.0);
  EXPECT_EQ(due, 0.0);
  EXPECT_EQ(duo, 0.0);
  EXPECT_EQ(dq, 0.0);

  // dt = 2t/((er + 1) g) = 0.01: the odd increment is capped at due + 0.005.
  DelCpl(1.0, 1.0, 0.01, 1.0, dur, dt, due, duo, dq);
  EXPECT_DOUBLE_EQ(dt, 0.01);
  EXPECT_NEAR(duo - due, 0.005, 1e-9);
  EXPECT_GT(due, 0.0);
  EXPECT_LT(due, dur); // the even increment is a fraction of the single-strip one
  EXPECT_NEAR(dq, 2.0 * std::log(2.0) / common::kPi * 0.01, 1e-8);
  // Below the cap the odd increment adds dt itself.
  DelCpl(1.0, 4.0, 0.01, 9.8, dur, dt, due, duo, dq);
  EXPECT_NEAR(duo - due, 2.0 * 0.01 / (10.8 * 4.0), 1e-12);
}

TEST_F(CoupledMs, GapIsLimitedForTheImpedances) {
  const Static wide = staticModes(1.0, 20.0, 9.8);
  double Ze = 0, Zo = 0;
  ZCplDc(1.0, 10.0, kOpen, 0.0, 9.8, Ze, Zo);
  EXPECT_EQ(wide.Ze, Ze);
  EXPECT_EQ(wide.Zo, Zo);
  double Zen = 0, Zon = 0, Zel = 0, Zol = 0;
  ZCplDc(1.0, 0.005, kOpen, 0.0, 9.8, Zen, Zon);
  ZCplDc(1.0, 0.01f, kOpen, 0.0, 9.8, Zel, Zol);
  EXPECT_EQ(Zen, Zel);
  EXPECT_EQ(Zon, Zol);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CoupledMs, RangeChecksStopAtTheFirstError) {
  struct Case {
    const char *what;
    double u, g, hc, er;
    int32_t key;
  };
  const Case cases[] = {
      {"er above 128 before width", 0.005, 1.0, kOpen, 130.0, key::kMsErTooHigh},
      {"narrow strip", 0.005, 1.0, kOpen, 9.8, key::kMsWidthRatio},
      {"wide strip", 100.5, 1.0, kOpen, 9.8, key::kMsWidthRatio},
      {"cover below substrate", 1.0, 1.0, 0.5, 9.8, key::kCplCoverBelowSubstrate},
      {"narrow under cover", 0.015, 1.0, 30.0, 9.8, key::kCplCoverWidthRatio},
      {"wide under cover", 8.5, 1.0, 30.0, 9.8, key::kCplCoverWidthRatio},
      {"tight gap under cover", 1.0, 0.01, 30.0, 9.8, key::kCplCoverGapRatio},
      {"wide gap under cover", 1.0, 3.7, 30.0, 9.8, key::kCplCoverGapRatio},
  };
  for (const Case &c : cases) {
    for (int routine = 0; routine < 2; ++routine) {
      common::errorWords() = {};
      double a = -7, b = -7;
      if (routine == 0)
        ZCplDc(c.u, c.g, c.hc, 0.0, c.er, a, b);
      else
        EffDc2(c.u, c.g, c.hc, 0.0, c.er, a, b);
      EXPECT_EQ(code(), c.key) << c.what << (routine == 0 ? " ZCplDc" : " EffDc2");
      EXPECT_EQ(flag(), 1) << c.what;
      EXPECT_EQ(a, -7) << c.what;
      EXPECT_EQ(b, -7) << c.what;
    }
  }
  // Without a cover the cover ranges do not apply.
  common::errorWords() = {};
  const Static open = staticModes(0.015, 5.0, 9.8, kOpen);
  EXPECT_EQ(flag(), 0);
  EXPECT_GT(open.Ze, open.Zo);
}

TEST_F(CoupledMs, DispersionLimits) {
  const Static s = staticModes(1.0, 0.5, 9.8);
  double eeef = -1, eeof = -1;
  Eeff2N(1.0, 0.5, 0.025, 9.8, s.eee, s.eeo, 0.0, eeef, eeof);
  EXPECT_DOUBLE_EQ(eeef, s.eee);
  EXPECT_DOUBLE_EQ(eeof, s.eeo);

  // fn = 25.4 * 0.01 * 7 = 1.78 GHz*mm: the static impedances come back unchanged.
  double Zef = -1, Zof = -1;
  Z0FQ2N(0.01, 0.005, 0.0, 0.01, kOpen, 9.8, s.Ze, s.Zo, s.eeo, s.eeo, 7.0, Zef, Zof);
  EXPECT_EQ(Zef, s.Ze);
  EXPECT_EQ(Zof, s.Zo);

  // 1 + 0.0157 fn above 81: fn = 5100 GHz*mm.
  eeef = eeof = -1;
  Eeff2N(1.0, 0.5, 1.0, 9.8, s.eee, s.eeo, 5100.0 / 25.4, eeef, eeof);
  EXPECT_EQ(code(), key::kMsFreqHeight);
  EXPECT_EQ(eeef, -1);
  common::errorWords() = {};
  Eeff2N(1.0, 0.5, 0.025, 130.0, s.eee, s.eeo, 10.0, eeef, eeof);
  EXPECT_EQ(code(), key::kMsErTooHigh);
  common::errorWords() = {};
  Z0FQ2N(0.025, 0.0125, 0.0, 0.025, 0.5, 9.8, s.Ze, s.Zo, s.eeo, s.eeo, 10.0, Zef, Zof);
  EXPECT_EQ(code(), key::kCplCoverBelowSubstrate);
  EXPECT_EQ(Zef, s.Ze);
}

TEST_F(CoupledMs, InvariantsOverGeometries) {
  const double us[] = {0.1, 0.3, 1.0, 3.0, 8.0};
  const double gs[] = {0.05, 0.2, 0.5, 1.0, 3.0};
  const double ers[] = {1.0, 2.2, 4.4, 9.8, 13.0};
  for (double er : ers) {
    for (double u : us) {
      double lastSplit = 1e9;
      for (double g : gs) {
        const Static s = staticModes(u, g, er);
        const std::string at =
            "u=" + std::to_string(u) + " g=" + std::to_string(g) + " er=" + std::to_string(er);
        EXPECT_GT(s.Ze, s.Zo) << at;
        EXPECT_GE(s.eee, s.eeo - 1e-12) << at;
        if (er == 1.0) {
          EXPECT_DOUBLE_EQ(s.eee, 1.0) << at;
          EXPECT_DOUBLE_EQ(s.eeo, 1.0) << at;
        }
        EXPECT_LT(s.Ze - s.Zo, lastSplit) << at;
        lastSplit = s.Ze - s.Zo;
        // Dispersion pulls both modes toward the substrate, never beyond it.
        double eeef = 0, eeof = 0;
        Eeff2N(u, g, 0.025, er, s.eee, s.eeo, 10.0, eeef, eeof);
        EXPECT_GE(eeef, s.eee - 1e-12) << at;
        EXPECT_GE(eeof, s.eeo - 1e-12) << at;
        EXPECT_LE(eeef, er + 1e-12) << at;
        EXPECT_LE(eeof, er + 1e-12) << at;
      }
      // Far apart the two modes meet the single line (within the fits' accuracy for wide strips).
      const Static far = staticModes(u, 10.0, er);
      const double Z0 = singleLineZ0(u, er);
      EXPECT_NEAR(far.Ze / Z0, 1.0, 0.015) << "u=" << u << " er=" << er;
      EXPECT_NEAR(far.Zo / Z0, 1.0, 0.015) << "u=" << u << " er=" << er;
    }
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(CoupledMs, CoverAndThicknessLowerTheImpedances) {
  const Static open = staticModes(1.0, 0.5, 9.8);
  const Static covered = staticModes(1.0, 0.5, 9.8, 3.0);
  EXPECT_LT(covered.Ze, open.Ze);
  EXPECT_LT(covered.Zo, open.Zo);
  const Static thick = staticModes(1.0, 0.5, 9.8, kOpen, 0.02);
  EXPECT_LT(thick.Ze, open.Ze);
  EXPECT_LT(thick.Zo, open.Zo);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CoupledMs, Losses) {
  double ae = -1, ao = -1;
  DLosCpl(10.0, 1.005, 0.001, 1.003, 1.002, ae, ao);
  EXPECT_EQ(ae, 0.0);
  EXPECT_EQ(ao, 0.0);
  // A mode filled with the substrate has the TEM dielectric loss pi f sqrt(er) tand / c.
  DLosCpl(10.0, 9.8, 0.001, 9.8, 5.0, ae, ao);
  EXPECT_NEAR(ae, common::kPi * 10e9 * std::sqrt(9.8) * 0.001 / 2.99792458e8 * 0.0254, 1e-6 * ae);

  const Static s = staticModes(1.0, 0.5, 9.8, kOpen, 0.01);
  const double H = 0.0635; // cm
  CLosCpl(1.0, 0.5, 0.01, kOpen, H, 0.026, 6.6e-5, s.Ze, s.Zo, ae, ao);
  EXPECT_GT(ae, 0.0);
  EXPECT_GT(ao, ae); // the odd mode crowds its current onto the gap edges
  double ae2 = 0, ao2 = 0;
  CLosCpl(1.0, 0.5, 0.01, kOpen, H, 0.052, 6.6e-5, s.Ze, s.Zo, ae2, ao2);
  EXPECT_NEAR(ae2, 2.0 * ae, 1e-12 * ae);
  // The rule's increment: one tenth (in single precision) of the skin depth, rounded to single
  // precision; at d = 6.6e-5 that is 6.600000233447645e-6, not 6.599999778700294e-6.
  {
    const double dn = static_cast<float>(0.10000000149011612 * 6.6e-5);
    const double r = dn / H;
    double ZeA = 0, ZoA = 0, ZeG = 0, ZoG = 0;
    ZCplDc(1.0, 0.5, kOpen, 0.01, 1.0, ZeA, ZoA);
    ZCplDc((1.0 + r) / (1.0 - r), (0.5 - r) / (1.0 - r), (kOpen - r) / (1.0 - r), (0.01 + r) / (1.0 - r), 1.0,
           ZeG, ZoG);
    const double K = 2.0 * 0.026 / static_cast<double>(376.99F);
    EXPECT_DOUBLE_EQ(ae, K * ((ZeA - ZeG) / dn) / (2.0 * s.Ze) * static_cast<double>(2.54F));
    EXPECT_DOUBLE_EQ(ao, K * ((ZoA - ZoG) / dn) / (2.0 * s.Zo) * static_cast<double>(2.54F));
  }
  // Gaps below 0.1 are computed at 0.1.
  double an = 0, bn = 0, al = 0, bl = 0;
  CLosCpl(1.0, 0.05, 0.01, kOpen, H, 0.026, 6.6e-5, s.Ze, s.Zo, an, bn);
  CLosCpl(1.0, 0.1f, 0.01, kOpen, H, 0.026, 6.6e-5, s.Ze, s.Zo, al, bl);
  EXPECT_EQ(an, al);
  EXPECT_EQ(bn, bl);
  CLosCpl(1.0, 0.5, 0.0, kOpen, H, 0.026, 6.6e-5, s.Ze, s.Zo, ae, ao);
  EXPECT_EQ(ae, 0.0);
  EXPECT_EQ(ao, 0.0);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CoupledMs, EqualWidthEntries) {
  const double H = 0.0635, W = 0.0635, S = 0.03175, T = 0.0, HC = 1.0; // cm; hc/h above 15
  ModePair m;
  CplMsMod(0.0, W, W, T, H, HC, S, 9.8, m);
  ASSERT_EQ(flag(), 0);
  EXPECT_EQ(m.Rc, 1.0);
  EXPECT_EQ(m.Rpi, -1.0);
  EXPECT_EQ(m.Zc1, m.Zc2);
  EXPECT_EQ(m.Zpi1, m.Zpi2);
  // At F = 0 the modes are the static ones; the permittivities are those of the open pair.
  const Static covered = staticModes(1.0, 0.5, 9.8, HC / H);
  const Static open = staticModes(1.0, 0.5, 9.8);
  EXPECT_DOUBLE_EQ(m.Zc1, covered.Ze);
  EXPECT_DOUBLE_EQ(m.Zpi1, covered.Zo);
  EXPECT_DOUBLE_EQ(m.eec, open.eee);
  EXPECT_DOUBLE_EQ(m.eepi, open.eeo);

  ModePair hf;
  CplMsMod(10e9, W, W, T, H, HC, S, 9.8, hf);
  EXPECT_GT(hf.eec, m.eec);
  EXPECT_GT(hf.eepi, m.eepi);
  EXPECT_EQ(hf.Zc1, hf.Zc2);

  // An error ends the entry with the outputs unchanged.
  ModePair bad;
  bad.Zc1 = -3;
  CplMsMod(1e9, W, W, T, H, 0.5 * H, S, 9.8, bad);
  EXPECT_EQ(code(), key::kCplCoverBelowSubstrate);
  EXPECT_EQ(bad.Zc1, -3);

  common::errorWords() = {};
  ModeLosses los;
  CplMsLos(W, W, 0.001, H, HC, S, 9.8, 0.026, 6.6e-5, hf.Zc1, hf.Zpi1, 1.0, -1.0, hf.eec, hf.eepi, 10e9,
           0.001, los);
  EXPECT_EQ(flag(), 0);
  EXPECT_GT(los.alphaCc, 0.0);
  EXPECT_GT(los.alphaCpi, los.alphaCc);
  // Per centimetre: the per-inch dielectric loss divided by 2.54 (to the 0.3937 of the entry).
  double ae = 0, ao = 0;
  DLosCpl(10.0, 9.8, 0.001, hf.eec, hf.eepi, ae, ao);
  EXPECT_NEAR(los.alphaDc, ae / 2.54, 3e-6 * los.alphaDc);
  EXPECT_NEAR(los.alphaDpi, ao / 2.54, 3e-6 * los.alphaDpi);
}

} // namespace
