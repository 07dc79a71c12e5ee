// SEARCH and its iteration-limit control. The method works in the variables' logarithmic
// coordinates, which keep every variable above its lower limit; bounded variables are also held
// below their upper limit, unbounded ones push a limit they meet outward.
#include "engine/optim/gradient_search.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_files.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/runfiles.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/var_place.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr std::string_view kRoutine = "SEARCH";
constexpr int32_t kSearchCommand = 14;   // the command level's second argument while it runs
constexpr int32_t kStallLinear = 25;     // iterations without progress: linear circuit
constexpr int32_t kStallNonlinear = 5;   // and nonlinear circuit
constexpr double kSlopeTolerance = 1e-4; // a direction no steeper than this does not descend
constexpr double kNegligibleStep = 1e-8; // the slope tolerance squared
constexpr double kRecipFloor = 1e-6;     // SafeRecip's floor and fallback in the update
constexpr double kRecipFallback = 1e6;   //
constexpr double kSmallestDiagonal = 1e-15;
constexpr double kTinyCurvature = 1e-6; // |delta| at or below this: the DFP scale is 1e12 / q
constexpr double kLargeScale = 1e12;    //
constexpr int32_t kLinearHalvings = 4;  // halvings of a linear trial before it is taken anyway
constexpr int32_t kHalvingLimit = 5;    // halvings that end a line search
constexpr int32_t kStuckReversals = 4;  // reversals of a stuck component
constexpr int32_t kStuckEnd = 3;        // a stuck count of 3 ends the line search
constexpr int32_t kMaxTrials = 20;      // trial count that ends a line search
constexpr int32_t kSettledTrials = 10;  // and the count after which a small change ends it
constexpr double kSmallChange = 0.01;   // relative change of the objective counted as small
constexpr double kSteepRatio = 0.9;     // slope ratio above which the line search goes on
constexpr double kNoRoot = 0.9;         // interpolation factor when its denominator is 0
constexpr double kMaxExtrapolation = 10.0;
constexpr double kNonlinearDecrease = 0.001; // a nonlinear trial must lower the objective this much
constexpr int32_t kMaxLineEvaluations = 100; // evaluations of one line search
constexpr int32_t kMaxRestarts = 10;         // restarts of one call
constexpr int32_t kMaxDirections = 30;       // directions computed in one iteration
constexpr int32_t kSkipStall = 5;            // an update is skipped while the stall count is at most this
constexpr int32_t kSkipHalvings = 8;
constexpr double kRecentChange = 0.01;   // the insignificant-improvement test over one iteration
constexpr double kFormerChange = 0.02;   // and over two
constexpr double kRestartChange = 0.001; // a change this small over two iterations restarts
constexpr double kFullYield = 100.0;
constexpr float kMarkLower = -1.0f;
constexpr float kMarkUpper = 1.0f;
constexpr int32_t kMaxQuestions = 100; // questions of one dialogue turn before it gives up
constexpr size_t kProtocolWidth = 80;

constexpr std::array<int32_t, 9> kStopKeys{0,
                                           mk::kGradAllAtBoundary,
                                           mk::kGradTooSmall,
                                           mk::kGradInsignificant,
                                           mk::kGradMinimumAtLimit,
                                           mk::kGradLocalMinimum,
                                           mk::kGradGoalsReached,
                                           mk::kOptStoppedByUser,
                                           0};

double Clamp1(double x) { return std::isnan(x) ? 0.0 : std::clamp(x, -1.0, 1.0); }

bool HostDriven() { return optCtl().libMarker == 1; }

// The circuit-reader state: the stop word of the analysis, else the reader's error count.
int32_t ReaderState() {
  const int32_t stop = linRunState().stopWord;
  return stop != 0 ? stop : cktState().errCount;
}

void Report(int32_t key) {
  common::SetRtn(kRoutine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliver);
}

int32_t VarCount() { return std::clamp(varTab().count, 0, kMaxVariables); }

size_t At(int32_t i) { return static_cast<size_t>(i); }
size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }

bool Bounded(int32_t i) {
  const int32_t kind = VarKind(i);
  return kind == 1 || kind == 4;
}

// Moves limit word `position` of the circuit outward: times `positive` when it is positive,
// times `other` otherwise.
void MoveLimit(int32_t position, double positive, double other) {
  if (!InCompiledCircuit(position))
    return;
  float &w = circuit().at(position);
  w = static_cast<float>(w > 0.0f ? w * positive : w * other);
}

