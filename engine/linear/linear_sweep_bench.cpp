// Per-point cost of the linear solve on LC ladders (series L, shunt C, ports at both ends), fed by
// FakeWalk so that neither process start nor file reading counts; beside it a plain reference
// that builds the dense nodal matrix and eliminates the inner nodes by Gaussian elimination.
#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/linear/solve.h"
#include "engine/linear/testing/fake_walk.h"

namespace qjeng {
namespace {

using C = std::complex<double>;
constexpr double kOmega = 2.0 * common::kPi * 1e9;
constexpr double kL = 5e-9, kC = 2e-12;

std::vector<test::Rec> Ladder(int32_t sections) {
  std::vector<test::Rec> r;
  r.push_back({-2, {}, {}, sections + 1});
  for (int32_t k = 1; k <= sections; ++k) {
    r.push_back({1, {k, k + 1}, 1.0 / C(0.0, kOmega * kL)});
    r.push_back({1, {k + 1, 0}, C(0.0, kOmega * kC)});
  }
  r.push_back({202, {1, 0, sections + 1, 0}, {}, 100});
  return r;
}

void BM_SolveFreqLadder(benchmark::State &state) {
  const auto sections = static_cast<int32_t>(state.range(0));
  test::FakeWalk w;
  test::FakeWalk::Directory(sections + 1);
  w.records = Ladder(sections);
  for (auto _ : state) {
    SolveFreq(w);
    benchmark::DoNotOptimize(circuit().at(101));
  }
  if (common::errorWords().ErrFlag != 0)
    state.SkipWithError("the solve failed");
  state.SetComplexityN(sections);
}
BENCHMARK(BM_SolveFreqLadder)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// Dense nodal matrix of the ladder, inner nodes eliminated one by one (ports are the first and the
// last node).
void BM_DenseReferenceLadder(benchmark::State &state) {
  const auto sections = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<size_t>(sections + 1);
  for (auto _ : state) {
    std::vector<C> y(n * n);
    const C ys = 1.0 / C(0.0, kOmega * kL), yp(0.0, kOmega * kC);
    for (size_t k = 0; k + 1 < n; ++k) {
      y[k * n + k] += ys;
      y[(k + 1) * n + k + 1] += ys + yp;
      y[k * n + k + 1] -= ys;
      y[(k + 1) * n + k] -= ys;
    }
    for (size_t p = 1; p + 1 < n; ++p) {
      const C piv = y[p * n + p];
      for (size_t i = 0; i < n; ++i) {
        if (i == p || y[i * n + p] == C(0.0))
          continue;
        const C f = y[i * n + p] / piv;
        for (size_t j = 0; j < n; ++j)
          y[i * n + j] -= f * y[p * n + j];
      }
    }
    benchmark::DoNotOptimize(y[n - 1]);
  }
  state.SetComplexityN(sections);
}
BENCHMARK(BM_DenseReferenceLadder)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

} // namespace
} // namespace qjeng
