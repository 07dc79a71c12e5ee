// The damped Newton iteration with its parabolic back-off and damping search.
#include "engine/hb/minimise/newton.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/text/text.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/report_views.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/line_accuracy.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

constexpr double kHugeError = 1e48;
// The share of the error a step may leave for its Jacobian to be kept for the next step.
constexpr double kReuseContraction = 0.25;
constexpr double kSpecialLimit = 100.0;
constexpr double kStepLimit = 1e9;
constexpr double kHugeComponent = 1e18;
constexpr double kLambdaFloorFactor = 1e-15;
constexpr double kCfnewtFloor = 1e-3;
constexpr int32_t kAnaderOff = 0;
// Iterations the stage may add, once its error norm is within its tolerance, for lines that have
// not reached their relative accuracy; past them the run ends and its verdict says how far it got.
constexpr int32_t kRelativeSteps = 8;
// The iteration budget of a run that keeps maxiter's default grows while the error still falls:
// by this many iterations at a time, when the error of the last window fell below this fraction of
// the error at its start, up to this multiple of the default. A damped run that creeps (a tenth
// of its error per window, as heavily driven stages do before their last quadratic steps) still
// reaches its solution; a run that has stalled stops at maxiter.
constexpr int32_t kBudgetWindow = 20;
constexpr double kBudgetProgress = 0.9;
constexpr int32_t kBudgetMultiple = 4;
constexpr const char *kHyphens = "----------------------------------------";

// An error value that is not finite counts as huge: a NaN comparison would accept the step.
double Finite(double e) { return std::isfinite(e) ? e : std::numeric_limits<double>::infinity(); }
bool Diverged(double e, double fref) { return !(e < kHugeError) || e / fref >= 10.0; }
double Clamp10(double lambda) { return std::clamp(10.0 * lambda, 0.02, 1.0); }

bool OscillatorAnalysis() { return IsOn(analysisFlags().OSCFLAG); }

// The special unknowns: the oscillation frequency (in units of FreqRef) and the swept quantity of
// a switched continuation; 0 for none.
int32_t FrequencyPosition() {
  const OscSearchState &os = oscSearchState();
  if (!OscFrequencyUnknown())
    return 0;
  return os.OscFreqPos;
}
int32_t SweptPosition() {
  const SwitchedContinuation &sc = switchedContinuation();
  if (!IsOn(analysisFlags().SWTCON) || sc.sweptKind != kToneEntry)
    return 0;
  return sc.IRSWTCH > 0 ? sc.IRSWTCH : 0;
}
bool HasSpecial() { return FrequencyPosition() > 0 || SweptPosition() > 0; }
bool SweptSource() { return IsOn(analysisFlags().SWTCON); }
// The stability run measures the Jacobian: its condition at the later points (traced runs only)
// and its determinant at the solution.
constexpr int32_t kConditionTraceLevel = 6;
bool ConditionWanted() {
  return analysisKind7() && hbState().pointCounter > 1 && !SweptSource() &&
         Verbosity() >= kConditionTraceLevel;
}
int32_t EvalStage() { return HasSpecial() ? kStageSpecial : kStagePlain; }

void ClampSpecial(std::span<double> X) {
  for (int32_t p : {FrequencyPosition(), SweptPosition()}) {
    if (p > 0 && static_cast<size_t>(p) <= X.size()) {
      double &x = X[static_cast<size_t>(p - 1)];
      // An oscillator's frequency stays positive, within the same ratio of its reference below as
      // above: a step through zero left a negative frequency, which no later step could mend.
      x = std::clamp(x, p == FrequencyPosition() ? 1.0 / kSpecialLimit : -kSpecialLimit, kSpecialLimit);
    }
  }
  if (const int32_t p = FrequencyPosition(); p > 0 && static_cast<size_t>(p) <= X.size())
    hbStageOps().SetFund(oscSearchState().FreqRef * X[static_cast<size_t>(p - 1)]);
}

// Euclidean norm over the components, the swept quantity weighted by fref^2; the largest weighted
// component beside it. An oscillator's frequency (a ratio to fref) is left out: the states settle
// it, and weighted by fref it outweighed every state, so that the damping search chased the
// frequency's correction alone and a hard-limited oscillator's Newton run stalled above hbtol.
void WeightedNorm(std::span<const double> v, double &norm, double &largest) {
  const double fref = oscSearchState().FreqRef;
  const int32_t pf = FrequencyPosition();
  const int32_t ps = SweptPosition();
  double sum = 0.0;
  largest = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto pos = static_cast<int32_t>(i + 1);
    double c = std::fabs(v[i]);
    if (pos == pf)
      continue;
    if (pos == ps)
      c *= std::fabs(fref);
    largest = std::max(largest, c);
    sum += c * c;
  }
  norm = std::sqrt(sum);
  if (!std::isfinite(norm) || !std::isfinite(largest))
    largest = std::numeric_limits<double>::infinity();
}

bool TraceOn() { return Verbosity() >= kSolverTraceLevel && hbState().NLGCOUNT <= 2; }

