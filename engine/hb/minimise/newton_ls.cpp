// The Newton iteration with line search of the Newton-Krylov path.
#include "engine/hb/minimise/newton_ls.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/blas1.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

// An error at or above this value, or a NaN, makes Diverged true whatever the start error is.
constexpr double kHugeError = 1e48;
// Bounds each component of dX in the parabolic trials, before lambda scales it, so one huge entry
// cannot throw the point away.
constexpr double kStepLimit = 1e9;
// Times cfnewt this is the smallest usable lambda. From lambda 1 with cfnewt 1, cuts by 5 give up
// at the 22nd (about 4e-16) and cuts by 3 at the 32nd.
constexpr double kLambdaFloorFactor = 1e-15;
constexpr int32_t kRelaxed = 10;

// Both words outlive a call: the forcing of one correction enters the choice for the next, and
// restores add up over calls until a parabolic step is accepted.
double gForcing = 0.0;
int32_t gRestores = 0;

// The comparison is negated so that a NaN counts as divergence. With fref 1, an error of 10
// diverges and 9.9 does not.
bool Diverged(double e, double fref) { return !(e < kHugeError) || e / fref >= 10.0; }

// Bit 0 of word0 says that the derivatives and preconditioner at hand may serve again; SetReuse
// leaves the other bits alone.
bool Reuse() { return (hbState().word0 & 1) != 0; }
void SetReuse(bool on) {
  int32_t &w = hbState().word0;
  w = on ? (w | 1) : (w & ~1);
}

// Evaluates E at x (the special unknowns clamped).
void Evaluate(const HbPointArrays &a, std::span<double> x, int32_t stage, double &E, int32_t &status) {
  ClampSpecialUnknowns(x);
  double e = 0.0;
  hbStageOps().Objective(a, x, stage, e, status);
  if (status == 0) {
    E = FiniteError(e);
    hbResid().error = E;
  }
}

// One run of the stage. Run sets the modes and evaluates the entry point, Iterate computes a
// correction and passes it to Parabolic or Plain, which pick the damping, and Finish turns the
// exit into a stop reason. F, E_ and the shared error must belong to the same point when a
// correction is computed, so every change of x is followed by an evaluation.
class LsRun {
public:
  LsRun(const HbPointArrays &a, const RunOptions &options, std::span<double> DW, const NewtonLsVectors &v,
        const KrylovScratch &k, double &Fref, int32_t &status)
      : a_(a), options_(options), DW_(DW), vectors_(v), scratch_(k), Fref_(Fref), status_(status),
        ops_(hbStageOps()), state_(hbState()), evalState_(hbEvalState()),
        unknowns_(static_cast<int32_t>(v.x.size())) {}

  void Run();

private:
  // kNext accepts x as the next start point; kNone keeps X0 and Fref and asks for another
  // correction there. The other values end the run.
  enum class Exit { kNone, kNext, kConverged, kIterationLimit, kNotReduced, kStopped, kFailed, kRestores };

  // The shared counter includes the iterations made before this stage, held in iter0_.
  void Sync() { state_.iterationCounter = iter0_ + counter_; }
  double Tol() const { return evalState_.newtonTol; }
  bool Eval(int32_t stage) {
    Evaluate(a_, vectors_.x, stage, E_, status_);
    return status_ == 0;
  }
  Exit Iterate();
  Exit Parabolic();
  Exit Plain();
  Exit Restore();
  void Finish(Exit exit);

  const HbPointArrays &a_;
  const RunOptions &options_;
  std::span<double> DW_;
  NewtonLsVectors vectors_;
  KrylovScratch scratch_;
  double &Fref_;
  int32_t &status_;
  HbStageOps &ops_;
  HbState &state_;
  HbEvalState &evalState_;
  int32_t unknowns_;

  int32_t P_ = 1;
  bool perc_ = false;
  double cfnewt_ = 1.0;
  int32_t iter0_ = 0, counter_ = 0, nsamp0_ = 0, maxIter_ = 0, printStep_ = 0;
  double E_ = 0.0;
};

