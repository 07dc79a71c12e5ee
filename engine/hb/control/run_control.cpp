// NlRunControl and its steps: the loading of a target, the point checks, the prediction of the
// next target and the mixer's LO pre-solve.
#include "engine/hb/control/run_control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <string_view>

#include "common/current_element.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/results/results_stage.h"
#include "engine/core/seams/optim.h"
#include "engine/core/seams/report.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/rel_compare.h"
#include "engine/hb/control/drive_steps.h"
#include "engine/hb/control/stability.h"
#include "engine/hb/control/sweep_outcome.h"
#include "engine/hb/minimise/point_solve.h"
#include "engine/hb/noise/hb_noise.h"
#include "engine/hb/noise/noise_store.h"
#include "engine/hb/osc/osc_entry.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/plan_truncation.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/stored_points.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/subnet/linearised.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kTraceLevel = 7;       // option "verbose" from which the controller traces
constexpr int32_t kTracedPoints = 11;    // traces while the point counter is below this
constexpr int32_t kHalvingsMax = 2;      // NHMAX outside a stability analysis
constexpr int32_t kSkipsMax = 2;         // skipped targets that end the run
constexpr int32_t kReductionCode = 1102; // NEWPT: too many step reductions
constexpr int32_t kSwitchedSteps = 10;   // switched stability steps whose code is the run status
constexpr int32_t kLinearisedOrder = 4;  // a device's block of the linearised admittance

// The analysed circuit's name, as the messages name it.
std::string CircuitName() {
  std::array<char, kPortNameChars> name{};
  GetCktName(name);
  return std::string(common::trimmedRight(std::string_view(name.data(), name.size())));
}
constexpr int32_t kDbmForm = 3;       // a source level in dBm may be negative
constexpr int32_t kFinished = 1;      // SwpEntry::runWord: the entry reached its stop value
constexpr int32_t kUnacceptable = 2;  // SwpEntry::runWord: the entry's next value is refused
constexpr int32_t kMixerBoxType = 22; // mixer plans with the LO pre-solve
constexpr int32_t kMixerBox3Type = 32;
constexpr int32_t kReportEveryIteration = 2; // option "iprint": the pre-solve is reported too

// Verdicts of a calculation before they become termination codes (+ 100).
constexpr int32_t kCodeContinue = 0;
constexpr int32_t kCodeLimit = 1;
constexpr int32_t kCodeOptimisation = 5;
constexpr int32_t kCodeFirstFailed = 6;
constexpr int32_t kCodeMaxPoints = 8;
constexpr int32_t kCodeUnacceptable = 11;
constexpr int32_t kCodeAllWrapped = 2;
constexpr int32_t kCodeBias = 100; // verdict + this = termination code

RunControlOps gOps;

// The noise pass takes the arrays as the point solve sees them: R4 Y0, R5 YK and R6 YKn (complex,
// handed over as their real and imaginary words), R7 the error evaluation's real work, and the two
// device work arrays, R10 (the devices' noise store) and R9 (the sideband table), in the widths the
// device evaluations read them.
void EngineNoise(const HbArrays &a, std::span<double>, int32_t &status) {
  const auto words = [](std::span<std::complex<double>> c) {
    return std::span<double>(reinterpret_cast<double *>(c.data()), c.size() * 2);
  };
  const std::span<double> table(reinterpret_cast<double *>(a.r9.data()),
                                a.r9.size() / (sizeof(double) / sizeof(float)));
  const std::array<std::span<double>, 6> caller{a.r4, words(a.r5), words(a.r6), a.r7, words(a.r10), table};
  // The pass's own sizes: M = N nsb (the conversion matrix), q = 4 nsb (a device's matrices), N the
  // device ports, over the nsb = 2H + 1 sidebands of the large-signal lines.
  const int32_t N = std::max(hbDims().devicePorts, 1);
  const int32_t nsb = 2 * std::max(hbSpectrum().lines, 0) + 1;
  hb_noise_with_temps(caller, N * nsb, kNoiseRowsPerSideband * nsb, N, status);
}
void EngineHbReport(const HbArrays &a, int32_t &status) {
  // The subnetwork's matrices as the point solve reports them: Y0 and YK over all its ports.
  reportSeam().reportStage(
      SubnetMatrices{a.r4, a.r5, std::max(hbDims().devicePorts + hbDims().externalPorts, 1)}, kReportRunEnd,
      status);
}
void EngineWriteResults(const HbArrays &a, int32_t &status) {
  const LinearisedPortMatrices m = linearisedPortMatrices(a);
  reportSeam().writeResultsFile(m.YK, m.ld, m.YKn, m.noiseLd, a.r7, a.r8, status);
}
double EngineListValue(int32_t position, int32_t i) { return GetCktVal(position, i); }

