// The inexact Newton stage of the Newton-Krylov path: F(x) = 0 (F the harmonic-balance residual) by
// Newton steps whose systems J s = F are solved approximately with restarted, right-preconditioned
// GMRES (the block preconditioner; products from the device framework), to the accuracy of an
// Eisenstat-Walker forcing term; the step length from a back-tracking scan on the error value E;
// repeated failures to lower E restart from the best point with a tighter forcing term.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/gmres.h"
#include "engine/hb/minimise/stage_ops.h"

namespace qjeng {

// Arnoldi steps per linear solve, and once E is at or below hbtol.
inline constexpr int32_t kKrylovSteps = 300;
inline constexpr int32_t kKrylovStepsNear = 5;

// The vectors of the Newton-Krylov stages (n values each): x the unknowns (start in, final out), F
// the residual, s the Newton step, r the linear-model residual (kept for the next stage), xt the
// trial point, Fs the saved residual of the best trial, xb the best point (kept for the next
// stage); KW the Krylov workspace.
struct KrylovVectors {
  std::span<double> x, F, s, r, xt, Fs, xb, KW;
};

// An error value that is not finite counts as infinite (a NaN comparison would accept a step).
double FiniteError(double e);

// The restart dimension: the options' Krylov dimension within 2..n.
int32_t KrylovDimension(const RunOptions &options, int32_t n);

// Solves J s = F from s := M^-1 F with the forcing term eta and at most kmax Arnoldi steps; ipar(1)
// tells the outcome (-2: the workspace is short, reported with status -2).
void KrylovSolve(const HbPointArrays &a, const RunOptions &options, const KrylovScratch &k,
                 std::span<const double> F, std::span<double> s, std::span<double> KW, double eta,
                 int32_t kmax, KrylovIpar &ipar, int32_t &status);

// The stage. DW the first device work array. E enters as the error value of x (the shared word).
// status 0; 1501 on a stop (SolveStopReason 13); -1 after messages 1109 and 1000 when the residual
// count differs from n; -2 (reported) when the Krylov workspace is short; a callee's failure.
void NewtonKrylov(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                  const KrylovVectors &v, const KrylovScratch &k, int32_t &status);

// What the minimiser hands the two stages before it runs them through the work wrappers: its state
// arrays and its unknown vector (nullptr: nothing handed over, the stages fail with -2).
void SetKrylovHandOver(const HbPointArrays *a, const RunOptions *options, std::span<double> X);

} // namespace qjeng