std::string VariableLines(const std::vector<double> &x, double normaliser) {
  std::string text;
  const OptWork &w = optWork();
  for (int32_t i = 1; i <= static_cast<int32_t>(x.size()); ++i) {
    if (i > 1)
      text.push_back(common::LineFeedChar);
    text += VarLine(i, LogToVar(x[Row(i)], i), normaliser * w.gradient[Row(i)]);
  }
  return text;
}

class GradientSearch {
public:
  GradientSearch()
      : varCount_(VarCount()), linear_(!NonlinearLoad()), stallMax_(linear_ ? kStallLinear : kStallNonlinear),
        yieldCount_(static_cast<int32_t>(statOpt().statIterLimit())), startX_(At(varCount_)),
        startGradient_(At(varCount_)), gradient_(At(varCount_)), direction_(At(varCount_)),
        bestX_(At(varCount_)), bestG_(At(varCount_)), factors_(At(kMaxVariables * kMaxVariables)) {}

  void Run() {
    for (;;) {
      if (!Start())
        return;
      if (!Iterate())
        return;
      ++restarts_;
    }
  }

private:
  enum class Step { kGoOn, kEnded };

  bool Yield() const { return yieldCount_ >= 1; }
  double &H(int32_t r, int32_t c) { return factors_[At((r - 1) * kMaxVariables + (c - 1))]; }
  double Fstar() const { return optWork().bestObjective; }
  void SetFstar(double f) { optWork().bestObjective = static_cast<float>(f); }
  float &X(int32_t i) { return optSpec().X[At(i)]; }

  void ResetFactors() {
    std::fill(factors_.begin(), factors_.end(), 0.0);
    for (int32_t j = 1; j <= varCount_; ++j)
      H(j, j) = 1.0;
    smallest_ = 1.0;
    optSpec().R[0] = static_cast<float>(smallest_);
  }

  // Steps 1 to 4; false when the search ends here.
  bool Start() {
    common::commandStack().current.arg2 = kSearchCommand;
    linRunState().stopWord = 0;
    OptSpec &o = optSpec();
    OptWork &w = optWork();
    o.iterations = 0;
    w.iterationLimit = 0;
    w.printSwitch = 0;
    w.quietSwitch = 0;
    previousObjective_ = lastBest_ = bestBefore_ = 0.0;
    halving_ = 0;
    iterIndex_ = 0;
    reason_ = 0;
    restart_ = false;
    ResetFactors();

    AnaEval();
    StatOpt &so = statOpt();
    if (Yield() && so.statSwitch() == 1.0f && so.yieldEstimate() < so.bestYield() &&
        so.previousYield() > 0.0f) {
      common::WriteMessage(common::kDestBoth, "   Quadratic modeling no longer valid \n"
                                              "      Yield Optimization is terminated \n");
      common::errorWords().status = kYieldFellStatus;
      return false;
    }
    if (common::errorWords().ErrFlag == -1)
      return false;
    if (common::errorWords().status != 0 || ReaderState() != 0) {
      if (linRunState().stopWord != kNlStopped && common::errorWords().status != kNlStopped) {
        int32_t verdict = kVerdictConverged;
        CheckConverged(verdict, 0);
        Report(verdict == kVerdictAboveTolerance ? mk::kOptFirstNotConverged : mk::kOptFirstFailed);
      }
      return false;
    }
    ReadPoint();
    objective_ = o.B[0];
    SetFstar(objective_);
    fref_ = objective_ < 1.0 ? 1.0 : objective_;
    for (int32_t i = 1; i <= varCount_; ++i) {
      startX_[Row(i)] = X(i);
      startGradient_[Row(i)] = gradient_[Row(i)];
      w.gradient[Row(i)] = static_cast<float>(gradient_[Row(i)]);
    }
    if (!Yield()) {
      RememberBest();
      so.bestObjective() = static_cast<float>(objective_);
    } else {
      if (yieldCount_ == 1 || so.bestYield() < so.yieldEstimate()) {
        so.bestYield() = so.yieldEstimate();
        so.bestObjective() = static_cast<float>(objective_);
        RememberBest();
      }
      so.previousYield() = so.yieldEstimate();
    }
    return true;
  }

  void RememberBest() {
    for (int32_t i = 1; i <= varCount_; ++i) {
      bestX_[Row(i)] = X(i);
      bestG_[Row(i)] = gradient_[Row(i)];
    }
  }

  void ReadPoint() {
    for (int32_t i = 1; i <= varCount_; ++i)
      gradient_[Row(i)] = optSpec().B[At(i)];
  }