// The ops in force: the bound ones, the engine's where none is bound.
RunControlOps Ops() {
  RunControlOps o = gOps;
  if (!o.solvePoint)
    o.solvePoint = &HbSolvePoint;
  if (!o.oscSearch)
    o.oscSearch = &OscSearch;
  if (!o.toOneTone)
    o.toOneTone = &ToOneTone;
  if (!o.restoreTones)
    o.restoreTones = &RestoreTones;
  if (!o.linearisedAlloc)
    o.linearisedAlloc = &lin_yk_alloc;
  if (!o.linearised)
    o.linearised = &lin_yk_run;
  if (!o.noise)
    o.noise = &EngineNoise;
  if (!o.hbReport)
    o.hbReport = &EngineHbReport;
  if (!o.pathReport)
    o.pathReport = [](int32_t mode, int32_t &status) { reportSeam().reportSolutionPath(mode, status); };
  if (!o.writeResults)
    o.writeResults = &EngineWriteResults;
  if (!o.listValue)
    o.listValue = &EngineListValue;
  return o;
}

int32_t Truncated(double v) { return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -2e9, 2e9)) : 0; }

bool ProbeLinear() { return IsOn(circuit().ProbeMode); }
bool Tracing() { return runOptions().verbose >= kTraceLevel && hbState().pointCounter < kTracedPoints; }
void Trace(const std::string &line) { common::WriteMessage(common::kDestLog, line); }
std::string Flag(int32_t w) { return IsOn(w) ? " T" : " F"; }

int32_t Entries() { return std::clamp(swpTab().count, 0, kMaxSweepEntries); }
SwpEntry &Entry(int32_t j) { return swpTab().entries[static_cast<size_t>(j - 1)]; }
bool ToneEntry(const SwpEntry &e) {
  return e.kind == kToneEntry && e.index >= 1 && e.index <= kMaxToneSweeps;
}
bool BiasEntry(const SwpEntry &e) { return e.kind == kSourceEntry && e.rfSource == 0; }
bool Decreasing(const SwpEntry &e) { return e.stop <= e.start; }
// The value has reached the entry's stop value, or lies beyond it when strictly.
bool AtOrBeyond(const SwpEntry &e, double v) { return Decreasing(e) ? RelLe(v, e.stop) : RelGe(v, e.stop); }
bool Beyond(const SwpEntry &e, double v) { return Decreasing(e) ? !RelGe(v, e.stop) : !RelLe(v, e.stop); }

// TABSWP(j, r); callers keep r within the path (PathStore::HasRow).
double &Tabswp(int32_t j, int32_t r) { return pathStore().row(r)[static_cast<size_t>(j - 1)]; }

bool ErrorAboveTolerance() { return !(hbResid().error <= runOptions().hbtol); }

void RowOutsidePath(int32_t row, int32_t &status) {
  common::MsgRptI(mk::kTooManyPoints, common::kSevError, common::kModeDeliver, common::kAbsentText, row,
                  kMaxRunPoints);
  status = -1;
}

// The Newton choice goes back to its run-start copy however a solve ends.
struct NewtonChoiceGuard {
  ~NewtonChoiceGuard() { hbCtl().newtonChoice = hbCtl().newtonChoiceRun; }
};

// The point solve with its two retries: with the error above the tolerance, an automatic Newton
// choice and a reduced line count below H, once more with Newton choice 0 (the retry flag set),
// then with Newton choice 1 and one more reduced line. Returns the solve's status (0 or -101);
// another status is left in status, which ends the run.
int32_t SolveWithRetries(const RunControlOps &ops, const HbArrays &arrays, int32_t &status) {
  NewtonChoiceGuard guard;
  HbState &st = hbState();
  HbCtl &ctl = hbCtl();
  int32_t s = 0;
  const auto solve = [&]() {
    s = 0;
    ops.solvePoint(arrays, s);
    if (s != 0 && s != kNotConverged)
      status = s;
    return s == 0;
  };
  if (!solve())
    return s;
  const bool retry = ctl.newtonChoiceRun == -1 && hbSampl().ReducedH < hbSpectrum().lines;
  if (!retry || !ErrorAboveTolerance())
    return s;
  ctl.newtonChoice = 0;
  SetFlag(st.solverRetry, true);
  const bool done = solve();
  SetFlag(st.solverRetry, false);
  if (!done || !ErrorAboveTolerance())
    return s;
  ctl.newtonChoice = 1;
  ++hbSampl().ReducedH;
  ClearJacobianReuse(st);
  solve();
  return s;
}

