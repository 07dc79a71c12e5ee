// The nonlinear run entry, the wrapper of the harmonic-balance run, the convergence verdict and the
// optimisation entry of the command loop.
#include "engine/hb/control/run_entry.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/results/performance_lines.h"
#include "engine/core/results/results_stage.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/hb/control/dc_annot.h"
#include "engine/hb/control/dc_pre_analysis.h"
#include "engine/hb/control/run_arrays.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/control/sweep_outcome.h"
#include "engine/hb/minimise/point_solve.h"
#include "engine/hb/minimise/stop_reasons.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/plan_truncation.h"
#include "engine/hb/setup/prev_solution.h"
#include "engine/hb/setup/run_setup.h"
#include "engine/hb/solver/line_accuracy.h"
#include "engine/include/qjeng.h"
#include "engine/input/loader/upd_ckt.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The command loop is the frame's: it binds it (BindNlCommandLoop) when the engine is initialised.
NlRunSteps gEngineSteps{CktSetup, DcPreAnalysis, DCAnnot,      AllocHbArrays,
                        UpdCkt,   NlRunControl,  WriteVarFile, nullptr};
NlRunSteps gSteps = gEngineSteps;

// A step of the run's chain: the phase the host hears before it runs (the harmonic-balance run's
// phase depends on the flags) and the name a failure without a message of its own is reported by.
constexpr int32_t kPhaseOfRun = -1;
// The analysis kinds the run entry knows (5 sets no flag, but it is one of them).
constexpr int32_t kFirstNlKind = 1, kLastNlKind = 7;
// The iterations of the gradient search of an optimisation run by the entry (which takes no count).
constexpr int32_t kEntryIterations = 100;
struct ChainStep {
  int32_t phase;
  RunStep NlRunSteps::*run;
  std::string_view name;
};
constexpr std::array<ChainStep, 4> kChain = {{
    {kPhaseSetup, &NlRunSteps::cktSetup, "Harmonic-balance set-up"},
    {kPhaseDcPre, &NlRunSteps::dcPreAnalysis, "DC pre-analysis"},
    {kPhaseDcPoint, &NlRunSteps::dcAnnot, "DC operating point"},
    {kPhaseOfRun, &NlRunSteps::allocHbArrays, "Harmonic-balance run"},
}};

bool SwitchOn(int32_t s) { return s == 1; }

// A warning that the run stopped unconverged, with the context a host tells such a run by.
template <class... A> void WarnUnconverged(int32_t key, const A &...args) {
  common::msg_report_key(QJENG_UNCONVERGED_CONTEXT, common::kSevWarning, key, args...);
}

// A sweep of an ordinary analysis that ended before its last value because the calculations of a
// point did not converge: when no warning of a failed calculation came, one says so. (A stability
// sweep ends on reductions by design, and oscillator and optimisation runs judge themselves.)
void WarnSweepStopped() {
  const AnalysisFlags &f = analysisFlags();
  const HbState &st = hbState();
  if (IsOn(f.Stability) || IsOn(f.OSCFLAG) || IsOn(f.OPTIMFLAG) || st.pointCounter <= 1)
    return;
  if (st.termination == kStopReductions || st.termination == kStopCalculations)
    WarnUnconverged(mk::kSweepStoppedUnconverged, st.sweepStep);
}

// Where and why a sweep stopped early: the point it stopped at and how its last calculation ended.
void TellSweepStop() {
  const HbState &st = hbState();
  const FailedCalculation &failed = LastFailedCalculation();
  if (!failed.any || (st.termination != kStopReductions && st.termination != kStopCalculations))
    return;
  const std::string at = SweepValuesText(failed.values);
  const double hbtol = runOptions().hbtol;
  if (!(failed.error <= hbtol) && failed.atLimit)
    WarnUnconverged(mk::kSweepStopPointAtLimit, failed.row, at, failed.iterations, failed.error,
                    failed.error / hbtol, hbtol, optionTruncated(runOptions().maxiter));
  else if (!(failed.error <= hbtol))
    WarnUnconverged(mk::kSweepStopPointNotReduced, failed.row, at, failed.iterations, failed.error,
                    failed.error / hbtol, hbtol);
  else
    WarnUnconverged(mk::kSweepStopPointFailed, failed.row, at);
}

