// The Newton-Krylov iteration.
#include "engine/hb/minimise/newton_krylov.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/blas1.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Solves the harmonic-balance system by inexact Newton steps. Run checks the vectors, takes the
// residual at the start point and repeats Iteration until it ends or fails. Each pass refreshes
// the device derivatives, forms the preconditioner, gets the step s from KrylovSolve and lets
// StepLength choose how much of it to take. When a pass has not lowered E, Recovery counts the
// stall or restarts from the best point with tighter settings.
constexpr double kEtaMax = 0.5;
constexpr int32_t kDefaultKrylov = 80;
constexpr int32_t kRelaxed = 10;

class KrylovRun {
public:
  KrylovRun(const HbPointArrays &a, const RunOptions &options, std::span<double> DW, const KrylovVectors &v,
            const KrylovScratch &k, int32_t &status)
      : a_(a), options_(options), DW_(DW), vectors_(v), scratch_(k), status_(status), ops_(hbStageOps()),
        state_(hbState()), evalState_(hbEvalState()), unknowns_(static_cast<int32_t>(v.x.size())) {}

  void Run();

private:
  enum class Scan { kDone, kStopped, kFailed };

  bool Stop();
  void Report();
  // The shared count continues from its value on entry: entered at 7, the first iteration shows 8.
  void Sync() { state_.iterationCounter = iter0_ + counter_; }
  // E and F at p (x or xt), which becomes the last point evaluated.
  bool Evaluate(std::span<double> p);
  // x := p, evaluated unless it is the last point evaluated.
  bool MoveTo(std::span<const double> p);
  bool Iteration(bool &ended);
  Scan StepLength(double &eta);
  bool Recovery();

  const HbPointArrays &a_;
  const RunOptions &options_;
  std::span<double> DW_;
  KrylovVectors vectors_;
  KrylovScratch scratch_;
  int32_t &status_;
  HbStageOps &ops_;
  HbState &state_;
  HbEvalState &evalState_;
  int32_t unknowns_;

  double E_ = 0.0, Eprev_ = 0.0, Eref_ = 0.0, Ebest_ = 0.0;
  double lambda_ = 1.0, lastTrial_ = 0.0, eta_ = kEtaMax, etaMax_ = kEtaMax;
  // stage_ 0 counts stalls, 1 to 3 lower etaMax_, 4 relaxes the evaluation and 5 takes no further
  // action. A new best point resets stage_ but not stall_, so once the stall limit is passed the
  // next failure at stage 0 restarts at once.
  int32_t stage_ = 0, stall_ = 0, kmax_ = kKrylovSteps;
  int32_t iter0_ = 0, counter_ = 0, nsamp0_ = 0;
  std::vector<double> last_; // the last point evaluated
};

bool KrylovRun::Stop() {
  if (!common::StopRequested())
    return false;
  SolveStopReason() = kReasonStopped;
  status_ = common::kStopStatus;
  return true;
}

void KrylovRun::Report() {
  if (IsOn(state_.freshStart)) {
    SetFlag(state_.freshStart, false);
    return;
  }
  if (IsOn(state_.resultsFile))
    return;
  Sync();
  int32_t code = 0;
  reportSeam().reportStepResults(code);
}

bool KrylovRun::Evaluate(std::span<double> p) {
  ClampSpecialUnknowns(p);
  double e = 0.0;
  ops_.Objective(a_, p, SpecialStage(), e, status_);
  if (status_ != 0)
    return false;
  E_ = FiniteError(e);
  hbResid().error = E_;
  int32_t m = 0;
  ops_.Residual(a_, vectors_.F, m, status_);
  if (status_ != 0)
    return false;
  last_.assign(p.begin(), p.end());
  return true;
}

bool KrylovRun::MoveTo(std::span<const double> p) {
  if (p.data() != vectors_.x.data())
    std::copy(p.begin(), p.end(), vectors_.x.begin());
  if (std::equal(vectors_.x.begin(), vectors_.x.end(), last_.begin(), last_.end()))
    return true;
  return Evaluate(vectors_.x);
}

