// RandomSearch: the trial loop with its budget dialogue, the step adaptation and the record of
// improvement. Every loop is bounded: the trials by the budget, the redraws of a failing trial by
// the retry count, the dialogue by its question count.
#include "engine/optim/random_search.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/mag_floor.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/callbacks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/core/services/urand.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/linear/nodal/accessors.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace mk = common::msgkey;

namespace {

constexpr std::string_view kRoutine = "RandomSearch";
constexpr int32_t kRandomCommand = 15;      // the command level's second argument while it runs
constexpr double kFirstStep = 0.2;          // M starts as 0.2 I: steps of 20 % of each range
constexpr double kGain = 1.0;               // the success and failure gains c2, c3
constexpr double kSmallestStep = 1e-10;     // |Mz|^2 below this ends the search
constexpr double kSmallestYieldStep = 1e-4; // and in a yield optimisation
constexpr double kSumFloor = 1e-37;         // a failure sum at or below this makes f = 0
constexpr int32_t kMaxRetries = 5;          // redraws of a trial whose analysis failed
// Magnitudes are cut to this before wrapping, which also turns an infinite coordinate into a
// finite one; subtracting its whole part would otherwise give NaN.
constexpr double kWrapCap = 1e9;
constexpr int32_t kMaxQuestions = 100; // questions of one dialogue turn before it gives up
constexpr size_t kProtocolWidth = 80;

bool HostDriven() { return optCtl().libMarker == 1; }

// The stop word takes precedence over the error count, so a stop by the user is recognised even
// when errors were counted as well. Zero means that neither is set.
int32_t ReaderState() {
  const int32_t stop = linRunState().stopWord;
  return stop != 0 ? stop : cktState().errCount;
}

// Both words go together: clearing the stop word alone would let ReaderState fall through to an
// old error count.
void ClearState() {
  linRunState().stopWord = 0;
  cktState().errCount = 0;
}

void Report(int32_t key) {
  common::SetRtn(kRoutine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliver);
}

// Variables are numbered from 1. Row is their place in vectors that start with the first variable,
// At their place in arrays such as X, where cell 0 holds the target.
size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }
size_t At(int32_t i) { return static_cast<size_t>(i); }

// Whether an answer's text is the beginning of "yes" (case-blind).
bool IsYes(const std::string &text) {
  static constexpr std::string_view kYes = "yes";
  // "y", "ye" and "yes" pass in either case; an empty or a longer text doesn't.
  if (text.empty() || text.size() > kYes.size())
    return false;
  for (size_t k = 0; k < text.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != kYes[k])
      return false;
  return true;
}

// Searches in a unit box onto which each variable's range is scaled. A trial draws a normal vector
// z, forms the step v = M z and evaluates the points u + v and u - v. The better one is accepted
// if it beats the best objective. M is then stretched along v after a success or shrunk along it
// after a failure, so later steps favour directions that paid off. The search ends on reaching the
// target, on using up the budget, on steps that became too small, on a stop request or on repeated
// failures.
class RandomSearcher {
public:
  RandomSearcher()
      : varCount_(std::clamp(varTab().count, 0, kMaxVariables)), linear_(!NonlinearLoad()),
        yieldCount_(static_cast<int32_t>(statOpt().statIterLimit())), point_(At(varCount_)),
        step_(At(varCount_)), normals_(At(varCount_)), best_(At(varCount_)), current_(At(varCount_)),
        M_(At(kMaxVariables * kMaxVariables)) {
    const auto &steps = optSpec().steps;
    // Before the first run the settings are 0: the values the optimisation control gives them.
    first_ = steps[0] > 0.0f ? steps[0] : kFirstStep;
    successGain_ = steps[1] > 0.0f ? steps[1] : kGain;
    failureGain_ = steps[2] > 0.0f ? steps[2] : kGain;
  }

  // End restores the chosen point and has to come before Close, whose final analysis runs at that
  // point. Path::kReturn skips both, leaving the error status to the caller.
  void Run() {
    Path path = Start();
    if (path == Path::kTrials)
      path = Trials();
    if (path == Path::kReturn)
      return;
    if (path == Path::kEnd)
      End();
    Close();
  }

private:
  // Where a step leads: on to the trials, to the end (step 20), to the closing text (step 21) or
  // out at once.
  enum class Path { kTrials, kEnd, kClose, kReturn };

