// The optimisation control: the passes of one optimisation run, its centring restarts, its reports
// and write-back, and the re-analyses it schedules on the command stack.
#include "engine/optim/opt_control.h"
#include "engine/core/seams/report.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/input/loader/upd_ckt.h"
#include "engine/input/reader.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/goal_scale.h"
#include "engine/optim/gradient_search.h"
#include "engine/optim/levmar.h"
#include "engine/optim/minimax.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/phase_shifter.h"
#include "engine/optim/random_search.h"
#include "engine/optim/var_transform.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kOptimiseCommand = 6;
constexpr int32_t kAnalysisCommand = 3;
constexpr int32_t kHostDriven = 1;
constexpr int32_t kFinalStep = -101;
constexpr float kFullYield = 100.0f;
// What a yield pass writes into the command level's second text: the optimisers read its first two
// characters as their iteration limit, 99.
constexpr std::string_view kYieldPassLimit = "9999.0";
// Bounds of what a run can repeat: method selections (each a dialogue answer) and centring passes.
constexpr int32_t kMaxPasses = 1000;
constexpr int32_t kMaxCentring = 200;
constexpr size_t kProtocolWidth = 80;

OptRunState gRun;

// The objective of a nonlinear circuit at the start of a run, against which its saved point is
// judged; unknown (false) when that evaluation failed.
struct StartObjective {
  bool known = false;
  float value = 0.0f;
};
StartObjective gStart;

common::CommandLevel &Level() { return common::commandStack().current; }
float &X(int32_t i) { return optSpec().X[static_cast<size_t>(i)]; }
size_t Row(int32_t i) { return static_cast<size_t>(i - 1); }
int32_t Vars() { return std::clamp(varTab().count, 0, static_cast<int32_t>(varTab().start.size())); }
bool Linear() { return circuit().AnalysisKind != kAnalysisNonlinear; }
int32_t Kind() { return optimiserKind().kind; }
bool LogCoordinates(int32_t kind) { return kind == kOptimiserGradient || kind == kOptimiserMinimax; }

// The objective of a nonlinear circuit at the values in X (values, not coordinates), without its
// gradient: false when the evaluation failed, which leaves the run's words as they were.
bool NonlinearObjectiveAt(float &objective) {
  common::ErrorWords &ew = common::errorWords();
  const common::ErrorWords keptErrors = ew;
  const int32_t keptStop = linRunState().stopWord;
  const int32_t kind = Kind();
  optimiserKind().kind = kOptimiserRandom; // the random search's coordinates are the values
  PutOptVars();
  AnaEval();
  optimiserKind().kind = kind;
  const bool ok = ew.status == 0 && ew.ErrFlag != -1 && linRunState().stopWord == 0;
  objective = optSpec().B[0];
  if (!ok) {
    ew = keptErrors;
    linRunState().stopWord = keptStop;
  }
  return ok;
}

void Fail(int32_t sub) {
  common::ErrorWords &ew = common::errorWords();
  ew.status = kOptRunFailed;
  ew.detail = sub;
  ClrNxt();
}

// A run that cannot start, said at the goal block it would use (the file's last line when there is
// none) with what the file must hold.
void Refuse(int32_t key, int32_t block) {
  const ReaderPlace at = PlaceOfBlock(block);
  ReportAtPlace(at.line > 0 ? at : PlaceOfLastLine(), key, {});
  Fail(kOptAlreadySaid);
}

bool TextIs(const std::array<char, 16> &text, std::string_view word) {
  return common::KeyEq(std::string_view(text.data(), text.size()), word) == common::kTrue;
}

void SetText2(std::string_view text) {
  auto &t = Level().text2;
  t.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), t.size()), t.begin());
}

void BlankTexts() {
  Level().text1.fill(' ');
  Level().text2.fill(' ');
}

