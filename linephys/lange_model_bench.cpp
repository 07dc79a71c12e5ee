// Cost of one sweep point of the coupler model: with the static solution reused (what the coupler
// element's cache and the analysis sweep do) against solving the static system again at every
// point, for the largest systems (8 strips, 48 substrips per pass, three passes).
#include <benchmark/benchmark.h>

#include "linephys/lange_model.h"

namespace {

linephys::LngModel coupler(int32_t strips) {
  linephys::LngModel m;
  m.N = strips;
  m.W = 0.002;
  m.S = 0.003;
  m.H = 0.025;
  m.T = 0.0003;
  m.ER = 9.8;
  m.tand = 1e-4;
  m.L = 0.29;
  m.Zl = 50;
  m.substrips = 10;
  return m;
}

void sweepPoint(linephys::LngModel &m, double f) {
  m.F0 = f;
  linephys::LngDisp(m);
  linephys::LngXover(m);
  linephys::LngResp(m);
}

void BM_LangePointStaticReused(benchmark::State &state) {
  linephys::LngModel m = coupler(static_cast<int32_t>(state.range(0)));
  linephys::LngStatic(m);
  double f = 4.0;
  for (auto _ : state) {
    sweepPoint(m, f);
    benchmark::DoNotOptimize(m.COUPL);
    f = f == 4.0 ? 4.1 : 4.0;
  }
}
BENCHMARK(BM_LangePointStaticReused)->Arg(4)->Arg(8);

void BM_LangePointStaticSolved(benchmark::State &state) {
  double f = 4.0;
  for (auto _ : state) {
    linephys::LngModel m = coupler(static_cast<int32_t>(state.range(0)));
    linephys::LngStatic(m);
    sweepPoint(m, f);
    benchmark::DoNotOptimize(m.COUPL);
    f = f == 4.0 ? 4.1 : 4.0;
  }
}
BENCHMARK(BM_LangePointStaticSolved)->Arg(4)->Arg(8);

} // namespace