// Falls back to X0 after a failed damping search. The count is tested before the evaluations, so
// with a limit of 50 the last restore ends the run and only 49 are re-evaluated.
LsRun::Exit LsRun::Restore() {
  DCOPY(unknowns_, vectors_.X0, vectors_.x);
  SetFlag(state_.resample, true);
  evalState_.relaxCount = kRelaxed;
  if (++gRestores >= kMaxRestores)
    return Exit::kRestores;
  ops_.ErrorNoLinear(a_, status_);
  if (status_ != 0)
    return Exit::kFailed;
  // The iteration goes on from X0: its error and residual are those of X0.
  if (!Eval(SpecialStage()))
    return Exit::kFailed;
  return Exit::kNone;
}

// Tries up to three damping factors on one correction, then the damping search. Diverged trials
// shorten lambda without advancing b, so they do not use up these tries. Lambda is the shared
// state word, and the first trial uses the value it holds on entry.
LsRun::Exit LsRun::Parabolic() {
  double &lambda = state_.lambda;
  const double floor = cfnewt_ * kLambdaFloorFactor;
  const double hbtol = options_.hbtol;
  int32_t b = 0;
  double E1 = 0.0;
  for (;;) {
    for (int32_t i = 0; i < unknowns_; ++i) {
      const auto u = static_cast<size_t>(i);
      vectors_.x[u] = vectors_.X0[u] - lambda * std::clamp(vectors_.dX[u], -kStepLimit, kStepLimit);
    }
    if (!Eval(SpecialStage()))
      return Exit::kFailed;
    if (TracePoint())
      TraceTrialPoint(counter_, vectors_.x, E_, 2);
    // Tested before divergence, so a point within tolerance is kept even if its error is ten times
    // a still smaller Fref.
    if (E_ <= Tol())
      return Exit::kConverged;
    if (Diverged(E_, Fref_)) {
      lambda /= hbSpectrum().lines < 1 ? 3.0 : 5.0;
      if (lambda < floor)
        return Exit::kNotReduced;
      continue;
    }
    // Comes before the acceptance test: at the limit even a good step ends the run, and Finish
    // decides whether its error is small enough.
    if (iter0_ + counter_ >= maxIter_)
      return Exit::kIterationLimit;
    if (E_ <= 0.9 * Fref_) {
      gRestores = 0;
      return Exit::kNext;
    }
    // Close to the root a 10 % drop may be out of reach. With Fref 1.05e-8 and hbtol 1, an error
    // of 1e-8 misses 0.9 Fref = 9.45e-9 but ends as converged.
    if (E_ <= std::min(hbtol, 1e-8))
      return Exit::kConverged;
    if (b == 0) {
      E1 = E_;
      lambda /= 2.0;
      b = 1;
      continue;
    }
    // Fits a parabola to ln E at 0, lambda and 2 lambda (Fref, E_, E1) and moves to its stationary
    // point. Fref 1, E1 0.97 and E_ 0.93 at lambda 0.5 give d2 = 0.1147 and a new lambda of about
    // 0.566. A d2 near zero means almost a straight line, where the division would be useless, so
    // lambda is cut to a fifth.
    if (b == 1) {
      const double d2 = std::log(E1) + std::log(Fref_) - 2.0 * std::log(E_);
      if (std::fabs(d2) < 1e-9)
        lambda *= 0.2;
      else
        lambda =
            std::clamp(lambda * ((std::log(Fref_) - std::log(E1)) * 0.5 / d2 + 1.0), 0.001, 2.0 * lambda);
      b = 2;
      continue;
    }
    int32_t result = 0;
    KrylovDampingSearch(a_, options_, DW_, vectors_, scratch_, lambda, result, status_);
    SetFlag(state_.couplingReset, true);
    ++evalState_.relaxCount;
    if (status_ != 0)
      return Exit::kFailed;
    // The search's trials overwrite x and the shared error but not E_, so the point is rebuilt and
    // evaluated again before it becomes a start point.
    if (result == 2) {
      // The next iteration starts from the factor found, with its own error.
      for (int32_t i = 0; i < unknowns_; ++i)
        vectors_.x[static_cast<size_t>(i)] =
            vectors_.X0[static_cast<size_t>(i)] - lambda * vectors_.dX[static_cast<size_t>(i)];
      return Eval(SpecialStage()) ? Exit::kNext : Exit::kFailed;
    }
    return Restore();
  }
}