  // Steps 5 to 23. True for a restart, false when the search has ended.
  bool Iterate() {
    bool askLimit = true;
    OptSpec &o = optSpec();
    OptWork &w = optWork();
    for (;;) {
      if (askLimit) {
        int32_t stopCode = kIterGoOn, readStatus = 0, firstKind = 0, nvar = varCount_, count = yieldCount_;
        bool echo = ShowBest();
        SearchIterCtl(count, readStatus, nvar, stopCode, limitSeen_, firstKind, iterIndex_, echo);
        if (stopCode == kIterStopDeclined) {
          reason_ = kStopByUser;
          return Finish();
        }
        if (stopCode == kIterStopProtocol)
          return Finish();
      }
      if (!linear_ && Fstar() <= o.X[0]) {
        reason_ = kStopGoalsReached;
      } else {
        if (limitSeen_ && PeriodicDue(o.iterations) && !Reanalyse())
          return false;
        ++o.iterations;
        for (int32_t i = 1; i <= varCount_; ++i)
          startPoint().x[Row(i)] = X(i);
        if (HostDriven()) {
          w.printSwitch = optCtl().optSwitch;
          w.quietSwitch = optCtl().optSwitch != 0 ? 0 : 1;
        }
        if (Iteration() == Step::kEnded)
          return false;
        if (reason_ == 0 && !Yield())
          InsignificantImprovement();
        if (reason_ == 0)
          StopRequest();
      }
      EndOfIteration();
      if (restart_)
        return true;
      if (reason_ != 0)
        return Finish();
      const bool reached = o.iterations >= w.iterationLimit;
      if (!HostDriven()) {
        askLimit = reached;
        continue;
      }
      askLimit = false;
      if (!reached)
        continue;
      // At its limit a host-driven search that is told to stop there, or is granted no more, has
      // spent its allowance: that is no interruption (a stop request of the host is).
      if (optCtl().selector != 0 || w.iterationLimit == 0) {
        w.iterationLimit = 0;
        reason_ = kStopIterationLimit;
        return Finish();
      }
      const int32_t more = HostMoreIter();
      if (more <= 0) {
        reason_ = kStopIterationLimit;
        return Finish();
      }
      w.iterationLimit += more;
    }
  }

  // Step 7: the full analysis with its reports; false when the search ends.
  bool Reanalyse() {
    CompiledCircuit &c = circuit();
    AnalysisFlags &af = analysisFlags();
    c.FullAnalysis = -1;
    int32_t status = 0;
    if (!linear_) {
      af.OPTIMFLAG = 0;
      CktSetup(status);
    } else {
      AnaEval();
      status = common::errorWords().status;
      if (status == 0 && ReaderState() == 0)
        HostIterUpdate();
    }
    c.FullAnalysis = 0;
    if (!linear_) {
      af.OPTIMFLAG = -1;
      int32_t again = 0;
      CktSetup(again);
      if (again != 0) {
        common::errorWords().status = again;
        return false;
      }
    }
    if (status == kNlStopped || linRunState().stopWord == kNlStopped)
      return false;
    if (status != 0 || ReaderState() != 0) {
      common::MsgRptI(mk::kOptReanalysisFailed, common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, optSpec().iterations);
      common::errorWords().status = 0;
      linRunState().stopWord = 0;
      cktState().errCount = 0;
    }
    return true;
  }

  // Step 9: L D L^T d = -g0.
  void Direction() {
    for (int32_t i = 1; i <= varCount_; ++i) {
      double s = -startGradient_[Row(i)];
      for (int32_t k = 1; k < i; ++k)
        s -= H(i, k) * direction_[Row(k)];
      direction_[Row(i)] = s;
    }
    for (int32_t i = 1; i <= varCount_; ++i)
      direction_[Row(i)] /= H(i, i);
    for (int32_t i = varCount_; i >= 1; --i) {
      double s = direction_[Row(i)];
      for (int32_t k = i + 1; k <= varCount_; ++k)
        s -= H(k, i) * direction_[Row(k)];
      direction_[Row(i)] = s;
    }
  }

  double Dot(const std::vector<double> &a) const {
    double s = 0.0;
    for (int32_t i = 1; i <= varCount_; ++i)
      s += a[Row(i)] * direction_[Row(i)];
    return s;
  }

