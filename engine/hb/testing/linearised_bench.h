// A synthetic bench set up as a solved point for the linearised small-signal analysis: its exact
// (or start) state taken as the solved one (the network side of each one-state device equal to its
// state), the small-signal analysis on, the harmonic order of tone 1 the bench's line count, the
// sampling plan of the bench, and the linearised and device work arrays allocated.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/noise/dev_noise.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/subnet/linearised.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng::testing {

struct LinearisedRun {
  std::vector<double> y0, evalA = std::vector<double>(1), evalB = std::vector<double>(1);
  std::vector<HbCplx> yk, ykn;
  int32_t n = 0;
  LinearisedArrays arrays() { return {y0, yk, ykn, evalA, evalB, devWork().averaged, devWork().values}; }
  // Element (i, j) of YK(., ., 1) and YKn(., ., 1).
  HbCplx Y(int32_t i, int32_t j) const { return yk[MatAt(n, i, j)]; }
  HbCplx Yn(int32_t i, int32_t j) const { return ykn[MatAt(n, i, j)]; }
};

// status 0, or the failing step's.
inline int32_t PrepareLinearised(const SyntheticBench &b, BenchServices &services, LinearisedRun &run) {
  services.SetNetwork(const_cast<FakePortNetwork *>(&b.bench.network));
  ApplySyntheticBench(b, services, true);
  SetFlag(analysisFlags().LinSSAna, true);
  hbState().NH = b.bench.lines;
  run.n = b.bench.ports();
  hbDims().noisePorts = run.n;
  int32_t status = 0;
  SyntheticSamplePlan(b, status);
  if (status != 0)
    return status;
  portAux() = portState();
  const int32_t devices = std::max(nlDevTab().count, 1);
  lin_yk_alloc(kLinOrder, devices, status);
  if (status == 0)
    devwork_alloc(kLinBlockWords, kNoiseColumnLength, devices, status);
  const auto nn = static_cast<size_t>(run.n) * static_cast<size_t>(run.n);
  run.y0.assign(nn, 0.0);
  run.yk.assign(nn * static_cast<size_t>(b.bench.lines), {});
  run.ykn.assign(nn * static_cast<size_t>(b.bench.lines), {});
  return status;
}

} // namespace qjeng::testing
