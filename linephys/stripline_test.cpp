// Stripline family against the exact zero-thickness conformal-mapping results, round trips of
// the syntheses, the error keys and the bounded iterations.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/testing/reference_table.h"
#include "linephys/line_model_block.h"
#include "linephys/single_constant.h"
#include "linephys/stripline.h"

namespace {

using namespace linephys;
namespace key = common::msgkey;

struct ExactRow {
  std::string kind;
  double u = 0.0, g = 0.0, zEven = 0.0, zOdd = 0.0;
};

// Zero-thickness reference values computed offline in high precision (testdata/stripline_exact.py).
std::vector<ExactRow> exactRows() {
  // Columns: kind, u, g, the single or even-mode impedance, the odd-mode one (coupled rows only).
  std::vector<ExactRow> rows;
  for (const auto &cells : common::reftest::ReadCsvCells("linephys/testdata/stripline_exact.csv")) {
    ExactRow r;
    r.kind = cells.at(0);
    r.u = std::stod(cells.at(1));
    r.g = std::stod(cells.at(2));
    r.zEven = std::stod(cells.at(3));
    if (cells.size() > 4 && !cells[4].empty())
      r.zOdd = std::stod(cells[4]);
    rows.push_back(r);
  }
  return rows;
}

class Stripline : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  bool failedWith(int32_t k) const {
    return common::errorWords().ErrFlag == 1 && common::errorWords().code == k;
  }
};

// The single-precision modulus handed to the elliptic ratio limits the accuracy for wide strips.
double zeroThicknessEnvelope(double u) {
  if (u <= 2.0)
    return 1e-6;
  if (u <= 3.0)
    return 3e-5;
  if (u <= 4.0)
    return 4e-4;
  return 6e-3;
}

