// The harmonic-balance error at the present state: the currents the linear subnetwork draws at its
// ports and the Newton tolerance taken from them; the linear part rebuilt when the point moved it,
// kept in the slots of the callers' saved subnetworks; the devices evaluated at the port voltages
// of the state; and the entries that run these steps with or without the linear part.
#include "engine/hb/solver/error_eval.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_fft.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/solver/user_devices.h"

namespace qjeng {

namespace {

// One state shared by the whole solver. HbLinCurrents leaves IMAX and IMIN here for HbNewtonTol,
// and HbErrLin leaves the pass flag and coupling width here for EvaluateFrom.
HbEvalState gEvalState;

// The lowest computed Newton tolerance for one, two and three or more tones. A user tolerance at
// or below its floor is taken as it is.
constexpr double kFloorOneTone = 1e-8;
constexpr double kFloorTwoTones = 1e-10;
constexpr double kFloorThreeTones = 1e-12;
constexpr double kOptimScale = 1e-5;
constexpr double kAnalysisScale = 0.01;
constexpr double kImaxScale = 1e-10;
constexpr int32_t kNoSourceGroup = 5;

// The sign a source adds with: + at a voltage-source port, - otherwise.
bool SubnetPort(int32_t i, int32_t n) { return i >= 1 && i <= n && i <= kMaxLinPorts; }

} // namespace

HbEvalState &hbEvalState() { return gEvalState; }
void ClearEvalWords() { gEvalState = HbEvalState{}; }

// Multiplies the linear matrices by the port voltages, adds the source columns, and then takes the
// current extremes that set the Newton tolerance. Device ports occupy columns 1 to N and external
// port p occupies column N + p; with N = 2, source port 1 is column 3.
void HbLinCurrents(std::span<const double> Y0, std::span<const HbCplx> YK, const RunOptions &options,
                   int32_t &status) {
  status = 0;
  const SubnetExtents e = subnetExtents();
  // The loop counts are capped by the tables they index, while the matrix lookups below keep the
  // uncapped e.ports as their stride. Using a capped count there would read the wrong elements.
  const int32_t N = std::min(e.devicePorts, kMaxNlPorts);
  const int32_t n = std::min(e.ports, kMaxLinPorts);
  const int32_t H = std::min(e.lines, kMaxSpectralLines);
  const bool probesOnly = ProbeOnlyMode();
  const AnalysisFlags &af = analysisFlags();
  const bool oscProbe = IsOn(af.OSCFLAG) && IsOn(af.OscProbeMode);
  struct HbLinCurrents &c = hbLinCurrents();
  HbEvalState &ev = hbEvalState();
  const size_t y0Size = static_cast<size_t>(e.ports) * static_cast<size_t>(e.ports);
  auto y0 = [&](int32_t i, int32_t j) {
    // An element beyond the matrix reads as 0, so a short or empty array contributes nothing.
    const size_t at = MatAt(e.ports, i, j);
    return at < Y0.size() && at < y0Size ? Y0[at] : 0.0;
  };
  auto yk = [&](int32_t i, int32_t j, int32_t k) {
    const size_t at = StackAt(e.ports, i, j, k);
    return at < YK.size() ? YK[at] : HbCplx{};
  };
  const BiasSourceTable &bias = biasSourceTable();
  const int32_t biasCount = std::clamp(bias.count, 0, kMaxBiasSources);

  if (!probesOnly)
    for (int32_t i = 1; i <= n; ++i) {
      double sum = 0.0;
      for (int32_t j = 1; j <= N; ++j)
        sum += y0(i, j) * portAux().at(j).dc;
      for (int32_t s = 0; s < biasCount; ++s) {
        const int32_t p = bias.port[static_cast<size_t>(s)];
        if (SubnetPort(N + p, n) && p >= 1)
          sum += SourceSign(p) * y0(i, N + p) * BiasSourceValue(s);
      }
      c.C0(i) = sum;
    }

  if (!oscProbe)
    DcPortPowers();

  // IMIN starts at the largest double so that the first current replaces it. If no current is
  // seen, it is set to 0 further down.
  ev.IMAX = 0.0;
  ev.IMIN = std::numeric_limits<double>::max();
  if (!probesOnly)
    for (int32_t j = 1; j <= N; ++j) {
      ev.IMAX = std::max(ev.IMAX, std::abs(c.C0(j)));
      ev.IMIN = std::min(ev.IMIN, std::abs(c.C0(j)));
    }

  for (int32_t k = 1; k <= H; ++k)
    for (int32_t i = 1; i <= n; ++i) {
      HbCplx sum{};
      for (int32_t j = 1; j <= N; ++j)
        sum += yk(i, j, k) * portAux().at(j).line(k);
      // This assignment discards the previous state's sum, so source and probe terms must be added
      // after this loop.
      c.CK(k, i) = sum;
    }
  const RfSourceValues &rf = rfSourceValues();
  // Without spreading, each source names its own line. Sources whose line or port lies outside the
  // tables are skipped.
  if (!IsOn(hbState().spreadSources)) {
    for (const RfSourceValue &s : rf.sources) {
      const int32_t k = s.line;
      if (k < 1 || k > H || !SubnetPort(N + s.port, n) || s.port < 1)
        continue;
      for (int32_t i = 1; i <= n; ++i)
        c.CK(k, i) += SourceSign(s.port) * yk(i, N + s.port, k) * s.E;
    }
  } else if (!IsOn(af.OSCFLAG)) {
    // Spread form: the m-th source of group g drives the group's column at line m |stride|.
    const RfSourceTable &table = rfSourceTable();
    const int32_t groups = static_cast<int32_t>(table.sourceFirst.size());
    const int32_t entries = rf.count();
    for (int32_t g = 1; g <= groups; ++g) {
      int32_t st = 0, column = 0, stride = 0, ex1 = 0, ex2 = 0;
      hbSetupSink().GetSrcGroup(g, st, column, stride, ex1, ex2);
      if (st == kNoSourceGroup || st != 0 || ex1 != 0 || ex2 != 0 || stride == 0 || !SubnetPort(column, n))
        continue;
      // Entries count from 1, and a group ends just before the next one starts. With first entries
      // {1, 4} and 6 entries in all, group 1 has 1 to 3 and group 2 has 4 to 6.
      const int32_t first = table.sourceFirst[static_cast<size_t>(g - 1)];
      const int32_t last = g < groups ? table.sourceFirst[static_cast<size_t>(g)] - 1 : entries;
      // GetSrcGroup gives a matrix column, so N is taken off to get the external port that
      // SourceSign expects.
      const double sign = SourceSign(column - N);
      for (int32_t q = std::max(first, 1), k = std::abs(stride); q <= std::min(last, entries) && k <= H;
           ++q, k += std::abs(stride))
        for (int32_t i = 1; i <= n; ++i)
          c.CK(k, i) += sign * yk(i, column, k) * rf.sources[static_cast<size_t>(q - 1)].E;
    }
  }
  if (probesOnly && H >= 1 && hbSpectrum().LineFreq[1] == 0.0)
    for (int32_t s = 0; s < biasCount; ++s) {
      const int32_t p = bias.port[static_cast<size_t>(s)];
      if (p >= 1 && SubnetPort(N + p, n))
        for (int32_t i = 1; i <= n; ++i)
          c.CK(1, i) += SourceSign(p) * yk(i, N + p, 1) * BiasSourceValue(s);
    }

  const OscSearchState &osc = oscSearchState();
  if (oscProbe && H >= 1 && osc.OscRefLine >= 1 && osc.OscRefLine <= H && SubnetPort(osc.OscRefState, n) &&
      IsNlPort(osc.OscRefState)) {
    // The probe current is its conductance times the gap between the probe voltage and the
    // reference line. It vanishes when the two agree, and then the probe no longer loads the
    // circuit.
    ev.probeI = ev.probeG * (ev.probeV - portAux().at(osc.OscRefState).line(osc.OscRefLine));
    c.CK(osc.OscRefLine, osc.OscRefState) -= ev.probeI;
  }

  if (probesOnly && H >= 1 && n >= 1)
    ev.IMAX = ev.IMIN = std::abs(c.CK(1, 1));
  // Only the device ports and the first distinct line groups count towards the extremes. In
  // probe-only mode these start from the first line's current at port 1.
  const int32_t distinct = std::min(LineGroupCount(), H);
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t k = 1; k <= distinct; ++k) {
      ev.IMAX = std::max(ev.IMAX, std::abs(c.CK(k, j)));
      ev.IMIN = std::min(ev.IMIN, std::abs(c.CK(k, j)));
    }
  if (ev.IMIN == std::numeric_limits<double>::max())
    ev.IMIN = 0.0;
  // Must come last, since it reads the finished IMAX and IMIN.
  HbNewtonTol(options);
}