  // Steps 9 to 19 of one iteration.
  Step Iteration() {
    for (int32_t i = 1; i <= varCount_; ++i)
      startGradient_[Row(i)] = optWork().gradient[Row(i)];
    for (int32_t direction = 0; direction < kMaxDirections; ++direction) {
      Direction();
      startSlope_ = Dot(startGradient_);
      if (!(startSlope_ < -kSlopeTolerance)) {
        if (stall_ >= stallMax_) {
          reason_ = kStopGradientSmall;
          return Step::kGoOn;
        }
        ++stall_;
      }
      alpha_ = FirstStep(Clamp1(-2.0 * fref_ * SafeRecip(startSlope_, kRecipFloor, kRecipFallback)));
      sStart_ = startSlope_;
      sPrev_ = startSlope_;
      accumulated_ = 0.0;
      fref_ = Fstar();
      limitHit_ = false;
      stuck_ = 0;
      trials_ = TrialStep();
      negligible_ = false;
      const LineEnd end = LineSearch();
      if (end == LineEnd::kEnded)
        return Step::kEnded;
      if (end == LineEnd::kStopped) {
        BestPoint();
        return Step::kGoOn;
      }
      if (end == LineEnd::kNewDirection)
        continue;
      if (!EndLineSearch())
        continue; // the update was skipped: a new direction from the current point
      BestPoint();
      if (negligible_ && reason_ == 0)
        reason_ = stuck_ > 0 || limitHit_ ? kStopMinimumAtLimit : kStopLocalMinimum;
      return Step::kGoOn;
    }
    BestPoint();
    return Step::kGoOn;
  }

  int32_t TrialStep() const { return linear_ ? 1 : 5; }

  // The first step of a line search moves no coordinate by more than 1 (a factor e of value -
  // lower limit): a long direction shortens it.
  double FirstStep(double alpha) const {
    double longest = 0.0;
    for (int32_t i = 1; i <= varCount_; ++i)
      longest = std::max(longest, std::fabs(alpha * direction_[Row(i)]));
    return longest > 1.0 ? alpha / longest : alpha;
  }

  enum class LineEnd { kSettled, kStopped, kNewDirection, kEnded };

  // Steps 12 to 17.
  LineEnd LineSearch() {
    int32_t evaluations = 0;
    for (;;) {
      if (!TrialPoint())
        return LineEnd::kStopped;
      ++evaluations;
      if (!EvaluateTrial())
        return LineEnd::kEnded;
      if (!Accept()) {
        if (evaluations < kMaxLineEvaluations)
          continue;
        CapReached(evaluations);
        return LineEnd::kSettled;
      }
      if (AllAtBoundary()) {
        reason_ = kStopAllAtBoundary;
        return LineEnd::kStopped;
      }
      if (!Yield() && objective_ <= optSpec().X[0]) {
        reason_ = kStopGoalsReached;
        return LineEnd::kStopped;
      }
      slope_ = Dot(gradient_);
      const double ratio = sStart_ != 0.0 ? slope_ / sStart_ : 0.0;
      const double change = kSmallChange * std::fabs(objective_);
      if (trials_ >= kMaxTrials || (trials_ >= kSettledTrials && absDf_ < change))
        return LineEnd::kSettled;
      if (stuck_ == kStuckEnd) {
        stuck_ = 0;
        return LineEnd::kSettled;
      }
      if (halving_ >= kHalvingLimit) {
        if (stall_ >= stallMax_) {
          reason_ = kStopInsignificant;
          stall_ = 0;
          return LineEnd::kStopped;
        }
        ++stall_;
        return LineEnd::kSettled;
      }
      if (evaluations >= kMaxLineEvaluations) {
        CapReached(evaluations);
        return LineEnd::kSettled;
      }
      if (!(objective_ < Fstar()) || (slope_ > 0.0 && std::fabs(ratio) > kSteepRatio)) {
        Interpolate();
        continue;
      }
      if (std::fabs(ratio) <= kSteepRatio)
        return LineEnd::kSettled;
      if (Yield() && statOpt().yieldEstimate() == kFullYield) {
        reason_ = kStopGoalsReached;
        return LineEnd::kStopped;
      }
      Extrapolate();
      if (halving_ < kHalvingLimit) {
        TrackBest();
        continue;
      }
      ResetFactors();
      halving_ = 0;
      return LineEnd::kNewDirection;
    }
  }

  void CapReached(int32_t evaluations) {
    common::MsgRptI(mk::kLineSearchCap, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                    evaluations);
  }

