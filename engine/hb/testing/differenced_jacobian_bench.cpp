// Differenced Jacobian columns with the moved device evaluated alone (Arg 1, the engine's way)
// against every device evaluated at every moved state (Arg 0, the plain reference), on the cold
// run of the two-diode limiter (14 harmonics of 1 GHz) through the library: first with analytic
// derivatives off, so that every Newton Jacobian is differenced; then as a user runs it, where only
// Newton's fall-back after a restore builds one by differences. Both give the same numbers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "qjeng.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// A copy of the limiter in a folder of its own, with `ctrl` appended.
fs::path LimiterCopy(const std::string &name, const std::string &ctrl) {
  const fs::path dir = fs::temp_directory_path() / "differenced_jacobian_bench";
  fs::create_directories(dir);
  const fs::path copy = dir / (name + ".ckt");
  fs::copy_file(fs::path(ORV_SOURCE_DIR) / "engine/api/testdata/limiter.ckt", copy,
                fs::copy_options::overwrite_existing);
  if (!ctrl.empty())
    std::ofstream(copy, std::ios::app) << "CTRL\n  " << ctrl << "\nEND\n";
  return copy;
}

void Run(benchmark::State &state, const fs::path &ckt) {
  const bool alone = state.range(0) == 1;
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  EngineCallbacks cb{};
  ClearEngineCallbacks(&cb);
  cb.messages = [](MessageList *) {};
  const fs::path dsp = fs::path(ckt).replace_extension("dsp");
  differenceDeviceAlone() = alone;
  int result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(dsp);
    hbState().pointCounter = hbState().iterationCounter = 0;
    state.ResumeTiming();
    result = NonlinearAnalysis(ckt.c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
  }
  differenceDeviceAlone() = true;
  if (result != 10)
    state.SkipWithError("the run did not converge");
  state.SetLabel(alone ? "device alone" : "every device");
}

void BM_LimiterAnalyticOff(benchmark::State &state) { Run(state, LimiterCopy("lim_anader0", "anader 0")); }
BENCHMARK(BM_LimiterAnalyticOff)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LimiterDefault(benchmark::State &state) { Run(state, LimiterCopy("lim", "")); }
BENCHMARK(BM_LimiterDefault)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qjeng
