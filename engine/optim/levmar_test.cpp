/*
 * Drives the Levenberg-Marquardt run over small test objectives and checks the end point, the end
 * code and the text shown on the captured screen. The fixture's helper prepares an objective,
 * hands over the work arrays and runs the optimiser; results are then read back from the objective
 * and from shared blocks such as optCtl, optSpec, lmState and the error words. Reference answers
 * come from known minima or from LAPACK, so they do not depend on the optimiser's own algebra.
 * Because those blocks are shared, limits and injected faults must be set before the run, and
 * loops over cases clear what the previous case left.
 */
#include "engine/optim/levmar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/stop_fake.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/hb/control/run_entry.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_functions.h"
#include "engine/optim/testing/test_objective.h"

extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
                       const int *ldb, int *info);
// The trailing std::size_t is the length that Fortran compilers pass by value for a character
// argument. It belongs to trans, hence the 1 at the end of the call for "N".
extern "C" void dgels_(const char *trans, const int *m, const int *n, const int *nrhs, double *a,
                       const int *lda, double *b, const int *ldb, double *work, const int *lwork, int *info,
                       std::size_t);

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Injection;
using testing::ResidualFn;
using testing::TestObjective;
using testing::TestVar;

constexpr int32_t kBounded = testing::kBounded;

// The least-squares solution of the residual function r(v) = J v - y, which is linear, by LAPACK.
std::vector<double> LapackLeastSquares(const ResidualFn &fn, int32_t n) {
  std::vector<double> r, jac;
  const std::vector<double> zero(static_cast<size_t>(n), 0.0);
  fn(zero, r, jac); // r = -y at v = 0
  const int m = static_cast<int>(r.size());
  std::vector<double> a(static_cast<size_t>(m * n));
  // The residual functions store the Jacobian by rows (k * n + j), while LAPACK reads columns (k +
  // j * m), so the copy transposes the storage. Handing over jac directly would solve a different
  // system whenever m and n differ.
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < n; ++j)
      a[static_cast<size_t>(k + j * m)] = jac[static_cast<size_t>(k * n + j)];
  std::vector<double> b(r.size());
  // With r = J v - y, the residual at v = 0 is -y, so the right-hand side is its negative.
  for (size_t k = 0; k < r.size(); ++k)
    b[k] = -r[k];
  int nn = n, one = 1, info = 0, lwork = 1000;
  std::vector<double> work(static_cast<size_t>(lwork));
  dgels_("N", &m, &nn, &one, a.data(), &m, b.data(), &m, work.data(), &lwork, &info, 1);
  EXPECT_EQ(info, 0);
  // dgels overwrites b, which has m entries: the solution is in the first n, and the remainder
  // describes the misfit and is dropped. This needs m >= n.
  b.resize(static_cast<size_t>(n));
  return b;
}

class LevMarTest : public testing::ScreenHostTest {
protected:
  // The base set-up runs first so that the limit of 200 is what the run finds. Tests that need
  // another limit overwrite it before calling Run.
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().iterations = 200;
  }

  // Prepare has to come before LevMarOpt, since it selects the optimiser kind for the objective.
  // The two matrices hold n * n values and the vectors n; they are local, so nothing in them
  // carries over to the next run.
  static void Run(TestObjective &objective) {
    objective.Prepare(kOptimiserLevMar);
    const auto n = static_cast<size_t>(objective.count());
    std::vector<double> a(n * n), h(n * n), b(n), t(n), d(n), tp(n);
    std::vector<int32_t> piv(n);
    LevMarOpt(a, h, b, t, d, tp, piv, objective.count());
  }
  // The 25 is the length of the searched text, so parsing starts right behind it. A sum of squares
  // cannot be negative, so -1 marks that no such line was captured.
  double EndingF() const {
    for (const std::string &l : screen_)
      if (const size_t at = l.find("Ending Objective Function"); at != std::string::npos)
        return std::strtod(l.c_str() + at + 25, nullptr);
    return -1.0;
  }
  // Recomputes the sum of squares from the objective's final variables, so the check does not rely
  // on the value the optimiser reported.
  static double F(const TestObjective &objective, const ResidualFn &fn) {
    std::vector<double> r, jac;
    fn(objective.values(), r, jac);
    double f = 0.0;
    for (double x : r)
      f += x * x;
    return f;
  }
};

