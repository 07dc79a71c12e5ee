#include "common/numeric/constants.h"
#include "linephys/lange_model.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"

namespace linephys {
namespace {

using common::kPi;

LngModel alumina4() {
  LngModel m;
  m.N = 4;
  m.W = 0.002;
  m.S = 0.003;
  m.H = 0.025;
  m.T = 0;
  m.ER = 9.8;
  m.substrips = 6;
  return m;
}

double det(const LngAbcd &x) { return std::abs(x[0] * x[3] - x[1] * x[2]); }

TEST(LangeModel, GaussElimSolvesAndFlagsSingularSystems) {
  // Columns of [[2, 1, 0], [1, 3, 1], [0, 1, 4]] and two right-hand sides with known solutions.
  std::vector<double> a{2, 1, 0, 1, 3, 1, 0, 1, 4};
  const std::vector<double> x1{1, -2, 3}, x2{0.5, 0.25, -1};
  std::vector<double> b(6);
  for (int r = 0; r < 2; ++r) {
    const auto &x = r == 0 ? x1 : x2;
    b[3 * r + 0] = 2 * x[0] + x[1];
    b[3 * r + 1] = x[0] + 3 * x[1] + x[2];
    b[3 * r + 2] = x[1] + 4 * x[2];
  }
  EXPECT_EQ(GaussElim(b, a, 3, 2, 1e-5), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b[i], x1[i], 1e-12);
    EXPECT_NEAR(b[3 + i], x2[i], 1e-12);
  }
  std::vector<double> sing{1, 2, 2, 4}, rhs{1, 1};
  EXPECT_EQ(GaussElim(rhs, sing, 2, 1, 1e-5), -1);
  std::vector<double> none;
  EXPECT_EQ(GaussElim(none, none, 0, 1, 1e-5), -1);
  // A tiny second pivot is reported as a loss of significance, and the solve goes on.
  std::vector<double> weak{1, 0, 0, 1e-9}, rw{1, 1e-9};
  EXPECT_EQ(GaussElim(rw, weak, 2, 1, 1e-5), 1);
  EXPECT_NEAR(rw[1], 1.0, 1e-9);
}

TEST(LangeModel, WithoutDielectricBothModesSeeAir) {
  for (int n : {2, 4, 6}) {
    LngModel m = alumina4();
    m.N = n;
    m.ER = 1;
    LngStatic(m);
    EXPECT_NEAR(m.EFFKE, 1.0, 1e-5) << n;
    EXPECT_NEAR(m.EFFKO, 1.0, 1e-5) << n;
    EXPECT_GT(m.ZOE, m.ZOO) << n;
  }
}

TEST(LangeModel, SubstripCountOnlyChoosesThePasses) {
  LngModel a = alumina4(), b = alumina4(), c = alumina4();
  a.substrips = 7;
  b.substrips = 10;
  c.substrips = 6;
  LngStatic(a);
  LngStatic(b);
  LngStatic(c);
  EXPECT_DOUBLE_EQ(a.ZOE, b.ZOE);
  EXPECT_DOUBLE_EQ(a.EFFKO, b.EFFKO);
  EXPECT_NE(a.ZOE, c.ZOE) << "six substrips make one pass without extrapolation";
  EXPECT_EQ(b.substrips, 2);
  EXPECT_EQ(c.substrips, 6);
  // The extrapolated value lies beyond the six-substrip one, on the side the passes move to.
  EXPECT_NEAR(a.ZOE, c.ZOE, 0.05 * c.ZOE);
}

TEST(LangeModel, ThicknessWidensTheStripsAndLowersTheImpedances) {
  LngModel thin = alumina4(), thick = alumina4();
  thick.T = 0.0003;
  LngStatic(thin);
  LngStatic(thick);
  EXPECT_EQ(thin.dW, 0.0);
  EXPECT_GT(thick.dW, 0.0);
  EXPECT_LT(thick.ZOO, thin.ZOO);
  EXPECT_DOUBLE_EQ(thick.W, 0.002) << "the geometry is given back unchanged";
  EXPECT_DOUBLE_EQ(thick.S, 0.003);
}

TEST(LangeModel, OversizedSystemIsRefusedBeforeAnythingIsWritten) {
  common::MessageCapture capture;
  LngModel m = alumina4();
  m.N = 9;
  m.ZOE = 123;
  const int64_t before = lngStaticCount();
  common::errorWords().ErrFlag = 0;
  LngStatic(m);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(m.ZOE, 123);
  EXPECT_EQ(lngStaticCount(), before);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kLngStaticOrder);
  EXPECT_TRUE(capture.contains("9 strips of 6 substrips"));
  common::errorWords().ErrFlag = 0;
}

