// The quasi-Newton minimiser of one analysis point: the harmonic-balance error as a scalar
// objective, a factored positive-definite Hessian approximation (L D L^T, packed) updated after
// every accepted step, and a line search with a linear step, a parabolic interpolation and a
// doubling extrapolation. After `itqmin` iterations it hands the point to a Newton stage: the
// one-step solve of a probe-only circuit, the damped Newton iteration, or the Newton-Krylov path.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/stage_ops.h"

namespace qjeng {

// Termination codes of the quasi-Newton stage; SolveStopReason is the code less 129.
inline constexpr int32_t kQnNoReduction = 130;
inline constexpr int32_t kQnIterationLimit = 131;
inline constexpr int32_t kQnConverged = 132;
inline constexpr int32_t kQnDefault = 133;
inline constexpr int32_t kQnStopped = 134;
inline constexpr int32_t kQnReasonBase = 129;

// The solver precision's power of ten: trunc(log10(1 / 1e-12)) could round to 11.
inline constexpr double kQnEps = 1e-12;

// The scalars kept from one call to the next (reset by a call with itqmin >= 1).
struct QnState {
  int32_t c = 0;         // termination code
  int32_t d = 1;         // difference mode: 1 forward, 2 central
  int32_t gradState = 1; // 1 a gradient at a new point, 2 after an accepted line search
  int32_t IR = 0;        // rank of the factored matrix
  double DF = -1.0;      // decrease of F over the last accepted iteration
  double GS = 0.0;       // directional derivative of the current search
  double alpha = 0.0;    // step factor
  double Fold = 0.0;     // F at the start of the line search
  double error = 0.0;    // the error value remembered for the Newton stage
  int32_t nextPrint = 0; // the next iteration whose state-variable table is printed
};
QnState &qnState();

// Replaces the packed factors A of B = L D L^T (order n; (i, i) holds D(i), (i, j) with i < j holds
// L(j, i) at j (j - 1) / 2 + i) by those of B + sigma z z^T. z is overwritten; w is work (mk >= 1:
// it holds the solution of L w = z); ir is the rank (in/out); eps the value kept when a negative
// update would destroy positive definiteness.
void LdlRankOneUpdate(std::span<double> A, int32_t n, std::span<double> z, double sigma, std::span<double> w,
                      int32_t &ir, int32_t mk, double eps);

// The update of the factored Hessian after an accepted line search along S with step factor alpha
// (g the previous gradient, G the new one, GS = g . S): DFP when the measured curvature exceeds the
// model's, else BFGS; none when (G - g) . S <= 0. S is left holding g.
void QnHessianUpdate(std::span<double> H, std::span<const double> g, std::span<const double> G,
                     std::span<double> S, double alpha, double GS, int32_t &IR);
// The search direction: S solves B S = -G with the factors when the rank IR is full, else S = -G.
void QnDirection(std::span<const double> H, int32_t IR, std::span<const double> G, std::span<double> S);

// The real length of the derivative conversion transform for conversion order K: the smallest of
// 8, 16, 32, ... that holds 2 K + 2 reals (capped at 2^30, which no transform takes).
int32_t ConversionLength(int32_t K);

// One Newton step of a circuit whose only nonlinear elements are voltage and current probes.
void ProbeNewtonStep(const HbPointArrays &a, std::span<int32_t> I, std::span<double> X, std::span<double> R,
                     int32_t &status);

// The quasi-Newton minimiser. H the packed factors (n (n + 1) / 2), W the real work array (the
// Newton stage's two blocks of N values at offsets 2N and 3N), I the integer work array (first
// column idx, second the pivot indices), X the unknown vector (N), R the residual (m), Z (n) and
// T (3n) work, Gout the gradient driver's output, idx the n minimisation variables' positions in X
// (1-based). status, F, count and force in/out; limit the most iterations of this call.
void QNEWT(std::span<double> H, const HbPointArrays &a, const RunOptions &options, std::span<double> W,
           std::span<int32_t> I, std::span<double> X, std::span<double> R, std::span<double> Z,
           std::span<double> T, std::span<double> Gout, std::span<const int32_t> idx, int32_t &status,
           double &F, int32_t &count, int32_t limit, int32_t &force);

} // namespace qjeng