struct Known {
  const char *name;
  std::vector<double> at;
  double relative; // tolerance on each coordinate, relative to it
  double F;        // the minimum's residual sum
  double Ftolerance;
};

TEST_F(LevMarTest, ReachesKnownMinima) {
  const std::vector<Known> cases{
      {"rosen_res", {1.0, 1.0}, 1e-4, 0.0, 1e-9},
      // The relative-decrease end (1e-4) stops frot's slow approach 7e-4 above its minimum.
      {"frot", {11.4128, -0.8968}, 5e-3, 48.98425, 1e-3},
      {"misra1a", {2.3894212918e2, 5.5015643181e-4}, 1e-4, 1.2455138894e-1, 1.2455138894e-7},
      {"danwood", {7.6886226176e-1, 3.8604055871}, 1e-4, 4.3173084083e-3, 4.3173084083e-9},
  };
  for (const Known &c : cases) {
    // The captured lines of the previous case are dropped; otherwise its termination text could
    // satisfy the check on this one.
    screen_.clear();
    testing::TestFunction fn;
    ASSERT_TRUE(testing::FindTestFunction(c.name, fn));
    TestObjective objective(fn.vars, fn.residuals);
    Run(objective);
    const std::vector<double> v = objective.values();
    // The tolerance is relative only for coordinates above 1 in magnitude and absolute below. For
    // misra1a it is about 2.4e-2 on 238.9 but a flat 1e-4 on 5.5e-4, so the small coordinate is
    // really pinned down by the residual sum check that follows.
    for (size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], c.at[i], c.relative * std::max(std::fabs(c.at[i]), 1.0)) << c.name << " " << i;
    EXPECT_NEAR(F(objective, fn.residuals), c.F, c.Ftolerance) << c.name;
    // Which of the three regular ends comes first depends on the function's shape near its
    // minimum, so each is accepted. The screen text is then required to match the code that was
    // actually set.
    EXPECT_TRUE(LmLastCode() == kLmMet || LmLastCode() == kLmRelative || LmLastCode() == kLmConstrained)
        << c.name << " " << LmLastCode();
    EXPECT_TRUE(Shown("   Optimization terminated " + std::string(LmEndText(LmLastCode())))) << c.name;
    EXPECT_EQ(common::errorWords().status, 0);
  }
}

// For linear residuals the Gauss-Newton model is exact, so a single step reaches the minimum up to
// the damping. The run therefore ends on the refused iteration limit and not on convergence, yet
// the point already agrees with LAPACK.
TEST_F(LevMarTest, LinearLeastSquaresInOneIteration) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("linear_ls", fn));
  const std::vector<double> expected = LapackLeastSquares(fn.residuals, 3);
  TestObjective objective(fn.vars, fn.residuals);
  optCtl().iterations = 1; // the host grants no more (slot 3 answers 0)
  Run(objective);
  EXPECT_EQ(LmLastCode(), kLmIterations);
  EXPECT_TRUE(Shown("   Iterations limit has not been increased  "));
  // The damping 1e-8 trace biases the step by about 1e-5 of this system's condition.
  const std::vector<double> v = objective.values();
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(v[i], expected[i], 1e-4) << i;
  EXPECT_EQ(optSpec().iterations, 1);
}