  bool Yield() const { return yieldCount_ >= 1; }
  float &X(int32_t i) { return optSpec().X[At(i)]; }
  // One-based row and column; the stride is always kMaxVariables, whatever the number of
  // variables.
  double &M(int32_t r, int32_t c) { return M_[At((r - 1) * kMaxVariables + (c - 1))]; }
  double Target() const { return optSpec().X[0]; }

  // Steps 1 to 7.
  Path Start() {
    common::commandStack().current.arg2 = kRandomCommand;
    optWork().trials = 0;
    optWork().lastSuccess = 0;
    ClearState();
    // Trials are evaluated with the full analysis off. Reanalyse and Close set it to -1 for their
    // own run and put it back to 0.
    circuit().FullAnalysis = 0;
    echo_ = ShowBest();
    AnaEval();
    if (common::errorWords().ErrFlag == -1)
      return Path::kReturn;
    if (!Usable(true))
      return Path::kReturn;
    StatOpt &so = statOpt();
    SetBest(optSpec().B[0]);
    bestYield_ = so.yieldEstimate();
    so.bestObjective() = static_cast<float>(bestF_);
    for (int32_t i = 1; i <= varCount_; ++i) {
      // Both records start at the first point. Later current_ follows every improvement of the
      // objective, best_ only those whose yield estimate did not fall.
      best_[Row(i)] = X(i);
      current_[Row(i)] = X(i);
    }
    const double shown = Shown(bestF_);
    // A negative yield estimate is left out of the line; with an estimate the line goes to the
    // screen regardless of echo_.
    if (so.yieldEstimate() < 0.0f) {
      const std::string line = " Obj. F. =" + common::fmtE(shown, 13, 6);
      OptLine(line, echo_);
      PrtSimInfo(line);
    } else {
      const std::string line = " Obj. F.=" + common::fmtE(shown, 13, 6) + YieldText(so.yieldEstimate());
      OptLine(line, true);
      PrtSimInfo(line);
    }
    // A start that already meets the target needs no trial. A yield optimisation has no such
    // shortcut and goes on to its budget.
    if (!Yield() && bestF_ <= Target())
      return Path::kEnd;
    // Cleared before Budget, which may replace it with a seed from the clock.
    randState().searchSeed = 0;
    return Budget();
  }

  // The normaliser serves the printed value only; comparisons with the target and the best use the
  // plain objective.
  double Shown(double F) const { return static_cast<double>(optSpec().normaliser) * F; }

  // Keeps the copies of the best objective in the option and work blocks equal to bestF_, so the
  // value is changed through here alone.
  void SetBest(double F) {
    bestF_ = F;
    optSpec().R[0] = static_cast<float>(F);
    optSpec().currentError[At(kOptimiserRandom)] = static_cast<float>(F);
    optWork().bestObjective = static_cast<float>(F);
  }

  // The status after the first evaluation (step 2); false when the search ends.
  bool Usable(bool first) {
    const int32_t status = common::errorWords().status;
    const int32_t state = ReaderState();
    if (status == 0 && state == 0)
      return true;
    // A stop by the user also returns false but is reported by no message; only a failure gets
    // one.
    if (status != 0 || state != kNlStopped) {
      if (first) {
        int32_t verdict = kVerdictConverged;
        CheckConverged(verdict, 0);
        Report(verdict == kVerdictAboveTolerance ? mk::kOptFirstNotConverged : mk::kOptFirstFailed);
      } else {
        Report(mk::kOptTrialFailed);
      }
    }
    return false;
  }

  // Step 7: the trial budget (OptSpec's iteration cell).
  Path Budget() {
    int32_t &budget = optSpec().iterations;
    budget = 0;
    if (HostDriven()) {
      budget = optCtl().iterations;
      // Only the lowest bit of the host's word asks for a seed from the clock.
      if ((optCtl().reseed & 1) != 0)
        randState().searchSeed = GetTimeSeed();
    } else {
      int32_t limit = 0, readStatus = 0;
      if (CommandTextLimit(limit, readStatus))
        budget = limit;
      // A command text that was present but gave no usable limit leaves the budget at 0, so the
      // dialogue is asked in that case too.
      if (budget <= 0 && !AskBudget()) {
        userEnded_ = true;
        return Path::kClose;
      }
    }
    if (budget <= 0)
      return Path::kClose;
    OptLine(" Record of improvement", echo_);
    // The search point is taken from the current X, and M starts as a multiple of the unit matrix.
    // With 0.2 on the diagonal the first steps spread by 20 % of each variable's range,
    // independently of one another.
    ToUnitBox(point_);
    std::fill(M_.begin(), M_.end(), 0.0);
    for (int32_t i = 1; i <= varCount_; ++i)
      M(i, i) = first_;
    return Path::kTrials;
  }

