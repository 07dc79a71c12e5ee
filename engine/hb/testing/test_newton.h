// A plain Newton iteration with the minimiser's arguments, for benches that put it in place of
// QNEWT: at the present X the objective (state scattered, error evaluated), the residual vector,
// the Jacobian of the gradient driver, its LU factors and the full correction, until the largest
// correction falls below 1e-12 of the largest unknown (stop reason 11) or 50 iterations passed
// (stop reason 12). count and the minimiser's iteration counter grow by one per step; F is the
// objective at the last X. status 0, -1 when the residual or the Jacobian does not fit X or the
// factors are singular, else the first failing evaluation's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/stage_ops.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"

namespace qjeng::testing {

inline constexpr int32_t kTestNewtonIterations = 50;
inline constexpr double kTestNewtonStep = 1e-12;

inline void TestNewton(std::span<double>, const HbPointArrays &a, std::span<double>, std::span<int32_t>,
                       std::span<double> X, std::span<double> R, std::span<double>, std::span<double>,
                       std::span<double>, std::span<const int32_t>, int32_t &status, double &F,
                       int32_t &count, int32_t, int32_t &) {
  HbStageOps &ops = hbStageOps();
  status = 0;
  SolveStopReason() = kReasonIterationLimit;
  for (int32_t it = 0; it < kTestNewtonIterations; ++it) {
    ops.Objective(a, X, kStagePlain, F, status);
    if (status != 0)
      return;
    const int32_t n = jacobLayout().N;
    if (n < 1 || static_cast<size_t>(n) > X.size() || static_cast<size_t>(n) > R.size()) {
      status = -1;
      return;
    }
    int32_t m = 0;
    ops.Residual(a, R, m, status);
    if (status == 0 && m != n)
      status = -1;
    if (status == 0)
      ops.Jacobian(a, X, kCentralDifferences, status);
    if (status != 0)
      return;
    std::vector<int32_t> pivots(static_cast<size_t>(n));
    int32_t info = 0;
    ops.JacFactor(n, pivots, info);
    if (info == 0)
      ops.JacSolve(n, pivots, R.first(static_cast<size_t>(n)), info);
    if (info != 0) {
      status = -1;
      return;
    }
    double step = 0.0, size = 0.0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      X[i] -= R[i];
      step = std::max(step, std::abs(R[i]));
      size = std::max(size, std::abs(X[i]));
    }
    ++count;
    ++hbState().iterationCounter;
    if (step <= kTestNewtonStep * size) {
      SolveStopReason() = kReasonConverged;
      break;
    }
  }
  ops.Objective(a, X, kStagePlain, F, status);
}

} // namespace qjeng::testing
