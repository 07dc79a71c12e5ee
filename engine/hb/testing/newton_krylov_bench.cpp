// One point's Newton stage on a coupled algebraic system of 60 unknowns: the Newton-Krylov
// iteration with a block-diagonal preconditioner against the damped Newton iteration with its
// dense factored Jacobian as the plain reference. Then one analysis point of the diode examples
// (the rectifier and the two-tone mixer, hbtol 1e-10) through the library's nonlinear analysis on
// both paths: CTRL newton 0 (Newton-Krylov) and newton 1 (dense Newton).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/newton_krylov.h"
#include "engine/hb/testing/algebraic_stage.h"
#include "qjeng.h"

namespace qjeng {
namespace {

constexpr int32_t kUnknowns = 60;

// r_i = x_i^3 + x_i - c_i + 0.2 (x_{i+1} + x_{i-1}) with the root x = 1 everywhere.
void Chain(std::span<const double> x, std::span<double> r, std::span<double> J) {
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double left = i > 0 ? x[i - 1] : 1.0, right = i + 1 < n ? x[i + 1] : 1.0;
    r[i] = x[i] * x[i] * x[i] + x[i] - 2.0 + 0.2 * (left + right - 2.0);
  }
  if (J.empty())
    return;
  std::fill(J.begin(), J.end(), 0.0);
  for (size_t i = 0; i < n; ++i) {
    J[i + i * n] = 3.0 * x[i] * x[i] + 1.0;
    if (i > 0)
      J[i + (i - 1) * n] = 0.2;
    if (i + 1 < n)
      J[i + (i + 1) * n] = 0.2;
  }
}

void Words() {
  ctrlClearValues();
  testing::ResetMinimiserWords(1e-12);
  ctrlStoreValue(kOptHbTol, 1e-12);
}

void BM_NewtonKrylov(benchmark::State &state) {
  Words();
  const auto n = static_cast<size_t>(kUnknowns);
  std::vector<double> x, F(n), s(n), r(n), xt(n), Fs(n), xb(n),
      KW(static_cast<size_t>(KrylovWorkLength(kUnknowns, KrylovDimension(runOptions(), kUnknowns)))), DW;
  HbPointArrays arrays;
  for (auto _ : state) {
    testing::AlgebraicStage stage(kUnknowns, kUnknowns, Chain);
    stage.precond = testing::AlgebraicStage::Precond::kBlockDiagonal;
    stage.precondBlock = 4;
    x.assign(n, 1.6);
    stage.x = x;
    hbResid().error = stage.Error(x);
    hbState().iterationCounter = 0;
    int32_t status = 0;
    NewtonKrylov(arrays, runOptions(), DW, KrylovVectors{x, F, s, r, xt, Fs, xb, KW}, KrylovScratch{},
                 status);
    benchmark::DoNotOptimize(x[0]);
  }
}
BENCHMARK(BM_NewtonKrylov);

void BM_DenseNewtonReference(benchmark::State &state) {
  Words();
  const auto n = static_cast<size_t>(kUnknowns);
  std::vector<double> x, R(n), V(n), X0(n);
  std::vector<int32_t> piv(n);
  HbPointArrays arrays;
  for (auto _ : state) {
    testing::AlgebraicStage stage(kUnknowns, kUnknowns, Chain);
    x.assign(n, 1.6);
    stage.x = x;
    double F = stage.Error(x);
    hbState().iterationCounter = 0;
    int32_t status = 0;
    NEWTON(arrays, runOptions(), piv, x, R, V, X0, F, status);
    benchmark::DoNotOptimize(x[0]);
  }
}
BENCHMARK(BM_DenseNewtonReference);

// A copy of examples/hb/NAME.ckt with CTRL newton N, in a folder of its own (the run writes its
// files beside the circuit).
std::string ExampleCopy(const std::string &name, int newton) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "newton_krylov_bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / (name + "_newton" + std::to_string(newton) + ".ckt");
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / "hb" / (name + ".ckt"), copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(copy, std::ios::app) << "CTRL\n  newton " << newton << "\nEND\n";
  return copy.string();
}

// Arguments: the example (0 the rectifier, 1 the mixer) and the CTRL newton value.
void BM_ExamplePoint(benchmark::State &state) {
  const std::string name = state.range(0) == 0 ? "diode_rect" : "diode_mixer";
  const auto newton = static_cast<int>(state.range(1));
  const std::string path = ExampleCopy(name, newton);
  NonlinearEngineOptions options{};
  GetDefaultNonlinearEngineOptions(&options);
  options.hbtol = 1e-10f;
  EngineCallbacks cb{};
  // The run's messages (the mixer's not-converged warning on the Krylov path) on standard error.
  cb.messages = [](MessageList *list) {
    for (int32_t i = 0; list != nullptr && i < list->count; ++i)
      std::fprintf(stderr, "%s\n", list->records[i]->text);
  };
  int result = 0;
  for (auto _ : state) {
    // A run in a process that ran before starts where a fresh process would: the point and
    // iteration counters of the last run would make its results file an append to this one's.
    state.PauseTiming();
    hbState().pointCounter = hbState().iterationCounter = 0;
    state.ResumeTiming();
    result = NonlinearAnalysis(path.c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options, &cb);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(name + (newton == 0 ? " newton-krylov" : " dense newton") + " result " +
                 std::to_string(result));
}
BENCHMARK(BM_ExamplePoint)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qjeng