TEST_F(LevMarTest, FirstTrialIsTheGaussNewtonStepWithTheLeastDamping) {
  // rosen_res from (-1.2, 1): J dv = -r gives dv = (2.2, -4.84), inside the box. In t = (v + 10) /
  // 20 + 1 the first trial solves (H + 1e-8 trace(H) I) d = -J^T r with H = J^T J, J = 20 dr/dv.
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosen_res", fn));
  std::vector<std::vector<double>> seen;
  // The wrapper records each point before evaluating it, which exposes the trial points that the
  // optimiser itself does not return.
  TestObjective objective(fn.vars,
                          [&](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
                            seen.emplace_back(v.begin(), v.end());
                            testing::RosenRes(v, r, j);
                          });
  Run(objective);
  // Evaluations at the start point leave v1 at -1.2. The first recorded point more than 1e-3 away
  // from it is the first trial.
  const auto moved = std::find_if(seen.begin(), seen.end(),
                                  [](const std::vector<double> &v) { return std::fabs(v[0] + 1.2) > 1e-3; });
  ASSERT_NE(moved, seen.end());
  std::vector<double> r, jac;
  testing::RosenRes(std::vector<double>{-1.2, 1.0}, r, jac);
  // Builds the normal equations in t by hand. The box is 20 wide, so dr/dt = 20 dr/dv: the
  // gradient takes a factor 20 and the matrix 20 * 20 = 400.
  double h[4] = {0.0, 0.0, 0.0, 0.0}, b[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 2; ++i) {
      b[i] -= r[static_cast<size_t>(k)] * 20.0 * jac[static_cast<size_t>(2 * k + i)];
      for (int j = 0; j < 2; ++j)
        h[i + 2 * j] += 400.0 * jac[static_cast<size_t>(2 * k + i)] * jac[static_cast<size_t>(2 * k + j)];
    }
  const double mu = 1e-8 * (h[0] + h[3]);
  h[0] += mu;
  h[3] += mu;
  // dgesv overwrites b with the step. The matrix is symmetric, so its storage order does not
  // matter here.
  int n = 2, one = 1, ipiv[2], info = 0;
  dgesv_(&n, &one, h, &n, ipiv, b, &n, &info);
  ASSERT_EQ(info, 0);
  // Both sides leave out the constant 1 of t, which cancels. For v1 the start is (-1.2 + 10) / 20
  // = 0.44 and the step 2.2 / 20 = 0.11, giving 0.55, which is v1 = 1.
  for (int i = 0; i < 2; ++i)
    EXPECT_NEAR(((*moved)[static_cast<size_t>(i)] + 10.0) / 20.0,
                ((i == 0 ? -1.2 : 1.0) + 10.0) / 20.0 + b[i], 1e-6)
        << i;
  EXPECT_NEAR((*moved)[0], 1.0, 1e-3) << "the Gauss-Newton step";
  EXPECT_NEAR((*moved)[1], -3.84, 1e-3);
}

// The comparison with 10.0 is exact: a variable cut at the box has to be placed on the limit
// itself, not on a value rounded back from t. The second variable must still reach its own minimum
// after the first is stopped.
TEST_F(LevMarTest, StepCutByTheBoxLandsOnTheBound) {
  // r = v1 - 20 wants v1 beyond its upper limit 10; v2 is free with its minimum at 1.
  TestObjective objective({{0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}},
                          [](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
                            r = {v[0] - 20.0, v[1] - 1.0};
                            j = {1.0, 0.0, 0.0, 1.0};
                          });
  Run(objective);
  const std::vector<double> v = objective.values();
  EXPECT_EQ(v[0], 10.0) << "exactly on its bound";
  EXPECT_NEAR(v[1], 1.0, 1e-5);
  EXPECT_EQ(LmLastCode(), kLmConstrained);
  EXPECT_TRUE(Shown(" At Limit "));
}

// At the start the first residual is 10 - 20 = -10 with derivative 1, so descent would raise v1
// past its upper limit. The objective notes any evaluated point with v1 off 10, so even a refused
// trial that moved it would fail the test.
TEST_F(LevMarTest, VariableOnItsBoundWithGradientOutwardStaysFrozen) {
  std::vector<double> firstMoved;
  TestObjective objective({{10.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}},
                          [&](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
                            if (v[0] != 10.0 && firstMoved.empty())
                              firstMoved.assign(v.begin(), v.end());
                            r = {v[0] - 20.0 + 0.1 * v[1], v[1] - 1.0};
                            j = {1.0, 0.1, 0.0, 1.0};
                          });
  Run(objective);
  EXPECT_TRUE(firstMoved.empty()) << "v1 left its bound";
  EXPECT_EQ(objective.values()[0], 10.0);
  EXPECT_TRUE(Shown(" At Limit "));
}