// The first point, stopped above hbtol where Newton could not lower the error, reached through
// its drive; when the steps do not reach the full drive, the point is solved at it once more from
// the start state, and that solve gives its verdict.
int32_t ThroughDrive(const RunControlOps &ops, const HbArrays &arrays, const PortSpectrumSet &start,
                     int32_t &status) {
  const DriveSteps steps =
      ReachThroughDrive([&] { return SolveWithRetries(ops, arrays, status); }, start, status);
  if (status != 0)
    return 0;
  if (steps.reached) {
    common::MsgRptD(mk::kHbReachedThroughDrive, common::kSevInformation, common::kModeDeliver,
                    common::kAbsentText, common::kAbsentText, steps.solves, common::kAbsentInt,
                    steps.firstLevel);
    return 0;
  }
  common::MsgRptD(mk::kHbDriveStepsFailed, common::kSevInformation, common::kModeDeliver, common::kAbsentText,
                  common::kAbsentText, steps.solves, common::kAbsentInt, steps.firstLevel);
  ClearJacobianReuse(hbState());
  return SolveWithRetries(ops, arrays, status);
}

bool ModulationOutputs() {
  if (!IsOn(hbCtl().modulationOutput))
    return false;
  const OutputQuantityTable &out = outputQuantityTable();
  for (int32_t q = 1; q <= std::clamp(out.count, 0, kMaxOutputs); ++q) {
    const int32_t code = out.outputs[static_cast<size_t>(q - 1)].code;
    if (code >= kModulationFirst && code <= kModulationLast)
      return true;
  }
  return false;
}

// The optimisation slots of the path a run by the run entry needs: its variables and optimised
// source levels.
int32_t PathOptSlots() {
  int32_t n = std::max(PlainOptVars(), 0);
  for (int32_t o : rfSourceTable().optimised)
    n += IsOn(o) ? 1 : 0;
  return n;
}

// The entry values of row `row` into the circuit; false after a tone turned negative (code 20).
bool LoadEntryValues(const std::array<double, kMaxSweepEntries> &values) {
  HbState &st = hbState();
  std::array<double, 3> &f = st.toneFreq;
  for (int32_t c = 2; c <= 3; ++c)
    AbsToDev(c, f[static_cast<size_t>(c - 1)]);
  bool negative = false;
  for (int32_t j = 1; j <= Entries(); ++j) {
    const SwpEntry &e = Entry(j);
    const double v = values[static_cast<size_t>(j - 1)];
    if (ToneEntry(e)) {
      double &tone = f[static_cast<size_t>(e.index - 1)];
      if (tone != v)
        SetFlag(st.ToneChanged, true);
      tone = v;
      negative = negative || (e.index == 1 && v < 0.0);
    } else if (BiasEntry(e)) {
      if (e.index >= 1 && e.index <= kMaxBiasSources)
        BiasSourceValue(e.index - 1) = v;
      SetFlag(st.BiasChanged, true);
    } else if (e.kind == kSourceEntry) {
      SetSourceValue(v, e.form, 0.0, kPhaseOwn, e.index);
    } else if (e.kind == kProbeEntry) {
      SetProbeAmp(switchedContinuation().KSWTCH, e.index, v);
    }
  }
  for (int32_t c = 2; c <= 3 && !negative; ++c) {
    int32_t status = 0;
    DevToAbs(c, f[static_cast<size_t>(c - 1)], status);
    negative = status != 0;
  }
  return !negative;
}

void TraceLoad(int32_t IPCALC, const std::array<double, kMaxSweepEntries> &values) {
  if (!Tracing())
    return;
  Trace("");
  Trace("");
  Trace("IN LOADPT:   IPCALC =" + common::fmtI(IPCALC, 4));
  for (int32_t j = 1; j <= Entries(); ++j)
    Trace(" XTYPE(" + common::fmtI(j, 2) + ") =" + common::fmtI(Entry(j).kind, 2) +
          "     Y =" + common::fmtG(values[static_cast<size_t>(j - 1)], 16, 8));
}

// Step 5 of the run's start: a one-point oscillator design and a probe-linear run over several
// frequencies sweep tone 1 alone.
void SingleToneEntry() {
  SwpTab &sw = swpTab();
  sw.count = 1;
  sw.dimensions = 1;
  sw.toneCount = 1;
  sw.sourceCount = 0;
  SwpEntry e;
  e.kind = kToneEntry;
  e.index = 1;
  e.form = 0;
  e.dimension = 1;
  e.points = 1;
  e.step = 1;
  e.start = e.stop = hbState().toneFreq[0];
  sw.entries[0] = e;
}

// Clears the optimiser's goal-rebuild request on every way out of a run.
struct GoalRebuildGuard {
  ~GoalRebuildGuard() { hbState().LmGoalRebuild = 0; }
};

} // namespace