TEST(LangeModel, SingularStaticSystemLeavesTheResults) {
  // Without a substrate height every image term cancels: all potentials vanish.
  common::MessageCapture capture;
  LngModel m = alumina4();
  m.H = 0;
  m.ZOE = 77;
  m.EFFKO = 3;
  common::errorWords().ErrFlag = 0;
  LngStatic(m);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kMatrixSingular);
  EXPECT_EQ(common::messageContext().currentRoutine, "LngStatic");
  EXPECT_EQ(m.ZOE, 77);
  EXPECT_EQ(m.EFFKO, 3);
  common::errorWords().ErrFlag = 0;
}

TEST(LangeModel, ModeMatricesAreReciprocal) {
  for (double A : {0.0, 0.05, 3.0, 30.0}) {
    const LngAbcd x = LineAbcd(80, 6.5, A, 0.3, 2.0, 50);
    EXPECT_NEAR(det(x), 1.0, 1e-6) << A;
  }
  // A section lossy beyond the double range keeps finite elements (the old single-precision guard
  // at 87.5 replaced cosh and sinh by a wrong constant already at 88).
  const LngAbcd huge = LineAbcd(80, 6.5, 1e6, 0.3, 2.0, 50);
  for (const LngCplx &e : huge)
    EXPECT_TRUE(std::isfinite(e.real()) && std::isfinite(e.imag()));
  const LngAbcd at100 = LineAbcd(80, 6.5, 100.0 / 0.3, 0.3, 0.0, 50);
  EXPECT_NEAR(at100[0].real() / std::cosh(100.0), 1.0, 1e-12);
  LngModel m = alumina4();
  m.ZOEf = 150;
  m.ZOOf = 20;
  m.EFFEf = 6.8;
  m.EFFOf = 5.9;
  m.AE = 0.01;
  m.AO = 0.02;
  m.L = 0.3;
  m.F0 = 4;
  m.Zl = 50;
  m.wires = 3;
  m.D = 1;
  m.SEP = 3;
  LngXover(m);
  EXPECT_GT(m.LX, 0.0);
  EXPECT_NEAR(det(m.even), 1.0, 1e-9);
  EXPECT_NEAR(det(m.odd), 1.0, 1e-9);
}

// An ideal section: equal phase velocities, no loss, no wires, ZOE ZOO = Zl^2.
LngModel idealSection(double f) {
  LngModel m;
  m.ZOEf = 120.91;
  m.ZOOf = 50.0 * 50.0 / 120.91;
  m.EFFEf = m.EFFOf = 6.0;
  m.L = 0.4;
  m.F0 = f;
  m.Zl = 50;
  return m;
}

TEST(LangeModel, IdealSectionIsMatchedAndIsolatedAtEveryFrequency) {
  const double quarter = 2.997925e8 / (4 * std::sqrt(6.0) * 0.4 * 0.0254) * 1e-9;
  for (double f : {0.3, 1.0, quarter, 7.0, 11.0}) {
    LngModel m = idealSection(f);
    LngXover(m);
    auto g = [](const LngAbcd &x) { return (x[0] + x[1] - x[2] - x[3]) / (x[0] + x[1] + x[2] + x[3]); };
    auto t = [](const LngAbcd &x) { return 2.0 / (x[0] + x[1] + x[2] + x[3]); };
    EXPECT_LT(std::abs(g(m.even) + g(m.odd)), 1e-6) << f;
    EXPECT_LT(std::abs(t(m.even) - t(m.odd)), 1e-6) << f;
    // Lossless: all the power leaves through the coupled and the through port.
    const double coupled = std::norm((g(m.even) - g(m.odd)) / 2.0);
    const double through = std::norm((t(m.even) + t(m.odd)) / 2.0);
    EXPECT_NEAR(coupled + through, 1.0, 1e-9) << f;
    if (f == quarter) {
      const double k = (m.ZOEf - m.ZOOf) / (m.ZOEf + m.ZOOf);
      EXPECT_NEAR(std::abs(g(m.even) - g(m.odd)) / 2, k, 1e-9);
      const double phase = std::arg((g(m.even) - g(m.odd)) / (t(m.even) + t(m.odd)));
      EXPECT_NEAR(std::fabs(phase), kPi / 2, 1e-9);
    }
  }
}

