// Two-strip microstrip lines of the generic line driver: closed forms in air, the static limit,
// the place of the line between its two modes, and the loss rule with its increment choice.
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

constexpr double kH = 0.0635, kW = 0.0635, kS = 0.03175, kT = 0.0005; // cm
constexpr double kOpenHC = 40.0 * kH;

class CplSec : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }
};

struct Line {
  double Z0 = 0, ee = 0, Zf = 0, eef = 0;
};

Line section(int mode, double F, double W, double T, double H, double HC, double S, double er) {
  Line l;
  if (mode == 1)
    CplSecZ1(F, W, T, H, HC, S, er, l.Z0, l.ee, l.Zf, l.eef);
  else
    CplSecZ2(F, W, T, H, HC, S, er, l.Z0, l.ee, l.Zf, l.eef);
  return l;
}

TEST_F(CplSec, AirLinesFollowFromTheirModes) {
  double Zea = 0, Zoa = 0;
  ZCplDc(kW / kH, kS / kH, 40.0, kT / kH, 1.0, Zea, Zoa);
  const Line one = section(1, 5e9, kW, kT, kH, kOpenHC, kS, 1.0);
  // One strip of the pair, average of the two modes' capacitances.
  EXPECT_NEAR(one.Z0, 2.0 * Zea * Zoa / (Zea + Zoa), 1e-9 * one.Z0);
  EXPECT_DOUBLE_EQ(one.ee, 1.0);
  EXPECT_DOUBLE_EQ(one.eef, 1.0);
  EXPECT_DOUBLE_EQ(one.Zf, one.Z0);

  ZCplDc(kW / kH, 2.0 * kS / kH, 40.0, kT / kH, 1.0, Zea, Zoa);
  const Line two = section(2, 5e9, kW, kT, kH, kOpenHC, kS, 1.0);
  // Gap 2S; in air the line's impedance is the geometric mean of the modes'. (Its permittivity,
  // the product of mean inductance and mean capacitance, stays a little above 1.)
  EXPECT_NEAR(two.Z0, std::sqrt(Zea * Zoa), 1e-9 * two.Z0);
  EXPECT_GE(two.ee, 1.0);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CplSec, StaticLimitAndDispersion) {
  for (int mode : {1, 2}) {
    const Line dc = section(mode, 0.0, kW, kT, kH, kOpenHC, kS, 9.8);
    EXPECT_DOUBLE_EQ(dc.Zf, dc.Z0) << mode;
    EXPECT_DOUBLE_EQ(dc.eef, dc.ee) << mode;
    const Line hf = section(mode, 12e9, kW, kT, kH, kOpenHC, kS, 9.8);
    EXPECT_EQ(hf.Z0, dc.Z0) << mode;
    EXPECT_GT(hf.eef, dc.ee) << mode;
    EXPECT_LT(hf.eef, 9.8) << mode;
  }
  // The first line lies between its even and odd modes.
  double Ze = 0, Zo = 0, eee = 0, eeo = 0;
  ZCplDc(kW / kH, kS / kH, 40.0, kT / kH, 9.8, Ze, Zo);
  EffDc2(kW / kH, kS / kH, 40.0, kT / kH, 9.8, eee, eeo);
  const Line one = section(1, 0.0, kW, kT, kH, kOpenHC, kS, 9.8);
  EXPECT_GT(one.Z0, Zo);
  EXPECT_LT(one.Z0, Ze);
  EXPECT_GT(one.ee, eeo);
  EXPECT_LT(one.ee, eee);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CplSec, ModelErrorsLeaveTheLineUnchanged) {
  for (int mode : {1, 2}) {
    common::errorWords() = {};
    Line l{-1, -1, -1, -1};
    // Under a cover at 3 h the gap ratio 4 (8 for the second line) is outside the cover fits.
    if (mode == 1)
      CplSecZ1(1e9, kW, kT, kH, 3.0 * kH, 4.0 * kH, 9.8, l.Z0, l.ee, l.Zf, l.eef);
    else
      CplSecZ2(1e9, kW, kT, kH, 3.0 * kH, 4.0 * kH, 9.8, l.Z0, l.ee, l.Zf, l.eef);
    EXPECT_EQ(code(), key::kCplCoverGapRatio) << mode;
    EXPECT_EQ(l.Z0, -1) << mode;
    EXPECT_EQ(l.Zf, -1) << mode;
  }
}