// Scales the smallest current into a tolerance held between the floor and hbtol. For one tone in
// plain analysis, hbtol = 1e-3, IMIN = 1e-4 and IMAX = 0.1 give 1e-6; a relaxCount of 2 raises
// that to 1e-4.
void HbNewtonTol(const RunOptions &options) {
  HbEvalState &ev = hbEvalState();
  const int32_t tones = hbCtl().tones;
  const double floor = tones <= 1 ? kFloorOneTone : tones == 2 ? kFloorTwoTones : kFloorThreeTones;
  const double T = options.hbtol;
  if (T <= floor) {
    ev.newtonTol = T;
    return;
  }
  const AnalysisFlags &af = analysisFlags();
  const double a = (IsOn(af.OPTIMFLAG) || IsOn(af.OSCFLAG) ? kOptimScale : kAnalysisScale) * ev.IMIN;
  // The IMAX term takes over when some port carries almost no current and IMIN alone would push
  // the tolerance towards 0.
  double c = std::max(a, kImaxScale * ev.IMAX);
  if (ev.relaxCount > 0) {
    // The capped count is written back, so later calls start from the cap as well.
    ev.relaxCount = std::min(ev.relaxCount, kMaxRelaxation);
    c *= std::pow(10.0, ev.relaxCount);
  }
  ev.newtonTol = std::max(floor, std::min(T, c));
}

} // namespace qjeng