// The linear analysis runs next, then the control again with `argument`.
void ScheduleAnalysis(int32_t argument) {
  common::CommandLevel &l = Level();
  l.code = kOptimiseCommand;
  l.arg1 = argument;
  l.arg2 = kAnalysisCommand;
  common::PutNxt();
  l.code = kAnalysisCommand;
  l.arg1 = argument;
  l.arg2 = kOptimiseCommand;
  common::PutNxt();
}

// A nonlinear circuit's goals are its NOPT block: the goal table is built from it for each point
// only when the goals are evaluated.
bool HasGoals() {
  if (Linear())
    return linCtl().OptGoalStart != 0;
  int32_t goals = 0;
  GetNumNOpt(goals);
  return goals > 0;
}

// X(1..n) from optimiser coordinates back to values (kind 3: L + (t - 1) R).
void CoordinatesToValues(int32_t kind) {
  const OptSpec &o = optSpec();
  for (int32_t i = 1; i <= Vars(); ++i) {
    const auto k = static_cast<size_t>(i);
    if (LogCoordinates(kind))
      X(i) = static_cast<float>(LogToVar(X(i), i));
    else if (kind == kOptimiserLevMar)
      X(i) = o.L[k] + (X(i) - 1.0f) * o.R[k];
  }
}

void ValuesToCoordinates(int32_t kind) {
  if (!LogCoordinates(kind))
    return;
  for (int32_t i = 1; i <= Vars(); ++i)
    X(i) = static_cast<float>(VarToLog(X(i), i));
}

// The values X(1..n) into the circuit, whatever the optimiser's coordinates were.
void PlaceValues() {
  const int32_t kind = Kind();
  optimiserKind().kind = kOptimiserRandom;
  PutOptVars();
  optimiserKind().kind = kind;
}

class Control {
public:
  void Run() {
    OptRunState &rs = gRun;
    hbState().lmSolverState = 0;
    rs.yieldPasses = 0;
    optSpec().status = -1;
    if (!HasGoals())
      return Refuse(mk::kOptNoGoalsHere, Linear() ? kBlkOpt : kBlkNopt);
    if (Vars() == 0)
      return Refuse(mk::kOptNoVariablesHere, Linear() ? kBlkOpt : kBlkNopt);
    common::ErrorWords &ew = common::errorWords();
    ew.status = 0;
    ew.detail = 0;
    rs.N = TruncWord(statOpt().statIterLimit());

    if (Linear()) {
      const int32_t entry = Level().arg1;
      if (entry == kReanalysisRan) {
        BlankTexts();
        return Passes(!AnotherMethod());
      }
      if (entry != kPhaseAnalysisRan) {
        linCtl().phaseShifterResult = 0;
        PShftr();
        if (ew.status != 0) {
          ew.status = kOptRunFailed; // the sub-code stays as the set-up left it
          ClrNxt();
          return;
        }
        if (optSpec().phaseMode != 0)
          return ScheduleAnalysis(kPhaseAnalysisRan);
      }
    }
    if (!SetUp())
      return;
    Passes(false);
  }

private:
  const OptCtl &Request() const { return optCtl(); }
  bool HostDriven() const { return Request().libMarker == kHostDriven; }

  // Step 3; false when the run ended.
  bool SetUp() {
    OptSpec &o = optSpec();
    if (HostDriven())
      optimiserKind().kind = Request().optKind;
    int32_t status = 0;
    GoalScale(status);
    if (status != 0) {
      Fail(status == kGoalBandsNotAnalysed ? kOptAlreadySaid : kOptScaleFailed);
      return false;
    }
    const int32_t n = Vars();
    for (int32_t i = 1; i <= n; ++i) {
      X(i) = varTab().start[Row(i)];
      startPoint().x[Row(i)] = Kind() == kOptimiserRandom ? X(i) : static_cast<float>(VarToLog(X(i), i));
    }
    o.X[0] = 0.0f;
    if (Linear() && !LinearTarget())
      return false;
    gStart = StartObjective{};
    if (!Linear() && gRun.N == 0)
      gStart.known = NonlinearObjectiveAt(gStart.value);
    gRun.passState = 1;
    o.evaluations = 0;
    gRun.reanalysis = false;
    o.L[0] = 0.0f;
    gRun.N = TruncWord(statOpt().statIterLimit());
    return true;
  }