TEST_F(CplSec, LossRule) {
  const double Rs = 0.026, er = 9.8, tand = 0.002, F = 10e9;
  // A line whose field is all in the substrate has the TEM dielectric loss pi f sqrt(er) tand / c.
  double ac = 0, ad = 0;
  CplSecLos(1, kW, kH, kOpenHC, kT, kS, er, Rs, 6.6e-5, 50.0, er, F, tand, ac, ad);
  EXPECT_NEAR(ad, 100.0 * common::kPi * F * std::sqrt(er) * tand / 2.99792458e10, 1e-6 * ad);

  struct Case {
    int mode;
    double T, d, dn, dS; // the increment the rule must choose
  };
  const Case cases[] = {
      {1, 0.0005, 6.6e-5, 6.6e-6, 6.6e-6},    // skin depth below 5 T: dn = 0.1 d
      {1, 1.0e-5, 6.6e-5, 1.0e-6, 1.0e-6},    // thin strip, T <= 0.2 d: dn = 0.1 T
      {2, 1.32e-5, 6.6e-5, 1.32e-6, 0.66e-6}, // T = 0.2 d exactly; the second line's gap recedes by dn/2
  };
  for (const Case &c : cases) {
    const Line line = section(c.mode, F, kW, c.T, kH, kOpenHC, kS, er);
    CplSecLos(c.mode, kW, kH, kOpenHC, c.T, kS, er, Rs, c.d, line.Zf, line.eef, F, tand, ac, ad);
    const Line air = section(c.mode, 0.01, kW, c.T, kH, kOpenHC, kS, 1.0);
    const Line grown =
        section(c.mode, 0.01, kW + c.dn, c.T + c.dn, kH - c.dn, kOpenHC - c.dn, kS - c.dS, 1.0);
    const double expected = 100.0 * (Rs / 376.73431) * (air.Zf - grown.Zf) / c.dn / line.Zf;
    EXPECT_NEAR(ac, expected, 1e-6 * expected) << "mode " << c.mode << " T " << c.T;
    EXPECT_GT(ac, 0.0);
  }
  // The increment is one tenth in single precision (0.10000000149011612) of d, T or S.
  {
    const double dn = 0.10000000149011612 * 6.6e-5;
    const Line line = section(1, F, kW, kT, kH, kOpenHC, kS, er);
    CplSecLos(1, kW, kH, kOpenHC, kT, kS, er, Rs, 6.6e-5, line.Zf, line.eef, F, tand, ac, ad);
    const Line air = section(1, 0.01, kW, kT, kH, kOpenHC, kS, 1.0);
    const Line grown = section(1, 0.01, kW + dn, kT + dn, kH - dn, kOpenHC - dn, kS - dn, 1.0);
    EXPECT_DOUBLE_EQ(ac, 100.0 * (Rs / 376.73431) * 2.0 * ((air.Zf - grown.Zf) / dn) / (2.0 * line.Zf));
  }
  // No thickness, no increment: no conductor loss. An unknown mode computes nothing.
  CplSecLos(1, kW, kH, kOpenHC, 0.0, kS, er, Rs, 6.6e-5, 50.0, 6.0, F, tand, ac, ad);
  EXPECT_EQ(ac, 0.0);
  EXPECT_GT(ad, 0.0);
  CplSecLos(3, kW, kH, kOpenHC, kT, kS, er, Rs, 6.6e-5, 50.0, 6.0, F, tand, ac, ad);
  EXPECT_EQ(ac, 0.0);
  EXPECT_EQ(ad, 0.0);
  EXPECT_EQ(flag(), 0);
}

} // namespace