KrylovRun::Scan KrylovRun::StepLength(double &eta) {
  int32_t m = 0;
  // The first trial follows from the last lambda_: above 0.49 the full step, from about 0.1
  // upwards 0.5, below that 0.1. The bound is 0.095 because a 0.1 reached by repeated subtraction
  // of 0.05 is not exact.
  if (lambda_ > 0.49) {
    lambda_ = 1.0;
    eta = 0.5;
  } else if (lambda_ > 0.095) {
    m = 1;
    lambda_ = 0.5;
    eta = 0.77;
  } else {
    m = 9;
    lambda_ = 0.1;
    eta = 1.0;
  }
  const double E0 = E_;
  double Eb = E_, lambdaB = lambda_;
  DCOPY(unknowns_, vectors_.F, vectors_.Fs);
  for (;;) {
    // A shortened step is compared with the trial before it, not with E0: from E0 = 1, trials of 3
    // and then 2 let the scan go on.
    const double Ep = E_;
    for (int32_t i = 0; i < unknowns_; ++i)
      vectors_.xt[static_cast<size_t>(i)] =
          vectors_.x[static_cast<size_t>(i)] - lambda_ * vectors_.s[static_cast<size_t>(i)];
    if (!Evaluate(vectors_.xt))
      return Scan::kFailed;
    lastTrial_ = lambda_;
    bool end = false;
    if (m == 0) {
      if (E_ < (1.0 - 1e-5 * (1.0 - eta)) * E0)
        return Scan::kDone;
      m = 1;
      lambda_ = 0.5;
    } else if (!(E_ < Ep)) {
      E_ = Eb;
      lambda_ = lambdaB;
      DCOPY(unknowns_, vectors_.Fs, vectors_.F);
      evalState_.relaxCount += 2;
      return Scan::kDone;
    } else {
      if (E_ < Eb) {
        Eb = E_;
        lambdaB = lambda_;
        DCOPY(unknowns_, vectors_.F, vectors_.Fs);
      }
      // m is the position on the ladder: 0.5 down to 0.10 in steps of 0.05 (m = 1 to 9), then 0.09
      // down to 0.01 in steps of 0.01 (m = 10 to 18), so lambda_ stays above zero. The first
      // iteration stops at 0.10.
      if (m < 9) {
        lambda_ -= 0.05;
      } else if (counter_ == 1 || m >= 18) {
        end = true;
        evalState_.relaxCount += 2;
      } else {
        lambda_ -= 0.01;
        evalState_.relaxCount += 1;
      }
      ++m;
      // When the scan goes on, lambda_ is already that of the next trial: 0.77 becomes 1 - 0.23 *
      // 0.45 = 0.8965 after the half step. The result stays in eta_, whose square is the floor of
      // the next forcing term.
      eta = 1.0 - (1.0 - eta) * lambda_;
    }
    if (end)
      return Scan::kDone;
    if (Stop())
      return Scan::kStopped;
  }
}

bool KrylovRun::Recovery() {
  if (stage_ == 0) {
    ++stall_;
    // Small systems give up sooner: the restart comes at the 11th stall below 480 unknowns, the
    // 51st below 1200, the 101st below 2400 and the 251st otherwise.
    if (stall_ > 250 || (stall_ > 100 && unknowns_ < 2400) || (stall_ > 10 && unknowns_ < 480) ||
        (stall_ > 50 && unknowns_ < 1200)) {
      stage_ = 1;
      return MoveTo(vectors_.xb);
    }
    return true;
  }
  if (stage_ <= 3) {
    etaMax_ = stage_ == 1 ? 0.1 : stage_ == 2 ? 0.01 : 0.001;
    ++stage_;
    return MoveTo(vectors_.xb);
  }
  if (stage_ == 4) {
    SetFlag(state_.resample, true);
    evalState_.relaxCount = kRelaxed;
    ops_.ErrorNoLinear(a_, status_);
    if (status_ != 0)
      return false;
    // E and F belong to the old time samples once the count has changed, so x is evaluated again.
    if (ops_.TimeSamples() != nsamp0_ && !Evaluate(vectors_.x))
      return false;
    stage_ = 5;
  }
  return true;
}