namespace qjeng {

namespace {

constexpr int32_t kStopped = 1501;
constexpr int32_t kRestoreCode = 20;
// Stage codes 10 to 12 save to slots 1 to 3, and codes 15 and 16 save to slots 1 and 2. Each base
// is one less than its first code.
constexpr int32_t kOptimSaveFirst = 10, kOptimSaveLast = 12, kOptimSaveBase = 9;
constexpr int32_t kFreqSaveFirst = 15, kFreqSaveLast = 16, kFreqSaveBase = 14;
constexpr int32_t kOscWidth = 2;
constexpr int32_t kMaxOrderWidth = 5;
constexpr int32_t kTracedPoints = 2;

// What HbErr evaluates with: the arrays HbErrLin last received.
struct HeldArrays {
  // These are views and own nothing. The caller's arrays must outlive every HbErr call that
  // follows the HbErrLin call which stored them.
  std::span<double> Y0;
  std::span<double> DW1, DW2;
};
HeldArrays gHeld;

bool OptimRun() { return IsOn(analysisFlags().OPTIMFLAG); }
bool OscWithoutProbe() { return IsOn(analysisFlags().OSCFLAG) && !IsOn(analysisFlags().OscProbeMode); }
// While the frequency is itself being solved for or swept, the line matrices change within a
// solve, so LinearPartRuns answers true on each call.
bool FrequencyUnknown() {
  const AnalysisFlags &af = analysisFlags();
  return IsOn(af.OSCFLAG) || (IsOn(af.SWTCON) && switchedContinuation().sweptKind == 1);
}

// The run controller's word that the point changed the linear subnetwork is its tone-changed flag:
// a new tone frequency moves every line, and the matrices of the last point no longer hold.
bool LinearPartRuns() {
  const AnalysisFlags &af = analysisFlags();
  const HbState &hs = hbState();
  const bool pointChanged = IsOn(af.pointFlag) || IsOn(hs.ToneChanged);
  // Without one of the forcing conditions, the linear part runs only at iteration 0, and then only
  // for the first point or after a point or tone change.
  return IsOn(af.LinSSAna) || (OptimRun() && hbDims().NOptVar > 0) || FrequencyUnknown() ||
         IsOn(hs.forceRefresh) || (hs.iterationCounter == 0 && (hs.pointCounter <= 1 || pointChanged));
}

// Copies n x n (x lines) between an array and slot s of a slot array of extents m (x m).
template <typename T>
void CopySlot(std::span<T> array, std::span<T> slots, int32_t slot, int32_t n, int32_t m, int32_t lines,
              int32_t mLines, bool toSlot) {
  // A block larger than the slot is refused whole, because its elements would spill into the
  // neighbouring slot.
  if (slot < 1 || n > m || lines > mLines)
    return;
  // With m = 3 and mLines = 2 a slot holds 18 elements, so slot 2 starts at element 18. The DC
  // matrices pass one line.
  const size_t slotSize =
      static_cast<size_t>(m) * static_cast<size_t>(m) * static_cast<size_t>(std::max(mLines, 1));
  for (int32_t k = 1; k <= std::max(lines, 1); ++k)
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i) {
        // The array is packed with extent n and the slot with extent m, so the same element has a
        // different index in each when n < m.
        const size_t a = StackAt(n, i, j, k);
        const size_t b = static_cast<size_t>(slot - 1) * slotSize + StackAt(m, i, j, k);
        if (a >= array.size() || b >= slots.size())
          continue;
        if (toSlot)
          slots[b] = array[a];
        else
          array[a] = slots[b];
      }
}

// Copies the n x n (x lines) leading block of slot `from` into slot `to` of a slot array of
// extents m (x mLines); nothing when either slot lies beyond the array.
template <typename T>
void SlotToSlot(std::span<T> slots, int32_t from, int32_t to, int32_t n, int32_t m, int32_t lines,
                int32_t mLines) {
  const size_t slotSize =
      static_cast<size_t>(m) * static_cast<size_t>(m) * static_cast<size_t>(std::max(mLines, 1));
  // Both slots are checked before anything moves, so a slot beyond the array leaves the
  // destination untouched.
  if (from < 1 || to < 1 || n < 0 || static_cast<size_t>(std::max(from, to)) * slotSize > slots.size())
    return;
  std::vector<T> block(static_cast<size_t>(n) * static_cast<size_t>(n) *
                       static_cast<size_t>(std::max(lines, 1)));
  CopySlot(std::span<T>(block), slots, from, n, m, lines, mLines, false);
  CopySlot(std::span<T>(block), slots, to, n, m, lines, mLines, true);
}

// Step 1 of HbErrLin; status as LINCALC leaves it (-1 or 1501).
void LinearPart(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, std::span<double> Y0Slots,
                std::span<HbCplx> YKSlots, int32_t &status) {
  // The stage code decides what happens: 0 to 19 computes the matrices, 20 and above restores slot
  // 1 in optimisation or frequency runs, and a negative code does neither.
  const int32_t C = evalStageCode().linear;
  const SubnetExtents e = subnetExtents();
  const HbEvalState &ev = hbEvalState();
  const bool optim = OptimRun();
  const bool freq = FrequencyUnknown();
  if (C >= kRestoreCode && (optim || freq)) {
    // Code 20 brings back the DC matrix too, in optimisation runs only. Higher codes restore just
    // the line matrices.
    if (optim && C == kRestoreCode)
      CopySlot(Y0, Y0Slots, 1, e.ports, ev.M, 1, 1, false);
    CopySlot(YK, YKSlots, 1, e.ports, ev.M2, e.lines, ev.M3, false);
  }
  if (C >= 0 && C < kRestoreCode) {
    {
      // The inner braces end this guard's life right after LINCALC, before the status check and
      // the saves.
      const NoiseFlagOff noiseOff;
      LINCALC(Y0, YK, YKn, status);
    }
    if (status != 0) {
      // A stop request keeps its own code so that callers can tell it from a failure; other errors
      // become −1.
      status = status == kStopped ? kStopped : -1;
      return;
    }
  }
  // Reached only after a successful calculation, so a failed one never overwrites a slot. Code 11,
  // for example, saves to slot 2.
  if (optim && C >= kOptimSaveFirst && C <= kOptimSaveLast) {
    CopySlot(Y0, Y0Slots, C - kOptimSaveBase, e.ports, ev.M, 1, 1, true);
    CopySlot(YK, YKSlots, C - kOptimSaveBase, e.ports, ev.M2, e.lines, ev.M3, true);
  }
  // Only the line matrices are kept here, since a change of frequency does not touch the DC
  // matrix.
  if (freq && (C == kFreqSaveFirst || C == kFreqSaveLast))
    CopySlot(YK, YKSlots, C - kFreqSaveBase, e.ports, ev.M2, e.lines, ev.M3, true);
}

} // namespace