// A failed factorisation or solve: the host's stop passes through; with the analysis's messages
// off the stage fails silently (-101), else with message 1088 (-1).
void SolveFailure(int32_t info, int32_t &status) {
  if (info == 0)
    return;
  if (info == common::kStopStatus) {
    status = common::kStopStatus;
  } else if (!IsOn(hbState().solverMessages)) {
    status = kNotConverged;
  } else {
    common::MsgRptI(common::msgkey::kHbSingularJacobian, common::kSevError, common::kModeDeliver);
    status = -1;
  }
}

} // namespace

void PrintStateTable() {
  if (!IsOn(hbState().printState) || Verbosity() != kStateTableLevel)
    return;
  double t0 = 0.0, t1 = 0.0;
  common::ClkElaps(t0);
  int32_t st = 0;
  reportSeam().reportStateVariables(0, st);
  common::ClkElaps(t1);
  hbState().reportTime += t1 - t0;
}

void PrintIterationState(int32_t count, int32_t printStep) {
  if (IsOn(hbState().resultsFile))
    return;
  const bool sweep = swpTab().count > 0;
  const bool periodic = printStep >= 1 && count % printStep == 0 && !sweep;
  if (periodic || (count < 10 && (count == 0 || !sweep)))
    PrintStateTable();
}

void PrintEntryState() {
  if (hbState().pointCounter <= 1 && swpTab().count == 0)
    PrintStateTable();
}

void NewtonEntryTraces() {
  const HbState &hs = hbState();
  if (hs.pointCounter <= 1 && IsOn(hs.printState) && Verbosity() == kStateTableLevel) {
    for (int i = 0; i < 5; ++i)
      ReportLine("");
    ReportLine(" " + std::string(kHyphens) + " NEWTON ALGORITHM STARTS HERE " + kHyphens);
  }
  if (TraceOn()) {
    ReportLine("");
    ReportLine("");
    ReportLine("%%% ENTER NEWTON:");
    ReportLine(" NT =" + common::fmtI(hbSpectrum().lines, 4));
    ReportLine(" ICTOT =" + common::fmtI(hs.pointCounter, 5) + std::string(6, ' ') +
               "NLGCOUNT =" + common::fmtI(hs.NLGCOUNT, 5));
  }
}

void TraceJacobianStart(int32_t P) {
  ReportLine("");
  ReportLine("");
  ReportLine(" %%% ANFLAG =" + common::fmtA(IsOn(hbCtl().AnaDer) ? "T" : "F", 2) + "    PARABOLIC = " +
             common::fmtI(P, 1) + "   NBT =" + common::fmtI(hbEvalState().couplingWidth, 3) +
             "   NPJ =" + common::fmtI(hbStageOps().TimeSamples(), 5));
}

void TraceTrialPoint(int32_t count, std::span<const double> X, double E, int32_t blankLines) {
  if (count <= 2) {
    for (int32_t i = 0; i < blankLines; ++i)
      ReportLine("");
    ReportLine(" IN NEWTON, XTOT(I):");
    for (size_t i = 0; i < X.size(); ++i)
      ReportLine(" XTOT(" + common::fmtI(static_cast<int64_t>(i + 1), 4) + ") =" + common::fmtE(X[i], 16, 8));
  }
  ReportLine("");
  ReportLine(" ITER =" + common::fmtI(count, 3) + "   FOB =" + common::fmtE(E, 18, 10));
}

int32_t &SolveStopReason() { return hbState().stopCode; }

void DampedTrial(const HbPointArrays &a, std::span<const int32_t> ipiv, std::span<const double> dX,
                 std::span<const double> X0, std::span<double> X, std::span<double> Rw, double lambda,
                 int32_t &status) {
  HbStageOps &ops = hbStageOps();
  for (size_t i = 0; i < X.size() && i < X0.size() && i < dX.size(); ++i)
    X[i] = X0[i] - lambda * dX[i];
  ClampSpecial(X);
  double e = 0.0;
  ops.Objective(a, X, EvalStage(), e, status);
  if (status != 0)
    return;
  int32_t m = 0;
  ops.Residual(a, Rw, m, status);
  if (status != 0)
    return;
  int32_t info = 0;
  const auto n = static_cast<int32_t>(Rw.size());
  if (ops.JacBanded()) {
    std::vector<int32_t> piv(ipiv.begin(), ipiv.end());
    ops.JacIterSolve(Rw, piv, info);
  } else {
    ops.JacSolve(n, ipiv, Rw, info);
  }
  SolveFailure(info, status);
}