  // The objective target of the goal block's trailer and the port list of the first goal section.
  bool LinearTarget() {
    const CompiledCircuit &c = circuit();
    const int32_t start = linCtl().OptGoalStart;
    const int32_t trailer = GoalWordsHeld(start, start) ? truncWord(c.at(start)) : 0;
    const float normaliser = optSpec().normaliser != 0.0f ? optSpec().normaliser : 1.0f;
    X(0) = GoalWordsHeld(trailer, trailer) ? c.at(trailer) / normaliser : 0.0f;
    const int32_t first = GoalWordsHeld(start - 1, start - 1) ? truncWord(c.at(start - 1)) : 0;
    if (first != 0 && LoadPortList(first) != PortListFault::kNone) {
      Fail(kOptBadPortKind);
      return false;
    }
    return true;
  }

  // Steps 4 to 12, from the method selection (or the finish when `finish`).
  void Passes(bool finish) {
    for (int32_t pass = 0; pass < kMaxPasses && !finish; ++pass) {
      const Selection s = SelectMethod();
      if (s == Selection::kEnded)
        return;
      if (s == Selection::kQuit)
        break;
      const PassEnd e = OnePass();
      if (e == PassEnd::kEnded)
        return;
      finish = e == PassEnd::kFinish || !AnotherMethod();
    }
    Finish();
  }

  enum class Selection { kChosen, kQuit, kEnded };

  // Step 4.
  Selection SelectMethod() {
    const OptCtl &oc = Request();
    const common::CommandLevel &l = Level();
    if (oc.libMarker == kHostDriven)
      return HostKind();
    if (TextIs(l.text1, "g") || TextIs(l.text1, "r") || TextIs(l.text1, "m")) {
      optimiserKind().kind = TextIs(l.text1, "g")   ? kOptimiserGradient
                             : TextIs(l.text1, "r") ? kOptimiserRandom
                                                    : kOptimiserMinimax;
      return Selection::kChosen;
    }
    if (oc.libMarker != 0)
      return HostKind();
    return Dialogue();
  }

  Selection HostKind() {
    const int32_t kind = Request().optKind;
    const bool known = kind >= kOptimiserGradient && kind <= kOptimiserLevMar;
    const bool searches = kind == kOptimiserGradient || kind == kOptimiserRandom;
    // The minimax and Levenberg-Marquardt optimisers need goal deviations and residuals, which the
    // evaluation of a nonlinear load does not form: they would end at once claiming a minimum.
    if (!known || (gRun.N > 0 && !searches) || (!Linear() && !searches)) {
      // Left without a word, the export would report the refused run as a success, and a kind no
      // optimiser runs would still write the unchanged values back.
      const int32_t key = !known       ? mk::kOptKindUnknown
                          : gRun.N > 0 ? mk::kYieldKindRefused
                                       : mk::kNlOptKindRefused;
      common::MsgRptI(key, common::kSevError, common::kModeDeliver, common::kAbsentText, kind);
      common::errorWords().status = kOptRunFailed;
      common::errorWords().detail = 0;
      ClrNxt();
      return Selection::kEnded;
    }
    optimiserKind().kind = kind;
    return Selection::kChosen;
  }