// A sweep that its point limit (option maxnstep) cut short of its stop values: the limit, the last
// stored point against the sweep's end, and how to go further. Every kind that sweeps (a tone or
// source sweep, the stability sweeps) stops there alike.
void TellPointLimit() {
  const HbState &st = hbState();
  if (st.termination != kStopMaxPoints)
    return;
  std::vector<double> end;
  for (int32_t j = 1; j <= std::clamp(swpTab().count, 0, kMaxSweepEntries); ++j)
    end.push_back(swpTab().entries[static_cast<size_t>(j - 1)].stop);
  const std::string last = SweepValuesText(PathRowValues(st.sweepStep));
  const std::string stop = SweepValuesText(end);
  const int32_t limit = optionTruncated(runOptions().maxnstep);
  if (limit < kMaxRunPoints)
    WarnUnconverged(mk::kSweepPointLimit, limit, st.sweepStep, last, stop, kMaxRunPoints);
  else
    WarnUnconverged(mk::kSweepPointLimitMost, kMaxRunPoints, last, stop);
}

// Points as a warning lists them: the first few, then "..." when there are more.
std::string ListedPoints(const std::vector<std::vector<double>> &points, size_t count) {
  std::string list;
  for (size_t k = 0; k < points.size() && k < kListedPoints; ++k)
    list += (k == 0 ? "" : "; ") + SweepValuesText(points[k]);
  return count > std::min(points.size(), kListedPoints) ? list + "; ..." : list;
}

// The stored points of a sweep that lie off its requested values, and the requested points it left
// out, where a calculation that did not converge made it cut its step or give a value up.
void TellSweepGrid() {
  const SweepGridCheck grid = CheckSweepGrid();
  if (!grid.offGrid.empty()) {
    std::vector<std::vector<double>> off;
    for (size_t k = 0; k < grid.offGrid.size() && k < kListedPoints; ++k)
      off.push_back(PathRowValues(grid.offGrid[k]));
    WarnUnconverged(mk::kSweepPointsOffGrid, static_cast<int32_t>(grid.offGrid.size()), grid.stored,
                    ListedPoints(off, grid.offGrid.size()));
  }
  if (grid.leftOutCount > 0)
    WarnUnconverged(mk::kSweepPointsLeftOut, grid.leftOutCount,
                    ListedPoints(grid.leftOut, static_cast<size_t>(grid.leftOutCount)));
}

// What a sweep of an ordinary analysis left undone: where and why it stopped early, and the
// stored points that differ from the requested ones.
void TellSweepOutcome() {
  const AnalysisFlags &f = analysisFlags();
  if (IsOn(f.Stability) || IsOn(f.OSCFLAG) || IsOn(f.OPTIMFLAG) || hbState().pointCounter <= 1)
    return;
  TellSweepStop();
  TellSweepGrid();
}

// The nine analysis flags of the run entry, and the words every run starts from.
void StartRun() {
  performanceLines().clear();
  pathTableWritten() = false;
  optSpec().status = 0;
  elabCount() = 0; // the first set-up of the run elaborates in full
  AnalysisFlags &f = analysisFlags();
  for (int32_t *flag : {&f.OSCFLAG, &f.OSCDESIGN, &f.NOISEFLAG, &f.SSMIXER, &f.LinSSAna, &f.OPTIMFLAG,
                        &f.OptByEntry, &f.Stability, &f.DCTRACK})
    *flag = 0;
  circuit().OptEvalWord = 0;
  ClrSweepWarning();
}

