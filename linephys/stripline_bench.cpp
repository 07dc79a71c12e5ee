// Cost per call of the stripline, edge-coupled stripline and coplanar models.
#include <benchmark/benchmark.h>

#include "linephys/coplanar.h"
#include "linephys/stripline.h"

namespace {

void StriplineImpedance(benchmark::State &state) {
  double z = 0.0;
  double w = 0.5;
  for (auto _ : state) {
    // Zero thickness selects the exact elliptic form, so Wheeler's formula is not timed here.
    linephys::StpZ0(w, 1.0, 0.0, 2.2, z);
    benchmark::DoNotOptimize(z);
  }
}
BENCHMARK(StriplineImpedance);

void EdgeCoupledStrips(benchmark::State &state) {
  double ze = 0.0, zo = 0.0;
  for (auto _ : state) {
    // Thickness ratio 0.01 brings in the fringing terms; over the gap ratio it gives 0.05, between
    // 0.02 and 0.5, so the logarithmic gap formula runs.
    linephys::CopLan(0.5, 0.2, 0.01, 2.2, ze, zo);
    benchmark::DoNotOptimize(ze);
    benchmark::DoNotOptimize(zo);
  }
}
BENCHMARK(EdgeCoupledStrips);

void CoplanarWithDispersion(benchmark::State &state) {
  for (auto _ : state) {
    // Zeroed on each pass, so none starts from earlier results; one iteration times both calls.
    double ee = 0.0, z = 0.0, ar = 0.0;
    linephys::CPW(5e-6, 50e-6, 100e-6, 500e-6, 5e-3, 5e-3, 12.9, ee, z);
    linephys::CPW3(50e-6, 100e-6, 500e-6, 5e-6, 12.9, 20e9, ee, z, ar);
    benchmark::DoNotOptimize(z);
  }
}
BENCHMARK(CoplanarWithDispersion);

} // namespace