void BindRunControlOps(const RunControlOps &ops) { gOps = ops; }

double SweepListValue(int32_t position, int32_t i) { return Ops().listValue(position, i); }

void LOADPT(int32_t IPCALC, const StateSlots &slots, bool restore, int32_t &status) {
  HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  const RunControlOps ops = Ops();
  const bool probe = ProbeLinear();
  int32_t row = 0;
  int32_t sel = 0;
  bool load = true;
  if (restore) {
    if (st.sweepStep == 0)
      return;
    row = st.sweepStep;
    sel = -1;
  } else {
    if (IsOn(hbCtl().reportEachPoint)) {
      int32_t c = st.code;
      ops.pathReport(1, c);
    }
    load = IPCALC > 1 || (IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry)) || (probe && circuit().HalfPoints == 1);
    row = st.sweepStep + 1;
    sel = std::min(st.sweepStep, st.warmStart);
  }
  if (!PathStore::HasRow(row)) {
    RowOutsidePath(row, status);
    return;
  }
  if (load) {
    const bool oscHeld = (IsOn(f.OPTIMFLAG) || IsOn(f.freqSearch)) && IsOn(f.OSCFLAG);
    if (!IsOn(hbCtl().modulationOutput) && IsOn(st.solveLS) && !probe && !oscHeld)
      LoadState(sel, slots, status);
    if (status != 0)
      return;
    if (IsOn(f.OptByEntry))
      LoadOptVars(sel);
  }
  // The entry values: those of the target, or on restoring those of the last accepted point.
  if (probe && !restore) {
    const int32_t index = linCtl().freqIndex;
    if (!PathStore::HasRow(index) || index < 1) {
      RowOutsidePath(index, status);
      return;
    }
    for (int32_t j = 1; j <= Entries(); ++j)
      Tabswp(j, index) = common::currentElement().ElmFreqD;
    st.sweepStep = index;
    row = index;
  }
  const std::array<double, kMaxSweepEntries> values = pathStore().row(row);
  if (load && !LoadEntryValues(values)) {
    st.code = kStopSpectrumFailed;
    return;
  }
  TraceLoad(IPCALC, values);
  if (IsOn(st.ToneChanged) && (IsOn(f.LinSSAna) || IsOn(st.solveLS))) {
    int32_t s = 0;
    BuildSpectrum(s);
    if (s != 0)
      st.code = kStopSpectrumFailed;
  }
}

void ChkPoint(int32_t solveStatus) {
  HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  if (IsOn(st.solveLS)) {
    const int32_t tones = std::clamp(hbCtl().tones, 1, 3);
    if (st.sweepStep == 0 && tones > 1)
      for (int32_t t = 1; t <= tones; ++t)
        st.toneNorms[static_cast<size_t>(t - 1)] = StateNorm(-t);
    const bool fail =
        solveStatus > 0 || ErrorAboveTolerance() || (IsOn(f.OSCFLAG) && solveStatus == kNotConverged);
    SetFlag(st.pointFailed, fail);
    if (IsOn(f.Stability))
      StabFarCheck();
    // How far a stability point may jump is the stability sweep's own judgement; no other
    // analysis is ever too far.
    if (!IsOn(f.Stability) && (fail || IsOn(st.pointTooFar)) && st.sweepStep > 1)
      SetFlag(st.sweepWarning, true);
  }
  if (Tracing())
    Trace("%%% FAIL =" + Flag(st.pointFailed) + "     FAR =" + Flag(st.pointTooFar));
}

