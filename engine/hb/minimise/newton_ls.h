// The second Newton stage of the Newton-Krylov path: the damped Newton iteration (parabolic mode
// with halving, a parabolic back-off on ln E and a damping search; or the plain mode of option
// `newttype` = orig) in which every correction comes from a Krylov solve to a relative accuracy of
// at most 1e-4 instead of a factored Jacobian.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton_krylov.h"

namespace qjeng {

// The forcing value of the corrections never exceeds the single-precision 1e-4.
inline constexpr double kLsForcingBound = 9.999999747378752e-05;
// The most restores of one call.
inline constexpr int32_t kMaxRestores = 50;

// The vectors of the stage (n values each): x the unknowns (in/out), F the residual, dX the
// correction, dXw the correction at a trial point, r the linear-model residual (kept from call to
// call), Fw the residual at a trial point, X0 the start point of the iteration, xs the best point of
// the preceding stage (read only); KW the Krylov workspace.
struct NewtonLsVectors {
  std::span<double> x, F, dX, dXw, r, Fw, X0;
  std::span<const double> xs;
  std::span<double> KW;
};

// The forcing value of the corrections, kept from call to call (0 at program start), and the count
// of restores, kept until a parabolic step passes the 0.9 test.
double &KrylovStepForcing();
int32_t &KrylovRestoreCount();

// dX with J dX = F to the forcing value; fresh renews the device derivatives and the
// preconditioner first. A solve that does not converge is no failure: the state goes back to xs
// and dX keeps what the solver left; an error already within options.hbtol marks the stage
// converged.
void KrylovNewtonStep(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                      std::span<const double> F, std::span<double> dX, std::span<double> r,
                      std::span<const double> xs, const KrylovScratch &k, std::span<double> KW, bool fresh,
                      int32_t &status);
// x := X0 - lambda dX (special unknowns clamped), evaluated; Fw its residual and dXw its correction
// with the last derivatives and preconditioner.
void KrylovDampedTrial(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                       const NewtonLsVectors &v, const KrylovScratch &k, double lambda, int32_t &status);
// The damping search of the damped Newton iteration on these trials; its first correction renews
// the derivatives at the present state. result 2, 1 or 0 as there.
void KrylovDampingSearch(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                         const NewtonLsVectors &v, const KrylovScratch &k, double &lambda, int32_t &result,
                         int32_t &status);

// The stage. Fref out: the error of the last start point. status 0; 1501 on a stop; a callee's.
void NewtonLs(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
              const NewtonLsVectors &v, const KrylovScratch &k, double &Fref, int32_t &status);

} // namespace qjeng