  // The budget dialogue; false when it was left.
  bool AskBudget() {
    const OptAnswer a = AskOpt(OptQ::kTrials);
    // An empty answer means the default of no trials, so it ends the search just as "cmd" or a
    // text does.
    if (a.leave || a.fields.empty() || !a.fields.front().number)
      return false;
    // Clamped before the conversion, so a negative or huge answer can't leave the integer's range.
    // Fractions are cut off: 10.7 gives 10, and 0.5 gives 0, which counts as no trials.
    optSpec().iterations = static_cast<int32_t>(std::clamp(a.fields.front().value, 0.0f, 31999.0f));
    if (optSpec().iterations == 0)
      return false;
    // A second field settles the seed question on the same line: "100 y" takes a seed from the
    // clock, "100 n" doesn't, and neither is asked again.
    if (a.fields.size() >= 2) {
      if (!a.fields[1].number && IsYes(a.fields[1].text))
        randState().searchSeed = GetTimeSeed();
      return true;
    }
    const OptAnswer r = AskOpt(OptQ::kRandomize);
    // Leaving here gives up the search even though a number of trials was already accepted.
    if (r.leave)
      return false;
    if (!r.fields.empty() && !r.fields.front().number && IsYes(r.fields.front().text))
      randState().searchSeed = GetTimeSeed();
    return true;
  }

  // Step 9; false when the search goes to the end.
  bool GoOnAfterPoll() {
    if (PollAbort() != 1)
      return true;
    // The stop word stays set if the user exits, so ReaderState is non-zero for whoever looks
    // next, such as Close before its final analysis. It is cleared only when the user goes on.
    linRunState().stopWord = kNlStopped;
    userEnded_ = true;
    if (HostDriven())
      return false;
    PrtSimInpt("use001");
    for (int32_t q = 0; q < kMaxQuestions; ++q) {
      const OptAnswer a = AskOpt(OptQ::kRandomGoOn);
      if (a.leave)
        return false;
      const bool go =
          !a.fields.empty() && (a.fields.front().number ||
                                std::tolower(static_cast<unsigned char>(a.fields.front().text[0])) == 'c');
      const bool exit = !a.fields.empty() && !a.fields.front().number &&
                        std::tolower(static_cast<unsigned char>(a.fields.front().text[0])) == 'e';
      if (go) {
        // The user goes on: the stop no longer stands.
        linRunState().stopWord = 0;
        apiState().stopFlag = 0;
        userEnded_ = false;
        return true;
      }
      if (exit)
        return false;
    }
    // An input that answers neither way in kMaxQuestions questions ends the search as interrupted.
    return false;
  }

  // Step 10; false when the budget is used up.
  bool BudgetLeft() {
    int32_t &budget = optSpec().iterations;
    const int32_t trials = optWork().trials;
    if (trials < budget)
      return true;
    if (HostDriven()) {
      if (optCtl().selector != 0) {
        optCtl().iterations = 0;
        return false;
      }
      // The host's extra trials are added to its own count and to the budget. If it grants none,
      // the budget still equals the trials made and the result is false.
      const int32_t more = HostMoreIter();
      optCtl().iterations += more;
      budget += more;
    } else {
      if (common::cnstblk().protocolFlag != 0)
        SetRunMark(true);
      const OptAnswer a = AskOpt(OptQ::kMoreTrials);
      userEnded_ = true; // unless the answer grants more, the user ended the search
      if (a.leave || a.fields.empty() || !a.fields.front().number)
        return false;
      // The answer is added to the old budget: 50 more after 200 trials makes 250, so the trial
      // count runs on. A 0 leaves the budget used up and counts as the user's ending.
      budget += static_cast<int32_t>(std::clamp(a.fields.front().value, 0.0f, 31999.0f));
      userEnded_ = budget <= trials;
    }
    return budget > trials;
  }