bool KrylovRun::Iteration(bool &ended) {
  // The restarts of stages 1-4 are not counted; the last stage counts again, so that the iteration
  // limit still ends a run that no longer lowers E.
  if (stage_ == 0 || stage_ == 5)
    ++counter_;
  Sync();
  ops_.EvAllDev(a_, counter_, scratch_, DW_, status_);
  if (status_ != 0 || Stop())
    return false;
  ops_.FormPrecond(a_, scratch_, DW_, status_);
  if (status_ != 0)
    return false;
  // The forcing term.
  if (counter_ == 1) {
    eta_ = etaMax_;
  } else {
    // r still holds F - J s of the last step, so this is the gap between the residual found and
    // the one the linear model foretold. The better the model was, the smaller the ratio.
    for (int32_t i = 0; i < unknowns_; ++i)
      vectors_.r[static_cast<size_t>(i)] =
          vectors_.F[static_cast<size_t>(i)] - vectors_.r[static_cast<size_t>(i)];
    const double ratio = Eprev_ > 0.0 ? DNRM2(unknowns_, vectors_.r) / Eprev_ : etaMax_;
    // After an accepted full step eta_ is 0.5, so a ratio of 0.1 still gives 0.25, unless etaMax_
    // is lower.
    eta_ = std::min(std::max(ratio, eta_ * eta_), etaMax_);
  }
  Eprev_ = E_;
  KrylovIpar ipar{};
  KrylovSolve(a_, options_, scratch_, vectors_.F, vectors_.s, vectors_.KW, eta_, kmax_, ipar, status_);
  if (status_ != 0)
    return false;
  // The linear solve ended short of its accuracy without a failure status. Its s is not used: the
  // run ends at the best point, and counts as converged if E_ is already within hbtol.
  if (ipar[0] != 0) {
    if (E_ <= options_.hbtol)
      SolveStopReason() = kReasonConverged;
    // The best point becomes the state, with its own E and F.
    if (!MoveTo(vectors_.xb))
      return false;
    ended = true;
    return true;
  }
  if (Stop())
    return false;
  ops_.DevDeriv(a_, vectors_.s, 0, vectors_.r, scratch_, status_);
  if (status_ != 0)
    return false;
  // This must come before StepLength, whose trials overwrite F; the next iteration reads r for its
  // forcing term.
  for (int32_t i = 0; i < unknowns_; ++i)
    vectors_.r[static_cast<size_t>(i)] =
        vectors_.F[static_cast<size_t>(i)] - vectors_.r[static_cast<size_t>(i)];
  const Scan scan = StepLength(eta_);
  if (scan != Scan::kDone)
    return false;
  // The step taken may not be the last trial: x is evaluated then.
  if (lambda_ == lastTrial_) {
    DCOPY(unknowns_, vectors_.xt, vectors_.x);
  } else {
    for (int32_t i = 0; i < unknowns_; ++i)
      vectors_.x[static_cast<size_t>(i)] -= lambda_ * vectors_.s[static_cast<size_t>(i)];
    if (!Evaluate(vectors_.x))
      return false;
  }
  const double hbtol = options_.hbtol;
  // newtonTol ends the run at once, while hbtol counts here only when the iteration limit is
  // reached. At the limit with a larger E_ the stop reason is left as it was.
  if (E_ <= evalState_.newtonTol) {
    SolveStopReason() = kReasonConverged;
    ended = true;
  } else if (iter0_ + counter_ >= truncWord(options_.maxiter)) {
    if (E_ <= hbtol)
      SolveStopReason() = kReasonConverged;
    ended = true;
  } else if (!(E_ < Eref_) && !Recovery()) {
    return false;
  }
  if (Stop())
    return false;
  Report();
  if (E_ < Ebest_) {
    Ebest_ = E_;
    DCOPY(unknowns_, vectors_.x, vectors_.xb);
    etaMax_ = kEtaMax;
    stage_ = 0;
  }
  // kmax_ is not raised again if E_ later climbs above hbtol.
  if (!ended && E_ <= hbtol)
    kmax_ = kKrylovStepsNear;
  Eref_ = E_;
  return true;
}