  // Step 12; false when the search stops because no component moves.
  bool TrialPoint() {
    OptSpec &o = optSpec();
    VarTab &t = varTab();
    bool negligible = true;
    int32_t recomputed = 0;
    int32_t i = 1;
    while (i <= varCount_) {
      const double step = alpha_ * direction_[Row(i)];
      double y = startX_[Row(i)] + step;
      t.stateWord[Row(i)] = 0.0f;
      float lower = 0.0f, upper = 0.0f;
      VarLimits(i, lower, upper);
      const int32_t p = OptVarIdx(i);
      const double hi = VarToLog(upper, i);
      const bool bounded = Bounded(i);
      bool stopped = false;
      if (y <= kLogFloor) {
        y = kLogFloor;
        if (bounded || lower == 0.0f) {
          t.stateWord[Row(i)] = kMarkLower;
          limitHit_ = true;
          stopped = bounded;
        } else {
          MoveLimit(p - 1, 0.5, 2.0);
        }
      } else if (y >= hi) {
        y = hi;
        if (bounded) {
          t.stateWord[Row(i)] = kMarkUpper;
          limitHit_ = true;
          stopped = true;
        } else {
          MoveLimit(p + 1, 2.0, 0.5);
        }
      }
      if (stopped && direction_[Row(i)] != 0.0) {
        const double r = (y - startX_[Row(i)]) / direction_[Row(i)];
        if (r == 0.0) {
          ++stuck_;
          if (stuck_ < kStuckReversals) {
            direction_[Row(i)] = -direction_[Row(i)];
            continue;
          }
        } else if (std::fabs(r) < std::fabs(alpha_)) {
          alpha_ = Clamp1(r);
          stuck_ = 0;
          if (linear_ && recomputed < varCount_) {
            ++recomputed;
            negligible = true;
            i = 1;
            continue;
          }
        }
      }
      if (std::fabs(step) > kNegligibleStep)
        negligible = false;
      o.X[At(i)] = static_cast<float>(y);
      ++i;
    }
    if (!negligible)
      return true;
    if (stall_ >= stallMax_) {
      stall_ = 0;
      reason_ = stuck_ > 0 || limitHit_ ? kStopMinimumAtLimit : kStopLocalMinimum;
      return false;
    }
    ++stall_;
    negligible_ = true;
    return true;
  }

  // Step 13; false when the search ends.
  bool EvaluateTrial() {
    common::commandStack().current.arg2 = kSearchCommand;
    AnaEval();
    if (common::errorWords().ErrFlag == -1)
      return false;
    if (common::errorWords().status != 0) {
      Report(mk::kOptTrialFailed);
      return false;
    }
    if (linRunState().stopWord == kNlStopped)
      return false;
    if (ReaderState() != 0) {
      Report(mk::kOptTrialFailed);
      return false;
    }
    objective_ = optSpec().B[0];
    ReadPoint();
    return true;
  }

  // Step 14; false when the trial is retried with half the step.
  bool Accept() {
    const double df = objective_ - previousObjective_;
    if (objective_ == previousObjective_) {
      ++halving_;
    } else if (linear_) {
      if (!(previousObjective_ == 0.0 || df < previousObjective_)) {
        ++halving_;
        if (halving_ <= kLinearHalvings) {
          alpha_ /= 2.0;
          return false;
        }
        halving_ = 0;
      }
    } else if (previousObjective_ == 0.0 || df <= -kNonlinearDecrease * previousObjective_) {
      halving_ = 0;
    } else if (halving_ < kHalvingLimit) {
      ++halving_;
      alpha_ /= 2.0;
      return false;
    } else {
      stall_ += stallMax_;
    }
    previousObjective_ = objective_;
    absDf_ = std::fabs(df);
    return true;
  }

  // Step 15: every variable sits at a limit with the gradient pointing out of the box.
  bool AllAtBoundary() const {
    if (varCount_ == 0)
      return false;
    for (int32_t i = 1; i <= varCount_; ++i) {
      const double side = VarAtLimit(i, varTab().start[Row(i)]);
      if (!(side * gradient_[Row(i)] < 0.0))
        return false;
    }
    return true;
  }

  void Interpolate() {
    const double z =
        3.0 * (Fstar() - objective_) * SafeRecip(alpha_, kRecipFloor, kRecipFallback) + slope_ + sPrev_;
    const double radicand = z * z - slope_ * sPrev_;
    const double w = radicand >= 0.0 ? std::sqrt(radicand) : -std::sqrt(-radicand);
    const double denominator = slope_ - sPrev_ + 2.0 * w;
    alpha_ = Clamp1(denominator != 0.0 ? alpha_ * (1.0 - (slope_ + w - z) / denominator) : alpha_ * kNoRoot);
  }

  void Extrapolate() {
    accumulated_ += alpha_;
    double factor = kMaxExtrapolation;
    if (sPrev_ < slope_) {
      const double q = std::fabs(slope_) / std::fabs(sPrev_ - slope_);
      if (q <= kMaxExtrapolation)
        factor = q;
    }
    alpha_ = Clamp1(alpha_ * factor);
    SetFstar(objective_);
    sPrev_ = slope_;
    for (int32_t i = 1; i <= varCount_; ++i) {
      startX_[Row(i)] = X(i);
      optWork().gradient[Row(i)] = static_cast<float>(gradient_[Row(i)]);
    }
    trials_ += TrialStep();
  }

