// The coupled-line solver end to end against independent truths: a strip centred in a wide
// filled box against the exact stripline, a strip on a substrate in a large box against the
// microstrip model, an edge-coupled pair against the even/odd models, power orthogonality of
// two unequal strips, convergence in the term and basis counts; and the bridge's limits, counts
// and frequency rules.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/mcpl/mcpl_kernels.h"
#include "linephys/microstrip.h"

namespace {

using namespace linephys;

class McplSolver : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }

  // A strip w wide centred in a box b high (strip at mid-height), filled with er below and
  // erAbove above, box width a.
  static McplProblem centredStrip(double w, double b, double a, double er, double erAbove) {
    McplProblem p;
    p.K = 1;
    p.M = 400;
    p.N = 1;
    p.w[0] = w;
    p.h = {0.0, b / 2, b / 2, 0.0};
    p.er = {1.0, er, erAbove, 1.0};
    p.f = 1e9;
    p.a = a;
    p.x1 = (a - w) / 2;
    p.kind = 3;
    return p;
  }
};

TEST_F(McplSolver, BridgeInsertsTheTableOrders) {
  EXPECT_EQ(McplTableOrders(1), std::make_pair(1, 1));
  EXPECT_EQ(McplTableOrders(3), std::make_pair(2, 1));
  EXPECT_EQ(McplTableOrders(4), std::make_pair(3, 2));
}

TEST_F(McplSolver, CallsOutsideTheLimitsAreRefusedBeforeAnyWork) {
  struct Case {
    const char *what;
    int K, N, M;
    double f;
  };
  const Case cases[] = {
      {"no basis", 1, 0, 400, 1e9},
      {"21 strips", 21, 1, 400, 1e9},
      {"N*K 102", 17, 6, 400, 1e9},
      {"Nx*K 42", 14, 7, 400, 1e9},
      {"M below nt", 1, 1, 15, 1e9},
      {"zero frequency", 1, 1, 400, 0.0},
      {"NaN frequency", 1, 1, 400, std::nan("")},
      {"M above the tables' bound", 1, 1, 100001, 1e9},
  };
  for (const Case &c : cases) {
    common::errorWords() = {};
    McplProblem p = centredStrip(1e-3, 2e-3, 20e-3, 2.0, 2.0);
    p.K = c.K;
    p.N = c.N;
    p.M = c.M;
    p.f = c.f;
    for (int j = 0; j < 20; ++j)
      p.w[static_cast<std::size_t>(j)] = 1e-4;
    McplResult out;
    out.eeff[0] = -7.0;
    double f0 = -1.0;
    MCplCall(p, out, f0);
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.what;
    EXPECT_EQ(common::errorWords().code, common::msgkey::kMcplLimits) << c.what;
    EXPECT_EQ(out.eeff[0], -7.0) << c.what;
  }
}

TEST_F(McplSolver, TermCountsStayInRangeForAnyRatio) {
  EXPECT_EQ(McplTerms(1.0, 0.01, 200, 1500), 1000);
  EXPECT_EQ(McplTerms(1.0, 1e-30, 200, 1500), 1500);
  EXPECT_EQ(McplTerms(1.0, std::nan(""), 200, 1500), 200);
  EXPECT_EQ(McplTerms(1.0, 1.0, 200, 1500), 200);
}

TEST_F(McplSolver, ExactTermsFollowFrequencyAndBox) {
  using mcpl::ExactTerms;
  EXPECT_EQ(ExactTerms(1, 0.01, 4.0, 1.0), 10);
  EXPECT_EQ(ExactTerms(2, 0.01, 4.0, 1.0), 50);
  EXPECT_EQ(ExactTerms(1, 1.0, 1.0, 0.01), 20);
  // max er 4: sqrt(er) k0 a = 181 and 300 (held to 200).
  const double k0 = common::kTwoPiFifteenDigits * 1e9 / common::kLightSpeed;
  EXPECT_EQ(ExactTerms(1, 1.0, 4.0, 90.5 / k0), 181);
  EXPECT_EQ(ExactTerms(1, 1.0, 4.0, 150.0 / k0), 200);
}