// Shortens the step only on divergence; any other trial is accepted or sent back to X0 for new
// derivatives.
LsRun::Exit LsRun::Plain() {
  double &lambda = state_.lambda;
  const double floor = cfnewt_ * kLambdaFloorFactor;
  for (;;) {
    DampedUpdate(vectors_.x.first(static_cast<size_t>(unknowns_)), vectors_.X0, vectors_.dX, lambda, perc_);
    if (!Eval(SpecialStage()))
      return Exit::kFailed;
    if (E_ <= Tol())
      return Exit::kConverged;
    if (Diverged(E_, Fref_)) {
      lambda /= 5.0;
      if (lambda < floor)
        return Exit::kNotReduced;
      continue;
    }
    break;
  }
  if (iter0_ + counter_ >= maxIter_)
    return Exit::kIterationLimit;
  // A step with a fresh correction is taken; one with a reused correction only when it lowers E
  // enough, else the correction is renewed at X0.
  if (!Reuse() || E_ < std::min(1.0 - 0.25 * lambda, 0.99) * Fref_) {
    SetReuse(true);
    return Exit::kNext;
  }
  DCOPY(unknowns_, vectors_.X0, vectors_.x);
  SetReuse(false);
  // Brings E_ and the evaluated state back to X0, because the next residual is formed from them.
  // With reuse now off, the next correction renews the derivatives.
  if (!Eval(HasSpecialUnknown() ? kStageRestore : kStagePlain))
    return Exit::kFailed;
  return Exit::kNone;
}

// Repeats corrections until an exit ends the run. A retry from X0 skips the start-point
// bookkeeping and the stop poll but still advances the counter, so retries count towards maxiter.
LsRun::Exit LsRun::Iterate() {
  bool newStart = true;
  for (;;) {
    if (newStart) {
      KeepStartPoint(a_, vectors_.x.first(static_cast<size_t>(unknowns_)), vectors_.X0, E_, Fref_, counter_);
      Sync();
      if (!PutStepAndPollStop(status_))
        return Exit::kStopped;
    }
    SetFlag(state_.freshStart, false);
    ++counter_;
    Sync();
    PrintIterationState(counter_, printStep_);
    if (counter_ <= 1 && E_ <= Tol())
      return Exit::kConverged;
    int32_t m = 0;
    ops_.Residual(a_, vectors_.F, m, status_);
    if (status_ != 0)
      return Exit::kFailed;
    if (TracePoint())
      TraceJacobianStart(P_);
    // Parabolic mode renews the derivatives for each correction; plain mode does so only while
    // reuse is off.
    KrylovNewtonStep(a_, options_, DW_, vectors_.F, vectors_.dX, vectors_.r, vectors_.xs, scratch_,
                     vectors_.KW, P_ == 1 || !Reuse(), status_);
    if (status_ != 0)
      return Exit::kFailed;
    const Exit exit = P_ == 1 ? Parabolic() : Plain();
    if (exit == Exit::kNext)
      newStart = true;
    else if (exit == Exit::kNone)
      newStart = false;
    else
      return exit;
  }
}