  // The best-point bookkeeping of an extrapolation.
  void TrackBest() {
    StatOpt &so = statOpt();
    if (!Yield()) {
      so.bestObjective() = static_cast<float>(objective_);
      return;
    }
    so.previousYield() = so.yieldEstimate();
    if (so.yieldEstimate() > so.bestYield()) {
      so.bestYield() = so.yieldEstimate();
      so.bestObjective() = static_cast<float>(objective_);
      RememberBest();
    }
  }

  // Step 18; false when the update is skipped and a new direction is due.
  bool EndLineSearch() {
    alpha_ = Clamp1(accumulated_ + alpha_);
    fref_ -= objective_;
    const double delta = slope_ - sStart_;
    const double change = kSmallChange * std::fabs(objective_);
    if (delta == 0.0) {
      if (stall_ >= stallMax_) {
        reason_ = stuck_ > 0 || limitHit_ ? kStopMinimumAtLimit : kStopLocalMinimum;
        return true;
      }
      ++stall_;
      if (stall_ <= kSkipStall && halving_ <= kSkipHalvings && trials_ >= kSettledTrials && absDf_ < change) {
        fref_ = objective_;
        smallest_ = 1.0;
        BestPoint();
        for (int32_t i = 1; i <= varCount_; ++i)
          startGradient_[Row(i)] = optWork().gradient[Row(i)];
        return false;
      }
    } else if (trials_ >= kSettledTrials && trials_ < kMaxTrials && absDf_ < change) {
      trials_ = 0;
    }
    Update(delta);
    return true;
  }

  // The BFGS or DFP update as two symmetric one-vector modifications.
  void Update(double delta) {
    std::vector<double> w(At(varCount_));
    if (delta + alpha_ * sStart_ <= 0.0) {
      for (int32_t i = 1; i <= varCount_; ++i)
        w[Row(i)] = gradient_[Row(i)] - startGradient_[Row(i)];
      Modify(SafeRecip(alpha_ * delta, kRecipFloor, kRecipFallback), w);
      Modify(SafeRecip(sStart_, kRecipFloor, kRecipFallback), startGradient_);
    } else {
      double q = alpha_ * SafeRecip(delta - alpha_ * sStart_, kRecipFloor, kRecipFallback);
      if (std::fabs(q) < kRecipFloor)
        q = q < 0.0 ? -kRecipFloor : kRecipFloor;
      for (int32_t i = 1; i <= varCount_; ++i)
        w[Row(i)] = (q * delta - 1.0) * startGradient_[Row(i)] + gradient_[Row(i)];
      const double c = std::fabs(delta) <= kTinyCurvature ? std::copysign(kLargeScale / std::fabs(q), delta)
                                                          : 1.0 / (delta * q * delta);
      Modify(c, w);
      Modify(-q, startGradient_);
    }
    optSpec().R[0] = static_cast<float>(smallest_);
  }

  // L D L^T := L D L^T + c w w^T, keeping every diagonal at least the smallest one met.
  void Modify(double c, const std::vector<double> &w) {
    // v becomes L^-1 w column by column as the factors change.
    std::vector<double> v(w);
    for (int32_t j = 1; j <= varCount_; ++j) {
      const double p = v[Row(j)];
      double t = c * p * p + H(j, j);
      if (!(t >= kSmallestDiagonal))
        t = smallest_;
      smallest_ = std::max(std::min(smallest_, t), kSmallestDiagonal);
      const double beta = SafeRecip(t, kRecipFloor, kRecipFallback) * c * p;
      c -= t * beta * beta;
      H(j, j) = t;
      for (int32_t r = j + 1; r <= varCount_; ++r) {
        v[Row(r)] -= p * H(r, j);
        H(r, j) += beta * v[Row(r)];
        H(j, r) = H(r, j);
      }
    }
  }

  // Step 19.
  void BestPoint() {
    StatOpt &so = statOpt();
    if (objective_ < Fstar()) {
      SetFstar(objective_);
      for (int32_t i = 1; i <= varCount_; ++i) {
        startX_[Row(i)] = X(i);
        optWork().gradient[Row(i)] = static_cast<float>(gradient_[Row(i)]);
      }
    }
    if (!Yield()) {
      so.bestObjective() = static_cast<float>(Fstar());
      return;
    }
    so.previousYield() = so.yieldEstimate();
    if (!(so.yieldEstimate() < so.bestYield())) {
      so.bestYield() = so.yieldEstimate();
      so.bestObjective() = static_cast<float>(Fstar());
      for (int32_t i = 1; i <= varCount_; ++i) {
        bestX_[Row(i)] = startX_[Row(i)];
        bestG_[Row(i)] = optWork().gradient[Row(i)];
      }
    }
  }