  // Step 11: the full analysis at the best point.
  bool Reanalyse() {
    CompiledCircuit &c = circuit();
    AnalysisFlags &af = analysisFlags();
    c.FullAnalysis = -1;
    sinceReanalysis_ = 0;
    // A nonlinear circuit has to be set up again with OPTIMFLAG 0 for the full analysis, and once
    // more with -1 before the trials resume.
    if (!linear_) {
      af.OPTIMFLAG = 0;
      int32_t status = 0;
      CktSetup(status);
      if (status == kNlStopped) {
        c.FullAnalysis = 0;
        return false;
      }
    }
    // The analysis runs at the best point; X is put back afterwards.
    std::vector<float> held(At(varCount_));
    // X still holds the point of the last evaluation, which need not be the best one, hence the
    // exchange.
    for (int32_t i = 1; i <= varCount_; ++i) {
      held[Row(i)] = X(i);
      X(i) = static_cast<float>(best_[Row(i)]);
    }
    AnaEval();
    for (int32_t i = 1; i <= varCount_; ++i)
      X(i) = held[Row(i)];
    if (common::errorWords().status == 0 && ReaderState() == 0) {
      HostIterUpdate();
    } else {
      // A failed re-analysis does not end the search. The error state is cleared, a warning is
      // given, and reanalyse_ stays off, which also cancels the final analysis in Close.
      common::errorWords().status = 0;
      ClearState();
      reanalyse_ = false;
      common::MsgRptI(mk::kOptReanalysisFailed, common::kSevWarning, common::kModeDeliver,
                      common::kAbsentText, optWork().trials);
    }
    c.FullAnalysis = 0;
    if (!linear_) {
      af.OPTIMFLAG = -1;
      int32_t status = 0;
      CktSetup(status);
      if (status != 0) {
        common::errorWords().status = status;
        return false;
      }
    }
    return true;
  }

  // One trial evaluation at u + sign v.
  void EvaluateAt(double sign) {
    // The trial point is a copy, because point_ moves only on success and the second evaluation
    // needs the same u and v with the other sign.
    std::vector<double> w(At(varCount_));
    for (int32_t i = 1; i <= varCount_; ++i)
      w[Row(i)] = point_[Row(i)] + sign * step_[Row(i)];
    FromUnitBox(w);
    AnaEval();
  }

  enum class Trial { kDone, kRedraw, kEnd, kReturn };

  // A failed analysis of a trial: redraw, or after too many the end.
  Trial Retry() {
    // The failed trial is taken back from the count, so a redraw costs no budget. What bounds the
    // redraws is retries_: five are allowed in a row, and the sixth failure ends the search.
    --optWork().trials;
    ClearState();
    common::errorWords().status = 0;
    if (++retries_ <= kMaxRetries)
      return Trial::kRedraw;
    Report(mk::kOptRetriesExhausted);
    common::errorWords().status = 0;
    return Trial::kEnd;
  }