// The DC and line slot arrays have separate extents, M for the first and M2 by M3 for the second.
// Only the leading block in use is copied.
void CopyLinearSlot(std::span<double> Y0Slots, std::span<HbCplx> YKSlots, int32_t from, int32_t to,
                    bool withDc) {
  const SubnetExtents e = subnetExtents();
  const HbEvalState &ev = hbEvalState();
  if (withDc)
    SlotToSlot(Y0Slots, from, to, e.ports, ev.M, 1, 1);
  SlotToSlot(YKSlots, from, to, e.ports, ev.M2, e.lines, ev.M3);
}

namespace {

// True only at iteration 0, for small-signal work without an oscillator probe or at the first
// point. A probe search must also be on its first solve.
bool NewPass() {
  const AnalysisFlags &af = analysisFlags();
  const HbState &hs = hbState();
  if (hs.iterationCounter != 0)
    return false;
  const bool oscProbe = IsOn(af.OSCFLAG) && IsOn(af.OscProbeMode);
  const bool smallSignal = IsOn(af.SSMIXER) || IsOn(af.NOISEFLAG) || IsOn(af.LinSSAna);
  return (smallSignal && !oscProbe) ||
         (hs.pointCounter <= 1 && (oscSearchState().solves <= 1 || OscWithoutProbe()));
}

int32_t SelectableStates(int32_t d) {
  const int32_t f = FamilyOfDevice(d);
  // A device whose family has no row counts as having no ports, so a positive selector never
  // matches it.
  return HasFamilyRow(f) && f <= devFamilyTable().count() ? devFamilyTable().row(f).ports : 0;
}

bool DeviceSelected(int32_t d, int32_t D) {
  if (D <= 0)
    return true;
  if (D > kMaxDeviceSelector)
    return false;
  const int32_t first = DeviceFirstPort(d);
  // The selector is a port number and picks the device that owns it. A device with first port 4
  // and three ports answers to 4, 5 and 6.
  return D >= first && D < first + SelectableStates(d);
}

// Port j's data from the state: its voltage, and its current when that is itself a state (stored,
// as the devices store theirs, out of the device).
void PortFromState(const NonlinearPortTable &ports, int32_t j) {
  const int32_t v = ports.voltState[static_cast<size_t>(j - 1)];
  const int32_t c = ports.currState[static_cast<size_t>(j - 1)];
  if (IsNlPort(v))
    portAux().at(j) = portState().at(v);
  if (IsNlPort(c)) {
    PortSpectrum &out = portCurrent().at(j);
    const PortSpectrum &state = portState().at(c);
    // The sign flips because the state counts current out of the device, while portCurrent holds
    // the opposite direction.
    out.dc = -state.dc;
    for (int32_t k = 1; k <= kPortLines; ++k)
      out.line(k) = -state.line(k);
  }
}

// The ports of the devices word D selects from the state; the other devices' ports keep what
// they hold.
void PortsFromStates(int32_t D, int32_t nd) {
  const int32_t N = std::min({hbDims().devicePorts, kMaxNlPorts, kNonlinearPorts});
  const NonlinearPortTable &ports = nonlinearPortTable();
  // A selector of 0 or less loads every port directly, without walking the devices.
  if (D <= 0) {
    for (int32_t j = 1; j <= N; ++j)
      PortFromState(ports, j);
    return;
  }
  for (int32_t d = 1; d <= nd; ++d) {
    if (!DeviceSelected(d, D))
      continue;
    const int32_t first = std::max(DeviceFirstPort(d), 1);
    // The range is cut to the usable ports, so a device reaching past N loads only its leading
    // ports.
    const int32_t last = std::min(DeviceFirstPort(d) + SelectableStates(d) - 1, N);
    for (int32_t j = first; j <= last; ++j)
      PortFromState(ports, j);
  }
}

// Frees the user-model spectra list on every way out once it was made.
class SpecListGuard {
public:
  // The list is made only when asked for, and made_ remembers that, so the destructor frees
  // exactly what was created.
  explicit SpecListGuard(bool made) : made_(made) {
    if (made_)
      UdmNewSpecList();
  }
  ~SpecListGuard() {
    if (made_)
      UdmFreeSpecList();
  }
  // A copy would free the same list a second time.
  SpecListGuard(const SpecListGuard &) = delete;
  SpecListGuard &operator=(const SpecListGuard &) = delete;

private:
  bool made_;
};

void TraceStates() {
  const int32_t H = hbSpectrum().lines;
  const int32_t NS = hbDims().states;
  ReportLine("BEFORE CALCOT, SV0(N),SVK(K,N):");
  for (int32_t n = 1; n <= NS && IsNlPort(n); ++n)
    ReportLine("SV0(" + std::to_string(n) + ") =" + common::fmtE(portState().at(n).dc, 15, 6));
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t n = 1; n <= NS && IsNlPort(n); ++n) {
      const HbCplx v = portState().at(n).line(k);
      ReportLine("SVK(" + std::to_string(k) + "," + std::to_string(n) + ") =(" +
                 common::fmtE(v.real(), 15, 6) + "," + common::fmtE(v.imag(), 15, 6) + ")");
    }
}