TEST(LangeModel, LosslessResponseConservesPower) {
  LngModel m = idealSection(3.0);
  m.EFFOf = 5.2; // unequal velocities: reflection and isolation appear
  m.ZOEf = 140;
  m.ZOOf = 22;
  LngXover(m);
  LngResp(m);
  const double sum = m.REFL * m.REFL + std::pow(10.0, m.COUPL / 10) + std::pow(10.0, m.THRU / 10) +
                     std::pow(10.0, m.ISOL / 10);
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_NEAR(m.VSWR, (1 + m.REFL) / (1 - m.REFL), 1e-5);
}

TEST(LangeModel, BondWiresOfOneAndSeveral) {
  LngModel m;
  m.H = 0.025;
  m.span = 10;
  m.D = 1;
  m.F0 = 0;
  m.wires = 0;
  BondWire(m);
  EXPECT_EQ(m.LX, 0.0);
  EXPECT_EQ(m.RX, 0.0);
  m.wires = 1;
  BondWire(m);
  const double l1 = m.LX, r1 = m.RX;
  EXPECT_GT(l1, 0.0);
  // Direct-current resistance of a gold wire of length pi span / 2 mils and diameter D mils.
  EXPECT_NEAR(r1, 9.76 * (kPi * 10 / 2) / (kPi * 2540), 1e-12);
  m.wires = 2;
  m.SEP = 3;
  BondWire(m);
  EXPECT_NEAR(m.RX, r1 / 2, 1e-12);
  EXPECT_LT(m.LX, l1) << "parallel wires lower the inductance";
}

TEST(LangeModel, WireMutualTakesAFixedRowAtTheTableJoin) {
  // y = A / l = 1 exactly: 2 (l/8 + h) = l with h = 1000 H.
  const double l = 8, H = 0.003; // A = 2 (1 + 3) = 8
  const double gap = 1, d = 1;
  const double F = std::log(2 * l / gap) - (0.420 * 1.0 + 1.0471);
  const double M = (gap / l + F) * 5.08;
  const double expect = ((M + 1000 * 0.5 / l) / 2 - 0) * l * 0.001;
  EXPECT_NEAR(WireMutual(0.5, 2, gap + d, H, l, d), expect, 1e-12);
  // Seven wires take the count constant 1.390; more are computed as seven.
  EXPECT_DOUBLE_EQ(WireMutual(0.5, 7, 3, 0.025, 20, 1), WireMutual(0.5, 12, 3, 0.025, 20, 1));
  EXPECT_NE(WireMutual(0.5, 7, 3, 0.025, 20, 1), WireMutual(0.5, 6, 3, 0.025, 20, 1));
}

TEST(LangeModel, CentreFrequencyEstimateStartsBelowTheQuarterWave) {
  EXPECT_DOUBLE_EQ(LngFirstTrial(0.3, 6.25, 6.25), 4.0);
  LngModel m = alumina4();
  LngStatic(m);
  m.F0 = 0;
  m.L = 0.3;
  LngDisp(m);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  const double meanRoot = (std::sqrt(m.EFFEf) + std::sqrt(m.EFFOf)) / 2;
  EXPECT_LE(m.F0 * meanRoot, 10.0 + 1e-9);
  EXPECT_GT((m.F0 + 0.01) * meanRoot, 10.0 - 0.05);
  EXPECT_DOUBLE_EQ(m.F0MHz, m.F0 * 1000);
  // The length estimate is the quarter wave at the averaged permittivity.
  LngModel q = m;
  q.L = 0;
  LngDisp(q);
  const double eavg = (q.EFFOf + q.EFFEf + 2 * std::sqrt(q.EFFOf * q.EFFEf)) / 4;
  EXPECT_NEAR(q.L * std::sqrt(eavg) * q.F0, 11.8028545 / 4, 1e-3);
}

} // namespace
} // namespace linephys