  // Steps 12 to 19.
  Trial OneTrial() {
    ++optWork().trials;
    // Normal numbers come in pairs. With an odd number of variables the last pair's second number
    // is dropped: three variables take two draws.
    for (int32_t i = 1; i <= varCount_; i += 2) {
      double z1 = 0.0, z2 = 0.0;
      NormalPairOpt(z1, z2);
      normals_[Row(i)] = z1;
      if (i < varCount_)
        normals_[Row(i + 1)] = z2;
    }
    double q = 0.0;
    // Forms v = M z and, in q, the square of its length.
    for (int32_t r = 1; r <= varCount_; ++r) {
      double s = 0.0;
      for (int32_t c = 1; c <= varCount_; ++c)
        s += M(r, c) * normals_[Row(c)];
      step_[Row(r)] = s;
      q += s * s;
    }
    // Written as a negation so that a NaN in q also ends the search. With no variables q is 0 and
    // ends here too, before the division by varCount_ below.
    if (!(q >= (Yield() ? kSmallestYieldStep : kSmallestStep))) {
      std::string text{common::LineFeedChar};
      common::WriteMessage(common::kDestBoth, text);
      if (common::IsLibMode() == 1)
        common::WriteMessage(common::kDestBoth, " Random search is unable to find a better solution.");
      return Trial::kEnd;
    }
    const double norm = std::sqrt(q);
    // The root mean square of the step per variable. Gains and losses are divided by it, so that
    // long and short steps can be compared.
    const double s = std::sqrt(q / varCount_);

    EvaluateAt(1.0);
    if (common::errorWords().ErrFlag == -1)
      return Trial::kReturn;
    if (common::errorWords().status != 0) {
      Usable(true);
      return Trial::kReturn;
    }
    // A stop is no failure: the status is cleared and the search leaves through End, which puts
    // the kept point back.
    if (linRunState().stopWord == kNlStopped) {
      common::errorWords().status = 0;
      userEnded_ = true;
      return Trial::kEnd;
    }
    if (ReaderState() != 0)
      return Retry();
    const double Fplus = optSpec().B[0];
    // Saved now because evaluating the minus point overwrites the estimate; it is put back if the
    // plus point wins.
    const float Yplus = statOpt().yieldEstimate();

    EvaluateAt(-1.0);
    if (common::errorWords().ErrFlag == -1)
      return Trial::kReturn;
    if (common::errorWords().status != 0) {
      Report(mk::kOptTrialFailed);
      return Trial::kReturn;
    }
    if (linRunState().stopWord == kNlStopped) {
      common::errorWords().status = 0;
      userEnded_ = true;
      return Trial::kEnd;
    }
    double Fminus = optSpec().B[0];
    if (ReaderState() != 0) {
      // In a nonlinear broadband analysis a failure of the minus point alone does not cost the
      // trial: it counts as infinitely bad and the plus point is used. Otherwise the pair is drawn
      // again.
      if (linear_ || !IsOn(analysisFlags().broadbandMode))
        return Retry();
      ClearState();
      Fminus = HUGE_VAL; // the plus trial is used
    }

    double sign = 1.0, F = Fplus;
    if (!(Fplus <= Fminus)) {
      sign = -1.0;
      F = Fminus;
    } else {
      statOpt().yieldEstimate() = Yplus;
    }
    // A usable pair ends the row of failures, so the retry limit applies to consecutive failures
    // only.
    retries_ = 0;
    // A factor of 1 leaves M as it is; that is what remains when the objective is NaN.
    double f = 1.0;
    if (F < bestF_) {
      f = Success(sign, F, s);
      if (!Yield() && bestF_ <= Target()) {
        ++optWork().trials;
        int32_t mode = kStepOptimiser;
        reportSeam().reportStepResults(mode);
        return Trial::kEnd;
      }
    } else if (!std::isnan(F)) {
      ++failures_;
      // r is the loss per unit of step. The first failure gives r equal to the sum, so f = 1 / (1
      // + 1) = 0.5 with a gain of 1. If losses of 1 and 3 follow each other, the second gives 1 /
      // (1 + 2 * 3 / 4) = 0.4: a loss above the average shrinks M more.
      const double r = (F - bestF_) / s;
      failureSum_ += r;
      f = failureSum_ >= kSumFloor ? 1.0 / (1.0 + failures_ * r * failureGain_ / failureSum_) : 0.0;
    }
    Adapt(f, norm);
    return Trial::kDone;
  }

  // Step 18: the better trial beat the best objective; returns the stretch factor.
  double Success(double sign, double F, double s) {
    ++successes_;
    ++sinceReanalysis_;
    optWork().lastSuccess = optWork().trials;
    const double r = (bestF_ - F) / s;
    SetBest(F);
    // The step is added without wrapping; FromUnitBox wraps only the values it writes to X.
    // Writing X again is necessary because it holds the minus point even when the plus point won.
    for (int32_t i = 1; i <= varCount_; ++i)
      point_[Row(i)] += sign * step_[Row(i)];
    FromUnitBox(point_);
    StatOpt &so = statOpt();
    // Only a point whose yield estimate is no lower than the best one becomes the point that End
    // can restore, together with its objective.
    if (so.yieldEstimate() >= bestYield_) {
      bestYield_ = so.yieldEstimate();
      so.bestObjective() = static_cast<float>(bestF_);
      for (int32_t i = 1; i <= varCount_; ++i)
        best_[Row(i)] = X(i);
    }
    const double shown = Shown(bestF_);
    std::string line;
    bool screen = echo_;
    // With a yield count above 1 the line carries the estimate and always reaches the screen; with
    // exactly 1 it has no estimate and follows echo_.
    if (yieldCount_ > 1) {
      line = IterYieldLine(optWork().trials, shown) + YieldText(so.yieldEstimate());
      screen = true;
    } else if (yieldCount_ == 1) {
      line = IterYieldLine(optWork().trials, shown);
    } else {
      line = IterObjLine(optWork().trials, optSpec().iterations, shown);
    }
    OptLine(line, screen);
    PrtSimInfo(std::string_view(line).substr(0, kProtocolWidth));
    for (int32_t i = 1; i <= varCount_; ++i) {
      current_[Row(i)] = X(i);
      // The improved point is also published to the variable table and the start point, so they
      // follow the search and not single trials.
      varTab().current[Row(i)] = X(i);
      startPoint().x[Row(i)] = X(i);
    }
    successSum_ += r;
    // The counterpart of the failure factor: the first success gives 1 + 1 = 2 with a gain of 1,
    // and gains of 1 and then 3 give 1 + 2 * 3 / 4 = 2.5. The test of the sum avoids dividing by
    // zero.
    return successSum_ > 0.0 ? 1.0 + successes_ * r * successGain_ / successSum_ : 1.0;
  }