// The flags of an analysis kind; another kind sets none.
void SetKindFlags(int32_t kind, const std::array<int32_t, 6> &s) {
  AnalysisFlags &f = analysisFlags();
  switch (kind) {
  case 2: // oscillator analysis, with the same small-signal analyses as kind 1
    SetFlag(f.OSCFLAG, true);
    [[fallthrough]];
  case 1:
    SetFlag(f.NOISEFLAG, SwitchOn(s[0]));
    SetFlag(f.SSMIXER, SwitchOn(s[1]));
    SetFlag(f.LinSSAna, SwitchOn(s[2]));
    break;
  case 3:
    SetFlag(f.OSCFLAG, true);
    SetFlag(f.OSCDESIGN, true);
    break;
  case 4:
    SetFlag(f.OptByEntry, true);
    SetFlag(f.OPTIMFLAG, true);
    break;
  case 6:
    SetFlag(f.NOISEFLAG, true);
    break;
  case 7:
    SetFlag(f.Stability, true);
    if (SwitchOn(s[3]))
      SetFlag(f.LinSSAna, true);
    else if (SwitchOn(s[4]))
      SetFlag(f.DCTRACK, true);
    else if (SwitchOn(s[5]))
      SetFlag(f.OSCFLAG, true);
    break;
  default:
    break;
  }
}

int32_t HbPhase() { return IsOn(analysisFlags().OSCFLAG) ? kPhaseOscillatorHb : kPhaseHb; }

// The optimisation of an optimisation run by the entry (kind 4), before its final run: the
// optimisation control with the gradient search, host-driven, each evaluation placing the
// variables into the circuit and solving the state at them, as an optimisation of the command
// loop does. The values reached are written back by the control. status 0, 1501 when the host
// stopped it, else 1.
void EntryOptimisation(int32_t &status) {
  LinOptRequest r;
  r.optKind = kOptimiserGradient;
  r.iterations = kEntryIterations;
  r.optSelector = 1; // the entry has no host dialogue for more iterations: stop at the limit
  r.libMarker = 1;
  const int32_t result = RunLinOpt(r);
  AnalysisFlags &f = analysisFlags();
  SetFlag(f.OptByEntry, true);
  SetFlag(f.OPTIMFLAG, true);
  status = result == 0 ? 0 : linRunState().stopWord == kNlStopped ? kNlStopped : kNlFailed;
}

// Restores the host-settings word of the optimisation control however the command loop ends.
class LibMarkerKept {
public:
  LibMarkerKept() : saved_(optCtl().libMarker) {}
  ~LibMarkerKept() { optCtl().libMarker = saved_; }
  LibMarkerKept(const LibMarkerKept &) = delete;
  LibMarkerKept &operator=(const LibMarkerKept &) = delete;

private:
  int32_t saved_;
};

} // namespace

NlRunSteps &nlRunSteps() { return gSteps; }
void BindNlCommandLoop(void (*cmdLoop)()) {
  gEngineSteps.cmdLoop = cmdLoop;
  gSteps.cmdLoop = cmdLoop;
}
void ResetNlRunSteps() { gSteps = gEngineSteps; }

bool TakeSweepWarning() {
  const bool on = IsOn(hbState().sweepWarning);
  hbState().sweepWarning = 0;
  return on;
}

void ClrSweepWarning() { hbState().sweepWarning = 0; }

