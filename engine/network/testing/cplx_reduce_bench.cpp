// The Kron reduction of a 23-port passive network to 4 ports with its noise, against the Schur
// complement of the same matrix by LAPACK as the plain reference.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/network/cplx_reduce.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

constexpr int kOrder = kMatDim;
constexpr int kKept = 4;
constexpr int32_t kWithNoise = 1;

void BM_CplxReduce(benchmark::State &state) {
  std::mt19937 rng(1);
  const Mat23 y = oracle::randomPassive(rng, kOrder), c = oracle::thermalNoise(y, kOrder, 290.0);
  for (auto _ : state) {
    Mat23 a = y, b = c;
    int32_t n = kOrder;
    CplxReduce(a.a, b.a, kMatDim, n, kKept, kWithNoise);
    benchmark::DoNotOptimize(a(1, 1));
    benchmark::DoNotOptimize(b(1, 1));
  }
}
BENCHMARK(BM_CplxReduce);

void BM_SchurLapackReference(benchmark::State &state) {
  std::mt19937 rng(1);
  const Mat23 y = oracle::randomPassive(rng, kOrder);
  for (auto _ : state) {
    const Mat23 s = oracle::schur(y, kKept, kOrder);
    benchmark::DoNotOptimize(s(1, 1));
  }
}
BENCHMARK(BM_SchurLapackReference);

} // namespace
} // namespace qjeng