void DampingSearch(const DampingProbe &probe, double &lambda, int32_t &result, int32_t &status) {
  result = 0;
  status = 0;
  const double c0 = probe.c0;
  double c = 0.0, largest = 0.0;
  probe.current(c, largest, status);
  if (status != 0)
    return;
  if (largest > kHugeComponent)
    return;
  int32_t trials = 0;
  double la = lambda;
  double delta = std::max(0.01 * la, 1e-6);
  double np = 0.0;
  probe.trial(la + delta, np, largest, status);
  ++trials;
  if (status != 0 || largest > kHugeComponent)
    return;
  double lf = la + delta, nf = np; // the point the search stops with
  int32_t m = 0, prevSign = 0;
  bool overshoot = false;
  bool bounded = false;
  for (;;) {
    const double slope = (np - c) / delta;
    if (std::fabs(slope) < std::max(0.01 * c, 1e-6) || (la < 1e-6 && slope > 0.0)) {
      lf = la + delta;
      nf = np;
      break;
    }
    const int32_t sigma = slope > 0.0 ? 1 : -1;
    if (m == 0)
      m = 1;
    else if (sigma == prevSign)
      m = overshoot ? (m + 10) * 2 : 1;
    else
      m *= 2;
    prevSign = sigma;
    bool accepted = false;
    bool stop = false;
    while (!accepted && !stop) {
      if (trials >= kMaxDampedTrials) {
        bounded = true;
        lf = la;
        nf = c;
        stop = true;
        break;
      }
      double lt = la * std::pow(1.0 + 10.0 / m, -sigma);
      if (lt > 1.5) {
        lt = 1.5;
        const double q = std::pow(la / 1.5, 1.0 / sigma);
        if (q - 1.0 < 0.01) {
          lf = la;
          nf = c;
          stop = true;
          break;
        }
        m = static_cast<int32_t>(std::min(10.0 / (q - 1.0), 1e9));
      }
      double nt = 0.0;
      probe.trial(lt, nt, largest, status);
      ++trials;
      if (status != 0)
        return;
      if (largest > kHugeComponent) {
        lambda = la;
        return;
      }
      // A trial that overshoots shrinks the step; past the limit the search ends at (at, norm).
      const auto overshot = [&](double at, double norm) {
        overshoot = true;
        m *= 3;
        if (m > 1000) {
          lf = at;
          nf = norm;
          stop = true;
        }
      };
      if (largest >= c) {
        overshot(la, c);
        continue;
      }
      if (!(nt < 0.999 * c)) {
        overshot(lt, nt);
        continue;
      }
      la = lt;
      c = nt;
      delta = std::max(0.01 * la, 1e-6);
      if (trials >= kMaxDampedTrials) {
        bounded = true;
        lf = la;
        nf = c;
        stop = true;
        break;
      }
      probe.trial(la + delta, np, largest, status);
      ++trials;
      if (status != 0)
        return;
      if (largest > kHugeComponent) {
        lambda = la;
        return;
      }
      accepted = true;
    }
    if (stop)
      break;
  }
  if (bounded && Verbosity() >= kSolverTraceLevel)
    ReportLine(" DAMPING SEARCH ENDED AFTER " + common::fmtI(kMaxDampedTrials, 4) + " TRIALS");
  if (nf < 0.9 * c0) {
    result = 2;
    lambda = lf;
  } else if (nf < 0.995 * c0) {
    result = 1;
  } else {
    result = 0;
    lambda = la;
  }
  if (result > 0 && Verbosity() >= kSolverTraceLevel)
    ReportLine(std::string(9, ' ') + "NU_FOB =" + common::fmtE(c0, 11, 4) + " ->" + common::fmtE(nf, 11, 4));
}

void DampingSearch(const HbPointArrays &a, std::span<const int32_t> ipiv, std::span<const double> dX,
                   std::span<const double> X0, std::span<double> X, std::span<double> Rw, double &lambda,
                   int32_t &result, int32_t &status) {
  HbState &hs = hbState();
  const int32_t reuseBefore = hs.word0;
  hs.word0 |= 1;
  DampingProbe probe;
  double c0 = 0.0, largest = 0.0;
  WeightedNorm(dX, c0, largest);
  probe.c0 = c0;
  probe.current = [&](double &norm, double &big, int32_t &st) {
    HbStageOps &ops = hbStageOps();
    int32_t m = 0;
    st = 0;
    ops.Residual(a, Rw, m, st);
    if (st != 0)
      return;
    int32_t info = 0;
    if (ops.JacBanded()) {
      std::vector<int32_t> piv(ipiv.begin(), ipiv.end());
      ops.JacIterSolve(Rw, piv, info);
    } else {
      ops.JacSolve(static_cast<int32_t>(Rw.size()), ipiv, Rw, info);
    }
    SolveFailure(info, st);
    if (st == 0)
      WeightedNorm(Rw, norm, big);
  };
  probe.trial = [&](double l, double &norm, double &big, int32_t &st) {
    DampedTrial(a, ipiv, dX, X0, X, Rw, l, st);
    if (st == 0)
      WeightedNorm(Rw, norm, big);
  };
  DampingSearch(probe, lambda, result, status);
  hs.word0 = (hs.word0 & ~1) | (reuseBefore & 1);
}

namespace {

// One run of the Newton iteration.
class NewtonRun {
public:
  NewtonRun(const HbPointArrays &a, const RunOptions &options, std::span<int32_t> ipiv, std::span<double> X,
            std::span<double> R, std::span<double> V, std::span<double> X0, double &Fref, int32_t &status)
      : a_(a), options_(options), ipiv_(ipiv), X_(X), R_(R), V_(V), X0_(X0), Fref_(Fref), status_(status),
        ops_(hbStageOps()), state_(hbState()), evalState_(hbEvalState()) {}

  void Run();

private:
  enum class Exit { kNone, kConverged, kIterationLimit, kNotReduced, kStopped, kFailed, kGaveUp };

