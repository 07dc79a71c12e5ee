// The one-quantity kernel of the analytic Jacobian columns over every (row line, column line)
// pair of a one-tone plan, beside a plain reference that evaluates the closed form with every
// kind present (missing kinds read as zero) through std::complex products. Arg 0: a quantity
// with G and C only (a junction without delay, the common case); 1: all four kinds with a delay.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstdlib>
#include <memory>
#include <random>

#include "engine/hb/solver/jacobian/quantity_derivs.h"

namespace {

using qjeng::ColumnLine;
using qjeng::DevWave;
using qjeng::LineDeriv;
using qjeng::QuantitySlots;
using C = std::complex<double>;

constexpr int32_t kLines = 14; // lines of the plan
constexpr int32_t kGrid = 28;  // grid positions with content

struct Case {
  std::unique_ptr<DevWave> dw = std::make_unique<DevWave>();
  QuantitySlots q;
  double tau = 0.0;
  explicit Case(bool full) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int32_t s = 0; s < 4; ++s)
      for (int32_t m = 0; m <= kGrid; ++m)
        dw->at(s, m) = m == 0 ? C(u(rng), 0.0) : C(u(rng), u(rng));
    q = full ? QuantitySlots{0, 1, 2, 3} : QuantitySlots{0, 1, qjeng::kNoDevWave, qjeng::kNoDevWave};
    tau = full ? 0.3 : 0.0;
  }
};

// The closed form as the header states it.
C Reference(const DevWave &dw, const QuantitySlots &q, const ColumnLine &line, int32_t m, bool conjugate) {
  const C j(0.0, 1.0);
  const C jw = conjugate ? -j * line.w : j * line.w;
  const C e = conjugate ? std::conj(line.e) : line.e;
  return qjeng::WaveAt(dw, q.G, m) + jw * qjeng::WaveAt(dw, q.C, m) - line.w2 * qjeng::WaveAt(dw, q.C2, m) +
         e * qjeng::WaveAt(dw, q.Gd, m);
}

void BM_QuantityLineDeriv(benchmark::State &state) {
  const Case c(state.range(0) == 1);
  for (auto _ : state)
    for (int32_t k = 1; k <= kLines; ++k) {
      const ColumnLine line = qjeng::MakeColumnLine(k * 1.0e9, c.tau);
      for (int32_t Y = 1; Y <= kLines; ++Y) {
        LineDeriv d;
        const int32_t b = Y + k <= kGrid ? Y + k : 0;
        qjeng::QuantityLineDeriv(*c.dw, c.q, line, Y - k, b, Y == k, d);
        benchmark::DoNotOptimize(d);
      }
    }
}
BENCHMARK(BM_QuantityLineDeriv)->Arg(0)->Arg(1);

void BM_QuantityLineDerivReference(benchmark::State &state) {
  const Case c(state.range(0) == 1);
  const C j(0.0, 1.0);
  for (auto _ : state)
    for (int32_t k = 1; k <= kLines; ++k) {
      const ColumnLine line = qjeng::MakeColumnLine(k * 1.0e9, c.tau);
      for (int32_t Y = 1; Y <= kLines; ++Y) {
        const int32_t a = Y - k, b = Y + k <= kGrid ? Y + k : 0;
        const C td = Reference(*c.dw, c.q, line, a, false);
        const C ts = b != 0 ? Reference(*c.dw, c.q, line, b, true) : C{};
        LineDeriv d{td + ts, j * (td - ts)};
        benchmark::DoNotOptimize(d);
      }
    }
}
BENCHMARK(BM_QuantityLineDerivReference)->Arg(0)->Arg(1);

} // namespace