  Selection Dialogue() {
    const bool minimax = gRun.N == 0;
    for (int32_t ask = 0; ask < kMaxPasses; ++ask) {
      const OptAnswer a = AskOpt(minimax ? OptQ::kMethodMinimax : OptQ::kMethod);
      if (a.leave || a.fields.empty())
        return Selection::kQuit;
      const OptField &first = a.fields.front();
      if (first.number)
        continue;
      const std::string_view t = first.text;
      if (common::MatchNC(t, "quit") == common::kTrue)
        return Selection::kQuit;
      int32_t kind = -1;
      if (common::KeyEq(t, "g") == common::kTrue)
        kind = kOptimiserGradient;
      else if (common::KeyEq(t, "r") == common::kTrue)
        kind = kOptimiserRandom;
      else if (minimax && common::KeyEq(t, "m") == common::kTrue)
        kind = kOptimiserMinimax;
      if (kind < 0)
        continue;
      optimiserKind().kind = kind;
      gRun.reanalysis = !(a.fields.size() > 1 && !a.fields[1].number &&
                          common::KeyEq(a.fields[1].text, "p") == common::kTrue);
      return Selection::kChosen;
    }
    return Selection::kQuit;
  }

  enum class PassEnd { kDecide, kFinish, kEnded };

  // Steps 5 to 11 for the chosen method.
  PassEnd OnePass() {
    if (gRun.N > 0)
      SetText2(kYieldPassLimit);
    common::ClkStart();
    const int32_t kind = Kind();
    if (LogCoordinates(kind))
      for (int32_t i = 1; i <= Vars(); ++i) {
        optSpec().B[static_cast<size_t>(i)] = 0.0f;
        X(i) = static_cast<float>(VarToLog(X(i), i));
      }
    for (int32_t round = 0; round <= kMaxCentring; ++round) {
      Dispatch(kind);
      const AfterRun a = AfterOptimiser();
      if (a == AfterRun::kEnded)
        return PassEnd::kEnded;
      if (a == AfterRun::kEndOfPass)
        break;
    }
    return EndOfPass();
  }

  // Step 7.
  static void Dispatch(int32_t kind) {
    switch (kind) {
    case kOptimiserGradient:
      SEARCH();
      break;
    case kOptimiserRandom:
      optSpec().steps = {0.2f, 1.0f, 1.0f};
      RandomSearch();
      break;
    case kOptimiserMinimax:
      MMLC();
      // A minimax run that could not evaluate its objective ends without a result.
      if (MmlLastResult() == kMmlFailed && common::errorWords().status == 0 && linRunState().stopWord == 0) {
        common::MsgRptI(mk::kMmlNoObjective, common::kSevError, common::kModeDeliver);
        common::errorWords().status = kOptRunFailed;
        common::errorWords().detail = kOptAlreadySaid;
      }
      break;
    case kOptimiserLevMar: {
      int32_t status = 0;
      lm_opt_with_temps(status, Vars());
      if (status != 0)
        common::errorWords().status = status;
      break;
    }
    default:
      break;
    }
  }

  enum class AfterRun { kEndOfPass, kRestart, kEnded };

  // Steps 8 to 10.
  AfterRun AfterOptimiser() {
    common::ErrorWords &ew = common::errorWords();
    if (ew.status == kYieldFellStatus) {
      ew.status = 0;
      CoordinatesToValues(Kind());
      PlaceValues();
      UpdCkt();
      return AfterRun::kEnded;
    }
    // A failed optimiser leaves the circuit file as it was: its last values come from a run that
    // did not finish, or from none. A stop keeps the best values so far.
    if (ew.status != 0 && ew.status != kStopStatus)
      return AfterRun::kEnded;
    if (ew.status != 0 || linRunState().stopWord == kStopStatus) {
      LastBest();
      return AfterRun::kEnded;
    }
    if (!Linear() && common::IsLibMode() == 1) {
      int32_t step = kFinalStep;
      reportSeam().reportStepResults(step);
    }
    if (gRun.N <= 0)
      return AfterRun::kEndOfPass;
    return Centre();
  }