  bool Reuse() const { return (state_.word0 & 1) != 0; }
  void SetReuse(bool on) { state_.word0 = on ? (state_.word0 | 1) : (state_.word0 & ~1); }
  double Tol() const { return evalState_.newtonTol; }
  int32_t N() const { return static_cast<int32_t>(X_.size()); }
  void SyncCount() { state_.iterationCounter = saved_ + count_; }

  void Evaluate(std::span<const double> x, int32_t stage, double &e) {
    ops_.Objective(a_, x, stage, e, status_);
    e = Finite(e);
  }
  // Whether the factored Jacobian couples the harmonics widely enough for its damping search to be
  // worth running. The coupling width narrows only the banded layout; a dense Jacobian holds every
  // harmonic's coupling whatever the width word says (a first point never widens it).
  bool CouplesEnough() const { return !ops_.JacBanded() || evalState_.couplingWidth >= H4_; }
  // The parabolic mode's trial point: the start less lambda times the clamped correction, evaluated;
  // false when the evaluation failed.
  bool EvaluateStep(double lambda) {
    for (size_t i = 0; i < X_.size(); ++i)
      X_[i] = X0_[i] - lambda * std::clamp(R_[i], -kStepLimit, kStepLimit);
    ClampSpecial(X_);
    Evaluate(X_, EvalStage(), E_);
    return status_ == 0;
  }
  // The iteration's start point again, with a fresh Jacobian to come; false when its evaluation
  // failed.
  bool RestoreStart() {
    std::copy(X0_.begin(), X0_.end(), X_.begin());
    SetReuse(false);
    Evaluate(X_, HasSpecial() ? kStageRestore : kStagePlain, E_);
    return status_ == 0;
  }
  bool Coupling(Exit &exit);
  bool FallBacks(Exit &exit);
  bool Resample(Exit &exit);
  Exit Iterate();
  Exit PlainStep();
  Exit ParabolicStep();
  bool LinesSettled(bool afterStep);
  Exit ContinueForLines();
  bool AtIterationLimit();
  void Finish(Exit exit);
  bool Condition(double anorm);
  void StoreDeterminant();

  const HbPointArrays &a_;
  const RunOptions &options_;
  std::span<int32_t> ipiv_;
  std::span<double> X_, R_, V_, X0_;
  double &Fref_;
  int32_t &status_;
  HbStageOps &ops_;
  HbState &state_;
  HbEvalState &evalState_;
  std::vector<double> searchWork_;

