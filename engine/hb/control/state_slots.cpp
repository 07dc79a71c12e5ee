// The state slots of the run controller, the per-point record of the solution path, the state
// norms, the decibel form of recorded powers and the folding of coincident lines.
#include "engine/hb/control/state_slots.h"
#include "engine/core/seams/optim.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/control/stability.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/stored_points.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/error_norms.h"

namespace qjeng {

namespace {

// Keeps copies of the solver's state in two slots (the start of the sweep and the latest point)
// and records each point in the path store. SavePoint fills the slots, lets SAVEVR and the
// stability sweep record their words, then copies outputs and norm into the row of the present
// sweep step. LoadState and RestoreState copy a slot back into the port spectra. OutToDb rewrites
// the row that SavePoint filled, so it has to come after it. FoldLines saves the state, merges
// lines that coincide and evaluates the outputs again through a replaceable function.
constexpr int32_t kSlots = 2;
constexpr size_t kMaxExtent = 1u << 20; // states or lines an array extent is taken up to
constexpr double kPowerFloor = 1e-25;   // watts: the smallest power recorded in dB
constexpr double kDbPerDecade = 10.0;
constexpr double kDbmOffset = 30.0;
// Output kinds recorded in dB besides the noise, mixer and modulation powers, and those in dBm.
constexpr int32_t kDbPowerKind = 20;
constexpr std::array<int32_t, 6> kDbmKinds = {30, 31, 33, 34, 36, 37};

// Quantity 1 is not evaluated here. The first non-zero status ends the loop and also skips the
// objective function, so the caller sees the status of the quantity that failed.
void SolverOutputs(int32_t &status) {
  status = 0;
  for (int32_t q = 2; q <= std::clamp(outputQuantityTable().count, 1, kMaxOutputs) && status == 0; ++q)
    NlOutVal(q, status);
  if (status == 0)
    HbObjFun(runOptions(), status);
}
// Not null after binding either, because BindOutputEvaluation puts the default in place of a null
// pointer; FoldLines calls it unchecked.
OutputEvaluation gEvaluate = &SolverOutputs;

bool OscillatorRun() { return IsOn(analysisFlags().OSCFLAG); }

// The oscillator's f1 is an unknown: an optimisation or a search of it keeps slot 2 for itself.
bool OscillatorHoldsSlot2() {
  const AnalysisFlags &f = analysisFlags();
  return IsOn(f.OSCFLAG) && (IsOn(f.OPTIMFLAG) || IsOn(f.freqSearch));
}

// States, lines and slots count from 1, while FoscSlots counts from 0. The tone 1 frequency is
// stored in every run, though FundFromSlot reads it back only for an oscillator.
void CopyToSlot(const StateSlots &slots, int32_t s) {
  for (int32_t i = 1; i <= slots.States(); ++i) {
    const PortSpectrum &p = portState().at(i);
    slots.Dc(i, s) = p.dc;
    for (int32_t h = 1; h <= slots.Lines(); ++h)
      slots.Spec(h, i, s) = p.line(h);
  }
  hbState().FoscSlots[static_cast<size_t>(s - 1)] = hbState().toneFreq[0];
}

// Leaves the fundamental alone; LoadState sets it separately through FundFromSlot.
void CopyFromSlot(const StateSlots &slots, int32_t s) {
  for (int32_t i = 1; i <= slots.States(); ++i) {
    PortSpectrum &p = portState().at(i);
    p.dc = slots.Dc(i, s);
    for (int32_t h = 1; h <= slots.Lines(); ++h)
      p.line(h) = slots.Spec(h, i, s);
  }
}

// Only tone 1 comes from the slot; tones 2 and 3 are passed with their present values. Outside an
// oscillator run status is left untouched.
void FundFromSlot(int32_t s, int32_t &status) {
  if (!OscillatorRun())
    return;
  const std::array<double, 3> &f = hbState().toneFreq;
  SetFund(hbState().FoscSlots[static_cast<size_t>(s - 1)], f[1], f[2], status);
}

// The clamps keep the loops that count from 1 inside the fixed port arrays, whatever the spectrum
// or dimension words hold.
int32_t PlanLines() { return std::clamp(hbSpectrum().lines, 0, kPortLines); }
int32_t PlanStates() { return std::clamp(hbDims().states, 0, kMaxNlPorts); }

// Row r of the solution path's output arrays (1..1001).
size_t OutputRow(int32_t r) { return static_cast<size_t>(r - 1); }

} // namespace

// The extents follow from the array sizes: 4 DC values give n = 4 / 2 = 2 states, and 12 spectral
// values then give m = 12 / (2 * 2) = 3 lines. With no states m is set to 0, which avoids dividing
// by zero.
StateSlots StateSlots::Of(const HbArrays &arrays) {
  StateSlots s;
  s.dc = arrays.r11;
  s.spec = arrays.r12;
  const size_t n = std::min<size_t>(arrays.r11.size() / kSlots, kMaxExtent);
  s.n = static_cast<int32_t>(n);
  s.m = n == 0 ? 0 : static_cast<int32_t>(std::min<size_t>(arrays.r12.size() / (n * kSlots), kMaxExtent));
  return s;
}

int32_t StateSlots::States() const { return std::min(n, PlanStates()); }
int32_t StateSlots::Lines() const { return std::min(m, PlanLines()); }

// The start slot is rewritten on a restart and at steps 0 and 1, then stays fixed for the rest of
// the sweep.
void SaveState(const StateSlots &slots, bool restart) {
  if (restart || hbState().sweepStep < 2)
    CopyToSlot(slots, kSlotStart);
  if (!OscillatorHoldsSlot2())
    CopyToSlot(slots, kSlotLatest);
}

void LoadState(int32_t sel, const StateSlots &slots, int32_t &status) {
  if (sel == kLoadFromStart) {
    CopyFromSlot(slots, kSlotStart);
    FundFromSlot(kSlotStart, status);
    return;
  }
  // After an accepted point the port spectra are kept as they are; only a failed or too distant
  // point is replaced by the latest slot. Status is not set on this return, so the caller must
  // initialise it.
  const HbState &st = hbState();
  if (!IsOn(st.pointFailed) && !IsOn(st.pointTooFar))
    return;
  CopyFromSlot(slots, kSlotLatest);
  FundFromSlot(kSlotLatest, status);
}

void RestoreState(const StateSlots &slots) { CopyFromSlot(slots, kSlotLatest); }

void SavePoint(const StateSlots &slots, bool restart) {
  if (!IsOn(hbCtl().modulationOutput))
    SaveState(slots, restart);
  SAVEVR();
  if (IsOn(analysisFlags().Stability))
    StabSavePoint();
  // The slots, SAVEVR and the stability words above are handled even when the step has no output
  // row.
  const int32_t step = hbState().sweepStep;
  if (step < 1 || step > kMaxPathPoints)
    return;
  PathStore &path = pathStore();
  OutputQuantityTable &out = outputQuantityTable();
  // Output rows count from 0 (step 1 is row 0), but norm and optVars are indexed by the step
  // itself.
  const size_t r = OutputRow(step);
  for (int32_t i = 1; i <= std::clamp(out.count, 0, kMaxOutputs); ++i) {
    const auto k = static_cast<size_t>(i - 1);
    path.magnitude[r][k] = out.OutMag[k];
    path.phase[r][k] = out.OutPhase[k];
    path.outputs[r][k] = out.OutVal[k];
  }
  // In a stability sweep this is the probe's magnitude, which StabFarCheck later reads as the
  // value of the last accepted point.
  path.norm[static_cast<size_t>(step)] = StateNorm(kNormLines);
}

// Plain variables come first, then the optimised sources in table order. With 2 variables and
// sources 1 and 3 optimised, indices 0 and 1 hold the variables, 2 and 3 the source levels, and
// count is 4. Anything beyond kMaxPathOptVars is dropped.
OptVarSlots CurrentOptVarSlots() {
  OptVarSlots slots;
  const int32_t V = std::clamp(PlainOptVars(), 0, kMaxPathOptVars);
  for (int32_t v = 1; v <= V; ++v)
    slots.values[static_cast<size_t>(v - 1)] = {GetCktVal(optimSeam().variablePosition(v), 0), 0.0};
  const RfSourceTable &rf = rfSourceTable();
  int32_t k = V;
  for (size_t i = 0; i < rf.optimised.size() && k < kMaxPathOptVars; ++i) {
    if (!IsOn(rf.optimised[i]))
      continue;
    const auto source = static_cast<int32_t>(i + 1);
    NexcSource src;
    int32_t status = 0;
    // The port range is tested before the port is used as an index. A source that is not found, or
    // has no valid port, is read as a level in amperes.
    const bool voltage = FindSource(source, src, status) && src.port >= 1 && src.port <= kMaxHbPorts &&
                         hbPorts()[static_cast<size_t>(src.port - 1)].flag == kVoltageSourcePort;
    std::complex<double> level{};
    SourceValue(1, voltage ? kLevelVolts : kLevelAmperes, source, level);
    slots.values[static_cast<size_t>(k++)] = level;
  }
  slots.count = k;
  return slots;
}

void SAVEVR() {
  if (IsOn(analysisFlags().Stability))
    StabSaveVr();
  // Every optimisation run records its variables, not only one the run entry started: the
  // evaluations of an optimiser from the command loop print the same path columns, and a column
  // that always showed 0 would not be the value the point was solved with.
  if (!IsOn(analysisFlags().OPTIMFLAG) && !IsOn(analysisFlags().OptByEntry))
    return;
  const int32_t step = hbState().sweepStep;
  if (!PathStore::HasRow(step))
    return;
  pathStore().optVars[static_cast<size_t>(step)] = CurrentOptVarSlots().values;
}

// A negative sel is handled before the stability test, so the norm of a single tone is available
// in a stability sweep too; any other sel then gives the probe value.
double StateNorm(int32_t sel) {
  const int32_t H = PlanLines();
  const int32_t S = PlanStates();
  double sum = 0.0;
  if (sel < 0) {
    const int32_t t = -sel;
    const HbSpectrum &sp = hbSpectrum();
    for (int32_t h = 1; h <= H; ++h) {
      // A line counts for tone t only if its other two indices are 0: for t = 1, (2, 0, 0) counts
      // and (1, -1, 0) does not.
      const LineIndices &k = sp.harmonics[static_cast<size_t>(h)];
      bool alone = true;
      for (int32_t c = 1; c <= 3; ++c)
        alone = alone && (c == t || k[static_cast<size_t>(c - 1)] == 0);
      if (!alone)
        continue;
      for (int32_t i = 1; i <= S; ++i)
        sum += std::norm(portState().at(i).line(h));
    }
    return std::sqrt(sum);
  }
  if (IsOn(analysisFlags().Stability)) {
    const SwitchedContinuation &sc = switchedContinuation();
    if (!IsNlPort(sc.SwitchState))
      return 0.0;
    const PortSpectrum &p = portState().at(sc.SwitchState);
    if (sc.KSWTCH <= 0)
      return std::abs(p.dc);
    return sc.KSWTCH <= kPortLines ? std::abs(p.line(sc.KSWTCH)) : 0.0;
  }
  for (int32_t i = 1; i <= S; ++i) {
    const PortSpectrum &p = portState().at(i);
    for (int32_t h = 1; h <= H; ++h)
      sum += std::norm(p.line(h));
    // std::norm is already the squared magnitude, so DC is squared to match and one root is taken
    // at the end.
    if (sel == kNormWithDc)
      sum += p.dc * p.dc;
  }
  return std::sqrt(sum);
}

// The conversion is done in place, so it must run once per recorded row: a second pass would take
// the logarithm of decibels.
void OutToDb() {
  const int32_t step = hbState().sweepStep;
  if (step < 1 || step > kMaxPathPoints)
    return;
  const OutputQuantityTable &out = outputQuantityTable();
  auto &row = pathStore().outputs[OutputRow(step)];
  for (int32_t i = 2; i <= std::clamp(out.count, 0, kMaxOutputs); ++i) {
    const OutputQuantity &q = out.outputs[static_cast<size_t>(i - 1)];
    const bool power = q.code == kNoiseTwoTone || q.code == kMixerOutput || q.code == kDbPowerKind ||
                       (q.code >= kModulationFirst && q.code <= kModulationLast);
    if (q.unit != kUnitDecibel || !power)
      continue;
    double &v = row[static_cast<size_t>(i - 1)];
    // A noise factor or conversion gain of 0 is minus infinity, never a level.
    if (q.code == kNoiseTwoTone || q.code == kMixerOutput) {
      v = NoiseRatioDb(v);
      continue;
    }
    // The floor keeps the logarithm finite: a power of 0 W is recorded as -250 dB, or -220 for a
    // kind in kDbmKinds. For such a kind 1 mW gives -30 + 30 = 0.
    v = kDbPerDecade * std::log10(std::max(v, kPowerFloor));
    if (std::find(kDbmKinds.begin(), kDbmKinds.end(), q.code) != kDbmKinds.end())
      v += kDbmOffset;
  }
}

void FoldLines(const StateSlots &slots, int32_t &status) {
  status = 0;
  // Saved before anything is merged, so that RestoreState can bring the unfolded states back. The
  // auxiliary spectra and network currents are folded without a copy.
  CopyToSlot(slots, kSlotLatest);
  const HbSpectrum &sp = hbSpectrum();
  const int32_t H = PlanLines();
  struct HbLinCurrents &lin = hbLinCurrents();
  // Each spectrum the folding covers: the states, and the network's currents and imposed voltages.
  const auto fold = [&](auto &&dc, auto &&line, int32_t count) {
    for (int32_t i = 1; i <= count; ++i) {
      for (int32_t h = 1; h <= H; ++h) {
        const int32_t m = sp.LineMap[static_cast<size_t>(h)];
        // A line that maps to itself or higher, or has a negative entry, stays as it is. Entry 0
        // means the line falls on DC, which takes only the real part.
        if (m >= h || m < 0)
          continue;
        if (m == 0)
          dc(i) += line(h, i).real();
        else
          line(m, i) += line(h, i);
      }
      for (int32_t h = 1; h <= H; ++h) {
        const int32_t m = sp.LineMap[static_cast<size_t>(h)];
        if (m >= h || m < 0)
          continue;
        line(h, i) = m == 0 ? std::complex<double>{dc(i), 0.0} : line(m, i);
      }
    }
  };
  fold([](int32_t i) -> double & { return portState().at(i).dc; },
       [](int32_t h, int32_t i) -> std::complex<double> & { return portState().at(i).line(h); },
       PlanStates());
  fold([](int32_t i) -> double & { return portAux().at(i).dc; },
       [](int32_t h, int32_t i) -> std::complex<double> & { return portAux().at(i).line(h); }, kMaxNlPorts);
  fold([&lin](int32_t i) -> double & { return lin.C0(i); },
       [&lin](int32_t h, int32_t i) -> std::complex<double> & { return lin.CK(h, i); }, kMaxLinPorts);

  // Both calls need the folded values, so they come after all three folds.
  DcPortPowers();
  gEvaluate(status);
}

void BindOutputEvaluation(OutputEvaluation evaluate) { gEvaluate = evaluate ? evaluate : &SolverOutputs; }

} // namespace qjeng