// Steps 7 and 8: the linear currents, the norms and the objective.
void EvaluateFromLinearCurrents(std::span<const HbCplx> YK, const RunOptions &options, int32_t &status) {
  // Runs first because it refreshes the linear currents and the Newton tolerance for the present
  // state. A failure at any step skips the rest.
  HbLinCurrents(gHeld.Y0, YK, options, status);
  if (status != 0)
    return;
  HbErrNorm(-1, status);
  if (status != 0)
    return;
  HbObjFun(options, status);
}

// Steps 3 to 8, shared by both entries.
void EvaluateFrom(std::span<HbCplx> YK, const HbEvalWork &IW, bool devicesToo, const RunOptions &options,
                  int32_t &status) {
  // Rebuilds the Jacobian layout and FFT plan if needed, then loads the ports, evaluates the
  // devices and finishes with the currents and norms. An error or stop request leaves at once with
  // its status.
  HbEvalState &ev = hbEvalState();
  const int32_t D = evalStageCode().device;
  HbState &hs = hbState();
  // A new pass, a changed coupling width, a single-rebuild request or a forced refresh each lead
  // to a rebuild. Probe-only mode suppresses them all.
  const bool rebuild =
      (ev.newPass || ev.couplingWidth != ev.builtWidth || ev.singleRebuild == 1 || IsOn(hs.forceRefresh)) &&
      !ProbeOnlyMode();
  if (rebuild) {
    hbSetupSink().SamplePlanRed(status);
    if (status != 0)
      return;
    const size_t rows = static_cast<size_t>(std::max(IW.rows, 0));
    // IW is stored by columns counted from 1, so column c starts at rows · (c − 1); with 100 rows,
    // column 3 starts at element 200.
    const size_t mapAt = rows * (kMapColumn - 1);
    const size_t offsetAt = rows * (kOffsetColumn - 1);
    // The span is cut to what the workspace really holds, and is empty when the column starts past
    // its end.
    std::span<int32_t> map = mapAt < IW.IW.size() ? IW.IW.subspan(mapAt, std::min(rows, IW.IW.size() - mapAt))
                                                  : std::span<int32_t>{};
    JacColumnOffsets offsets{offsetAt < IW.IW.size() ? IW.IW.subspan(offsetAt) : std::span<int32_t>{},
                             IW.rows};
    HbJacob(YK, map, offsets, options, status);
    if (status != 0)
      return;
    hs.word0 &= ~1;
    common::HbFftPlan(status);
    if (status != 0)
      return;
    // Recorded only once every rebuild step has succeeded. After a failure caused by a new width,
    // the mismatch remains and the next call tries again.
    ev.builtWidth = ev.couplingWidth;
    // A single-rebuild request ends here with status 0: no device is evaluated and no current or
    // norm is refreshed. Clearing the word makes it a one-time request.
    if (ev.singleRebuild == 1) {
      ev.singleRebuild = 0;
      return;
    }
  }

  if (devicesToo) {
    int32_t nd = 0;
    GetNumDev(nd);
    // All selected ports are loaded before the first device runs, so every evaluation sees the
    // same state.
    PortsFromStates(D, nd);
    bool userFamily = false;
    for (int32_t d = 1; d <= nd; ++d)
      userFamily = userFamily || FamilyOfDevice(d) > kBuiltinFamilies;
    // Must stay in scope through the device loop. The early returns below then still free the
    // list.
    const SpecListGuard specList(IsOn(analysisFlags().DeviceDerivMode) && userFamily);
    for (int32_t d = 1; d <= nd; ++d) {
      // Tested before each device, so a stop request waits for at most one device evaluation.
      if (common::StopRequested()) {
        status = kStopped;
        return;
      }
      if (!DeviceSelected(d, D))
        continue;
      if (FamilyOfDevice(d) > kBuiltinFamilies)
        UdmEvalHB(d, status);
      else
        EvDev(d, gHeld.DW1, gHeld.DW2, status);
      if (status != 0)
        return;
    }
    // The user elements run whatever the device selector says.
    for (int32_t k = 1; k <= static_cast<int32_t>(hbUserElements().elements.size()); ++k) {
      UserDeviceEval(k, status);
      if (status != 0)
        return;
    }
  }

  EvaluateFromLinearCurrents(YK, options, status);
}

} // namespace

