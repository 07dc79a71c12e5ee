// One analysis point of a synthetic bench solved by the point solve: the bench's state at its
// start, the run's arrays sized for its unknown vector (nine real and eight integer work columns of
// N rows, N the state unknowns and the Jacobian's two extra entries, X and L the first columns),
// and the largest difference of the solved state from a reference.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/point_solve.h"
#include "engine/hb/minimise/qnewt.h"
#include "engine/hb/osc/osc_search.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng::testing {

// Saved subnetwork slots the run keeps.
inline constexpr int32_t kPointSlots = 4;

struct PointArrays {
  std::vector<double> H, y0, y0Slots, W, dw1, dw2;
  std::vector<HbCplx> yk, ykn, ykSlots;
  std::vector<int32_t> IW;
  size_t rows = 0;
  std::span<double> X() { return std::span<double>(W).first(rows); }
};

// Puts the bench at its start state (exact: at its closed-form state) with the options of a plain
// solve (hbtol 1e-12) and sizes the arrays.
inline void PreparePoint(const SyntheticBench &b, BenchServices &services, bool exact, PointArrays &p) {
  services.SetNetwork(const_cast<FakePortNetwork *>(&b.bench.network));
  hbCtl() = HbCtl{};
  hbCtl().newtonChoice = 1;
  qnState() = QnState{};
  ApplySyntheticBench(b, services, exact);
  dcLimitTable() = DcLimitTable{};
  hbGoalTab() = HbGoalTab{};
  hbEvalState() = HbEvalState{};
  evalStageCode() = EvalStageCode{};
  ctrlClearValues();
  ctrlStoreValue(kOptHbTol, 1e-12);
  const int32_t states = std::max(hbDims().states, 1);
  const size_t unknowns = static_cast<size_t>(states * (2 * b.bench.lines + 1));
  p.rows = unknowns + kExtraJacobEntries;
  const size_t n = static_cast<size_t>(b.bench.ports()), lines = static_cast<size_t>(b.bench.lines);
  const size_t M = kMaxSubnetPorts, M3 = kMaxSpectralLines;
  p.H.assign(unknowns * (unknowns + 1) / 2 + 1, 0.0);
  p.y0.assign(n * n, 0.0);
  p.yk.assign(n * n * lines, {});
  p.ykn.assign(std::max<size_t>(lines, 1), {});
  p.y0Slots.assign(M * M * kPointSlots, 0.0);
  p.ykSlots.assign(M * M * M3 * kPointSlots, {});
  p.W.assign(p.rows * kPointRealColumns, 0.0);
  p.IW.assign(p.rows * kPointIntColumns, 0);
}

// The point solve on the prepared arrays; its status.
inline int32_t SolvePoint(PointArrays &p) {
  int32_t status = -9;
  HbSolvePoint(p.H, p.y0, p.yk, p.ykn, p.y0Slots, p.ykSlots, p.W,
               HbEvalWork{p.IW, static_cast<int32_t>(p.rows)}, p.X(), std::span<int32_t>(p.IW).first(p.rows),
               p.dw2, p.dw1, status);
  return status;
}

// The test's own central difference of the objective in entry `at` (from 0) of the point's X: a
// relative step of 1e-4, the subnetwork solved afresh at each value, X put back. status 0, or the
// first failing evaluation's.
inline double ObjectiveDifference(PointArrays &p, size_t at, int32_t &status) {
  const std::span<double> X = p.X();
  const auto objective = [&](double x) {
    X[at] = x;
    evalStageCode() = EvalStageCode{0, -1};
    double F = 0.0;
    int32_t st = -9;
    HbObjEval(p.y0, p.yk, p.ykn, p.y0Slots, p.ykSlots, HbEvalWork{p.IW, static_cast<int32_t>(p.rows)}, p.dw2,
              p.dw1, runOptions(), X, F, st);
    if (status == 0)
      status = st;
    return F;
  };
  status = 0;
  const double x0 = X[at], h = 1e-4 * std::abs(x0);
  const double plus = objective(x0 + h), minus = objective(x0 - h);
  X[at] = x0;
  return h > 0.0 ? (plus - minus) / (2.0 * h) : 0.0;
}

// The prepared point's arrays as the oscillator search hands them to the point solve (the run
// arrays in the point solve's order), with the spectrum switch's, the YK save slots and the state
// save copies sized for the bench.
struct OscBenchArrays {
  PointArrays point;
  std::vector<double> iw;
  std::vector<HbCplx> noise, slots, specSave;
  std::vector<double> dcSave;
  std::vector<int32_t> work = std::vector<int32_t>(1);
  OscArrays view() {
    PointArrays &p = point;
    iw.assign((p.IW.size() + 1) / 2, 0.0);
    const int32_t d =
        std::max(static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(p.y0.size())))), 1);
    const int32_t lines = std::max(hbSpectrum().lines, 1), states = std::max(hbDims().states, 1);
    noise.assign(p.yk.size(), {});
    slots.assign(2 * static_cast<size_t>(d) * static_cast<size_t>(d) * static_cast<size_t>(lines), {});
    dcSave.assign(2 * static_cast<size_t>(states), 0.0);
    specSave.assign(2 * static_cast<size_t>(kPortLines) * static_cast<size_t>(states), {});
    OscArrays a;
    a.solver.r1 = p.H;
    a.solver.r2 = p.y0Slots;
    a.solver.r3 = p.ykSlots;
    a.solver.r4 = p.y0;
    a.solver.r5 = p.yk;
    a.solver.r6 = p.ykn;
    a.solver.r7 = p.W;
    a.solver.r8 = iw;
    a.sw = SwitchArrays{p.y0, p.yk, noise, work};
    a.slots = YkSaveSlots{slots, d, lines};
    a.dcSave = dcSave;
    a.specSave = specSave;
    a.specLines = kPortLines;
    return a;
  }
};

// The largest difference of state 1's DC value and lines 1..H from the reference, relative to
// `scale`.
inline double LargestDifference(double dc, std::span<const std::complex<double>> lines, double scale) {
  const PortSpectrum &v = portState().at(1);
  double worst = std::abs(v.dc - dc);
  for (size_t k = 1; k <= lines.size(); ++k)
    worst = std::max(worst, std::abs(v.line(static_cast<int32_t>(k)) - lines[k - 1]));
  return worst / scale;
}

} // namespace qjeng::testing