// A run that gave up still counts as converged when its error is within hbtol: with hbtol 0.5, a
// limit reached at E 0.45 is a success. The counter is synced before any report reads it.
void LsRun::Finish(Exit exit) {
  const double hbtol = options_.hbtol;
  if ((exit == Exit::kIterationLimit || exit == Exit::kNotReduced || exit == Exit::kRestores) && E_ <= hbtol)
    exit = Exit::kConverged;
  Sync();
  int32_t code = 0;
  switch (exit) {
  case Exit::kConverged:
    SolveStopReason() = kReasonConverged;
    if (!IsOn(state_.resultsFile))
      reportSeam().reportStepResults(code);
    break;
  case Exit::kIterationLimit:
    SolveStopReason() = kReasonIterationLimit;
    reportSeam().reportStepResults(code);
    break;
  case Exit::kNotReduced:
  case Exit::kRestores:
    SolveStopReason() = kReasonNotReduced;
    break;
  case Exit::kStopped:
    SolveStopReason() = kReasonStopped;
    break;
  // A failure keeps the callee's status and leaves the stop reason alone, unless that status is
  // the stop request.
  default:
    if (status_ == common::kStopStatus)
      SolveStopReason() = kReasonStopped;
    break;
  }
}

// Sets up the modes, evaluates the entry point and runs the iteration. Failures before Finish
// return with status set and no stop reason written.
void LsRun::Run() {
  status_ = 0;
  const auto n = static_cast<size_t>(unknowns_);
  if (vectors_.F.size() < n || vectors_.dX.size() < n || vectors_.dXw.size() < n || vectors_.r.size() < n ||
      vectors_.Fw.size() < n || vectors_.X0.size() < n || vectors_.xs.size() < n) {
    status_ = kWorkUnavailable;
    return;
  }
  // Must precede the first evaluation, which overwrites the shared error.
  if (truncWord(options_.itqmin) > 0)
    state_.qnmax = hbResid().error;
  // An unset newttype means parabolic mode; only an explicit 0 selects the plain one.
  P_ = options_.newttypeSet && truncWord(options_.newttype) == 0 ? 0 : 1;
  perc_ = truncWord(options_.updtype) == 1;
  cfnewt_ = options_.cfnewt;
  state_.lambda = P_ == 0 ? cfnewt_ : 1.0;
  maxIter_ = truncWord(options_.maxiter);
  printStep_ = truncWord(options_.printstep);
  nsamp0_ = ops_.TimeSamples();
  paramDerivRanges().fill(1);
  ops_.Gather(vectors_.x);
  if (!Eval(kStagePlain))
    return;
  int32_t m = 0;
  ops_.Residual(a_, vectors_.F, m, status_);
  if (status_ != 0)
    return;
  NewtonEntryTraces();
  if (!IsOn(state_.freshStart) && truncWord(options_.itqmin) != 0 && state_.iterationCounter > 0) {
    SetReuse(false);
    if (!Eval(HasSpecialUnknown() ? kStageSpecialEntry : kStagePlain))
      return;
    PrintEntryState();
  }
  // maxiter covers the earlier iterations too: entering with 1 done and maxiter 13 leaves 12 here.
  iter0_ = state_.iterationCounter;
  counter_ = 0;
  Finish(E_ <= Tol() ? Exit::kConverged : Iterate());
}

} // namespace

double &KrylovStepForcing() { return gForcing; }
int32_t &KrylovRestoreCount() { return gRestores; }

