// One solver call for a single strip and for an edge-coupled pair on a substrate in a box,
// 500 spectral terms, against a plain loop that only evaluates the Green's function of the
// same terms (the floor every call pays).
#include <benchmark/benchmark.h>

#include "common/msg/error_report.h"
#include "linephys/mcpl/mcpl_kernels.h"

namespace {

linephys::McplProblem pairInBox(int K) {
  linephys::McplProblem p;
  p.K = K;
  p.M = 500;
  p.N = 1;
  p.w[0] = p.w[1] = 0.6e-3;
  p.s[0] = 0.3e-3;
  const double h = 0.635e-3;
  p.h = {0.0, h, 20 * h, 0.0};
  p.er = {1.0, 9.8, 1.0, 1.0};
  p.f = 1e9;
  p.a = 60 * h;
  p.x1 = (p.a - (K * 0.6e-3 + (K - 1) * 0.3e-3)) / 2;
  p.tand[1] = 1e-3;
  p.Rs = {0.01, 0.01};
  return p;
}

void BM_MCplCall(benchmark::State &state) {
  const linephys::McplProblem p = pairInBox(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    common::errorWords() = {};
    linephys::McplResult out;
    double f0 = -1.0;
    linephys::MCplCall(p, out, f0);
    benchmark::DoNotOptimize(out.eeff[0]);
  }
}
BENCHMARK(BM_MCplCall)->Arg(1)->Arg(2);

// The reference: the Green's function of the 500 terms at one trial permittivity.
void BM_GreenTermsOnly(benchmark::State &state) {
  const linephys::McplProblem p = pairInBox(1);
  linephys::McplResult out;
  double f0 = -1.0;
  linephys::MCplCall(p, out, f0); // sets the solver's frequency and stack
  const double beta2 = linephys::mcpl::solverCommon().k02 * 5.0;
  for (auto _ : state) {
    double sum = 0;
    for (int n = 0; n < p.M; ++n) {
      linephys::mcpl::GreenTerm g;
      linephys::mcpl::Zeh(beta2, n, 1, g);
      sum += g.Ze + g.Zh;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GreenTermsOnly);

} // namespace