// At the zero start r = -1, so b = -J^T r = (1, 2, 3). Moving v3 alone solves 3 v3 = 1, hence 1/3.
// The limit of one iteration keeps later steps from moving the other variables.
TEST_F(LevMarTest, FewerResidualsThanVariablesMovesTheLargestGradient) {
  // One residual of three variables: |b| is largest for v3, so only v3 moves in the first step.
  TestObjective objective(
      {{0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}},
      [](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
        r = {v[0] + 2.0 * v[1] + 3.0 * v[2] - 1.0};
        j = {1.0, 2.0, 3.0};
      });
  optCtl().iterations = 1;
  Run(objective);
  const std::vector<double> v = objective.values();
  EXPECT_EQ(v[0], 0.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_NEAR(v[2], 1.0 / 3.0, 1e-5);
}

TEST_F(LevMarTest, EndsAtTheTargetAndOnASmallDecrease) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("frot", fn));
  {
    TestObjective objective(fn.vars, fn.residuals);
    Run(objective);
    EXPECT_EQ(LmLastCode(), kLmRelative) << "the local minimum of frot";
  }
  screen_.clear();
  ASSERT_TRUE(testing::FindTestFunction("rosen_res", fn));
  TestObjective objective(fn.vars, fn.residuals);
  // X[0] carries the target. It is set again after Prepare so that it holds when LevMarOpt starts,
  // which is why this case spells out the call and does not use Run.
  optSpec().X[0] = 1e-3f;
  objective.Prepare(kOptimiserLevMar);
  optSpec().X[0] = 1e-3f;
  const size_t n = 2;
  std::vector<double> a(n * n), h(n * n), b(n), t(n), d(n), tp(n);
  std::vector<int32_t> piv(n);
  LevMarOpt(a, h, b, t, d, tp, piv, 2);
  EXPECT_EQ(LmLastCode(), kLmMet);
  EXPECT_LE(F(objective, fn.residuals), 1e-3);
  EXPECT_TRUE(Shown("   All specifications are met  "));
}

TEST_F(LevMarTest, FactorisationStoppedEveryTimeIsIllConditioned) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosen_res", fn));
  TestObjective objective(fn.vars, fn.residuals);
  // The stop object must stay in scope during Run, because the factorisation has to fail at each
  // damping tried before the run may end as ill-conditioned.
  common::StopAfter stop(1);
  Run(objective);
  EXPECT_EQ(LmLastCode(), kLmIllConditioned);
  EXPECT_TRUE(Shown("   Ill-conditioned Hessian matrix encountered  "));
}

TEST_F(LevMarTest, StopAndHarmonicBalanceFailure) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("misra1a", fn));
  struct Case {
    int32_t state, code;
    bool endingReport;
  };
  // A stop request ends the run without the ending report, while a failed solve still prints it.
  // In both cases the evaluation count must stay at 4, the number given to the injection.
  for (const Case &c : {Case{kNlStopped, kLmInterrupted, false}, Case{-1, kLmHbFailed, true}}) {
    screen_.clear();
    TestObjective objective(fn.vars, fn.residuals);
    objective.Inject(Injection{4, 0, c.state, false});
    Run(objective);
    EXPECT_EQ(LmLastCode(), c.code);
    EXPECT_EQ(objective.evaluations(), 4) << "nothing is evaluated after the end";
    EXPECT_EQ(Shown("Ending Objective Function"), c.endingReport);
    // The stop word is shared state; left set, it would reach the next case.
    linRunState().stopWord = 0;
  }
}

TEST_F(LevMarTest, NoResidualsEndBeforeAnyEvaluation) {
  // This objective supplies a scalar value with its gradient and no residuals, so least squares
  // has nothing to work on. The run must report that before evaluating anything.
  TestObjective objective({{0.0, -1.0, 1.0, kBounded}}, [](std::span<const double>, std::span<double> g) {
    g[0] = 0.0;
    return 1.0;
  });
  common::MessageCapture capture;
  Run(objective);
  EXPECT_EQ(objective.evaluations(), 0);
  EXPECT_EQ(common::errorWords().status, mk::kLmNoResiduals);
  EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kLmNoResiduals), common::kSevError));
}