// Loads every port, the skipped device's included, and then evaluates the others. Devices count
// from 1, so a skip of 0 leaves none out. The loop ends at the first non-zero status.
void HbDevicesAtState(int32_t skip, std::span<double> DW1, std::span<double> DW2, int32_t &status) {
  status = 0;
  int32_t nd = 0;
  GetNumDev(nd);
  PortsFromStates(-1, nd);
  for (int32_t d = 1; d <= nd && status == 0; ++d) {
    if (d == skip)
      continue;
    if (common::StopRequested()) {
      status = kStopped;
      return;
    }
    EvDev(d, DW1, DW2, status);
  }
}

double SourceSign(int32_t externalPort) {
  // An external port outside the table takes the sign of a port that is not a voltage source.
  if (externalPort < 1 || externalPort > kMaxHbPorts)
    return -1.0;
  return hbPorts()[static_cast<size_t>(externalPort - 1)].flag == kVoltageSourcePort ? 1.0 : -1.0;
}

// Settings are tried in order: newttype given as 0 returns the full width H, then a non-negative
// diag is used as given, and only then does the run's own state decide.
int32_t CouplingWidthChoice(const RunOptions &options) {
  const int32_t H = hbSpectrum().lines;
  const bool newttypeZero = options.newttypeSet && options.newttype == 0.0;
  if (newttypeZero)
    return H;
  const int32_t diag = options.diagSet ? truncWord(options.diag) : -1;
  if (diag >= 0)
    return diag;
  HbState &hs = hbState();
  if (!IsOn(hs.reducedStart) && !OscWithoutProbe())
    return 0;
  // Clearing the word limits the reduced start to one choice. The next call returns 0 unless an
  // oscillator runs without a probe.
  hs.reducedStart = 0;
  if (!IsOn(hs.toneOrder))
    return OscWithoutProbe() ? kOscWidth : 0;
  // The spectrum plan's order word for the tone count.
  int32_t order = hs.NH;
  switch (hbCtl().IMD) {
  case 21:
  case 26:
  case 31:
  case 36:
    order = hs.MAXOR;
    break;
  case 22:
  case 27:
  case 32:
  case 37:
    order = hs.NO;
    break;
  default:
    break;
  }
  // The order is capped at 5, so a plan of order 9 still couples only 5.
  return std::clamp(order, 0, kMaxOrderWidth);
}