  // Step 9: the last best point, reported and written back.
  void LastBest() {
    const int32_t kind = Kind();
    const int32_t n = Vars();
    for (int32_t i = 1; i <= n; ++i)
      X(i) = startPoint().x[Row(i)];
    const bool screen = ShowBest();
    std::string lines = "\n  Last Best Variables:\n";
    lines += kVariableHeading;
    OptLine(lines, screen);
    const OptSpec &o = optSpec();
    for (int32_t i = 1; i <= n; ++i) {
      double value = X(i);
      if (LogCoordinates(kind))
        value = LogToVar(X(i), i);
      if (kind == kOptimiserLevMar) {
        value = o.L[static_cast<size_t>(i)] + (X(i) - 1.0) * o.R[static_cast<size_t>(i)];
        const bool atLimit = std::abs(X(i) - 1.0f) < 1e-5f || std::abs(X(i) - 2.0f) < 1e-5f;
        varTab().stateWord[Row(i)] = atLimit ? 1.0f : 0.0f;
      }
      OptLine(VarLine(i, value, optWork().gradient[Row(i)]), screen);
    }
    if (kind != kOptimiserMinimax) {
      optWork().bestObjective = statOpt().bestObjective();
      std::string line = ObjText(optWork().bestObjective);
      const float estimate = statOpt().yieldEstimate();
      if (gRun.N > 0 && estimate >= 0.0f)
        line += YieldText(estimate);
      OptLine(line, screen);
      PrtSimInfo(std::string_view(line).substr(0, kProtocolWidth));
    }
    PutOptVars();
    UpdCkt();
    if (common::errorWords().status != 0)
      linRunState().stopWord = kStopStatus;
  }

  // Step 10: the yield estimate after a pass and the decision to restart.
  AfterRun Centre() {
    OptRunState &rs = gRun;
    StatOpt &so = statOpt();
    const int32_t kind = Kind();
    if (rs.passState == 1) {
      if (TextIs(Level().text1, "e")) {
        for (int32_t i = 1; i <= Vars(); ++i) {
          const float initial = varTab().start[Row(i)];
          X(i) = kind == kOptimiserRandom ? initial : static_cast<float>(VarToLog(initial, i));
        }
        PutOptVars();
        return AfterRun::kEnded;
      }
      so.statIterLimit() = static_cast<float>(rs.N);
      optSpec().evaluations = rs.yieldPasses == 0 && Linear() ? -1 : 0;
      ++rs.yieldPasses;
      CoordinatesToValues(kind);
      optimiserKind().kind = kOptimiserRandom;
      AnaEval();
      optimiserKind().kind = kind;
      common::ErrorWords &ew = common::errorWords();
      if (ew.ErrFlag == -1)
        return AfterRun::kEnded;
      if (ew.status != 0) {
        common::SetRtn("OPTIMqb");
        common::MsgRptI(mk::kOptTrialFailed, common::kSevError, common::kModeDeliver);
        return AfterRun::kEnded;
      }
      ValuesToCoordinates(kind);
      so.bestYield() = so.yieldEstimate();
      rs.previousBest = 0.0f;
    }
    const float best = so.bestYield();
    const bool restart =
        rs.passState == 1 || (!TextIs(Level().text1, "e") && best > rs.previousBest && best != kFullYield);
    if (!restart)
      return AfterRun::kEndOfPass;
    rs.passState = 2;
    common::WriteMessage(common::kDestBoth, "\n Automatic Restart of Centering Optimization\n");
    rs.previousBest = best;
    optSpec().evaluations = 0;
    SetText2(kYieldPassLimit);
    return AfterRun::kRestart;
  }

