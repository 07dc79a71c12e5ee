// Band solver on a harmonic-balance-sized Newton system and the complex LU, each against a
// dense LAPACK factorisation of the same matrix. Every iteration copies the matrix first (the
// solvers factorise in place); the copy is in both sides.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/linalg/band_solve.h"
#include "common/linalg/numeric_test_lapack.h"
#include "common/linalg/zlu.h"
#include "common/numeric/numeric_hooks.h"

namespace {

using common::BandLayout;

common::HbWords coupledWords() {
  common::HbWords w;
  w.lines = 31;
  w.solverStatus = 2;
  return w;
}

struct HbSystem {
  BandLayout lay = common::MakeBandLayout(31, 20, 2, 50);
  std::vector<double> matrix = std::vector<double>(common::BandArraySize(lay));
  std::vector<double> dense;
  std::vector<double> rhs;

  HbSystem() {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int32_t n = lay.P + lay.Q;
    dense.assign(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 1; j <= lay.P; ++j)
      for (int32_t i = std::max(1, j - lay.W); i <= std::min(lay.P, j + lay.W); ++i) {
        if (std::abs((i - 1) / lay.R - (j - 1) / lay.R) > lay.L)
          continue;
        const double v = u(gen) + (i == j ? 200.0 : 0.0);
        matrix[(i - j + lay.W) + static_cast<size_t>(j - 1) * lay.ldBand] = v;
        dense[(i - 1) + static_cast<size_t>(j - 1) * n] = v;
      }
    for (size_t k = lay.startB - 1; k < matrix.size(); ++k)
      matrix[k] = u(gen) + 0.0;
    for (int32_t j = 1; j <= lay.Q; ++j) {
      matrix[lay.startE - 1 + (j - 1) + static_cast<size_t>(j - 1) * lay.Q] += 2.0 * n;
      for (int32_t i = 1; i <= lay.P; ++i) {
        dense[(i - 1) + static_cast<size_t>(lay.P + j - 1) * n] =
            matrix[lay.startB - 1 + (i - 1) + static_cast<size_t>(j - 1) * lay.P];
        dense[(lay.P + j - 1) + static_cast<size_t>(i - 1) * n] =
            matrix[lay.startC - 1 + (j - 1) + static_cast<size_t>(i - 1) * lay.Q];
      }
      for (int32_t i = 1; i <= lay.Q; ++i)
        dense[(lay.P + i - 1) + static_cast<size_t>(lay.P + j - 1) * n] =
            matrix[lay.startE - 1 + (i - 1) + static_cast<size_t>(j - 1) * lay.Q];
    }
    rhs.assign(n, 1.0);
  }
};

void BM_BandSolveHb(benchmark::State &state) {
  HbSystem sys;
  common::bandLayout() = sys.lay;
  common::SetHbWords(&coupledWords);
  const int32_t n = sys.lay.P + sys.lay.Q;
  std::vector<int32_t> piv(n);
  std::vector<double> scale(std::max(sys.lay.P, sys.lay.Q));
  for (auto _ : state) {
    auto m = sys.matrix;
    auto b = sys.rhs;
    int32_t status = 0;
    common::BandSolve(m, b, piv, scale, status);
    benchmark::DoNotOptimize(b.data());
  }
  common::SetHbWords(nullptr);
}
BENCHMARK(BM_BandSolveHb)->Unit(benchmark::kMillisecond);

void BM_DenseLapackHb(benchmark::State &state) {
  HbSystem sys;
  int n = sys.lay.P + sys.lay.Q, one = 1, info = 0;
  std::vector<int> ipiv(n);
  for (auto _ : state) {
    auto a = sys.dense;
    auto b = sys.rhs;
    dgesv_(&n, &one, a.data(), &n, ipiv.data(), b.data(), &n, &info);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_DenseLapackHb)->Unit(benchmark::kMillisecond);

void BM_ZLuFact(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const auto a0 = common::testing::randomComplex(n, n, 9u, 4.0);
  std::vector<int32_t> piv(n);
  std::vector<double> scale(n);
  for (auto _ : state) {
    auto a = a0;
    int32_t status = 0;
    common::ZLuFact(n, a, n, piv, scale, status);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_ZLuFact)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_LapackZgetrf(benchmark::State &state) {
  int n = static_cast<int>(state.range(0)), info = 0;
  const auto a0 = common::testing::randomComplex(n, n, 9u, 4.0);
  std::vector<int> ipiv(n);
  for (auto _ : state) {
    auto a = a0;
    zgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_LapackZgetrf)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
