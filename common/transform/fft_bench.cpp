// Complex FFTs of powers of two and 2, 3, 5 lengths, the real FFT and the harmonic-balance
// transforms, each complex length beside a plain O(n^2) transform of the same length as the
// reference (small lengths only, where it finishes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/fft.h"
#include "common/transform/fft_store.h"
#include "common/transform/hb_fft.h"

namespace {

using common::FftCplx;

// A planned complex transform of length n and its data.
struct ComplexCase {
  explicit ComplexCase(int32_t length)
      : n(length), table(2 * length), scratch(length), x(length, FftCplx(1.0, 0.5)) {
    int32_t status = 0;
    common::FftPrep(n, f, common::kTabRFftCplx, table, scratch, status);
  }
  int32_t n;
  common::FactorRecord f;
  std::vector<int32_t> table, scratch;
  std::vector<FftCplx> x;
};

void BM_ComplexFft(benchmark::State &state) {
  ComplexCase c(static_cast<int32_t>(state.range(0)));
  const int32_t n = c.n;
  for (auto _ : state) {
    common::CFftFwd(n, c.x, c.f, common::kTabRFftCplx);
    common::FftPerm(n, c.x, std::span<const int32_t>(c.table).first(n), c.scratch);
    benchmark::DoNotOptimize(c.x.data());
  }
}
BENCHMARK(BM_ComplexFft)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384 / 2)
    ->Arg(30)
    ->Arg(360)
    ->Arg(3000)
    ->Arg(16000);

// The inverse passes on digit-reversed input: the harmonic-balance device evaluations run two
// of these for every forward transform (the port voltage and its time derivative).
void BM_ComplexFftInverse(benchmark::State &state) {
  ComplexCase c(static_cast<int32_t>(state.range(0)));
  const int32_t n = c.n;
  for (auto _ : state) {
    common::FftPerm(n, c.x, std::span<const int32_t>(c.table).subspan(n), c.scratch);
    common::CFftInv(n, c.x, c.f, common::kTabRFftCplx);
    for (FftCplx &v : c.x)
      v /= static_cast<double>(n);
    benchmark::DoNotOptimize(c.x.data());
  }
}
BENCHMARK(BM_ComplexFftInverse)->Arg(32)->Arg(64)->Arg(1024)->Arg(360);

void BM_DirectDft(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<FftCplx> x(n, FftCplx(1.0, 0.5)), y(n), root(n);
  for (int32_t k = 0; k < n; ++k)
    root[k] = std::polar(1.0, -2.0 * common::kPi * k / n);
  for (auto _ : state) {
    for (int32_t k = 0; k < n; ++k) {
      FftCplx s = 0.0;
      for (int32_t i = 0, at = 0; i < n; ++i, at = (at + k) % n)
        s += x[i] * root[at];
      y[k] = s;
    }
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_DirectDft)->Arg(64)->Arg(360)->Arg(1024);

void BM_RFft(benchmark::State &state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<double> d(n + 2, 0.25);
  int32_t status = 0;
  common::RFft(-n, d, status);
  for (auto _ : state) {
    common::RFft(1, d, status);
    common::RFft(0, d, status);
    benchmark::DoNotOptimize(d.data());
  }
}
BENCHMARK(BM_RFft)->Arg(64)->Arg(1024)->Arg(8000);

void BM_HbTransforms(benchmark::State &state) {
  const int32_t T = static_cast<int32_t>(state.range(0)), n1 = static_cast<int32_t>(state.range(1)),
                n2 = static_cast<int32_t>(state.range(2)), n3 = static_cast<int32_t>(state.range(3));
  common::SpectrumPlan &sp = common::spectrumPlan();
  sp = common::SpectrumPlan{};
  sp.T = T;
  sp.N1 = n1;
  sp.N2 = n2;
  sp.N3 = n3;
  sp.N = n1 * n2 * n3;
  sp.H = 5;
  sp.G = 5;
  for (int32_t j = 1; j <= 5; ++j) {
    sp.mix[j] = {j % 3, T > 1 ? j % 2 : 0, T > 2 ? 1 : 0};
    sp.harmonic[j] = j;
  }
  int32_t status = 0;
  common::HbFftPlan(status);
  std::vector<double> w(sp.N, 0.1);
  std::vector<FftCplx> v(5);
  double dc = 0;
  for (auto _ : state) {
    common::WaveToSpec(w, dc, v);
    common::SpecToWave(w, dc, v);
    benchmark::DoNotOptimize(w.data());
  }
}
BENCHMARK(BM_HbTransforms)->Args({1, 64, 1, 1})->Args({2, 16, 16, 1})->Args({3, 8, 8, 8});

} // namespace