  // Step 20.
  void InsignificantImprovement() {
    const double best = Fstar();
    if (std::fabs(lastBest_ - best) < kRecentChange * std::fabs(lastBest_) &&
        std::fabs(bestBefore_ - best) < kFormerChange * std::fabs(bestBefore_)) {
      if (stall_ < stallMax_) {
        if (std::fabs(bestBefore_ - best) < kRestartChange * std::fabs(bestBefore_)) {
          reason_ = kStopInsignificant;
          stall_ = 0;
          restart_ = restarts_ < kMaxRestarts;
        } else {
          ++stall_;
        }
      } else {
        reason_ = kStopInsignificant;
      }
    }
    bestBefore_ = lastBest_;
    lastBest_ = best;
  }

  // Step 21.
  void StopRequest() {
    if (PollAbort() != 1)
      return;
    if (HostDriven()) {
      linRunState().stopWord = kNlStopped;
      reason_ = kStopByUser;
      return;
    }
    PrtSimInpt("use001");
    for (int32_t q = 0; q < kMaxQuestions; ++q) {
      const OptAnswer a = AskOpt(OptQ::kGradientGoOn);
      if (a.leave) {
        reason_ = kStopByUser;
        return;
      }
      if (a.fields.empty() || a.fields.front().number)
        return;
      const char first =
          static_cast<char>(std::tolower(static_cast<unsigned char>(a.fields.front().text[0])));
      if (first == 'c')
        return;
      if (first == 'e') {
        reason_ = kStopByUser;
        return;
      }
    }
    reason_ = kStopByUser;
  }

  // Step 22, with the restore before it.
  void EndOfIteration() {
    OptSpec &o = optSpec();
    OptWork &w = optWork();
    StatOpt &so = statOpt();
    if (reason_ != 0 && so.restoreOption() == 0.0f) {
      SetFstar(so.bestObjective());
      if (Yield()) {
        so.previousYield() = so.bestYield();
        for (int32_t i = 1; i <= varCount_; ++i) {
          startX_[Row(i)] = bestX_[Row(i)];
          w.gradient[Row(i)] = static_cast<float>(bestG_[Row(i)]);
        }
      }
    }
    for (int32_t i = 1; i <= varCount_; ++i)
      X(i) = static_cast<float>(startX_[Row(i)]);
    if (reason_ != 0 || o.iterations >= w.iterationLimit)
      w.quietSwitch = 0;
    const bool echo = ShowBest();
    const double shown = static_cast<double>(o.normaliser) * Fstar();
    if (w.quietSwitch == 0) {
      // The listing marks the variables that x0 holds at a limit.
      PutOptVars();
      OptLine(VariableLines(startX_, o.normaliser), echo);
    }
    std::string line;
    bool screen = echo || (!linear_ && HostDriven() && w.printSwitch != 0);
    if (yieldCount_ == 0) {
      line = IterObjLine(o.iterations, w.iterationLimit, shown);
    } else {
      line = IterYieldLine(o.iterations, shown);
      if (yieldCount_ > 1)
        line += YieldText(so.previousYield());
      screen = true;
    }
    OptLine(line, screen);
    PrtSimInfo(std::string_view(line).substr(0, kProtocolWidth));
    if (w.quietSwitch == 0)
      OptLine(kGradientSeparator, echo);
  }

  // The stop report; false (the search has ended).
  bool Finish() {
    if (reason_ > 0 && reason_ < static_cast<int32_t>(kStopKeys.size())) {
      const int32_t key = kStopKeys[At(reason_)];
      optSpec().lastStopKey = key;
      if (common::IsLibMode() == 1 && key != 0)
        common::WriteMessage(common::kDestBoth, common::errmsg_text(key));
      if (reason_ == kStopGoalsReached && !linear_ && common::IsLibMode() == 1) {
        int32_t mode = kStepOptimiser;
        reportSeam().reportStepResults(mode);
      }
    }
    PutOptVars();
    return false;
  }

