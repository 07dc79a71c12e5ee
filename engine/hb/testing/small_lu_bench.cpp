// The Newton Jacobian's LU at the orders of small circuits (58: two one-port devices at 14
// harmonics), in house against the LAPACK factorisation the engine otherwise calls, on the same
// matrix: dense (Arg 1) and with 70 % zeros as a harmonic-balance Jacobian has (Arg 0).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/linalg/lapack_layer.h"
#include "engine/hb/solver/jacobian/small_lu.h"

namespace {

constexpr int32_t kOrder = 58;

std::vector<double> Matrix(bool dense) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(kOrder) * kOrder, 0.0);
  for (int32_t j = 0; j < kOrder; ++j)
    for (int32_t i = 0; i < kOrder; ++i)
      if (i == j || dense || u(rng) < -0.4)
        a[static_cast<size_t>(j) * kOrder + i] = u(rng);
  return a;
}

template <bool InHouse> void BM_JacobianLu(benchmark::State &state) {
  const std::vector<double> source = Matrix(state.range(0) == 1);
  std::vector<double> a(source.size());
  std::vector<int32_t> ipiv(kOrder);
  int32_t info = 0;
  for (auto _ : state) {
    a = source;
    if constexpr (InHouse)
      qjeng::SmallLuFactor(kOrder, a, kOrder, ipiv, info);
    else
      common::DGETRF(kOrder, kOrder, a, kOrder, ipiv, info);
    benchmark::DoNotOptimize(a.data());
  }
  if (info != 0)
    state.SkipWithError("singular");
}
BENCHMARK(BM_JacobianLu<true>)->Name("BM_JacobianLuInHouse")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JacobianLu<false>)->Name("BM_JacobianLuLapack")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