  // Step 11.
  PassEnd EndOfPass() {
    OptSpec &o = optSpec();
    const int32_t kind = Kind();
    double seconds = 0.0;
    common::ClkElaps(seconds);
    common::WriteMessage(common::kDestBoth, " CPU time = " + common::fmtF(seconds, 10, 2) + " Secs." + "   " +
                                                common::fmtI(static_cast<int64_t>(o.L[0]), 7) +
                                                " Function evaluations");
    CoordinatesToValues(kind);
    if (!Linear() && gRun.N == 0)
      JudgeNonlinearEnd();
    for (int32_t i = 1; i <= Vars(); ++i)
      varTab().current[Row(i)] = X(i);
    PlaceValues();
    if (kind == kOptimiserRandom) {
      std::string lines = " Best Values:";
      for (int32_t i = 1; i <= Vars(); ++i)
        lines +=
            "\n  (" + common::fmtI(i, 2) + "):" + common::fmtE(ReportValue(i, X(i)), 12, 5) + UnitText(i);
      const float estimate = statOpt().yieldEstimate();
      if (gRun.N > 0 && estimate >= 0.0f)
        lines += "\n" + ObjText(o.B[0]) + YieldText(estimate);
      common::WriteMessage(common::kDestBoth, lines);
    }
    analysedFlag().on = true;
    o.L[0] = 0.0f;
    if (!HostDriven() && LeaveTyped())
      return PassEnd::kFinish;
    if (o.phaseMode != 0) {
      ScheduleAnalysis(kReanalysisRan);
      return PassEnd::kEnded;
    }
    UpdCkt();
    if (!Linear())
      return PassEnd::kFinish;
    if (common::cnstblk().protocolFlag != 0)
      SetRunMark(true);
    if (gRun.reanalysis) {
      ScheduleAnalysis(kReanalysisRan);
      return PassEnd::kEnded;
    }
    if (common::errorWords().status != 0) {
      common::errorWords().status = kOptRunFailed;
      ClrNxt();
      return PassEnd::kEnded;
    }
    BlankTexts();
    return PassEnd::kDecide;
  }

  // The end of a nonlinear pass, at the values in X: a point further from the goals than the start
  // is not saved (the start is), and the audit says that the goals are met only where the saved
  // point meets them all (its objective, the weighted sum of the goals' squared misses, is 0).
  void JudgeNonlinearEnd() {
    float objective = 0.0f;
    bool known = NonlinearObjectiveAt(objective);
    if (gStart.known && (!known || objective > gStart.value)) {
      common::MsgRptD(mk::kNlOptStartKept, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                      common::kAbsentText, common::kAbsentInt, common::kAbsentInt,
                      static_cast<double>(optSpec().normaliser) * objective,
                      static_cast<double>(optSpec().normaliser) * gStart.value);
      for (int32_t i = 1; i <= Vars(); ++i)
        X(i) = varTab().start[Row(i)];
      known = NonlinearObjectiveAt(objective);
    }
    if (known && objective <= 0.0f) {
      const int32_t unit = common::cnstblk().auditUnit;
      common::UnitWriteText(unit, "");
      common::UnitWriteText(unit, " THE OPTIMIZATION STOPS BECAUSE ALL SPECIFICATIONS ARE MET");
    }
  }

  // The current input line's first field is "cmd ".
  static bool LeaveTyped() {
    const common::FieldTable &ft = common::fieldTable();
    return ft.count > 0 && !ft.isNumber(1) && common::KeyEq(ft.text(1).substr(0, 4), "cmd") == common::kTrue;
  }

  // Step 12: another method, or the finish.
  bool AnotherMethod() const {
    const OptSpec &o = optSpec();
    return Request().libMarker == 0 && gRun.N == 0 && (Kind() == kOptimiserMinimax || o.B[0] > o.X[0]);
  }

  // Step 13.
  static void Finish() {
    Level().arg1 = 0;
    VarTab &t = varTab();
    for (int32_t i = 1; i <= Vars(); ++i)
      t.start[Row(i)] = t.current[Row(i)];
    optSpec().phaseMode = 0;
  }
};

} // namespace

OptRunState &optRunState() { return gRun; }

void OptControl() { Control().Run(); }

} // namespace qjeng