  const int32_t varCount_;
  const bool linear_;
  const int32_t stallMax_;
  const int32_t yieldCount_;
  std::vector<double> startX_, startGradient_, gradient_, direction_, bestX_, bestG_;
  std::vector<double> factors_; // L below the diagonal (mirrored above it), D on it
  double objective_ = 0.0, previousObjective_ = 0.0, fref_ = 1.0, lastBest_ = 0.0, bestBefore_ = 0.0,
         absDf_ = 0.0;
  double alpha_ = 0.0, accumulated_ = 0.0, startSlope_ = 0.0, slope_ = 0.0, sStart_ = 0.0, sPrev_ = 0.0;
  double smallest_ = 1.0;
  int32_t stall_ = 0, halving_ = 0, trials_ = 0, stuck_ = 0;
  bool limitHit_ = false, negligible_ = false;
  int32_t reason_ = 0;
  bool restart_ = false;
  int32_t restarts_ = 0;
  bool limitSeen_ = false;
  int32_t iterIndex_ = 0;
};

// Step 6 of the limit control: the dialogue. Returns the stop code.
int32_t AskLimit(int32_t &firstFieldKind) {
  OptWork &w = optWork();
  for (int32_t q = 0; q < kMaxQuestions; ++q) {
    const OptAnswer a = AskOpt(OptQ::kGradientLimit);
    if (a.leave)
      return kIterStopDeclined;
    firstFieldKind = a.fields.empty() || a.fields.front().number ? 0 : 1;
    if (!a.fields.empty() && !a.fields.front().number)
      continue;
    const auto more =
        a.fields.empty() ? 0 : static_cast<int32_t>(std::clamp(a.fields.front().value, 0.0f, 31999.0f));
    w.iterationLimit += more;
    if (more == 0)
      return kIterStopDeclined;
    OptAnswer print = a;
    if (a.fields.size() < 2) {
      print = AskOpt(OptQ::kGradientPrint);
      if (print.leave)
        return kIterStopDeclined;
      if (print.fields.empty())
        return kIterGoOn;
      print.fields.insert(print.fields.begin(), OptField{});
    }
    const OptField &second = print.fields[1];
    if (second.number) {
      w.printSwitch = static_cast<int32_t>(second.value);
    } else if (!second.text.empty() && std::tolower(static_cast<unsigned char>(second.text[0])) == 'y') {
      w.printSwitch = 1;
      w.quietSwitch = 0;
    }
    return kIterGoOn;
  }
  return kIterStopDeclined;
}

void InitialLines(int32_t N, int32_t nvar, bool echo) {
  const OptSpec &o = optSpec();
  std::string text{common::LineFeedChar};
  text += " Initial Variables and Gradients";
  text.push_back(common::LineFeedChar);
  text += kVariableHeading;
  OptLine(text, echo);
  std::vector<double> x;
  for (int32_t i = 1; i <= std::clamp(nvar, 0, kMaxVariables); ++i)
    x.push_back(o.X[At(i)]);
  if (!x.empty())
    OptLine(VariableLines(x, o.normaliser), echo);
  std::string line = ObjText(static_cast<double>(o.normaliser) * optWork().bestObjective);
  const float estimate = statOpt().yieldEstimate();
  if (N >= 1 && estimate >= 0.0f)
    line += YieldText(estimate);
  OptLine(line, echo);
  PrtSimInfo(std::string_view(line).substr(0, kProtocolWidth));
  OptLine(kGradientSeparator, echo);
}

} // namespace

int32_t SearchStopKey(int32_t reason) {
  return reason > 0 && reason < static_cast<int32_t>(kStopKeys.size()) ? kStopKeys[At(reason)] : 0;
}

void SearchIterCtl(int32_t &N, int32_t &readStatus, int32_t &nvar, int32_t &stopCode, bool &limitSeen,
                   int32_t &firstFieldKind, int32_t &iterIndex, bool &echo) {
  stopCode = kIterGoOn;
  OptWork &w = optWork();
  ++iterIndex;
  if (iterIndex <= 1 && w.iterationLimit == 0)
    InitialLines(N, nvar, echo);
  // A count past the limit (a limit read below it) counts as reached.
  if (optSpec().iterations < w.iterationLimit)
    return;
  w.quietSwitch = 1;
  w.printSwitch = 0;
  if (int32_t limit = 0; CommandTextLimit(limit, readStatus)) {
    w.iterationLimit = limit;
    if (w.iterationLimit > 0)
      return;
  }
  if (common::cnstblk().protocolFlag != 0 && limitSeen) {
    stopCode = kIterStopProtocol;
    return;
  }
  limitSeen = true;
  if (HostDriven()) {
    w.iterationLimit = optCtl().iterations;
    return;
  }
  stopCode = AskLimit(firstFieldKind);
}

void SEARCH() { GradientSearch().Run(); }

} // namespace qjeng