  int32_t H_ = 0, H4_ = 0, H6_ = 0;
  int32_t L0_ = 2, L1_ = 40, L2_ = 5, L3_ = 20;
  int32_t P_ = 1;
  int32_t updtype_ = 0;
  double cfnewt_ = 1.0;
  double lambdaFloor_ = 1e-15;
  int32_t anaderSaved_ = 0;
  int32_t plainFallBacks_ = 0, plainSteps_ = 0, factorisations_ = 0, analyticFallBacks_ = 0,
          dampingSearches_ = 0, reuseRun_ = 0, backtracks_ = 0;
  bool restored_ = false;
  double lambdaS_ = 1.0;
  int32_t count_ = 0, saved_ = 0;
  int32_t maxIter_ = 0, printStep_ = 0;
  double E_ = 0.0;
  bool resumeAt7_ = false;
  PortSpectrumSet startState_{}; // the states at the start of the present iteration
  int32_t relativeSteps_ = 0;
  std::vector<double> startErrors_; // the error at the start of each iteration, for the budget
};

// Every line within its relative accuracy: the port currents' mismatch or, after a step, the
// states' full correction. The DC pass only starts the run and is held to hbtol alone.
bool NewtonRun::LinesSettled(bool afterStep) {
  const double reltol = options_.hbreltol;
  if (IsOn(analysisFlags().dcAnnotation) || !(reltol > 0.0) || relativeSteps_ >= kRelativeSteps)
    return true;
  statesSettled() = afterStep && StepLineAccuracy(startState_, state_.lambda, reltol).met();
  return statesSettled() || CurrentLineAccuracy(reltol).met();
}

// The error norm is within the tolerance but a line is not: the step is kept and the next
// iteration starts from a fresh Jacobian.
NewtonRun::Exit NewtonRun::ContinueForLines() {
  ++relativeSteps_;
  SetReuse(false);
  state_.lambda = 1.0;
  return AtIterationLimit() ? Exit::kIterationLimit : Exit::kNone;
}

// The iteration limit: maxiter, or with maxiter at its default the budget that has grown while
// the error kept falling.
bool NewtonRun::AtIterationLimit() {
  if (saved_ + count_ < maxIter_)
    return false;
  const int32_t ceiling = kBudgetMultiple * truncWord(options_.maxiter);
  if (options_.maxiterSet || maxIter_ >= ceiling || startErrors_.size() <= kBudgetWindow)
    return true;
  const double windowStart = startErrors_[startErrors_.size() - 1 - kBudgetWindow];
  if (!(E_ < kBudgetProgress * windowStart))
    return true;
  maxIter_ = std::min(maxIter_ + kBudgetWindow, ceiling);
  return false;
}

// The coupling step; false when the stage gave up (exit set).
bool NewtonRun::Coupling(Exit &exit) {
  SetFlag(state_.resample, true);
  int32_t &width = evalState_.couplingWidth;
  bool keep = false;
  if (count_ > 0) {
    keep = (width > 0 && reuseRun_ > 2) || (reuseRun_ > 0 && H_ > 11 && H6_ <= width);
    if (!keep) {
      SetFlag(analysisFlags().DeviceDerivMode, true);
      const bool newtonUnset = truncWord(options_.newton) == -1;
      if (N() > 1199 && newtonUnset && width < H_) {
        exit = Exit::kGaveUp;
        return false;
      }
      if (H6_ > 0 && width == 0) {
        width = 1;
      } else if (N() > 239 && newtonUnset && width < H_) {
        exit = Exit::kGaveUp;
        return false;
      } else if (H6_ >= 2 && H6_ / 2 >= width) {
        width = H6_;
      } else if (H4_ >= 2 && H4_ / 2 >= width) {
        width = H4_;
        ++evalState_.relaxCount;
      } else {
        width = H_;
        ++evalState_.relaxCount;
      }
    }
  }
  if (keep)
    return true;
  return Resample(exit);
}

// The error without the linear part at the present coupling; when that planned the time samples
// anew, the point is evaluated again and becomes the reference. false when the stage ends.
bool NewtonRun::Resample(Exit &exit) {
  const int32_t samples = ops_.TimeSamples();
  ops_.ErrorNoLinear(a_, status_);
  if (status_ != 0) {
    exit = Exit::kFailed;
    return false;
  }
  if (ops_.TimeSamples() != samples) {
    Evaluate(X_, EvalStage(), E_);
    if (status_ != 0) {
      exit = Exit::kFailed;
      return false;
    }
    Fref_ = E_;
  }
  return true;
}

// Level 1 and 2 fall-backs after a restore on a fresh Jacobian; false when the stage ends.
bool NewtonRun::FallBacks(Exit &exit) {
  if (!(restored_ && reuseRun_ == 0))
    return true;
  if (IsOn(hbCtl().AnaDer) && analyticFallBacks_ <= L2_) {
    evalState_.relaxCount += 2;
    ++analyticFallBacks_;
    hbCtl().AnaDer = kAnaderOff;
    return true;
  }
  P_ = 0;
  plainSteps_ = 0;
  ++plainFallBacks_;
  evalState_.relaxCount = 10;
  if (H_ > 0 && ((plainFallBacks_ >= L0_ && N() > 23) || plainFallBacks_ >= L0_ + 1)) {
    exit = Exit::kNotReduced;
    return false;
  }
  state_.lambda = std::max(lambdaS_, 0.02) * cfnewt_;
  hbCtl().AnaDer = anaderSaved_;
  SetFlag(state_.resample, true);
  return Resample(exit);
}

NewtonRun::Exit NewtonRun::Iterate() {
  for (;;) {
    if (!resumeAt7_) {
      // 1. The start point of the iteration.
      if (!restored_) {
        KeepStartPoint(a_, X_, X0_, E_, Fref_, count_);
        startState_ = portState();
        startErrors_.push_back(E_);
        SyncCount();
        if (!PutStepAndPollStop(status_))
          return Exit::kStopped;
      }
      // 2. Fall-backs and coupling.
      if (P_ == 1 && !Reuse() && !IsOn(state_.freshStart) && (count_ > 0 || state_.pointCounter > 1)) {
        Exit exit = Exit::kNone;
        if (ops_.JacBanded() || count_ == 0) {
          if (!Coupling(exit))
            return exit;
        } else if (!FallBacks(exit)) {
          return exit;
        }
      }
      // 3.
      SetFlag(state_.freshStart, false);
      SetFlag(state_.resample, false);
      // 4.
      if (!restored_) {
        ++count_;
        SyncCount();
        if (P_ == 0)
          ++plainSteps_;
        if (H_ > 0 && plainSteps_ >= L1_)
          return Exit::kNotReduced;
        PrintIterationState(count_, printStep_);
      }
      // 5, 6.
      if (count_ < 2 && E_ <= Tol() && LinesSettled(false))
        return Exit::kConverged;
      if (H_ > 0 && dampingSearches_ >= L3_)
        return Exit::kNotReduced;
    }
    resumeAt7_ = false;
    // 7. Reuse bookkeeping.
    if (!Reuse()) {
      reuseRun_ = 0;
    } else {
      ++reuseRun_;
      if (P_ == 1 && reuseRun_ > 2 && state_.lambda < 0.75)
        state_.lambda *= 2.0;
    }
    // 8. The residual.
    if (!restored_) {
      int32_t m = 0;
      ops_.Residual(a_, R_, m, status_);
      if (status_ != 0)
        return Exit::kFailed;
      if (m != N()) {
        common::MsgRptI(common::msgkey::kHbResidualCount, common::kSevError, common::kModeHold);
        common::MsgRptI(common::msgkey::kStepAbandoned, common::kSevError, common::kModeDeliver);
        status_ = -1;
        return Exit::kFailed;
      }
      if (TraceOn() && count_ <= 2) {
        ReportLine(" IN NEWTON, FR(I):");
        for (int32_t i = 1; i <= m; ++i)
          ReportLine(" FR(" + common::fmtI(i, 4) +
                     ") =" + common::fmtE(R_[static_cast<size_t>(i - 1)], 16, 8));
      }
      if (P_ == 1)
        std::copy(R_.begin(), R_.end(), V_.begin());
    } else {
      std::copy(V_.begin(), V_.end(), R_.begin());
    }
    restored_ = false;
    // 9. The Jacobian.
    if (!Reuse()) {
      if (Verbosity() >= kSolverTraceLevel)
        TraceJacobianStart(P_);
      ops_.Jacobian(a_, X_, kCentralDifferences, status_);
      if (status_ != 0)
        return Exit::kFailed;
      if (Verbosity() >= kSolverTraceLevel)
        ops_.JacDump(ops_.JacLength()); // every stored value, not the first column only
      if (!ops_.JacBanded()) {
        ++factorisations_;
        const bool condition = ConditionWanted();
        double anorm = 0.0;
        if (condition)
          ops_.JacNorm1(N(), anorm);
        int32_t info = 0;
        ops_.JacFactor(N(), ipiv_, info);
        SolveFailure(info, status_);
        if (status_ != 0)
          return status_ == common::kStopStatus ? Exit::kStopped : Exit::kFailed;
        if (condition && !Condition(anorm))
          return status_ == common::kStopStatus ? Exit::kStopped : Exit::kFailed;
      }
    }
    // 10. The correction.
    int32_t info = 0;
    if (ops_.JacBanded()) {
      std::vector<int32_t> piv(ipiv_.begin(), ipiv_.end());
      ops_.JacIterSolve(R_, piv, info);
    } else {
      ops_.JacSolve(N(), ipiv_, R_, info);
    }
    SolveFailure(info, status_);
    if (status_ != 0)
      return status_ == common::kStopStatus ? Exit::kStopped : Exit::kFailed;
    // 11. The step.
    backtracks_ = 0;
    const Exit exit = P_ == 0 ? PlainStep() : ParabolicStep();
    if (exit != Exit::kNone)
      return exit;
  }
}

NewtonRun::Exit NewtonRun::PlainStep() {
  double &lambda = state_.lambda;
  for (;;) {
    DampedUpdate(X_, X0_, R_, lambda, updtype_ == 1);
    ClampSpecial(X_);
    Evaluate(X_, EvalStage(), E_);
    if (status_ != 0)
      return Exit::kFailed;
    if (E_ <= Tol())
      return LinesSettled(true) ? Exit::kConverged : ContinueForLines();
    if (Diverged(E_, Fref_)) {
      lambda /= 5.0;
      if (lambda < lambdaFloor_)
        return Exit::kNotReduced;
      continue;
    }
    break;
  }
  // Whatever newttype holds, the unset default included, the plain mode's damping grows back, its
  // run is bounded and it hands over to the parabolic mode after more than two reuses.
  if (lambda <= 0.5)
    lambda *= 2.0;
  if (AtIterationLimit())
    return Exit::kIterationLimit;
  if (!Reuse()) {
    SetReuse(true);
    return Exit::kNone;
  }
  if (E_ < std::min(1.0 - 0.25 * lambda, 0.99) * Fref_) {
    if (reuseRun_ > 2) {
      lambda = Clamp10(lambda);
      P_ = 1;
      if (Verbosity() >= kSolverTraceLevel)
        ReportLine("   PARA = " + common::fmtI(P_, 1));
    }
    return Exit::kNone;
  }
  if (!RestoreStart())
    return Exit::kFailed;
  resumeAt7_ = true;
  return Exit::kNone;
}

NewtonRun::Exit NewtonRun::ParabolicStep() {
  double &lambda = state_.lambda;
  double e1 = 0.0;
  for (;;) {
    if (!EvaluateStep(lambda))
      return Exit::kFailed;
    if (TraceOn())
      TraceTrialPoint(count_, X_, E_, 0);
    if (E_ <= Tol())
      return LinesSettled(true) ? Exit::kConverged : ContinueForLines();
    if (Diverged(E_, Fref_)) {
      lambda /= H_ < 1 ? 3.0 : 5.0;
      if (lambda < lambdaFloor_)
        return Exit::kNotReduced;
      continue;
    }
    if (AtIterationLimit())
      return Exit::kIterationLimit;
    if (E_ <= 0.9 * Fref_) {
      // A factored Jacobian is kept only while its steps contract the error fast; a slow contraction
      // (a stale slope, or a step damped far below 1) renews it at the new point, where Newton's
      // steps are quadratic again, instead of creeping on it.
      SetReuse(E_ <= kReuseContraction * Fref_);
      // A step that lowered the error lets the damping grow back: a cut forced far from the
      // solution (an exponential device driven hard) would otherwise damp every later step.
      lambda = std::min(2.0 * lambda, 1.0);
      return Exit::kNone;
    }
    const double hbtol = options_.hbtol;
    if (E_ <= std::min(hbtol, 1e-8) || (E_ <= hbtol && factorisations_ >= 5))
      return LinesSettled(true) ? Exit::kConverged : ContinueForLines();
    if (backtracks_ > 1) {
      if (Reuse() && E_ < 0.995 * Fref_) {
        lambda = Clamp10(lambda);
        SetReuse(false);
        return Exit::kNone;
      }
      if (!Reuse() && CouplesEnough()) {
        int32_t result = 0;
        DampingSearch(a_, ipiv_, R_, X0_, X_, searchWork_, lambda, result, status_);
        if (status_ != 0)
          return status_ == common::kStopStatus ? Exit::kStopped : Exit::kFailed;
        SetFlag(state_.couplingReset, true);
        ++dampingSearches_;
        ++evalState_.relaxCount;
        if (result > 0) {
          // The search leaves X at its last trial: take the accepted factor's point.
          if (!EvaluateStep(lambda))
            return Exit::kFailed;
          if (result == 2)
            SetReuse(true);
          else
            lambda = Clamp10(lambda);
          return Exit::kNone;
        }
      }
      if (!RestoreStart())
        return Exit::kFailed;
      lambdaS_ = lambda;
      Fref_ = E_;
      ++evalState_.relaxCount;
      restored_ = true;
      lambda = Clamp10(lambda);
      return Exit::kNone;
    }
    if (!Reuse() || E_ >= 0.995 * Fref_) {
      if (backtracks_ == 0) {
        e1 = E_;
        lambda /= 2.0;
      } else {
        const double lf = std::log(Fref_), le = std::log(E_), l1 = std::log(e1);
        const double d2 = l1 + lf - 2.0 * le;
        if (d2 <= -1e-9)
          // ln E bends down: the fitted parabola has a maximum, not a minimum, which would send
          // the factor to its floor. Head for the better end instead: the far trial when it
          // gained, else a short step.
          lambda *= e1 < Fref_ ? 2.0 : 0.2;
        else if (std::fabs(d2) < 1e-9 || !std::isfinite(d2))
          lambda *= 0.2;
        else
          lambda = std::clamp(lambda * ((lf - l1) * 0.5 / d2 + 1.0), 0.001, 2.0 * lambda);
      }
      ++backtracks_;
      continue;
    }
    lambda = Clamp10(lambda);
    SetReuse(false);
    return Exit::kNone;
  }
}

// The condition estimate of the factored Jacobian into the solver state; false when it failed (1100
// when its work could not be had, else 1183) or the host asked to stop (during it or after it).
bool NewtonRun::Condition(double anorm) {
  int32_t info = 0;
  ops_.JacCondition(N(), anorm, state_.jacRcond, info);
  // A stop seen by the estimate is the host's request, not a failure of the estimate.
  if (info == common::kStopStatus) {
    status_ = info;
    return false;
  }
  if (info != 0) {
    common::MsgRptI(info == kWorkUnavailable ? common::msgkey::kWorkStorage
                                             : common::msgkey::kHbConditionFailed,
                    common::kSevError, common::kModeDeliver);
    status_ = info;
    return false;
  }
  if (common::StopRequested()) {
    status_ = common::kStopStatus;
    return false;
  }
  return true;
}

// The determinant of the Jacobian at the solution, built afresh with the swept source held off;
// the error value, the swept source and the reuse flag (off) are restored afterwards. A singular
// Jacobian is a result here (determinant 0), not a failure.
void NewtonRun::StoreDeterminant() {
  AnalysisFlags &af = analysisFlags();
  const double error = hbResid().error;
  const double e = E_;
  const int32_t swept = af.SWTCON;
  SetFlag(af.SWTCON, false);
  hbCtl().AnaDer = anaderSaved_;
  int32_t st = 0;
  if (IsOn(swept) && !IsOn(hbCtl().AnaDer)) {
    ops_.Gather(X_);
    int32_t m = 0;
    ops_.Residual(a_, R_, m, st);
  }
  if (st == 0)
    ops_.Jacobian(a_, X_, kCentralDifferences, st);
  if (st == 0) {
    int32_t info = 0;
    ops_.JacFactor(N(), ipiv_, info);
    if (info == common::kStopStatus)
      st = info;
    else
      ops_.JacDeterminant(N(), ipiv_, std::span<double, 2>(state_.jacDet));
  }
  hbResid().error = error;
  E_ = e;
  af.SWTCON = swept;
  SetReuse(false);
  if (st != 0)
    status_ = st;
}

void NewtonRun::Finish(Exit exit) {
  const double hbtol = options_.hbtol;
  if ((exit == Exit::kIterationLimit || exit == Exit::kNotReduced || exit == Exit::kGaveUp) && E_ <= hbtol)
    exit = Exit::kConverged;
  SyncCount();
  int32_t code = 0;
  switch (exit) {
  case Exit::kConverged:
    SolveStopReason() = kReasonConverged;
    if (!IsOn(state_.resultsFile) && status_ != kConvergedAtEntry)
      reportSeam().reportStepResults(code);
    if (analysisKind7() && IsOn(analysisFlags().stabilitySolve) && !ops_.JacBanded() &&
        (FrequencyPosition() == 0 || status_ == kConvergedAtEntry))
      StoreDeterminant();
    break;
  case Exit::kIterationLimit:
    SolveStopReason() = kReasonIterationLimit;
    reportSeam().reportStepResults(code);
    if (OscillatorAnalysis())
      status_ = kNotConverged;
    break;
  case Exit::kNotReduced:
  case Exit::kGaveUp:
    SolveStopReason() = kReasonNotReduced;
    if (OscillatorAnalysis())
      status_ = kNotConverged;
    break;
  case Exit::kStopped:
    SolveStopReason() = kReasonStopped;
    break;
  default:
    break;
  }
  hbCtl().AnaDer = anaderSaved_;
}

void NewtonRun::Run() {
  statesSettled() = false;
  status_ = 0;
  H_ = hbSpectrum().lines;
  H4_ = H_ / 4;
  H6_ = H_ / 6;
  if (OscillatorAnalysis() && state_.pointCounter <= 1 && IsOn(analysisFlags().OPTIMFLAG) &&
      oscSearchState().step >= 2) {
    L0_ = 0;
    L1_ = 15;
    L2_ = 2;
    L3_ = 5;
  }
  const int32_t itqmin = truncWord(options_.itqmin);
  if (itqmin > 0)
    state_.qnmax = Fref_;
  const int32_t newttype = truncWord(options_.newttype);
  updtype_ = truncWord(options_.updtype);
  cfnewt_ = options_.cfnewt;
  lambdaFloor_ = std::max(cfnewt_, kCfnewtFloor) * kLambdaFloorFactor;
  maxIter_ = truncWord(options_.maxiter);
  printStep_ = truncWord(options_.printstep);
  P_ = newttype == 0 ? 0 : 1;
  state_.lambda = P_ == 0 ? cfnewt_ : 1.0;
  anaderSaved_ = hbCtl().AnaDer;
  const size_t n = X_.size();
  if (R_.size() < n || V_.size() < n || X0_.size() < n || ipiv_.size() < n) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = kWorkUnavailable;
    return;
  }
  R_ = R_.first(n);
  V_ = V_.first(n);
  X0_ = X0_.first(n);
  ipiv_ = ipiv_.first(n);
  try {
    searchWork_.assign(X_.size(), 0.0);
  } catch (const std::bad_alloc &) {
    common::MsgRptI(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver);
    status_ = kWorkUnavailable;
    return;
  }
  paramDerivRanges().fill(1);
  NewtonEntryTraces();
  E_ = Finite(Fref_);
  if (!IsOn(state_.freshStart) && itqmin != 0 && state_.iterationCounter > 0) {
    SetReuse(false);
    Evaluate(X_, HasSpecial() ? kStageSpecialEntry : kStagePlain, E_);
    if (status_ != 0) {
      hbCtl().AnaDer = anaderSaved_;
      return;
    }
    PrintEntryState();
  }
  saved_ = state_.iterationCounter;
  count_ = 0;
  Exit exit = Exit::kNone;
  if (E_ <= Tol() && LinesSettled(false)) {
    if (FrequencyPosition() > 0) {
      status_ = kConvergedAtEntry;
      int32_t code = 0;
      reportSeam().reportStepResults(code);
    }
    exit = Exit::kConverged;
  } else {
    exit = Iterate();
  }
  if (exit == Exit::kGaveUp) {
    int32_t st = 0;
    ops_.Scatter(X_, st);
    status_ = st;
  }
  Finish(exit);
}

} // namespace