void KrylovRun::Run() {
  status_ = 0;
  iter0_ = state_.iterationCounter;
  nsamp0_ = ops_.TimeSamples();
  const auto n = static_cast<size_t>(unknowns_);
  if (vectors_.F.size() < n || vectors_.s.size() < n || vectors_.r.size() < n || vectors_.xt.size() < n ||
      vectors_.Fs.size() < n || vectors_.xb.size() < n) {
    common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = kWorkUnavailable;
    return;
  }
  // KrylovSolve takes n from the length of F, so longer spans must be cut.
  vectors_.F = vectors_.F.first(n);
  vectors_.s = vectors_.s.first(n);
  vectors_.r = vectors_.r.first(n);
  vectors_.xt = vectors_.xt.first(n);
  vectors_.Fs = vectors_.Fs.first(n);
  vectors_.xb = vectors_.xb.first(n);
  int32_t m = 0;
  // Only the residual is taken here: hbResid().error must already hold the error of x when the run
  // begins.
  ops_.Residual(a_, vectors_.F, m, status_);
  if (status_ != 0)
    return;
  if (m != unknowns_) {
    common::MsgRptI(mk::kHbResidualCount, common::kSevError, common::kModeHold);
    common::MsgRptI(mk::kStepAbandoned, common::kSevError, common::kModeDeliver);
    status_ = -1;
    return;
  }
  E_ = Eprev_ = Eref_ = Ebest_ = FiniteError(hbResid().error);
  DCOPY(unknowns_, vectors_.x, vectors_.xb);
  last_.assign(vectors_.x.begin(), vectors_.x.end());
  Report();
  bool ended = false;
  while (!ended && Iteration(ended)) {
  }
  // Covers a stop status returned by a callee, for which Stop() did not set the reason.
  if (status_ == common::kStopStatus)
    SolveStopReason() = kReasonStopped;
  Sync();
}

} // namespace

double FiniteError(double e) { return std::isfinite(e) ? e : std::numeric_limits<double>::infinity(); }

int32_t KrylovDimension(const RunOptions &options, int32_t n) {
  // With no positive option the dimension is 80, cut to n: 200 unknowns give 80, 60 give 60. The
  // upper limit is at least 2 so that clamp stays valid for n = 1.
  const int32_t word = truncWord(options.dkrylov);
  return std::clamp(word > 0 ? word : kDefaultKrylov, 2, std::max(n, 2));
}

void KrylovSolve(const HbPointArrays &a, const RunOptions &options, const KrylovScratch &k,
                 std::span<const double> F, std::span<double> s, std::span<double> KW, double eta,
                 int32_t kmax, KrylovIpar &ipar, int32_t &status) {
  HbStageOps &ops = hbStageOps();
  const auto n = static_cast<int32_t>(F.size());
  status = 0;
  // s serves as the start guess too; with an exact preconditioner it already is the Newton step
  // and no Arnoldi step is needed.
  ops.DevDeriv(a, F, 1, s, k, status);
  if (status != 0)
    return;
  ipar = KrylovIpar{};
  ipar[0] = kKrylovStart;
  ipar[1] = kRightPreconditioning;
  ipar[2] = kRelativeResidualTest;
  ipar[3] = static_cast<int32_t>(std::min<size_t>(KW.size(), std::numeric_limits<int32_t>::max()));
  ipar[4] = KrylovDimension(options, n);
  ipar[5] = kmax;
  KrylovFpar fpar{eta, 0.0};
  KrylovDrive(
      n, F, s, ipar, fpar, KW,
      [&](int32_t mode, std::span<const double> in, std::span<double> out, int32_t &st) {
        ops.DevDeriv(a, in, mode, out, k, st);
      },
      status);
  // Only a short workspace becomes a status here; another unsuccessful outcome stays in ipar[0]
  // for the caller to judge.
  if (status == 0 && ipar[0] == kKrylovShortWork) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status = kWorkUnavailable;
  }
}

void NewtonKrylov(const HbPointArrays &a, const RunOptions &options, std::span<double> DW,
                  const KrylovVectors &v, const KrylovScratch &k, int32_t &status) {
  KrylovRun(a, options, DW, v, k, status).Run();
}

} // namespace qjeng
