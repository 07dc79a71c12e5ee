// The port reduction of a 300-node ladder, against the dense Schur complement of the same network
// by LAPACK as the plain reference; cold (a fresh work each time) and as a sweep does it, in a work
// that keeps its reductions (the structure repeats, so only the arithmetic is done again).
#include <benchmark/benchmark.h>

#include "engine/linear/reduce/testing/network_fixture.h"

namespace qjeng {
namespace {

fixture::Network ladder(int nodes) {
  fixture::Network net;
  net.nodes = nodes;
  for (int i = 1; i < nodes; ++i)
    net.branches.push_back({i, i + 1, 1.0 / Cplx(5.0, 3.0)});
  for (int i = 1; i <= nodes; ++i)
    net.branches.push_back({i, 0, Cplx(1e-3, 2e-3)});
  net.ports = {{1, 0}, {nodes, 0}};
  return net;
}

void BM_ReducePorts(benchmark::State &state) {
  const fixture::Network net = ladder(300);
  for (auto _ : state) {
    fixture::reduce(net);
    benchmark::DoNotOptimize(elementMatrix().Y(1, 1));
  }
}
BENCHMARK(BM_ReducePorts);

void BM_ReducePortsKept(benchmark::State &state) {
  const fixture::Network net = ladder(300);
  ReductionWork work;
  fixture::reduceIn(net, work); // the first reduction is kept
  for (auto _ : state) {
    fixture::reduceIn(net, work);
    benchmark::DoNotOptimize(elementMatrix().Y(1, 1));
  }
  if (work.replayed == 0)
    state.SkipWithError("no reduction was kept");
}
BENCHMARK(BM_ReducePortsKept);

void BM_DenseSchurReference(benchmark::State &state) {
  const fixture::Network net = ladder(300);
  for (auto _ : state) {
    const Mat23 y = fixture::denseTruth(net);
    benchmark::DoNotOptimize(y(1, 1));
  }
}
BENCHMARK(BM_DenseSchurReference);

} // namespace
} // namespace qjeng