  // Step 19: M := (I + (f - 1) vh vh^T) M, vh = v / |v|.
  void Adapt(double f, double norm) {
    // A factor that is not finite would spoil the whole matrix, so M then stays unchanged.
    if (!std::isfinite(f))
      return;
    for (int32_t c = 1; c <= varCount_; ++c) {
      // The projection of column c on the step's direction is complete before the column is
      // altered, so M can be updated in place. A factor of 0.5 halves the part of M along v and
      // leaves the directions at right angles to it alone.
      double dot = 0.0;
      for (int32_t r = 1; r <= varCount_; ++r)
        dot += step_[Row(r)] / norm * M(r, c);
      for (int32_t r = 1; r <= varCount_; ++r)
        M(r, c) += (f - 1.0) * dot * step_[Row(r)] / norm;
    }
  }

  // Steps 9 to 19; kReturn when the search ended at once.
  Path Trials() {
    for (;;) {
      // The stop request is looked at before the budget, so a user who wants to stop isn't asked
      // for more trials first.
      if (!GoOnAfterPoll() || !BudgetLeft())
        return Path::kEnd;
      // The number of successes stays at a multiple of the period while trials fail, so
      // sinceReanalysis_ keeps the analysis from being repeated. With a period of 3 it runs once
      // after the third success and not again until the sixth. Redraws after a failure are passed
      // over.
      if (reanalyse_ && retries_ == 0 && sinceReanalysis_ > 0 && PeriodicDue(successes_) && !Reanalyse())
        return common::errorWords().status != 0 ? Path::kReturn : Path::kEnd;
      switch (OneTrial()) {
      case Trial::kReturn:
        return Path::kReturn;
      case Trial::kEnd:
        return Path::kEnd;
      default:
        break;
      }
    }
  }

  // Step 20.
  void End() {
    StatOpt &so = statOpt();
    optSpec().B[0] = static_cast<float>(bestF_);
    // A restore option of 0 returns the point kept with the best yield, along with its estimate
    // and objective; any other value leaves the last improved point.
    if (so.restoreOption() == 0.0f) {
      so.yieldEstimate() = static_cast<float>(bestYield_);
      SetBest(so.bestObjective());
      current_ = best_;
    }
    for (int32_t i = 1; i <= varCount_; ++i)
      X(i) = static_cast<float>(current_[Row(i)]);
    // Called after X has been filled, as the evaluations left their trial values there.
    PutOptVars();
  }

  // Steps 21 to 23.
  void Close() {
    if (common::IsLibMode() == 1) {
      const double target = Target();
      if (bestF_ <= target && bestF_ == 0.0)
        common::WriteMessage(common::kDestBoth,
                             " Optimization goals have been reached\n Optimization is terminated");
      else if (bestF_ <= target)
        common::WriteMessage(
            common::kDestBoth,
            " Optimization record shows insignificant improvement\n Optimization is terminated");
      else if (userEnded_)
        common::WriteMessage(common::kDestBoth, " Random search interrupted by user.");
      else
        // Its trials used up or its steps shrunk to nothing: nobody interrupted it.
        common::WriteMessage(common::kDestBoth, " Random search ended without reaching the goals.");
    }
    ClrNxt();
    // The phase-shifter request lasts no longer than the search.
    optSpec().phaseMode = 0;
    // The full analysis at the final point is made only for a search that isn't a yield
    // optimisation, made at least one trial, and ended with no error or stop outstanding.
    if (Yield() || !reanalyse_ || optWork().trials < 1 || common::errorWords().status != 0 ||
        ReaderState() != 0)
      return;
    CompiledCircuit &c = circuit();
    c.FullAnalysis = -1;
    int32_t status = 0;
    if (!linear_) {
      analysisFlags().OPTIMFLAG = 0;
      CktSetup(status);
    }
    if (status == 0)
      AnaEval();
    // A failure here gives a warning and clears the error state; the point found by the search
    // stands.
    if (status != 0 || common::errorWords().status != 0 || ReaderState() != 0) {
      common::errorWords().status = 0;
      ClearState();
      common::MsgRptI(mk::kOptFinalFailed, common::kSevWarning, common::kModeDeliver);
    }
    c.FullAnalysis = 0;
  }