void HbErrLin(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, std::span<double> Y0Slots,
              std::span<HbCplx> YKSlots, const HbEvalWork &IW, std::span<double> DW2, std::span<double> DW1,
              const RunOptions &options, int32_t &status) {
  status = 0;
  // Stored before the linear part runs, because HbErr is not passed these arrays. HbErrLin must
  // therefore be called before the first HbErr.
  gHeld = HeldArrays{Y0, DW1, DW2};
  if (LinearPartRuns()) {
    LinearPart(Y0, YK, YKn, Y0Slots, YKSlots, status);
    if (status != 0)
      return;
  }
  const int32_t D = evalStageCode().device;
  // A selector of 0, or one above the limit, skips the devices and the rebuild. The new linear
  // currents are then combined with whatever the last device evaluation left.
  const bool devices = (D >= 1 && D <= kMaxDeviceSelector) || D < 0;
  if (!devices) {
    EvaluateFromLinearCurrents(YK, options, status);
    return;
  }
  HbEvalState &ev = hbEvalState();
  // Set only on this path, so a later HbErr still works with the flag of the last HbErrLin call
  // that evaluated devices.
  ev.newPass = NewPass();
  // The width is chosen again only at the start of a pass with more than one line. Otherwise the
  // last width stays, and with it the layout already built.
  if (truncWord(options.itqmin) == 0 && ev.newPass && !OptimRun() && !IsOn(analysisFlags().OptByEntry) &&
      hbSpectrum().lines > 1)
    ev.couplingWidth = CouplingWidthChoice(options);
  EvaluateFrom(YK, IW, true, options, status);
}

