// Time-domain responses: plan checks, the time axis, the window rules, a pure delay, a first-order
// low-pass and the pulse fold's point count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/linear/responses/testing/time_plan.h"
#include "engine/linear/responses/time_response.h"

namespace qjeng {
namespace {

constexpr int kN = test::kTimePlanFreqs;
constexpr double kDf = test::kTimePlanStep;

using Plan = test::TimePlan;

struct Samples {
  std::vector<double> re, im;
};

template <class H> Samples sampled(H h) {
  Samples s;
  for (int j = 0; j < kN; ++j) {
    const std::complex<double> v = h(j * kDf);
    s.re.push_back(v.real());
    s.im.push_back(v.imag());
  }
  return s;
}

TEST(TimeResponse, PlanAndAxis) {
  Plan plan;
  EXPECT_EQ(TimeDomKind(), 1);
  EXPECT_EQ(NTimePts(), 2 * kN);
  std::vector<double> t(2 * kN);
  int32_t ntime = -1;
  TimeAxis(kN, ntime, t);
  EXPECT_EQ(ntime, 2 * kN);
  EXPECT_NEAR(t[0], -0.125 / kDf, 1e-6 / kDf);
  // A list that does not match the plan gives nothing and leaves y alone.
  std::vector<double> y(2 * kN, 7.0);
  const Samples s = sampled([](double) { return std::complex<double>(1.0); });
  double w = 0;
  ImpResp(kN - 1, s.re, s.im, w, ntime, y);
  EXPECT_EQ(ntime, 0);
  EXPECT_EQ(y[0], 7.0);
  TimeAxis(kN - 1, ntime, t);
  EXPECT_EQ(ntime, 0);
}

TEST(TimeResponse, PulseAxisStartsAtTheEighthOfItsSpan) {
  Plan plan(true);
  EXPECT_EQ(TimeDomKind(), 2);
  std::vector<double> t(32);
  int32_t ntime = 0;
  TimeAxis(kN, ntime, t);
  EXPECT_NEAR(t[0], -0.125 / kDf, 1e-6 / kDf);
}

TEST(TimeResponse, WindowRules) {
  Plan plan;
  const Samples s = sampled([](double) { return std::complex<double>(1.0); });
  std::vector<double> y(2 * kN);
  int32_t ntime = 0;
  const double bandwidth = (kN - 1) * kDf + kDf;
  const double h = 2.1972246 / (2.0 * common::kPi * bandwidth);
  double w = -1.0;
  ImpResp(kN, s.re, s.im, w, ntime, y);
  EXPECT_NEAR(w, h, 1e-6 * h);
  w = 0.5 * h;
  ImpResp(kN, s.re, s.im, w, ntime, y);
  EXPECT_EQ(w, 0.0);
  w = 1.0;
  ImpResp(kN, s.re, s.im, w, ntime, y);
  EXPECT_NEAR(w, 1.25 / kDf, 1e-6 / kDf);
}

TEST(TimeResponse, PureDelayPeaksAtItsDelay) {
  Plan plan;
  const double dt = freqDef().dt, tau = 40 * dt;
  const Samples s = sampled([&](double f) { return std::polar(1.0, -2.0 * common::kPi * f * tau); });
  std::vector<double> y(2 * kN);
  int32_t ntime = 0;
  double w = -1.0;
  ImpResp(kN, s.re, s.im, w, ntime, y);
  ASSERT_EQ(ntime, 2 * kN);
  const auto peak = std::max_element(y.begin(), y.end()) - y.begin();
  const double t = static_cast<double>(peak) * dt - 0.125 / kDf;
  EXPECT_NEAR(t, tau, 1.01 * dt);
}

TEST(TimeResponse, StepOfALowPassSettlesAtItsDcGain) {
  Plan plan;
  const double fc = 4e7;
  const Samples s = sampled([&](double f) { return 1.0 / std::complex<double>(1.0, f / fc); });
  std::vector<double> imp(2 * kN), step(2 * kN);
  int32_t ntime = 0;
  double w = -1.0;
  ImpResp(kN, s.re, s.im, w, ntime, imp);
  w = -1.0;
  StepResp(kN, s.re, s.im, w, ntime, step);
  ASSERT_EQ(ntime, 2 * kN);
  EXPECT_NEAR(step[0], 0.5 * freqDef().dt * imp[0], 1e-12);
  EXPECT_NEAR(step[static_cast<size_t>(ntime - 1)], 1.0, 0.05);
}

TEST(TimeResponse, PulseFoldNeedsPointsAroundTheCarrier) {
  Plan plan(true);
  freqDef().timePoints = 256; // N2 = 128 needs 255 points, only 64 given
  const Samples s = sampled([](double) { return std::complex<double>(1.0); });
  std::vector<double> y(256, 3.0);
  int32_t ntime = 0;
  double w = 0;
  PulseResp(kN, s.re, s.im, w, ntime, y);
  EXPECT_EQ(ntime, 0);
  EXPECT_EQ(y[0], 3.0);
  freqDef().timePoints = 64; // N2 = 32: 63 points around the carrier at point 33
  PulseResp(kN, s.re, s.im, w, ntime, y);
  EXPECT_EQ(ntime, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE(std::isfinite(y[static_cast<size_t>(i)]));
}

} // namespace
} // namespace qjeng
