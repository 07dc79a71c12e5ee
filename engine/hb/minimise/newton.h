// The damped Newton iteration of one analysis point: a full Jacobian built and factored (dense, or
// solved through the banded layout), reused while it keeps reducing the error, one damping factor
// with growth, shrink and a parabolic back-off on the logarithm of the error, a search for the
// damping factor that minimises the next Newton correction, and fall-backs to numerical
// derivatives, plain damping and a wider harmonic coupling.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/stage_ops.h"
#include "engine/hb/minimise/stop_reasons.h"

namespace qjeng {

// SolveStopReason: why the last minimisation stage ended (stop_reasons.h).
int32_t &SolveStopReason();

// Status words of the Newton stages (and kNotConverged, stop_reasons.h).
inline constexpr int32_t kConvergedAtEntry = -102;
inline constexpr int32_t kWorkUnavailable = -2;

// X := X0 - lambda dX, the special unknowns clamped, E evaluated; Rw := J^-1 R(X) with the factored
// Jacobian. status as the evaluations and the solve give it.
void DampedTrial(const HbPointArrays &a, std::span<const int32_t> ipiv, std::span<const double> dX,
                 std::span<const double> X0, std::span<double> X, std::span<double> Rw, double lambda,
                 int32_t &status);

// What the damping search measures: the correction norm at the current point and at a damping
// factor (largest weighted component beside it); a component above 1e18 is returned as such.
struct DampingProbe {
  double c0 = 0.0; // the norm of the full Newton correction
  std::function<void(double &norm, double &largest, int32_t &status)> current;
  std::function<void(double lambda, double &norm, double &largest, int32_t &status)> trial;
};
// The most trials one search makes.
inline constexpr int32_t kMaxDampedTrials = 100;
// Varies lambda to minimise the simplified Newton correction; result 2 (lambda the best factor),
// 1 (lambda unchanged) or 0 (lambda the last accepted factor).
void DampingSearch(const DampingProbe &probe, double &lambda, int32_t &result, int32_t &status);
// The same over the Newton iteration's arrays.
void DampingSearch(const HbPointArrays &a, std::span<const int32_t> ipiv, std::span<const double> dX,
                   std::span<const double> X0, std::span<double> X, std::span<double> Rw, double &lambda,
                   int32_t &result, int32_t &status);

// The Newton iteration: X in/out, R the residual and then the correction, V the saved residual of
// the start point, X0 the start point of the iteration, Fref in with the caller's error value and
// out with the error of the last start point; ipiv the pivot indices (N entries).
void NEWTON(const HbPointArrays &a, const RunOptions &options, std::span<int32_t> ipiv, std::span<double> X,
            std::span<double> R, std::span<double> V, std::span<double> X0, double &Fref, int32_t &status);

} // namespace qjeng

namespace qjeng {

// What the Newton stages of the Newton-Krylov path share with this one: the special unknowns
// (clamped in X, the fundamental set), the stage word of an evaluation with them, and the
// correction norm with their weight.
void ClampSpecialUnknowns(std::span<double> X);
bool HasSpecialUnknown();
int32_t SpecialStage();
void CorrectionNorm(std::span<const double> v, double &norm, double &largest);

// The state-variable table of the iteration (print-state flag on, verbose at this level), its
// time added to the report-time accumulator.
inline constexpr int32_t kStateTableLevel = 4;
void PrintStateTable();
// The table at iteration `count` with the results flag off: below 10 (0 also during a sweep) and
// at the multiples of printStep (from 1) without a sweep.
void PrintIterationState(int32_t count, int32_t printStep);
// The table after the entry re-evaluation: at the first point without a sweep.
void PrintEntryState();
// The banner of the first point (print-state flag on, verbose 4) and, at the traced points, the
// entry block with the line count and the point counters.
void NewtonEntryTraces();
// The trace before a new correction: the analytic-derivative flag, the mode P (1 parabolic), the
// coupling width and the time-sample count.
void TraceJacobianStart(int32_t P);
// The trace of a trial point: blankLines empty lines and its unknowns while count <= 2, then the
// iteration count and its error.
void TraceTrialPoint(int32_t count, std::span<const double> X, double E, int32_t blankLines);

// The start of an iteration: x becomes the start point x0 a failed step returns to, its error
// Fref, and (with special unknowns, after the first step of a continued solve) its linear
// subnetwork the one a restore returns to.
void KeepStartPoint(const HbPointArrays &a, std::span<const double> x, std::span<double> x0, double E,
                    double &Fref, int32_t count);
// The step's results unless a results file takes them, then the host's stop request: false with
// the stop status when it asked to stop.
bool PutStepAndPollStop(int32_t &status);
// x = x0 - lambda dx; with `perc` each change is limited to a fifth of the unknown's size (at
// least of 0.25).
void DampedUpdate(std::span<double> x, std::span<const double> x0, std::span<const double> dx, double lambda,
                  bool perc);

} // namespace qjeng
