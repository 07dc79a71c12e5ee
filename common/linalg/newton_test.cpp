#include "common/linalg/newton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/stop_fake.h"

namespace common {
namespace {

// The caller's side of the protocol: owns every array and evaluates what is asked.
struct Driver {
  using Fn = std::function<void(const std::vector<double> &, std::vector<double> &, std::vector<double> *)>;
  int32_t n;
  Fn eval;
  std::vector<double> x, F, A, tol, bound, work;
  std::vector<int32_t> ipiv;
  NewtonState state;
  int32_t counter = 0, request = kNewtonStart, info = 0;
  double lambda0 = 1.0;

  Driver(std::vector<double> x0, Fn f, double tolerance = 1e-12, double stepBound = 1e6)
      : n(static_cast<int32_t>(x0.size())), eval(std::move(f)), x(std::move(x0)), F(n), A(n * n + 1),
        tol(n, tolerance), bound(n, stepBound), work(2 * n + 1), ipiv(n + 1) {}

  void call() {
    RevComNewton(x, F, A, std::max(n, 1), n, lambda0, tol, bound, counter, request, info, ipiv, work,
                 state.reals, state.flags);
  }

  // Runs to convergence, a failure or the counter limit; the number of Jacobians asked for.
  int32_t run(int32_t limit) {
    int32_t jacobians = 0;
    request = kNewtonStart;
    call();
    while (info == 0 && counter <= limit && request != kNewtonDone) {
      std::vector<double> jac(n * n);
      eval(x, F, request == kNewtonJacobian ? &jac : nullptr);
      if (request == kNewtonJacobian) {
        ++jacobians;
        std::copy(jac.begin(), jac.end(), A.begin());
      }
      call();
    }
    return jacobians;
  }
};

void linear2(const std::vector<double> &x, std::vector<double> &F, std::vector<double> *J) {
  F[0] = 3 * x[0] + x[1] - 9;
  F[1] = x[0] + 2 * x[1] - 8;
  if (J)
    *J = {3, 1, 1, 2};
}

void rosenbrock(const std::vector<double> &x, std::vector<double> &F, std::vector<double> *J) {
  F[0] = 10 * (x[1] - x[0] * x[0]);
  F[1] = 1 - x[0];
  if (J)
    *J = {-20 * x[0], -1, 10, 0};
}

void powell(const std::vector<double> &x, std::vector<double> &F, std::vector<double> *J) {
  const double s5 = std::sqrt(5.0), s10 = std::sqrt(10.0);
  F[0] = x[0] + 10 * x[1];
  F[1] = s5 * (x[2] - x[3]);
  F[2] = (x[1] - 2 * x[2]) * (x[1] - 2 * x[2]);
  F[3] = s10 * (x[0] - x[3]) * (x[0] - x[3]);
  if (!J)
    return;
  std::vector<double> &j = *J; // column-major
  j.assign(16, 0.0);
  j[0] = 1, j[4] = 10;
  j[9] = s5, j[13] = -s5;
  j[6] = 2 * (x[1] - 2 * x[2]), j[10] = -4 * (x[1] - 2 * x[2]);
  j[3] = 2 * s10 * (x[0] - x[3]), j[15] = -2 * s10 * (x[0] - x[3]);
}

TEST(Newton, KnownRootsWithinTheCounterLimit) {
  Driver lin({0.0, 0.0}, linear2);
  EXPECT_EQ(lin.run(100), 1);
  EXPECT_EQ(lin.request, kNewtonDone);
  EXPECT_NEAR(lin.x[0], 2.0, 1e-12);
  EXPECT_NEAR(lin.x[1], 3.0, 1e-12);

  Driver ros({-1.2, 1.0}, rosenbrock, 1e-10);
  ros.run(1000);
  EXPECT_EQ(ros.request, kNewtonDone);
  EXPECT_LE(ros.counter, 1000);
  EXPECT_NEAR(ros.x[0], 1.0, 1e-8);
  EXPECT_NEAR(ros.x[1], 1.0, 1e-8);

  Driver pow({3.0, -1.0, 0.0, 1.0}, powell, 1e-10);
  pow.run(1000);
  EXPECT_EQ(pow.info, 0);
  EXPECT_LE(pow.counter, 1001);
  for (double v : pow.x)
    EXPECT_LT(std::abs(v), 1e-2);
}

TEST(Newton, ResidualWithinToleranceAtFirstEvaluationAndEmptySystem) {
  Driver d({2.0, 3.0}, linear2, 1e-9);
  d.call();
  EXPECT_EQ(d.request, kNewtonResidual);
  EXPECT_EQ(d.counter, 1);
  linear2(d.x, d.F, nullptr);
  d.call();
  EXPECT_EQ(d.request, kNewtonDone);
  EXPECT_EQ(d.counter, 1);

  Driver empty({}, [](const auto &, auto &, auto *) {});
  empty.call();
  empty.call();
  EXPECT_EQ(empty.request, kNewtonDone);
}

// Drives one Jacobian step by hand: F(x) = x - target with identity Jacobian.
struct Manual {
  Driver d;
  explicit Manual(std::vector<double> x0, std::vector<double> bounds)
      : d(std::move(x0), [](const auto &, auto &, auto *) {}) {
    d.bound = std::move(bounds);
    d.call(); // start
  }
  void give(std::vector<double> F) {
    d.F = std::move(F);
    if (d.request == kNewtonJacobian) {
      std::fill(d.A.begin(), d.A.end(), 0.0);
      for (int32_t i = 0; i < d.n; ++i)
        d.A[i * d.n + i] = 1.0;
    }
    d.call();
  }
};

TEST(Newton, BoundedStepHalvingAndInterpolation) {
  Manual m({0.0, 0.0}, {1.0, 100.0});
  m.give({4.0, 2.0}); // accepted point, norm sqrt(20)
  EXPECT_EQ(m.d.request, kNewtonJacobian);
  m.give({4.0, 2.0}); // Jacobian I: d = (4, 2)
  ASSERT_EQ(m.d.request, kNewtonTrial);
  EXPECT_DOUBLE_EQ(m.d.x[0], -1.0); // beyond its bound: moves by exactly the bound
  EXPECT_DOUBLE_EQ(m.d.x[1], -2.0); // lambda 1: the full correction
  m.give({5.0, 5.0});               // norm grew: halving
  ASSERT_EQ(m.d.request, kNewtonTrial);
  EXPECT_DOUBLE_EQ(m.d.state.reals[1], 0.5);
  EXPECT_DOUBLE_EQ(m.d.x[0], -0.5); // lambda * bound
  EXPECT_DOUBLE_EQ(m.d.x[1], -0.5); // a quarter of the correction
  m.give({5.0, 5.0});               // still no decrease: interpolation
  ASSERT_EQ(m.d.request, kNewtonTrial);
  EXPECT_EQ(m.d.state.flags[1], 2);
  const double muAfter = m.d.state.reals[1];
  m.give({6.0, 6.0}); // third trial no better: accepted, new Jacobian
  EXPECT_EQ(m.d.request, kNewtonJacobian);
  EXPECT_DOUBLE_EQ(m.d.state.reals[1], std::max(0.2 * muAfter, 0.05));
  EXPECT_GE(m.d.state.reals[1], 0.05);
  EXPECT_EQ(m.d.state.flags[0], 0);
}

TEST(Newton, InterpolationFallbacks) {
  struct Case {
    double r0, phi1, phi2; // norms at the accepted point and the two failed trials
    double expectLambda;   // lambda after the interpolation, starting from lambda 1
  };
  // Logarithms (0, 1, 2) lie on a line: sigma 0.2, mu 0.1 at lambda 0.5. (0, 1, 1.9) gives
  // mu 5.25 and (0, 1, 3) a negative mu, both falling back to 0.2 lambda; (0, 0.5, 3) gives
  // sigma 0.25, mu 0.125.
  for (Case c :
       {Case{1.0, std::exp(1.0), std::exp(2.0), 0.1}, Case{1.0, std::exp(1.0), std::exp(1.9), 0.1},
        Case{1.0, std::exp(1.0), std::exp(3.0), 0.1}, Case{1.0, std::exp(0.5), std::exp(3.0), 0.125}}) {
    Manual m({0.0}, {1e9});
    m.give({c.r0});
    m.give({c.r0});
    m.give({c.phi2}); // first failed trial: R2
    m.give({c.phi1}); // second failed trial at half lambda
    EXPECT_NEAR(m.d.state.reals[1], c.expectLambda, 1e-12);
  }
}

TEST(Newton, ChordStepsReuseTheFactorsAfterASufficientDecrease) {
  Manual m({0.0}, {1e9});
  m.give({1.0});
  m.give({1.0}); // Jacobian
  m.give({0.1}); // sufficient decrease: next step without a Jacobian
  EXPECT_EQ(m.d.request, kNewtonTrial);
  EXPECT_EQ(m.d.state.flags[0], 1);
}

TEST(Newton, UnknownRequestOnlyCountsAndRestartAsksForAJacobian) {
  Driver d({1.0}, [](const auto &, auto &, auto *) {});
  d.request = 17;
  d.counter = 5;
  d.call();
  EXPECT_EQ(d.request, 17);
  EXPECT_EQ(d.counter, 6);
  d.request = kNewtonDone;
  d.call();
  EXPECT_EQ(d.request, kNewtonJacobian);
  EXPECT_EQ(d.counter, 1);
}

TEST(Newton, SingularJacobianAndStopKeepTheRequest) {
  MessageCapture capture;
  Manual m({0.0, 0.0}, {1.0, 1.0});
  m.give({1.0, 1.0});
  m.d.F = {1.0, 1.0};
  m.d.A = {1.0, 1.0, 1.0, 1.0};
  m.d.call();
  EXPECT_EQ(m.d.info, 2);
  EXPECT_EQ(m.d.request, kNewtonJacobian);
  {
    StopAfter stop(1);
    m.give({1.0, 1.0});
    EXPECT_EQ(m.d.info, kStopStatus);
    EXPECT_EQ(m.d.request, kNewtonJacobian);
  }
  EXPECT_TRUE(capture.records().empty());
}

TEST(Newton, Helpers) {
  const std::vector<double> v{3e200, 4e200};
  EXPECT_DOUBLE_EQ(ScaledNorm2(v, 2), 5e200);
  EXPECT_EQ(ScaledNorm2(std::vector<double>{0.0, 0.0}, 2), 0.0);
  EXPECT_TRUE(NewtConverged(std::vector<double>{1.0}, std::vector<double>{-1.0}, 1));
  EXPECT_FALSE(NewtConverged(std::vector<double>{NAN}, std::vector<double>{1.0}, 1));
  EXPECT_TRUE(NewtConverged({}, {}, 0));
  EXPECT_EQ(NewtStepLimit(0.5, 4.0, 1.0), 1.0);
  EXPECT_EQ(NewtStepLimit(0.5, -4.0, 1.0), -1.0);
  EXPECT_EQ(NewtStepLimit(0.5, 0.5, 1.0), 0.25);
}

} // namespace
} // namespace common