bool EndCheck(int32_t &solveStatus) {
  HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  bool failed = IsOn(st.pointFailed) || IsOn(st.pointTooFar);
  if (IsOn(f.Stability))
    StabRecordSwitching();
  if (Tracing())
    Trace("SWTCON =" + Flag(f.SWTCON));
  if (IsOn(f.NyqPlot)) {
    if (failed) {
      st.code = kCodeFirstFailed;
      return false;
    }
    NyqStep(st.code);
    failed = IsOn(st.pointTooFar);
  }
  bool firstFailure = false;
  if (StabilitySteps()) {
    if (!failed)
      StabEndCheck();
  } else {
    if (!failed) {
      st.code = kCodeLimit;
      ++st.sweepStep;
      for (int32_t j = 1; j <= Entries(); ++j) {
        SwpEntry &e = Entry(j);
        if (e.runWord == kUnacceptable) {
          st.code = kCodeUnacceptable;
          break;
        }
        if (e.runWord != 0)
          continue;
        if (PathStore::HasRow(st.sweepStep) && AtOrBeyond(e, Tabswp(j, st.sweepStep)))
          e.runWord = kFinished;
        else
          st.code = kCodeContinue;
      }
    } else {
      const int32_t row = st.sweepStep + 1;
      bool beyond = false;
      bool allAtEnd = Entries() > 0;
      firstFailure = Entries() == 0;
      for (int32_t j = 1; j <= Entries() && PathStore::HasRow(row); ++j) {
        const SwpEntry &e = Entry(j);
        const double v = Tabswp(j, row);
        beyond = beyond || Beyond(e, v);
        allAtEnd = allAtEnd && AtOrBeyond(e, v);
        firstFailure = firstFailure || (e.dimension == 1 && RelEq(v, e.start));
      }
      SetFlag(st.sweepEnd, beyond || allAtEnd);
    }
  }
  if (solveStatus == kNotConverged) {
    solveStatus = 0;
    if (IsOn(f.OPTIMFLAG))
      st.code = kCodeOptimisation;
  }
  if (IsOn(f.OSCFLAG) && IsOn(f.OSCDESIGN))
    st.code = kCodeFirstFailed;
  if (failed && firstFailure)
    st.code = kCodeFirstFailed;
  if (failed && IsOn(f.OPTIMFLAG))
    st.code = kCodeOptimisation;
  return failed && firstFailure;
}

void NEWPT(bool accepted) {
  HbState &st = hbState();
  const AnalysisFlags &f = analysisFlags();
  const RunControlOps ops = Ops();
  SetFlag(st.ToneChanged, false);
  SetFlag(st.BiasChanged, false);
  SetFlag(st.restart, false);
  if (accepted) {
    if (!StabilitySteps())
      st.halvings = 0;
  } else
    st.halvings += IsOn(f.NyqPlot) && st.sweepStep <= 2 ? 3 : 1;
  if (!IsOn(f.NyqPlot) && st.halvings > st.NHMAX) {
    if (IsOn(f.Stability) || IsOn(st.sweepEnd)) {
      st.code = kReductionCode;
      return;
    }
    ++st.skippedPoints;
    st.halvings = 0;
    if (st.skippedPoints >= kSkipsMax) {
      st.code = kReductionCode;
      return;
    }
  }
  const double SRD = std::pow(0.5, st.halvings);
  st.warmStart = 1;
  if (IsOn(f.LinSSAna) || IsOn(f.SSMIXER) || IsOn(f.NOISEFLAG))
    SetFlag(st.solveLS, false);
  const bool hreset = runOptions().hreset != 0.0;
  const int32_t next = st.sweepStep + 1;
  if (!PathStore::HasRow(next) || !PathStore::HasRow(st.sweepStep)) {
    st.code = kReductionCode;
    return;
  }
  if (StabilitySteps()) {
    StabNewPoint(st.halvings);
    SetFlag(st.solveLS, true);
    if (IsOn(st.ToneChanged) || !accepted)
      ClearJacobianReuse(st);
    return;
  }
  const int32_t D = std::clamp(swpTab().dimensions, 0, kMaxSweepEntries);
  // After an accepted point every entry starts from its row value, after a failed one from the
  // failed target; the dimensions visited below move theirs.
  if (accepted)
    for (int32_t j = 1; j <= Entries(); ++j)
      Tabswp(j, next) = Tabswp(j, st.sweepStep);
  bool allWrapped = D > 0;
  for (int32_t d = 1; d <= D; ++d) {
    bool wraps = false;
    for (int32_t j = 1; j <= Entries(); ++j)
      wraps = wraps || (Entry(j).dimension == d && Entry(j).runWord == kFinished);
    for (int32_t j = 1; j <= Entries(); ++j) {
      SwpEntry &e = Entry(j);
      if (e.dimension != d || (e.kind != kToneEntry && e.kind != kSourceEntry))
        continue;
      double target = 0.0;
      if (wraps) {
        SetFlag(st.restart, true);
        e.step = 1;
        e.runWord = 0;
        target = e.start;
        if (hreset)
          st.warmStart = 0;
      } else {
        if (st.halvings == 0 && e.points > 1)
          e.step = std::min(e.step + 1, e.points);
        const int32_t i = std::max(e.step, 1);
        const double a = ops.listValue(e.position, std::max(i - 1, 1));
        const double b = ops.listValue(e.position, i);
        target = a + (b - a) * SRD;
        if (ToneEntry(e) && hreset && !IsOn(f.OSCFLAG) && !IsOn(f.Stability))
          st.warmStart = 0;
        if (e.kind == kSourceEntry && !BiasEntry(e) && e.form != kDbmForm && target < 0.0) {
          target = e.stop;
          st.code = kCodeUnacceptable;
          st.stopParameter = j;
          e.runWord = kUnacceptable;
        }
        if (RelEq(a, e.stop) && e.runWord == 0)
          e.runWord = kFinished;
      }
      if (ToneEntry(e))
        SetFlag(st.ToneChanged, true);
      if (BiasEntry(e))
        SetFlag(st.BiasChanged, true);
      Tabswp(j, next) = target;
      const bool source = e.kind == kSourceEntry;
      if (IsOn(f.SSMIXER) || (IsOn(f.NOISEFLAG) && !IsOn(f.LinSSAna))) {
        if (source || (ToneEntry(e) && e.index == 1))
          SetFlag(st.solveLS, true);
      } else if (IsOn(f.LinSSAna) && source) {
        SetFlag(st.solveLS, true);
      }
    }
    if (!wraps) {
      allWrapped = false;
      break;
    }
  }
  if (allWrapped)
    st.code = kCodeBias + kCodeAllWrapped;
  if (IsOn(st.ToneChanged) || !accepted)
    ClearJacobianReuse(st);
}