void NEWTON(const HbPointArrays &a, const RunOptions &options, std::span<int32_t> ipiv, std::span<double> X,
            std::span<double> R, std::span<double> V, std::span<double> X0, double &Fref, int32_t &status) {
  NewtonRun(a, options, ipiv, X, R, V, X0, Fref, status).Run();
}

} // namespace qjeng

namespace qjeng {

void ClampSpecialUnknowns(std::span<double> X) { ClampSpecial(X); }
bool HasSpecialUnknown() { return HasSpecial(); }

void KeepStartPoint(const HbPointArrays &a, std::span<const double> x, std::span<double> x0, double E,
                    double &Fref, int32_t count) {
  std::copy(x.begin(), x.end(), x0.begin());
  Fref = E;
  if (HasSpecial() && !IsOn(hbState().freshStart) && count > 0)
    CopyLinearSlot(a.Y0Slots, a.YKSlots, 2, 1, false);
}

bool PutStepAndPollStop(int32_t &status) {
  if (!IsOn(hbState().resultsFile)) {
    int32_t code = 0;
    reportSeam().reportStepResults(code);
  }
  if (common::StopRequested()) {
    status = common::kStopStatus;
    return false;
  }
  return true;
}

void DampedUpdate(std::span<double> x, std::span<const double> x0, std::span<const double> dx, double lambda,
                  bool perc) {
  for (size_t i = 0; i < x.size(); ++i) {
    double t = lambda * dx[i];
    if (perc)
      t = std::copysign(std::min(std::fabs(t), 0.2 * std::max(std::fabs(x[i]), 0.25)), dx[i]);
    x[i] = x0[i] - t;
  }
}
int32_t SpecialStage() { return EvalStage(); }
void CorrectionNorm(std::span<const double> v, double &norm, double &largest) {
  WeightedNorm(v, norm, largest);
}

} // namespace qjeng