  // varCount_ must stay declared ahead of the vectors: members are initialised in the order of
  // declaration, and their sizes come from it.
  const int32_t varCount_;
  const bool linear_;
  const int32_t yieldCount_;
  // point_ is in unit-box coordinates and may run outside 0 to 1, step_ is the current v, and
  // best_ and current_ hold values of X.
  std::vector<double> point_, step_, normals_, best_, current_;
  std::vector<double> M_; // the step matrix, n x n in a 100 x 100 array
  double first_ = kFirstStep, successGain_ = kGain, failureGain_ = kGain;
  double bestF_ = 0.0, bestYield_ = 0.0;
  double successSum_ = 0.0, failureSum_ = 0.0;
  // successes_ and failures_ count over the whole search, as the averages in the factors need;
  // retries_ and sinceReanalysis_ go back to 0.
  int32_t successes_ = 0, failures_ = 0, retries_ = 0, sinceReanalysis_ = 0;
  bool reanalyse_ = true;
  bool echo_ = true;
  bool userEnded_ = false; // a stop request or a dialogue answer ended the search
};

} // namespace

// Maps a coordinate into 0 to 1 by dropping whole ranges, so a step over one limit comes in again
// at the other: 1.25 gives 0.25, and -0.25 gives 0 + 1 - 0.25 = 0.75. NaN gives 0, so the result
// is always a usable coordinate.
double WrapUnit(double u) {
  if (!(u == u) || u == 0.0)
    return 0.0;
  const double a = std::min(std::fabs(u), kWrapCap);
  const double whole = std::floor(a);
  const double w = u > 0.0 ? a - whole : whole + 1.0 - a;
  return std::min(w, 1.0);
}

namespace {

// The variables the unit box maps, for a vector of `size` coordinates.
int32_t BoxCount(size_t size) {
  // The smaller of the two counts, so neither the caller's vector nor the variable table is
  // overrun.
  return std::min<int32_t>(static_cast<int32_t>(size), std::clamp(varTab().count, 0, kMaxVariables));
}

// The lower limit and the range of variable i.
double BoxRange(int32_t i, double &lower) {
  float lo = 0.0f, hi = 0.0f;
  VarLimits(i, lo, hi);
  lower = lo;
  // Widened before subtracting, so the range is formed in double precision.
  return static_cast<double>(hi) - lo;
}

} // namespace

void ToUnitBox(std::span<double> u) {
  for (int32_t i = 1; i <= BoxCount(u.size()); ++i) {
    double lower = 0.0;
    const double range = BoxRange(i, lower);
    // With limits 2 and 6 a value of 3 becomes (3 - 2) / 4 = 0.25. The range goes through MagFloor
    // before dividing because equal limits make it 0.
    u[Row(i)] = (optSpec().X[At(i)] - lower) / common::MagFloor(range);
  }
}

void FromUnitBox(std::span<const double> u) {
  for (int32_t i = 1; i <= BoxCount(u.size()); ++i) {
    double lower = 0.0;
    const double range = BoxRange(i, lower);
    // The way back: with limits 2 and 6 both 0.25 and 1.25 give 2 + 4 * 0.25 = 3. The caller's
    // vector keeps its unwrapped values.
    optSpec().X[At(i)] = static_cast<float>(lower + range * WrapUnit(u[Row(i)]));
  }
}

// Each call builds a new searcher, so no step matrix, counter or record carries over from an
// earlier search.
void RandomSearch() { RandomSearcher().Run(); }

} // namespace qjeng