void MixLoPresolve(const HbArrays &arrays, int32_t &status) {
  HbCtl &ctl = hbCtl();
  HbState &st = hbState();
  const RunControlOps ops = Ops();
  RfEntryBook &book = rfEntryBook();
  SetFlag(book.loPreSolve, true);
  const int32_t results = ctl.resultsEachPoint;
  const int32_t report = ctl.reportEachPoint;
  ctl.resultsEachPoint = 0;
  SetFlag(ctl.reportEachPoint, Truncated(runOptions().iprint) == kReportEveryIteration);
  ops.toOneTone(status);
  if (status == 0) {
    const int32_t s = SolveWithRetries(ops, arrays, status);
    if (status == 0 && s != 0)
      status = s;
  }
  SetFlag(book.loPreSolve, false);
  ctl.resultsEachPoint = results;
  ctl.reportEachPoint = report;
  int32_t restored = 0;
  ops.restoreTones(restored);
  if (status == 0)
    status = restored;
  SetFlag(st.loPreSolved, true);
}

void NlRunControl(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status) {
  status = 0;
  GoalRebuildGuard goalGuard;
  HbState &st = hbState();
  HbCtl &ctl = hbCtl();
  HbSpectrum &sp = hbSpectrum();
  const AnalysisFlags &f = analysisFlags();
  const RunControlOps ops = Ops();
  const StateSlots slots = StateSlots::Of(arrays);

  // The start of the run.
  st.code = 0;
  SetFlag(st.sweepEnd, false);
  SetFlag(st.mixPreSolve, false);
  sp.PointCount = 0;
  st.NLGCOUNT = 0; // the last run's points are not this run's
  ClearFailedCalculation();
  ClearJacobianReuse(st);
  const int32_t reportSwitch = ctl.reportEachPoint;
  ++st.runCounter;
  ctl.newtonChoiceRun = ctl.newtonChoice;
  if (!IsOn(f.OPTIMFLAG))
    st.LmGoalRebuild = 0;
  const int32_t nmax = std::clamp(Truncated(runOptions().maxnstep), 0, kMaxRunPoints);
  const bool probe = ProbeLinear();
  const int32_t freqPoint = linCtl().freqIndex;
  if (probe)
    ctl.reportEachPoint = 0;
  struct ReportSwitchGuard {
    int32_t saved;
    ~ReportSwitchGuard() { hbCtl().reportEachPoint = saved; }
  } reportGuard{reportSwitch};
  const bool oscDesign = IsOn(f.OSCDESIGN) && IsOn(f.OSCFLAG);
  // The state the run starts from, for a target that fails from its neighbour's solution.
  PortSpectrumSet guess = portState();

  if (IsOn(f.OptByEntry) && PathOptSlots() > kMaxPathOptVars) {
    common::MsgRptI(mk::kPathOptSlots, common::kSevError, common::kModeDeliver, common::kAbsentText,
                    PathOptSlots(), kMaxPathOptVars);
    status = -1;
    return;
  }
  // A linear run with probes solves one point per frequency: its first starts the run.
  if (probe && freqPoint == 1)
    ResetPlanTruncation();
  if (!probe || freqPoint == 1) {
    SetFlag(st.solveLS, true);
    SetFlag(st.restart, true);
    st.sweepStep = 0;
    KeepStoredPoints();
    st.halvings = 0;
    st.skippedPoints = 0;
    analysisFlags().SWTCON = 0;
    st.stab = StabilityWords{};
    stabilityMeasure() = StabilityMeasure{};
    SetFlag(rfEntryBook().loPreSolve, false);
    SetFlag(st.ToneChanged, false);
    SetFlag(st.BiasChanged, false);
    st.NHMAX = IsOn(f.Stability) ? 0 : kHalvingsMax;
    st.warmStart = 1;
    st.stopParameter = 0;
    if (oscDesign || (probe && circuit().nFreq >= 2))
      SingleToneEntry();
    if (!IsOn(f.OPTIMFLAG) && !IsOn(f.OptByEntry) && !IsOn(ctl.PrevSolOn)) {
      const int32_t mixinit = Truncated(runOptions().mixinit);
      if (ctl.IMD == kMixerBoxType)
        SetFlag(st.mixPreSolve, mixinit == 1);
      else if (ctl.IMD == kMixerBox3Type)
        SetFlag(st.mixPreSolve, mixinit != 0);
    }
    if (IsOn(f.Stability)) {
      StabInit(status);
      if (status != 0)
        return;
    }
    if (IsOn(ctl.reportEachPoint)) {
      int32_t c = 0;
      ops.pathReport(0, c);
    }
    if (IsOn(ctl.resultsEachPoint)) {
      // The start values carry no device current yet: none has been evaluated at them, and what
      // an earlier pass (the display curves, another circuit) left is not theirs.
      portCurrent() = PortSpectrumSet{};
      ops.writeResults(arrays, status);
      if (status != 0)
        return;
    }
    if (!oscDesign) {
      if (!probe) {
        SwpStart(status);
        if (status != 0)
          return;
        SavePoint(slots, true);
        guess = portState();
      }
      RecordSwpValues();
      pathStore().row(1) = pathStore().row(0);
    }
  }

  const int32_t npts = probe || oscDesign ? 1 : IsOn(f.Stability) ? nmax : SweepPoints();
  if (npts > kMaxRunPoints) {
    common::MsgRptI(mk::kTooManyPoints, common::kSevError, common::kModeDeliver, common::kAbsentText, npts,
                    kMaxRunPoints);
    status = -1;
    return;
  }
  if (IsOn(f.LinSSAna)) {
    // One block per device and per user-defined device element (the table's list of those ends
    // with an entry one past the last); the noise sizes' device count is 1 in this analysis.
    const NlDevTab &tab = nlDevTab();
    const int32_t blocks =
        std::max(tab.count, 0) + std::max(static_cast<int32_t>(tab.userDevices.size()) - 1, 0);
    ops.linearisedAlloc(kLinearisedOrder, std::max(blocks, 1), status);
    if (status != 0) {
      common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
      return;
    }
  }

  const int32_t budget = kCalculationsPerPoint * std::max(npts, 1);
  bool ended = false;
  // A target of the sweep's list that fails from the last accepted solution is calculated once
  // more from the run's start state before its step is halved: a point that converges on its own
  // is not lost to the continuation. Those calculations are not charged to the budget.
  const bool mayRetry = !probe && !oscDesign && !IsOn(f.Stability) && !IsOn(f.OPTIMFLAG) && !IsOn(f.OSCFLAG);
  bool fromGuess = false, retried = false;
  int32_t retries = 0, warningBefore = st.sweepWarning;
  for (int32_t k = 1; k <= budget + retries && !ended; ++k) {
    ++sp.PointCount;
    ++st.pointCounter;
    st.NLGCOUNT = sp.PointCount;
    SetFlag(st.loPreSolved, false);
    st.IPCALC = probe ? freqPoint : k;
    LOADPT(st.IPCALC, slots, false, status);
    KeepStoredPoints();
    if (status != 0)
      return;
    if (st.code > kCodeBias) {
      ended = true;
      break;
    }
    if (fromGuess) {
      portState() = guess;
      ClearJacobianReuse(st);
    } else {
      warningBefore = st.sweepWarning;
    }
    SetFlag(st.firstCalculation, sp.PointCount <= 1 && optSpec().status <= 1);
    const bool quiet = IsOn(f.NOISEFLAG) && !IsOn(f.LinSSAna) && !IsOn(f.OSCFLAG);
    if (ModulationOutputs() && (sp.PointCount <= 1 || IsOn(st.ToneChanged) || IsOn(st.BiasChanged))) {
      common::MsgRptI(mk::kNotAvailable, common::kSevError, common::kModeDeliver,
                      "Digital Signal Modulation");
      return;
    }
    int32_t solveStatus = 0;
    if (IsOn(st.solveLS)) {
      const int32_t report = ctl.reportEachPoint;
      if (quiet)
        ctl.reportEachPoint = 0;
      if (IsOn(f.OSCFLAG)) {
        ops.oscSearch(arrays, work1, work2, solveStatus);
        if (solveStatus != 0 && solveStatus != kNotConverged)
          status = solveStatus;
      } else {
        if (IsOn(st.mixPreSolve) && sp.PointCount <= 1)
          MixLoPresolve(arrays, status);
        if (status == 0)
          solveStatus = SolveWithRetries(ops, arrays, status);
        if (status == 0 && DriveStepsWanted(mayRetry && !IsOn(st.mixPreSolve) && sp.PointCount <= 1))
          solveStatus = ThroughDrive(ops, arrays, guess, status);
      }
      ctl.reportEachPoint = report;
      if (status != 0)
        return;
    }

    SetFlag(st.pointFailed, false);
    SetFlag(st.pointTooFar, false);
    if (!probe)
      ChkPoint(solveStatus);
    bool passed = !IsOn(st.pointFailed) && !IsOn(st.pointTooFar);
    if (!passed && !probe)
      NoteFailedCalculation(st.sweepStep + 1);
    if (passed) {
      SetFlag(st.printRequest, false);
      if (IsOn(st.solveLS))
        CheckPlanTruncation();
      if (IsOn(f.LinSSAna)) {
        ops.linearised(arrays, status);
        if (status != 0)
          return;
      } else if (IsOn(f.SSMIXER) || IsOn(f.NOISEFLAG)) {
        SetFlag(st.oscNoise, IsOn(f.NOISEFLAG) && IsOn(f.OSCFLAG));
        ops.noise(arrays, work1, status);
        if (status == -2)
          common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
        if (status != 0)
          return;
        TellNoiseOutputsWithoutValue(CircuitName());
      }
    }
    bool firstFailure = false;
    if (!probe)
      firstFailure = EndCheck(solveStatus);
    // The noise and conversion outputs of an unsolved point have no value; the point is told
    // where it is reported.
    if (!passed)
      NoiseOutputsOfUnsolvedPoint(firstFailure, CircuitName());
    KeepStoredPoints();
    // The Nyquist step control may find the passed point too far after all.
    passed = passed && !IsOn(st.pointTooFar);
    const bool coincident = sp.DistinctCount < sp.lines;
    if (coincident && passed) {
      FoldLines(slots, status);
      if (status != 0)
        return;
    }
    if (passed || firstFailure) {
      if (IsOn(st.solveLS) && IsOn(ctl.reportEachPoint))
        ops.hbReport(arrays, status);
      if (status == 0 && IsOn(ctl.resultsEachPoint)) {
        if (probe)
          sp.PointCount = freqPoint;
        ops.writeResults(arrays, status);
        if (status == 0)
          NoteResultsPointSolved(passed);
      }
      if (status != 0)
        return;
    }
    // A target that failed from the last accepted solution is calculated once more from the run's
    // start state (the path report says so) before its step is halved.
    const bool again = mayRetry && !passed && !retried && st.code == kCodeContinue && st.halvings == 0 &&
                       st.sweepStep >= 1 && IsOn(st.solveLS);
    SetFlag(st.retryFromStart, again);
    if (IsOn(ctl.reportEachPoint)) {
      int32_t c = st.code;
      ops.pathReport(2, c);
    }
    if (coincident && passed)
      RestoreState(slots);
    if (passed) {
      if (!probe)
        SavePoint(slots, IsOn(st.restart));
      if (IsOn(ctl.modulationOutput) || IsOn(f.NOISEFLAG) || IsOn(f.SSMIXER))
        OutToDb();
      if (probe || IsOn(st.sweepEnd))
        st.code = kCodeLimit;
      // The limit stops a sweep that has further to go; one whose last point is the limit's
      // ended at its stop values.
      if (st.sweepStep >= nmax && st.code != kCodeLimit)
        st.code = kCodeMaxPoints;
    }
    if (fromGuess && passed)
      st.sweepWarning = warningBefore;
    fromGuess = again;
    if (fromGuess) {
      retried = true;
      ++retries;
      continue;
    }
    if (st.code == kCodeContinue)
      NEWPT(passed);
    else
      st.code += kCodeBias;
    if (st.halvings == 0)
      retried = false;
    if (IsOn(f.Stability) && !IsOn(f.NyqPlot) && switchedContinuation().kind != 0 &&
        st.code > kSwitchRequest) {
      SWTMNG(st.code);
      if (st.sweepStep < kSwitchedSteps)
        status = st.code;
    } else {
      st.code %= kSwitchRequest;
    }
    if (st.code > kCodeBias)
      ended = true;
  }
  if (!ended)
    st.code = kStopCalculations;

  // The end of the run: the termination reason and the last accepted point back in the circuit.
  st.termination = st.code;
  if (IsOn(ctl.reportEachPoint)) {
    int32_t c = st.code;
    ops.pathReport(3, c);
  }
  int32_t restoreStatus = 0;
  LOADPT(st.IPCALC, slots, true, restoreStatus);
  if (status == 0)
    status = restoreStatus;
}

} // namespace qjeng
