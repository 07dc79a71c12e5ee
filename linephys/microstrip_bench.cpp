// Cost of one complete single-microstrip evaluation: static permittivity, impedance in air,
// dispersive permittivity and dispersive impedance, as the calculators and elements chain them.
#include <benchmark/benchmark.h>

#include <cmath>

#include "linephys/microstrip.h"

namespace {

void BM_MicrostripChain(benchmark::State &state) {
  const double H = 0.025, T = 0.0, er = 9.8;
  double W = 0.024;
  for (auto _ : state) {
    const double u = W / H;
    double q = 0, ee = 0;
    linephys::EffMs(u, 40.0, T / H, er, q, ee);
    const double z0 = linephys::Z01Ms(u) / std::sqrt(ee);
    double eef = ee;
    linephys::EfFrq(W, H, 10.0, er, ee, eef);
    double zf = z0;
    linephys::Z0Fq(W, H, T, z0, er, ee, 10.0, eef, zf);
    benchmark::DoNotOptimize(zf);
    W = W == 0.024 ? 0.0241 : 0.024; // keep the inputs from being folded away
  }
}
BENCHMARK(BM_MicrostripChain);

} // namespace