// Repeats the evaluation with the linear matrices as they stand, so it suits calls where only the
// state has moved.
void HbErr(std::span<HbCplx> YK, const HbEvalWork &IW, const RunOptions &options, int32_t &status) {
  status = 0;
  EvaluateFrom(YK, IW, true, options, status);
}

void HbObjEval(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, std::span<double> Y0Slots,
               std::span<HbCplx> YKSlots, const HbEvalWork &IW, std::span<double> DW2, std::span<double> DW1,
               const RunOptions &options, std::span<const double> X, double &F, int32_t &status) {
  F = 0.0;
  status = 0;
  // Counted before anything can fail, so rejected states are included.
  ++hbResid().evaluations;
  ScatterState(X, F, 0, status);
  if (status != 0)
    return;
  if (TracePoint() && hbState().NLGCOUNT <= kTracedPoints && hbState().iterationCounter <= 1)
    TraceStates();
  // DW2 comes before DW1 here, the reverse of the order EvDev takes. Both are spans of double, so
  // the compiler would not notice a swap.
  HbErrLin(Y0, YK, YKn, Y0Slots, YKSlots, IW, DW2, DW1, options, status);
  // Added to what ScatterState put into F, not assigned. On failure F keeps that earlier part
  // alone.
  if (status == 0)
    F += hbResid().F;
}

} // namespace qjeng
