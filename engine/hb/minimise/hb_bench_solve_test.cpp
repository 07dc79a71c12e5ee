// The point solve converging synthetic benches end to end, against truths computed apart from the
// harmonic-balance machinery: the manufactured diodes' closed-form states, and the driven diode's
// steady state by Runge-Kutta shooting and a direct DFT; once with a plain Newton iteration in
// place of the minimiser, once with the engine's own minimiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/testing/point_bench.h"
#include "engine/hb/testing/shooting.h"
#include "engine/hb/testing/test_newton.h"

namespace qjeng {
namespace {

constexpr int32_t kShootingSteps = 1 << 15;

struct Solved {
  int32_t status = -9;
  double dc = 0.0, ehb = 0.0;
  std::vector<std::complex<double>> lines;
};

Solved SolveBench(const std::string &name, bool engineMinimiser) {
  const testing::SyntheticBench bench = *testing::FindSyntheticBench(name);
  testing::BenchServices services;
  testing::PointArrays p;
  testing::PreparePoint(bench, services, false, p);
  if (!engineMinimiser)
    services.minimiser = testing::TestNewton;
  Solved s;
  s.status = testing::SolvePoint(p);
  s.dc = portState().at(1).dc;
  s.ehb = hbResid().error;
  for (int32_t k = 1; k <= bench.bench.lines; ++k)
    s.lines.push_back(portState().at(1).line(k));
  return s;
}

// The largest line current of the closed form: R times it is the source's departure from the
// port voltage, so |E_k - V_k| / R.
double LargestPortCurrent(const testing::SyntheticBench &b) {
  double largest = std::abs(b.sourceDc - b.exactDc) / testing::kBenchSeriesR;
  for (size_t k = 0; k < b.exactLines.size(); ++k)
    largest = std::max(largest, std::abs(b.sourceLines[k] - b.exactLines[k]) / testing::kBenchSeriesR);
  return largest;
}

TEST(HbBenchSolve, ManufacturedDiodesReachTheirClosedForms) {
  for (const std::string name : {"diode1t", "diode2t"}) {
    SCOPED_TRACE(name);
    const testing::SyntheticBench b = *testing::FindSyntheticBench(name);
    const Solved s = SolveBench(name, false);
    ASSERT_EQ(s.status, 0);
    EXPECT_EQ(SolveStopReason(), kReasonConverged);
    EXPECT_NEAR(s.dc, b.exactDc, 1e-10);
    for (size_t k = 0; k < b.exactLines.size(); ++k)
      EXPECT_LT(std::abs(s.lines[k] - b.exactLines[k]), 1e-10) << "line " << k + 1;
    EXPECT_LT(s.ehb, 1e-12 * LargestPortCurrent(b));
  }
}

TEST(HbBenchSolve, DrivenDiodeMatchesTheShootingSteadyState) {
  const testing::SyntheticBench b = *testing::FindSyntheticBench("diode_drive");
  double dc = 0.0, dcFine = 0.0;
  std::vector<std::complex<double>> ref, fine;
  testing::ShootingSteadyState(b, kShootingSteps, 6, dc, ref);
  testing::ShootingSteadyState(b, 2 * kShootingSteps, 6, dcFine, fine);
  // The reference itself is settled: halving the step moves no line by more than 1e-12.
  EXPECT_LT(std::abs(dc - dcFine), 1e-12);
  for (size_t k = 0; k < ref.size(); ++k)
    EXPECT_LT(std::abs(ref[k] - fine[k]), 1e-12) << "line " << k + 1;
  const Solved s = SolveBench("diode_drive", false);
  ASSERT_EQ(s.status, 0);
  const double scale = std::abs(ref[0]);
  EXPECT_LT(std::abs(s.dc - dc), 1e-10 * scale);
  for (size_t k = 0; k < ref.size(); ++k)
    EXPECT_LT(std::abs(s.lines[k] - ref[k]), 1e-10 * scale) << "line " << k + 1;
  // Its lines fall by about four each.
  for (size_t k = 1; k < ref.size(); ++k)
    EXPECT_GT(std::abs(ref[k - 1]) / std::abs(ref[k]), 2.0) << "line " << k + 1;
}

TEST(HbBenchSolve, EngineMinimiserReachesTheSameStates) {
  for (const std::string name : {"diode1t", "diode2t", "diode_drive"}) {
    SCOPED_TRACE(name);
    const Solved newton = SolveBench(name, false);
    const Solved engine = SolveBench(name, true);
    ASSERT_EQ(newton.status, 0);
    ASSERT_EQ(engine.status, 0);
    EXPECT_NEAR(engine.dc, newton.dc, 1e-9);
    for (size_t k = 0; k < newton.lines.size(); ++k)
      EXPECT_LT(std::abs(engine.lines[k] - newton.lines[k]), 1e-9) << "line " << k + 1;
  }
}

} // namespace
} // namespace qjeng