TEST_F(McplSolver, FrequencyTermsAndReferenceFrequency) {
  McplProblem p = centredStrip(1e-3, 2e-3, 20e-3, 2.0, 2.0);
  p.er = {2.0, 2.0, 2.0, 2.0};
  p.f = 5e4;
  McplResult out;
  double f0 = 0.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  const mcpl::SolverCommon &sc = mcpl::solverCommon();
  EXPECT_EQ(sc.fG, 1e-4);
  // k0^2 = omega^2 eps0 mu0 at the raised frequency, 1e-4 GHz.
  const double omega = common::kTwoPiFifteenDigits * 1e5;
  EXPECT_NEAR(sc.k02 / (omega * omega * 8.854188e-12 * 1.256637061435916e-6), 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(sc.omega, common::kTwoPiFifteenDigits * 5e4);
  EXPECT_EQ(f0, 1e8);
  f0 = 5e7;
  MCplCall(p, out, f0);
  EXPECT_EQ(f0, 1e8);
  f0 = -1.0;
  MCplCall(p, out, f0);
  EXPECT_EQ(f0, -1.0);
}

TEST_F(McplSolver, FilledBoxGivesTheExactStripline) {
  // Zero-thickness strip w = 1 mm centred between planes b = 2 mm apart, box 10 b wide:
  // Z0 = 30 pi/sqrt(er) K(k)/K(k'), k = sech(pi w/2b).
  struct Case {
    double er, erAbove, z;
  };
  const Case cases[] = {{2.0, 2.0, 71.0656306}, {1.0, 1.01, 100.2516620}};
  for (const Case &c : cases) {
    common::errorWords() = {};
    McplProblem p = centredStrip(1e-3, 2e-3, 20e-3, c.er, c.erAbove);
    p.er[0] = p.er[3] = c.er;
    McplResult out;
    double f0 = -1.0;
    MCplCall(p, out, f0);
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << c.er;
    if (c.er == c.erAbove) {
      EXPECT_EQ(out.eeff[0], c.er);
    }
    EXPECT_GE(out.eeff[0], c.er);
    EXPECT_LE(out.eeff[0], c.erAbove);
    EXPECT_NEAR(out.Z[0], c.z, 0.02 * c.z) << c.er;
    // One strip, strip currents: the impedance is the modal power for a unit current.
    EXPECT_DOUBLE_EQ(out.Z[0], mcpl::modalResults().P[0]);
  }
}

TEST_F(McplSolver, LosslessStackHasNoLossPower) {
  McplProblem p = centredStrip(1e-3, 2e-3, 20e-3, 2.0, 1.0);
  McplResult out;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(out.alphaC, 0.0);
  EXPECT_EQ(out.alphaD, 0.0);
  p.tand[1] = 1e-3;
  p.Rs = {0.02, 0.02};
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_GT(out.alphaC, 0.0);
  EXPECT_GT(out.alphaD, 0.0);
}

// A strip on a substrate h = 0.635 mm, er 9.8, air 20 h above and a box 60 wide.
McplProblem microstripInBox(int K, double w, double s) {
  McplProblem p;
  p.K = K;
  p.M = 600;
  p.N = 1;
  p.w[0] = p.w[1] = w;
  p.s[0] = s;
  const double h = 0.635e-3;
  p.h = {0.0, h, 20 * h, 0.0};
  p.er = {1.0, 9.8, 1.0, 1.0};
  p.f = 1e8;
  p.a = 60 * h;
  const double total = K * w + (K - 1) * s;
  p.x1 = (p.a - total) / 2;
  p.kind = 3;
  return p;
}

TEST_F(McplSolver, StripOnASubstrateInALargeBoxIsMicrostrip) {
  const double h = 0.635e-3, w = 0.6e-3;
  McplProblem p = microstripInBox(1, w, 0.0);
  McplResult out;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  double q = 0, ee = 0;
  EffMs(w / h, 40.0, 0.0, 9.8, q, ee);
  const double z0 = Z01Ms(w / h) / std::sqrt(ee);
  EXPECT_NEAR(out.eeff[0], ee, 0.02 * ee);
  EXPECT_NEAR(out.Z[0], z0, 0.02 * z0);
}

TEST_F(McplSolver, EqualStripsApproachTheEvenAndOddModes) {
  const double h = 0.635e-3, w = 0.6e-3, s = 0.3e-3;
  McplProblem p = microstripInBox(2, w, s);
  McplResult out;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  double eee = 0, eeo = 0, ze = 0, zo = 0;
  EffDc2(w / h, s / h, 40.0, 0.0, 9.8, eee, eeo);
  ZCplDc(w / h, s / h, 40.0, 0.0, 9.8, ze, zo);
  // Modes come in the order found; the even mode has the larger permittivity.
  const int even = out.eeff[0] > out.eeff[1] ? 0 : 1;
  const int odd = 1 - even;
  auto Z = [&](int m) { return out.Z[static_cast<std::size_t>(m)]; };
  EXPECT_NEAR(out.eeff[static_cast<std::size_t>(even)], eee, 0.03 * eee);
  EXPECT_NEAR(out.eeff[static_cast<std::size_t>(odd)], eeo, 0.03 * eeo);
  EXPECT_NEAR(Z(even), ze, 0.05 * ze);
  EXPECT_NEAR(Z(odd), zo, 0.05 * zo);
}

TEST_F(McplSolver, UnequalStripsArePowerOrthogonal) {
  McplProblem p = microstripInBox(2, 0.6e-3, 0.3e-3);
  p.w[1] = 0.3e-3;
  McplResult out;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  const mcpl::ModalResults &mr = mcpl::modalResults();
  auto at = [](int m, int j) { return static_cast<std::size_t>(j * kMcplLd + m); };
  for (int i = 0; i < 2; ++i) {
    for (int r = 0; r < 2; ++r) {
      double sum = 0;
      for (int c = 0; c < 2; ++c)
        sum += mr.Z[at(i, c)] * mr.I[at(i, c)] * mr.I[at(r, c)];
      const double want = i == r ? mr.P[static_cast<std::size_t>(i)] : 0.0;
      EXPECT_NEAR(sum, want, 1e-9 * std::abs(mr.P[static_cast<std::size_t>(i)])) << i << r;
    }
  }
}

TEST_F(McplSolver, MoreTermsAndBasisFunctionsChangeLittle) {
  McplProblem p = microstripInBox(1, 0.6e-3, 0.0);
  p.M = 400;
  McplResult a, b, c;
  double f0 = -1.0;
  MCplCall(p, a, f0);
  p.M = 800;
  MCplCall(p, b, f0);
  p.N = 3;
  MCplCall(p, c, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_NEAR(b.eeff[0], a.eeff[0], 0.005 * a.eeff[0]);
  EXPECT_NEAR(c.eeff[0], b.eeff[0], 0.005 * b.eeff[0]);
}

TEST_F(McplSolver, NanLayerEndsInANamedFailure) {
  McplProblem p = microstripInBox(1, 0.6e-3, 0.0);
  p.h[1] = std::nan("");
  McplResult out;
  out.eeff[0] = -7.0;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(out.eeff[0], -7.0);
}

TEST_F(McplSolver, SlotInABoxHasAnImpedanceAndPermittivityBetweenTheBounds) {
  McplProblem p;
  p.K = 1;
  p.M = 600;
  p.N = 1;
  p.problem = 2;
  const double h = 0.635e-3, g = 0.2e-3;
  p.w[0] = g;
  p.h = {20 * h, h, 20 * h, 0.0};
  p.er = {1.0, 9.8, 1.0, 1.0};
  p.f = 5e9;
  p.a = 81 * g;
  p.x1 = 40 * g;
  p.kind = 4;
  p.itmax = 30;
  McplResult out;
  double f0 = -1.0;
  MCplCall(p, out, f0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_GT(out.eeff[0], 1.0);
  EXPECT_LT(out.eeff[0], 9.8);
  EXPECT_GT(out.Z[0], 10.0);
  EXPECT_LT(out.Z[0], 300.0);
}

// A slot a hair above its box's cut-off (Keff 0.009): its figures approach their limit as 1/M,
// 0.25 % a round at the largest basis. Asked for 0.1 %, the solver takes its largest series once
// more, which halves what is left; without an accuracy it stops at the largest basis.
TEST_F(McplSolver, FiguresStillMovingAtTheLargestBasisTakeTheLargestSeries) {
  McplProblem p;
  p.K = 1;
  p.M = 400;
  p.N = 1;
  p.problem = 2;
  p.kind = 4;
  const double g = 0.68676e-3;
  p.w[0] = g;
  p.h = {13.724e-3, 1.8613e-3, 5.448e-3, 0.0};
  p.er = {1.0, 9.8905, 1.0, 1.0};
  p.f = 3.7296e9;
  p.a = 3.7506e-3;
  p.x1 = (p.a - g) / 2;
  McplResult plain, raised;
  const McplSettling s1 = MCplConverged(p, plain, 1e-3);
  const McplSettling s2 = MCplConverged(p, raised, 1e-3, 1e-3);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_FALSE(s1.settled);
  EXPECT_FALSE(s2.settled);
  EXPECT_EQ(s1.used.M, 51200);
  EXPECT_EQ(s2.used.M, kMcplMaxTerms);
  EXPECT_EQ(s2.used.N, s1.used.N);
  // Twice the terms, half the error: the further round moves the figures half as far.
  EXPECT_NEAR(s2.move / s1.move, 0.5, 0.05);
  EXPECT_GT(raised.eeff[0], plain.eeff[0]);
}

} // namespace