TEST_F(Stripline, ZeroThicknessImpedanceMatchesExactForm) {
  const auto rows = exactRows();
  ASSERT_FALSE(rows.empty());
  for (const ExactRow &r : rows) {
    if (r.kind != "single")
      continue;
    double z = 0.0;
    StpZ0(r.u, 1.0, 0.0, 1.0, z);
    EXPECT_NEAR(z / r.zEven - 1.0, 0.0, zeroThicknessEnvelope(r.u)) << "w/b " << r.u;
    // Z0 * sqrt(er) does not depend on er.
    double z9 = 0.0;
    StpZ0(r.u, 1.0, 0.0, 9.0, z9);
    EXPECT_NEAR(3.0 * z9, z, 1e-9 * z);
  }
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

TEST_F(Stripline, WideStripFormTakesOverAboveFive) {
  double atFive = 0.0, above = 0.0;
  StpZ0(5.0, 1.0, 0.0, 1.0, atFive);
  StpZ0(5.0001, 1.0, 0.0, 1.0, above);
  const double wide = 30.0 * static_cast<double>(common::kPiSingle) / (5.0001 + 0.44127118587493896);
  EXPECT_DOUBLE_EQ(above, wide);
  // Both forms agree at the join with the exact value 17.3209119962 (to the single-precision pi).
  EXPECT_NEAR(atFive / 17.32091199615371 - 1.0, 0.0, 6e-3);
  EXPECT_NEAR(above / 17.32059367727124 - 1.0, 0.0, 1e-7);
}

TEST_F(Stripline, WidthSynthesisInvertsImpedance) {
  for (double u : {0.1, 0.3, 0.7, 1.0, 1.5, 2.0}) {
    double z = 0.0, w = 0.0;
    StpZ0(u, 1.0, 0.0, 2.2, z);
    StpW(z, 1.0, 0.0, 2.2, w);
    EXPECT_NEAR(w, u, 1e-5 * u) << "t = 0, w/b " << u;
    StpZ0(u, 1.0, 0.05, 2.2, z);
    StpW(z, 1.0, 0.05, 2.2, w);
    EXPECT_NEAR(w, u, 5e-3 * u) << "t/b 0.05, w/b " << u;
  }
  // A low impedance lands in the wide-strip form and still inverts.
  double w = 0.0, z = 0.0;
  StpW(10.0, 1.0, 0.0, 1.0, w);
  EXPECT_GT(w, 5.0);
  StpZ0(w, 1.0, 0.0, 1.0, z);
  EXPECT_NEAR(z, 10.0, 1e-6);
}

TEST_F(Stripline, ConductorLossAndThicknessLimit) {
  double alpha = -1.0;
  StpLs1(0.5, 1.0, 0.0, 2.2, 0.01, alpha);
  EXPECT_EQ(alpha, 0.0);
  StpLs1(0.5, 1.0, 0.01, 2.2, 0.01, alpha);
  EXPECT_GT(alpha, 0.0);
  // Narrower strips lose more.
  double narrow = 0.0;
  StpLs1(0.2, 1.0, 0.01, 2.2, 0.01, narrow);
  EXPECT_GT(narrow, alpha);

  double z = 1.0;
  StpZ0(1.0, 1.0, 0.3, 1.0, z);
  EXPECT_TRUE(failedWith(key::kSlThickness));
  EXPECT_EQ(z, 0.0);
  common::errorWords() = {};
  StpZ0(0.05, 1.0, 0.1, 1.0, z); // strip narrower than it is thick
  EXPECT_TRUE(failedWith(key::kSlThickness));
}

TEST_F(Stripline, EdgeCoupledMatchesExactForm) {
  for (const ExactRow &r : exactRows()) {
    if (r.kind != "coupled")
      continue;
    double ze = 0.0, zo = 0.0;
    CopLan(r.u, r.g, 0.0, 1.0, ze, zo);
    EXPECT_NEAR(ze / r.zEven - 1.0, 0.0, 1e-6) << r.u << " " << r.g;
    EXPECT_NEAR(zo / r.zOdd - 1.0, 0.0, 1e-6) << r.u << " " << r.g;
  }
  // With thickness the even impedance stays above the single line's and the odd below it.
  double ze = 0.0, zo = 0.0, z = 0.0;
  CopLan(0.5, 0.3, 0.02, 2.2, ze, zo);
  StpZ0(0.5, 1.0, 0.02, 2.2, z);
  EXPECT_GT(ze, z);
  EXPECT_LT(zo, z);
  CopLan(0.5, 0.3, 0.3, 2.2, ze, zo);
  EXPECT_TRUE(failedWith(key::kSlCoupledGeometry));
}

TEST_F(Stripline, CoupledSynthesisInvertsBothModels) {
  struct Case {
    int32_t kind;
    double ze, zo, t, s;
  };
  for (const Case &c : {Case{kEdgeCoupled, 70.0, 36.0, 0.0, 0.0}, Case{kEdgeCoupled, 60.0, 42.0, 0.01, 0.0},
                        Case{kBroadsideCoupled, 80.0, 20.0, 0.005, 0.1}}) {
    common::errorWords() = {};
    const double b = 1.0;
    double w = 0.0, s = c.s;
    CopSyn(c.ze, c.zo, b, c.t, 2.2, 0.0, c.kind, w, s);
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << "kind " << c.kind << " code " << common::errorWords().code;
    double ze = 0.0, zo = 0.0;
    if (c.kind == kEdgeCoupled)
      CopLan(w / b, s / b, c.t / b, 2.2, ze, zo);
    else
      BdsdAn(w, s, b, c.t, 2.2, ze, zo, 0);
    EXPECT_NEAR(ze, c.ze, c.ze / 1000.0) << "kind " << c.kind;
    EXPECT_NEAR(zo, c.zo, c.zo / 1000.0) << "kind " << c.kind;
  }
  double w = 0.0, s = 0.0;
  CopSyn(70.0, 36.0, 1.0, 0.0, 2.2, 0.0, 3, w, s);
  EXPECT_TRUE(failedWith(key::kSlCopSynKind));
}

// A broadside pair the search cannot reach (it needs a strip narrower than a thousandth of B; the
// Jacobian once turned singular on the way there) gives the nearest point it reached inside the
// model's W: a line whose analysis gives the impedances it names.
TEST_F(Stripline, CoupledSynthesisThatFailsGivesTheNearestLineItReached) {
  common::errorWords() = {};
  const double er = 5.881;
  double w = 0.0, s = 0.2251;
  linephys::CoupledNearest nearest;
  CopSyn(130.9, 124.0, 1.0, 0.0, er, 0.0, kBroadsideCoupled, w, s, &nearest);
  ASSERT_TRUE(failedWith(key::kSlCopSynBeyondRange));
  ASSERT_GT(nearest.Z0e, 0.0);
  ASSERT_GT(nearest.Z0o, 0.0);
  EXPECT_GE(nearest.w, 1e-3);
  double ze = 0.0, zo = 0.0;
  BdsdAn(nearest.w, nearest.s, 1.0, 0.0, er, ze, zo, 0);
  EXPECT_NEAR(ze / nearest.Z0e, 1, 1e-9);
  EXPECT_NEAR(zo / nearest.Z0o, 1, 1e-9);
  // It lies within 10 % of the targets.
  EXPECT_LT(std::abs(nearest.Z0o - 124.0) / 124.0, 0.1);
}

// Edge-coupled targets that only strips or a gap below a thousandth of B would meet (a tight pair
// of high ZE, a ZO far below ZE) once came back as widths and gaps of a few nanometres with
// nothing said: they are refused, and the nearest pair reached lies inside the model's W and S and
// gives what it names. Targets of a pair just inside those bounds are still met.
TEST_F(Stripline, CoupledSynthesisRefusesTargetsBeyondTheLeastStripsAndGap) {
  const double er = 4.0;
  for (const auto &[ze, zo] :
       {std::pair{2000.0, 20.0}, std::pair{300.0, 20.0}, std::pair{60.0, 5.0}, std::pair{1000.0, 900.0}}) {
    common::errorWords() = {};
    double w = 0.0, s = 0.0;
    linephys::CoupledNearest nearest;
    CopSyn(ze, zo, 1.0, 0.0, er, 0.0, kEdgeCoupled, w, s, &nearest);
    EXPECT_TRUE(failedWith(key::kSlCopSynBeyondRange)) << ze << " " << zo;
    EXPECT_GE(nearest.w, 1e-3);
    EXPECT_GE(nearest.s, 1e-3);
    double e = 0.0, o = 0.0;
    CopLan(nearest.w, nearest.s, 0.0, er, e, o);
    EXPECT_NEAR(e / nearest.Z0e, 1, 1e-9);
    EXPECT_NEAR(o / nearest.Z0o, 1, 1e-9);
  }
  for (const auto &[W, S] : {std::pair{0.002, 0.5}, std::pair{0.5, 0.002}}) {
    common::errorWords() = {};
    double ze = 0.0, zo = 0.0;
    CopLan(W, S, 0.0, er, ze, zo);
    double w = 0.0, s = 0.0;
    CopSyn(ze, zo, 1.0, 0.0, er, 0.0, kEdgeCoupled, w, s);
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << W << " " << S;
    EXPECT_NEAR(w / W, 1, 0.01);
    EXPECT_NEAR(s / S, 1, 0.01);
  }
}

// Edge-coupled synthesis of (70, 36) ohm at t = 0 meets the targets after one Newton step from
// the closed-form start: the five-point derivative at (1 + 0.01*j) times the unknown over
// 0.03 times it, the single-precision coefficients throughout.
TEST_F(Stripline, CoupledSynthesisNewtonStepFollowsTheFivePointRule) {
  const double Z0e = 70.0, Z0o = 36.0, er = 2.2, pi = sp(common::kPi);
  const double v = (1.0 / Z0o - 1.0 / Z0e) * 148.04407;
  double S = -std::log(std::tanh(v / std::sqrt(er))) / pi;
  double W = sp(94.24778) / (Z0e * std::sqrt(er)) - S / 2.0 + std::log(std::cosh(pi * S / 2.0) / 2.0) / pi;
  double ze = 0.0, zo = 0.0;
  CopLan(W, S, 0.0, er, ze, zo);
  // The start alone does not meet both targets.
  ASSERT_FALSE(std::abs(Z0e - ze) <= Z0e / 1000.0 && std::abs(Z0o - zo) <= Z0o / 1000.0);
  double dE[2], dO[2];
  for (int which = 0; which < 2; ++which) {
    const double value = which == 0 ? W : S;
    double e[5], o[5];
    for (int j = -2; j <= 2; ++j) {
      const double p = value * (1.0 + sp(0.01) * j);
      CopLan(which == 0 ? p : W, which == 0 ? S : p, 0.0, er, e[j + 2], o[j + 2]);
    }
    dE[which] = ((e[0] - e[4]) / 4.0 - 2.0 * (e[1] - e[3])) / (sp(0.03) * value);
    dO[which] = ((o[0] - o[4]) / 4.0 - 2.0 * (o[1] - o[3])) / (sp(0.03) * value);
  }
  const double re = Z0e - ze, ro = Z0o - zo;
  const double det = dE[0] * dO[1] - dE[1] * dO[0];
  W += (re * dO[1] - ro * dE[1]) / det;
  S += (ro * dE[0] - re * dO[0]) / det;
  CopLan(W, S, 0.0, er, ze, zo);
  ASSERT_LE(std::abs(Z0e - ze), Z0e / 1000.0);
  ASSERT_LE(std::abs(Z0o - zo), Z0o / 1000.0);

  double w = 0.0, s = 0.0;
  CopSyn(Z0e, Z0o, 1.0, 0.0, er, 0.0, kEdgeCoupled, w, s);
  EXPECT_DOUBLE_EQ(w, W);
  EXPECT_DOUBLE_EQ(s, S);
}

// Past a few spacings the capacitances of wide strips grow by the parallel plates each strip faces:
// 2/(1 - s/b) per unit of w/b in the even mode, 2/(s/b) more in the odd one.
TEST_F(Stripline, WideBroadsideStripsGrowByTheirParallelPlatesAndModesSelectable) {
  const double sb = 0.1, er = 2.2;
  double ze6 = 0.0, zo6 = 0.0, ze12 = 0.0, zo12 = 0.0;
  BdsdAn(6.0, sb, 1.0, 0.0, er, ze6, zo6, 0);
  BdsdAn(12.0, sb, 1.0, 0.0, er, ze12, zo12, 0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  const double scale = common::kHundredTwentyPiEightDigits / std::sqrt(er);
  EXPECT_NEAR((scale / ze12 - scale / ze6) / 6.0, 2.0 / (1.0 - sb), 1e-5);
  EXPECT_NEAR((scale / zo12 - scale / zo6) / 6.0, 2.0 / (1.0 - sb) + 2.0 / sb, 1e-4);
  EXPECT_GT(ze6, zo6);
  double ze = -1.0, zo = -1.0;
  BdsdAn(1.0, 0.1, 1.0, 0.0, 2.2, ze, zo, kOddModeOnly);
  EXPECT_EQ(ze, 0.0);
  EXPECT_GT(zo, 0.0);
  BdsdAn(1.0, 0.6, 1.0, 0.25, 2.2, ze, zo, 0);
  EXPECT_TRUE(failedWith(key::kSlBroadsideSpacing));
}

TEST_F(Stripline, BroadsideLossesOfTouchingStripsAreOneStripline) {
  double ae = 0.0, ao = 0.0, single = 0.0;
  BdsdLs(0.5, 0.0, 1.0, 0.01, 2.2, 0.01, ae, ao, kOddModeOnly);
  StpLs1(0.5, 1.0, 0.02, 2.2, 0.01, single);
  EXPECT_EQ(ae, single);
  EXPECT_EQ(ao, single);
  BdsdLs(0.5, 0.1, 1.0, 0.01, 2.2, 0.01, ae, ao, 0);
  EXPECT_GT(ae, 0.0);
  EXPECT_GT(ao, 0.0);
  BdsdLs(0.5, 0.1, 1.0, 1e-9, 2.2, 0.01, ae, ao, 0);
  EXPECT_EQ(ae, 0.0);
  EXPECT_EQ(ao, 0.0);
}

TEST_F(Stripline, OffsetAnalysisInvertsOffsetSynthesis) {
  // Widths of a realisable design from the synthesis, then the analysis finds its impedances.
  const double b = 1.0, s = 0.2, er = 2.2;
  double w = 0.0, second = 0.0, third = 0.0;
  int32_t quiet = 0;
  OCL_Offset(70.0, 40.0, er, b, s, w, second, third, quiet);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  double wa = w, wca = second, ze = 0.0, zo = 0.0;
  int32_t status = -1;
  OffAnl(0.0, er, b, s, wa, wca, ze, zo, status);
  ASSERT_EQ(status, 0) << "code " << common::errorWords().code;
  EXPECT_NEAR(ze, 70.0, 0.7);
  EXPECT_NEAR(zo, 40.0, 0.4);
}

// Designs from the closed-form synthesis, analysed back: the analysis finds the design's
// impedances.
TEST_F(Stripline, OffsetAnalysisRecoversSynthesisedDesigns) {
  struct Design {
    double Z0e, Z0o, er, b, s;
  };
  const Design designs[] = {
      {70.0, 40.0, 2.2, 1.0, 0.2}, {60.0, 40.0, 2.2, 1.0, 0.2},  {80.0, 50.0, 1.0, 1.0, 0.1},
      {55.0, 45.0, 2.2, 1.0, 0.3}, {60.0, 45.0, 4.0, 1.0, 0.25}, {144.0, 100.0, 1.0, 1.0, 0.3},
      {70.0, 35.0, 2.2, 2.0, 0.5}, {81.5, 32.5, 2.2, 1.0, 0.2},  {103.0, 40.0, 1.0, 1.0, 0.1},
  };
  for (const Design &d : designs) {
    SCOPED_TRACE(testing::Message() << d.Z0e << "/" << d.Z0o << " er " << d.er << " s " << d.s);
    common::errorWords() = {};
    double w = 0.0, wc = 0.0, third = 0.0;
    int32_t quiet = 0;
    OCL_Offset(d.Z0e, d.Z0o, d.er, d.b, d.s, w, wc, third, quiet);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    double wa = w, wca = wc, ze = 0.0, zo = 0.0;
    int32_t status = -1;
    OffAnl(0.0, d.er, d.b, d.s, wa, wca, ze, zo, status);
    ASSERT_EQ(status, 0) << "code " << common::errorWords().code;
    EXPECT_NEAR(ze, d.Z0e, 0.01 * d.Z0e);
    EXPECT_NEAR(zo, d.Z0o, 0.01 * d.Z0o);

    double wBack = 0.0, wcBack = 0.0;
    quiet = 1;
    OCL_Offset(ze, zo, d.er, d.b, d.s, wBack, wcBack, third, quiet);
    EXPECT_LE(std::abs(wBack - w) / w, 0.01);
    EXPECT_LE(std::abs(wcBack - wc) / w, 0.01);
  }
}

// The analysis solves the formulas its widths call for: the impedances it finds give back the
// widths, tightly coupled (overlap from 0.35 separations) and side by side.
TEST_F(Stripline, OffsetAnalysisSolvesItsFormulasExactly) {
  struct Geometry {
    double s, w, wc;
  };
  const Geometry geometries[] = {{0.2, 0.6, 0.25}, {0.5, 0.6, 0.0},   {0.1, 0.9, 0.1},  {0.3, 1.2, -0.8},
                                 {0.6, 1.5, 1.0},  {0.05, 2.0, -2.4}, {0.85, 0.5, -0.2}};
  for (const Geometry &g : geometries) {
    common::errorWords() = {};
    double w = g.w, wc = g.wc, ze = 0.0, zo = 0.0;
    int32_t status = -1;
    OffAnl(0.0, 2.2, 1.0, g.s, w, wc, ze, zo, status);
    ASSERT_EQ(status, 0) << g.w << " " << g.wc;
    EXPECT_GT(ze, zo);
    double wBack = 0.0, wcBack = 0.0, third = 0.0;
    int32_t quiet = 1;
    OCL_Offset(ze, zo, 2.2, 1.0, g.s, wBack, wcBack, third, quiet);
    EXPECT_NEAR(wBack, g.w, 1e-6) << g.s << " " << g.wc;
    EXPECT_NEAR(wcBack, g.wc, 1e-6) << g.s << " " << g.wc;
  }
}

// A strip of thickness t counts as a thin one wider by (t/pi) ln(1 + (b - s)/t): the analysis
// returns the widened widths and the impedances of thin strips that wide.
TEST_F(Stripline, OffsetAnalysisWidensThickStrips) {
  const double er = 2.2, b = 1.0, s = 0.2, w = 0.6, wc = 0.25;
  for (const double t : {0.001, 0.01, 0.05}) {
    const double widening = t / common::kPi * std::log(1.0 + (b - s) / t);
    double wt = w, wct = wc, ze = 0.0, zo = 0.0;
    int32_t status = -1;
    OffAnl(t, er, b, s, wt, wct, ze, zo, status);
    ASSERT_EQ(status, 0) << t;
    EXPECT_NEAR(wt, w + widening, 1e-7 * w) << t;
    EXPECT_NEAR(wct, wc + widening, 1e-7 * w) << t;

    double wThin = wt, wcThin = wct, zeThin = 0.0, zoThin = 0.0;
    OffAnl(0.0, er, b, s, wThin, wcThin, zeThin, zoThin, status);
    ASSERT_EQ(status, 0) << t;
    EXPECT_EQ(ze, zeThin) << t;
    EXPECT_EQ(zo, zoThin) << t;
  }
}

TEST_F(Stripline, OffsetEqualWidthsAndRatioChecks) {
  double w = 0.5, wc = 0.5, ze = 0.0, zo = 0.0;
  int32_t status = 0;
  OffAnl(0.0, 2.2, 1.0, 0.2, w, wc, ze, zo, status);
  EXPECT_DOUBLE_EQ(wc, 0.5 * (1.0 - 1e-4f));

  common::errorWords() = {};
  double a = 0.0, b = 0.0, c = 0.0;
  int32_t quiet = 1;
  OCL_Offset(40.0, 70.0, 2.2, 1.0, 0.2, a, b, c, quiet);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(common::errorWords().ErrFlag, 0); // quiet: no report
  quiet = 0;
  OCL_Offset(40.0, 70.0, 2.2, 1.0, 0.2, a, b, c, quiet);
  EXPECT_TRUE(failedWith(key::kSlOffsetImpRatio));
}

TEST_F(Stripline, NanInputEndsWithoutHanging) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double w = 0.0, s = 0.0, ze = 0.0, zo = 0.0;
  CopSyn(nan, 36.0, 1.0, 0.0, 2.2, 0.0, kEdgeCoupled, w, s);
  BdsdAn(nan, 0.1, 1.0, 0.0, 2.2, ze, zo, 0);
  double ww = nan, wc = 0.3;
  int32_t status = 0;
  OffAnl(0.0, 2.2, 1.0, 0.2, ww, wc, ze, zo, status);
  EXPECT_NE(status, 0);
}

TEST_F(Stripline, OpenEndAndElementEvaluations) {
  // At zero frequency the open-end extension is its low-frequency limit; it stays close at 1 GHz
  // on a millimetre-size line.
  common::currentElement().ElmOmega = 0.0;
  const double dc = StpOpen(1.0e-3, 2.0e-3, 2.2);
  const double d = 2.0e-3 * 0.6931472 / common::kPi;
  EXPECT_NEAR(dc / ((d / 2.0 + 1.0e-3) / (1.0e-3 + 2.0 * d) * d), 1.0, 1e-7);
  common::currentElement().ElmOmega = 2.0 * common::kPi * 1e9;
  EXPECT_NEAR(StpOpen(1.0e-3, 2.0e-3, 2.2) / dc, 1.0, 1e-3);
  common::currentElement().ElmOmega = 0.0;

  LineMod &lm = lineMod();
  lm = LineMod{};
  double z = 0.0, alpha = 0.0, single = 0.0;
  StpZLoss(0.5, 1.0, 0.0, 2.2, 10.0, z, alpha);
  StpZ0(0.5 * 0.03937, 0.03937, 0.0, 2.2, single);
  EXPECT_NEAR(z, single, 1e-9 * single);
  EXPECT_EQ(alpha, 0.0);
  // Dielectric loss per millimetre: pi * sqrt(er) * tand * f / c.
  lm.tand = 1e-3;
  StpZLoss(0.5, 1.0, 0.0, 2.2, 10.0, z, alpha);
  EXPECT_NEAR(alpha, common::kPi * std::sqrt(2.2) * 1e-3 * 10.0 / 299.79251, 1e-9);
  double w = 0.0;
  StpWLoss(w, 1.0, 0.0, 2.2, 10.0, z, alpha);
  EXPECT_NEAR(w, 0.5, 1e-4);
  // The width comes back in millimetres by the single-precision 25.4 (25.399999618530273).
  double wInch = 0.0;
  StpW(z, 0.03937000036239624, 0.0, 2.2, wInch); // b = 1 mm in inches, single-precision factor
  EXPECT_EQ(w, wInch * 25.399999618530273);
  lm = LineMod{};
}

// A section analysed and the same section synthesised have one loss, near air and near DC too.
TEST(StriplineElements, AnalysisAndSynthesisOfASectionHaveTheSameLoss) {
  struct Case {
    double er, fG, tand;
  };
  const Case cases[] = {{2.2, 10.0, 1e-3}, {1.01, 10.0, 1e-3}, {2.2, 5e-5, 1e-3}, {2.2, 10.0, 0.0}};
  LineMod &lm = lineMod();
  for (const Case &c : cases) {
    lm = LineMod{};
    lm.tand = c.tand;
    double z = 0.0, analysed = 0.0, synthesised = 0.0, w = 0.0;
    StpZLoss(0.5, 1.0, 0.0, c.er, c.fG, z, analysed);
    StpWLoss(w, 1.0, 0.0, c.er, c.fG, z, synthesised);
    EXPECT_NEAR(synthesised, analysed, 1e-12) << c.er << " " << c.fG;
  }
  lm = LineMod{};
}

TEST_F(Stripline, NormalisedStripCapacitance) {
  EXPECT_DOUBLE_EQ(DELWSL(1.0, 0.0), 1.0 + 0.44127119);
  // Thin narrow strip: the elliptic ratio of the mapped modulus.
  const double c = DELWSL(0.3, 0.0);
  EXPECT_GT(c, 0.0);
  EXPECT_LT(c, 0.3 + 0.44127119);
  EXPECT_GT(DELWSL(0.3, 0.01), c);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

} // namespace