TEST_F(LevMarTest, MoreResidualsThanAnnouncedAreAllKept) {
  // 300 residuals of a straight-line fit while the count announced 10.
  const ResidualFn line = [](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
    r.clear();
    j.clear();
    for (int k = 0; k < 300; ++k) {
      const double x = 0.01 * k;
      r.push_back(v[0] + v[1] * x - (0.5 + 1.5 * x + 0.01 * std::sin(7.0 * k)));
      j.insert(j.end(), {1.0, x});
    }
  };
  TestObjective objective({{0.0, -10.0, 10.0, kBounded}, {0.0, -10.0, 10.0, kBounded}}, line);
  objective.Prepare(kOptimiserLevMar);
  // The size is set after Prepare so that the arrays start too small for the 300 residuals, and
  // the run has to grow them.
  lmState().Size(10);
  std::vector<double> a(4), h(4), b(2), t(2), d(2), tp(2);
  std::vector<int32_t> piv(2);
  LevMarOpt(a, h, b, t, d, tp, piv, 2);
  EXPECT_EQ(lmState().counter, 300);
  ASSERT_GE(lmState().r.size(), 300u);
  const std::vector<double> expected = LapackLeastSquares(line, 2);
  const std::vector<double> v = objective.values();
  EXPECT_NEAR(v[0], expected[0], 1e-5);
  EXPECT_NEAR(v[1], expected[1], 1e-5);
  std::vector<double> r, jac;
  line(v, r, jac);
  // Comparing the last residual, at index 299, with a fresh evaluation at the final variables
  // shows that the tail was kept and belongs to the end point.
  EXPECT_DOUBLE_EQ(lmState().r[299], r[299]);
}

TEST_F(LevMarTest, PeriodicReanalysis) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosen_res", fn));
  struct Case {
    int32_t period;
    bool fail;
    int32_t fullAnalyses, warnings;
  };
  // A failed re-analysis switches off the later ones and the final one; a period of 0 leaves only
  // the final analysis.
  for (const Case &c : {Case{2, true, 1, 1}, Case{0, false, 1, 0}}) {
    // Each case gets a new objective, so its count of full analyses starts afresh. In the failing
    // case the count of 1 is the failed analysis itself; in the other it is the final one.
    TestObjective objective(fn.vars, fn.residuals);
    if (c.fail)
      objective.FailFullAnalysis(1);
    circuit().iterLimit = c.period;
    common::MessageCapture capture;
    Run(objective);
    EXPECT_EQ(objective.fullAnalyses(), c.fullAnalyses) << c.period;
    const std::string warning = common::msg_fmt_context(common::errmsg_text(mk::kOptReanalysisFailed), 2);
    EXPECT_EQ(capture.contains(warning, common::kSevWarning), c.warnings == 1) << capture.texts();
    EXPECT_EQ(common::errorWords().status, 0);
    // The flag must be back at 0 in both cases, since a later evaluation would otherwise still be
    // marked as a full analysis.
    EXPECT_EQ(circuit().FullAnalysis, 0);
    EXPECT_LE(F(objective, fn.residuals), 1e-9) << "the run went on";
  }
}

// The unconstrained minimum is at 5, inside the undefined region, so the steps keep aiming into
// it. Comparisons with NaN are false, so a trial must be accepted only on a proven decrease.
TEST_F(LevMarTest, NotANumberResidualsAreRefusedTrials) {
  // Residuals turn into no number right of v = 2: the run stays left of it and ends.
  TestObjective objective({{0.0, -10.0, 10.0, kBounded}},
                          [](std::span<const double> v, std::vector<double> &r, std::vector<double> &j) {
                            r = {v[0] > 2.0 ? std::nan("") : v[0] - 5.0};
                            j = {1.0};
                          });
  Run(objective);
  EXPECT_LE(objective.values()[0], 2.0);
  EXPECT_FALSE(std::isnan(EndingF()));
  EXPECT_NE(LmLastCode(), 0);
}

} // namespace
} // namespace qjeng