int32_t RunNonlinear(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                     int32_t s7) {
  if (kind < kFirstNlKind || kind > kLastNlKind) {
    common::MsgRptI(mk::kNlKindUnknown, common::kSevError, common::kModeDeliver, common::kAbsentText, kind);
    return kNlFailed;
  }
  StartRun();
  ResetPlanTruncation();
  SetKindFlags(kind, {s1, s2, s3, s4, s5, s6});
  if (ctrlStoreValue(kOptQuickDc, SwitchOn(s7) ? 1.0 : 0.0) != 0)
    common::msg_report_key_plain(common::kSevError, mk::kCtrlNotStored);

  int32_t status = 0;
  std::string_view failed;
  AnalysisFlags &f = analysisFlags();
  const bool optimise = IsOn(f.OptByEntry) && IsOn(f.OPTIMFLAG) && gSteps.cmdLoop != nullptr;
  for (const ChainStep &step : kChain) {
    if (optimise && step.run == &NlRunSteps::allocHbArrays) {
      EntryOptimisation(status);
      if (status != 0) {
        failed = "Nonlinear optimization";
        break;
      }
      // The final run solves the state at the values reached, elaborated anew with them (its goal
      // table holds the error term alone); its report and path show them.
      circuit().ElabRequest = 1;
      gSteps.cktSetup(status);
      if (status != 0) {
        failed = "Harmonic-balance set-up";
        break;
      }
    }
    // The DC pre-analysis reports its phase itself, and only when it recomputes the curves: a run
    // that keeps the display file of an unchanged circuit shows no phase 4.
    if (step.phase != kPhaseDcPre)
      HostRunPhase(step.phase == kPhaseOfRun ? HbPhase() : step.phase);
    (gSteps.*step.run)(status);
    if (status != 0) {
      failed = step.name;
      break;
    }
  }
  // The optimisation control has written the values of an optimisation back itself.
  if (!optimise && status == 0 && IsOn(f.OptByEntry) && IsOn(f.OPTIMFLAG))
    gSteps.updCkt();

  const int32_t result = status == 0 ? kNlOk : status == kNlStopped ? kNlStopped : kNlFailed;
  if (result == kNlFailed)
    ReportSilentFailure(failed);
  if (!(IsOn(f.OSCFLAG) && (hbState().pointCounter <= 1 || IsOn(f.OSCDESIGN)))) {
    if (TakeSweepWarning())
      WarnUnconverged(mk::kSweepPointFailed);
    if (result == kNlOk) {
      TellPointLimit();
      WarnSweepStopped();
      TellSweepOutcome();
    }
  }
  if (result != kNlOk)
    return result;
  int32_t verdict = kVerdictConverged;
  CheckConverged(verdict, 0);
  if (IsOn(f.OSCDESIGN))
    return verdict;
  return verdict == kVerdictAboveTolerance ? kNlAboveTolerance : kNlOk;
}

void HbRun(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status) {
  const AnalysisFlags &f = analysisFlags();
  const bool probeLinear = IsOn(circuit().ProbeMode);
  if (!probeLinear && common::IsLibMode() == 1) {
    HostBegin();
    HostRunPhase(IsOn(f.OPTIMFLAG)                       ? kPhaseOptimisation
                 : IsOn(f.OSCFLAG) && !IsOn(f.OSCDESIGN) ? kPhaseOscillatorHb
                                                         : kPhaseHb);
    HostEnd();
  }
  double started = 0.0;
  common::ClkElaps(started);
  hbState().iterationCounter = 0;
  gSteps.nlRunControl(arrays, work1, work2, status);
  if (status == 0 && !probeLinear) {
    // An optimisation of the command loop keeps no variables file and judges its evaluations
    // itself.
    if (!(IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry))) {
      gSteps.writeVarFile(status);
      if (status != 0)
        return;
    }
    if (!IsOn(f.OPTIMFLAG) && hbState().pointCounter <= 1) {
      int32_t verdict = kVerdictConverged;
      if (IsOn(circuit().OptEvalWord)) {
        CheckConverged(verdict, 0);
        if (verdict != kVerdictConverged)
          status = -1; // the optimiser sees a failed evaluation
      } else {
        CheckConverged(verdict, 1);
        // A run of one point that missed a tolerance (hbtol or hbreltol alike) solved nothing.
        if (verdict == kVerdictAboveTolerance)
          NoteResultsRunUnconverged();
      }
    }
  }
  double ended = 0.0;
  common::ClkElaps(ended);
  hbState().runTime += ended - started;
}

