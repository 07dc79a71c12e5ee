// The statistical evaluation of 200 samples, each a solve of a 100-section LC ladder beside the
// series resistor of testing/series_yield.h: every sample analysed in full (the reference) against
// the quadratic response-surface model, which analyses 2m+1 = 3 times and evaluates the model per
// sample.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/optim/ana_eval.h"
#include "engine/optim/resp_model.h"
#include "engine/optim/testing/series_yield.h"

namespace qjeng {
namespace {

using C = std::complex<double>;
constexpr int32_t kSections = 100;
constexpr int32_t kSamples = 200;

std::vector<test::Rec> Ladder() {
  const double omega = 2.0 * common::kPi * 1e9;
  std::vector<test::Rec> r;
  r.push_back({-2, {}, {}, kSections + 1});
  for (int32_t k = 1; k <= kSections; ++k) {
    r.push_back({1, {k, k + 1}, 1.0 / C(0.0, omega * 5e-9)});
    r.push_back({1, {k + 1, 0}, C(0.0, omega * 2e-12)});
  }
  r.push_back({202, {1, 0, kSections + 1, 0}, {}, 100});
  return r;
}

void Yield(benchmark::State &state, int32_t model) {
  test::SeriesWalk walk;
  walk.records = Ladder();
  for (auto _ : state) {
    test::PlantSeriesYield(0.1f, kSections + 1);
    statOpt().statIterLimit() = static_cast<float>(kSamples);
    statOpt().statSwitch() = static_cast<float>(model);
    optSpec().evaluations = -1;
    EvaluateCircuitObjective(walk);
    benchmark::DoNotOptimize(statOpt().yieldEstimate());
  }
  if (common::errorWords().status != 0 || statOpt().yieldEstimate() != 71.0f)
    state.SkipWithError("the evaluation failed");
  state.counters["solves"] = static_cast<double>(walk.solves) / static_cast<double>(state.iterations());
}

void BM_YieldFullAnalysis(benchmark::State &state) { Yield(state, 0); }
void BM_YieldQuadraticModel(benchmark::State &state) { Yield(state, kModelQuadratic); }
BENCHMARK(BM_YieldFullAnalysis);
BENCHMARK(BM_YieldQuadraticModel);

} // namespace
} // namespace qjeng
