// The per-sample cost of the MOSFET's level-3 channel and of its charge-partition capacitances (which
// carry second partials), against the level-1 channel and the piecewise capacitances in the same
// binary.
#include <benchmark/benchmark.h>

#include "engine/devices/mosfet/mosfet_channel.h"
#include "engine/devices/mosfet/mosfet_levels.h"

namespace qjeng {
namespace {

// A level-3 device of 10 um by 100 um on 100 nm of oxide with a doping.
MosConsts Device() {
  MosConsts c;
  c.level = 3;
  c.vt = 0.02568;
  c.phiT = 0.6;
  c.pbT = c.pbswT = 0.8;
  c.u0T = 0.06;
  c.leff = 1e-5;
  c.weff = 1e-4;
  c.cox = kMosEpsOx / 1e-7;
  c.beta = 2e-4;
  c.betau = c.beta / c.u0T;
  c.coxTotal = c.weff * c.leff * c.cox;
  c.vfb = 0.7 - 0.4 * 0.7745966692414834;
  c.xd = 1.137e-6;
  c.gama = 0.4;
  c.nsub = 1e21;
  c.kapa = 0.2;
  c.xj = 3e-7;
  c.vmax = 5e4;
  c.thet = 0.05;
  c.eta = 0.5;
  c.xqc = 0.4;
  c.partition = true;
  return c;
}

// Gate voltages across every region, fixed vds and vbs.
double NextGate(double vgs) { return vgs < 4.0 ? vgs + 0.01 : -1.0; }

void BM_Level3Channel(benchmark::State &state) {
  const MosConsts c = Device();
  double vgs = -1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MosChannelLevel3(c, vgs, -0.5, 2.0));
    vgs = NextGate(vgs);
  }
}

void BM_ChargePartition(benchmark::State &state) {
  const MosConsts c = Device();
  double vgs = -1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MosChargePartition(c, vgs, 2.0, -0.5));
    vgs = NextGate(vgs);
  }
}

// The plain references: the square law and the piecewise capacitances.
void BM_Level1Channel(benchmark::State &state) {
  const MosConsts c = Device();
  double vgs = -1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MosChannelLevel1(c, vgs, -0.5, 2.0));
    vgs = NextGate(vgs);
  }
}

void BM_PiecewiseCaps(benchmark::State &state) {
  const MosConsts c = Device();
  double vgs = -1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(MosPiecewiseCaps(c.coxTotal, c.phiT, vgs, 2.0, 0.8, 0.0, -0.1));
    vgs = NextGate(vgs);
  }
}

BENCHMARK(BM_Level3Channel);
BENCHMARK(BM_ChargePartition);
BENCHMARK(BM_Level1Channel);
BENCHMARK(BM_PiecewiseCaps);

} // namespace
} // namespace qjeng