// Solves for one correction with a tolerance that follows how well the last linear model predicted
// F. The caller must have evaluated the point of F last, because the shared error is the scale.
void KrylovNewtonStep(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                      std::span<const double> F, std::span<double> dX, std::span<double> r,
                      std::span<const double> xs, const KrylovScratch &k, std::span<double> KW, bool fresh,
                      int32_t &status) {
  HbStageOps &ops = hbStageOps();
  status = 0;
  const auto n = static_cast<int32_t>(F.size());
  const double Ec = hbResid().error;
  // The derivatives come first because the preconditioner is built from them.
  if (fresh) {
    ops.EvAllDev(a, 0, k, DW, status);
    if (status != 0)
      return;
    if (common::StopRequested()) {
      status = common::kStopStatus;
      return;
    }
    ops.FormPrecond(a, k, DW, status);
    if (status != 0)
      return;
  }
  // On entry r is the residual the last linear model predicted, so this is its prediction error.
  for (int32_t i = 0; i < n; ++i)
    r[static_cast<size_t>(i)] = F[static_cast<size_t>(i)] - r[static_cast<size_t>(i)];
  const double ratio = Ec > 0.0 ? DNRM2(n, r) / Ec : kLsForcingBound;
  double &eta = KrylovStepForcing();
  // The square of the last forcing value keeps the tolerance from tightening too abruptly. After
  // 1e-4, a ratio of 3e-6 gives 3e-6, a ratio of 1e-10 gives 1e-8 and a ratio of 0.2 gives 1e-4.
  eta = std::min(std::max(std::isnan(ratio) ? kLsForcingBound : ratio, eta * eta), kLsForcingBound);
  KrylovIpar ipar{};
  KrylovSolve(a, options, k, F, dX, KW, eta, kKrylovSteps, ipar, status);
  if (status != 0)
    return;
  if (ipar[0] == 0) {
    if (common::StopRequested()) {
      status = common::kStopStatus;
      return;
    }
    ops.DevDeriv(a, dX, 0, r, k, status);
    if (status != 0)
      return;
    // Leaves in r the residual predicted for the full step, for the next call's forcing value.
    for (int32_t i = 0; i < n; ++i)
      r[static_cast<size_t>(i)] = F[static_cast<size_t>(i)] - r[static_cast<size_t>(i)];
    return;
  }
  if (Ec <= options.hbtol)
    SolveStopReason() = kReasonConverged;
  ops.Scatter(xs, status);
}

// The residual is taken after the evaluation since it belongs to the evaluated state. The
// correction goes to dXw, so dX stays usable for further trials, while r and the forcing value are
// shared with the main iteration.
void KrylovDampedTrial(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                       const NewtonLsVectors &v, const KrylovScratch &k, double lambda, int32_t &status) {
  const auto n = v.x.size();
  for (size_t i = 0; i < n; ++i)
    v.x[i] = v.X0[i] - lambda * v.dX[i];
  double E = 0.0;
  Evaluate(a, v.x, SpecialStage(), E, status);
  if (status != 0)
    return;
  int32_t m = 0;
  hbStageOps().Residual(a, v.Fw, m, status);
  if (status != 0)
    return;
  KrylovNewtonStep(a, options, DW, v.Fw, v.dXw, v.r, v.xs, k, v.KW, false, status);
}

void KrylovDampingSearch(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                         const NewtonLsVectors &v, const KrylovScratch &k, double &lambda, int32_t &result,
                         int32_t &status) {
  // Reuse is switched on for the search and only bit 0 is put back afterwards, so other bits
  // changed meanwhile survive: 4 before and 7 after the search give 6.
  HbState &hs = hbState();
  const int32_t reuseBefore = hs.word0;
  SetReuse(true);
  DampingProbe probe;
  double c0 = 0.0, largest = 0.0;
  CorrectionNorm(v.dX, c0, largest);
  probe.c0 = c0;
  probe.current = [&](double &norm, double &big, int32_t &st) {
    int32_t m = 0;
    st = 0;
    hbStageOps().Residual(a, v.Fw, m, st);
    if (st == 0)
      KrylovNewtonStep(a, options, DW, v.Fw, v.dXw, v.r, v.xs, k, v.KW, true, st);
    if (st == 0)
      CorrectionNorm(v.dXw, norm, big);
  };
  probe.trial = [&](double l, double &norm, double &big, int32_t &st) {
    KrylovDampedTrial(a, options, DW, v, k, l, st);
    if (st == 0)
      CorrectionNorm(v.dXw, norm, big);
  };
  DampingSearch(probe, lambda, result, status);
  hs.word0 = (hs.word0 & ~1) | (reuseBefore & 1);
}

void NewtonLs(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
              const NewtonLsVectors &v, const KrylovScratch &k, double &Fref, int32_t &status) {
  LsRun(a, options, DW, v, k, Fref, status).Run();
}

} // namespace qjeng