void CheckConverged(int32_t &verdict, int32_t report) {
  const AnalysisFlags &f = analysisFlags();
  if (IsOn(f.OSCFLAG) && !IsOn(f.OSCDESIGN) && IsOn(oscSearchState().searchFailed)) {
    verdict = kVerdictNoOscillation;
    return;
  }
  // An error norm that is no number is no converged solution either.
  const RunOptions &o = runOptions();
  const double error = hbResid().error;
  const bool within = error <= o.hbtol;
  const LineAccuracy lines = CurrentLineAccuracy(o.hbreltol);
  if ((!within || !(lines.met() || statesSettled())) && hbState().pointCounter <= 1) {
    verdict = kVerdictAboveTolerance;
    if ((report & 1) == 0)
      return;
    // Where the run stopped and which option moves it: the values stay, as the result does. A
    // higher maxiter is the advice only where the iterations ran out.
    const int32_t iterations = hbState().iterationCounter, maxiter = optionTruncated(o.maxiter);
    const bool atLimit = StoppedAtLimit(iterations, maxiter);
    const double off = lines.ratio * o.hbreltol;
    if (!within) {
      WarnUnconverged(mk::kHbAboveTolerance);
      // An oscillator has no drive to sweep from an easier level: its advice is the search's.
      if (atLimit)
        WarnUnconverged(mk::kHbStoppedAboveTol, iterations, error, error / o.hbtol, o.hbtol, maxiter);
      else if (IsOn(f.OSCFLAG))
        WarnUnconverged(mk::kOscStoppedNotReduced, hbState().toneFreq[0], iterations, error, error / o.hbtol,
                        o.hbtol);
      else
        WarnUnconverged(mk::kHbStoppedNotReduced, iterations, error, error / o.hbtol, o.hbtol);
    } else if (atLimit) {
      WarnUnconverged(mk::kHbLinesAboveRelTol, iterations, lines.line, lines.port, off, lines.ratio,
                      o.hbreltol, maxiter);
    } else {
      WarnUnconverged(mk::kHbLinesNotSettled, iterations, lines.line, lines.port, off, lines.ratio,
                      o.hbreltol);
    }
    return;
  }
  verdict = kVerdictConverged;
}

int32_t RunLinOpt(LinOptRequest &r) {
  common::commandStack().current.code = 0;
  OptCtl &oc = optCtl();
  oc.firstWord = 0;
  optSpec().status = 0;
  elabCount() = 0;
  const LibMarkerKept kept;
  oc.selector = r.optSelector;
  oc.optSwitch = r.optSwitch;
  oc.reseed = r.reseed;
  oc.optKind = r.optKind;
  oc.iterations = r.iterations;
  oc.phaseShifter = r.phaseShifter & 1;
  oc.phase = r.phase;
  oc.libMarker = r.libMarker;

  AnalysisFlags &f = analysisFlags();
  SetFlag(f.OPTIMFLAG, true);
  SetFlag(f.OptByEntry, false);
  SetFlag(f.OSCDESIGN, false);
  SetFlag(f.LinSSAna, false);
  SetFlag(f.Stability, false);
  SetFlag(f.OSCFLAG, r.kindInput == 2);
  SetFlag(f.NOISEFLAG, r.noiseInput == 1);
  SetFlag(f.SSMIXER, r.mixerInput == 1);
  circuit().OptEvalWord = 0;

  gSteps.cmdLoop();
  // Any count of bad lines is a failed read, not only the flag values -1 and 1.
  const bool failed = common::errorWords().status != 0 || cktState().errCount != 0;
  return failed ? -1 : 0;
}

void hb_run_with_arrays(std::span<const int32_t, 18> sizes, int32_t first, int32_t last, int32_t mode,
                        int32_t &status) {
  status = 0;
  if (first == 1 && !AcquireHbRunArrays(sizes)) {
    status = kStoreAllocFailed;
    return;
  }
  const HbArrays arrays = heldHbRunArrays();
  if (mode == 1)
    HbRun(arrays, elabWork().work1, elabWork().work2, status);
  else if (mode == 2)
    HbSolvePoint(arrays, status);
  if (last == 1)
    ReleaseHbRunArrays();
}

} // namespace qjeng
