// The stability check of a found oscillation on the cross-coupled pair of examples/hb/osc_pair.ckt
// (twenty-five harmonics: a pencil of order 204): the check as the search makes it (the few
// eigenvalues near each offset by shift and invert) against the whole pencil's eigenvalues at every
// offset as the plain reference. The pair is solved once by the library's oscillator analysis; each
// check starts from the state that run left.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/hb/osc/osc_stability.h"
#include "qjeng.h"

namespace qjeng {
namespace {

// The pair solved once for all the benchmarks; false where the run did not end at an oscillation.
bool PairSolved() {
  static const bool solved = [] {
    const std::string file = (std::filesystem::path(ORV_EXAMPLES) / "hb" / "osc_pair.ckt").string();
    NonlinearEngineOptions options{};
    GetDefaultNonlinearEngineOptions(&options);
    EngineCallbacks cb{};
    ClearEngineCallbacks(&cb);
    const int result = NonlinearAnalysis(file.c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
    return result == 10 && !oscStabilityRecord().empty() && oscStabilityRecord().back().checked;
  }();
  return solved;
}

void Check(benchmark::State &state, bool fullScan) {
  if (!PairSolved()) {
    state.SkipWithError("the pair's oscillation was not found");
    return;
  }
  for (auto _ : state) {
    OscStability v;
    int32_t status = 0;
    CheckOscStability(v, status, fullScan);
    if (status != 0 || !v.checked) {
      state.SkipWithError("the check did not judge the solution");
      return;
    }
    benchmark::DoNotOptimize(v.exponents.data());
  }
}

void BM_OscStabilityNearOffsets(benchmark::State &state) { Check(state, false); }
void BM_OscStabilityWholePencil(benchmark::State &state) { Check(state, true); }

BENCHMARK(BM_OscStabilityNearOffsets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OscStabilityWholePencil)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qjeng
