// The gradient driver.
#include "engine/hb/solver/jacobian/gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/jacobian/freq_columns.h"
#include "engine/hb/solver/jacobian/freq_derivs.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/jacobian/one_state_derivs.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"
#include "engine/hb/solver/jacobian/three_state_derivs.h"
#include "engine/hb/solver/jacobian/two_state_derivs.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/stop_message.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/unknown_vector.h"
#include "platform/thread_scratch.h"

namespace qjeng {

namespace {

constexpr int32_t kStopped = common::kStopStatus;
constexpr int32_t kFailed = -1;
constexpr int32_t kStageLinearKept = 20;   // the linear part is unchanged
constexpr int32_t kStageFreqMoved = 0;     // the linear part at the moved frequency
constexpr int32_t kStageFreqRestored = 25; // the linear part restored after the frequency came back
constexpr int32_t kStagePlainLinear = -1;
constexpr int32_t kNoPerturbedState = -1;
// The linear stage code while a variable after the state is moved: the subnetwork solved afresh.
constexpr int32_t kStageVariableMoved = 0;

DerivFlags gFlags;
std::array<int32_t, 4> gParamRanges{};
std::vector<int32_t> gSwitchOverride; // by family: -1 default, 0 off, 1 on
std::vector<double> gVarGradient;
bool gDeviceAlone = true;
bool gFreqRowsWritten = true; // devFreqDerivArrays may hold rows of an earlier pass

// The column routines of a built-in family: its group of one, two or three controlling states as
// its row in the family table gives it (0: none, the family is always differenced, as the HBT
// with its thermal port is).
int32_t FamilyGroup(int32_t f) {
  if (f < 1 || f > kBuiltinFamilies)
    return 0;
  switch (devFamilyTable().row(f).group) {
  case DevPortGroup::kOnePort:
    return 1;
  case DevPortGroup::kTwoPort:
    return 2;
  case DevPortGroup::kThreePort:
    return 3;
  case DevPortGroup::kHbtThermal:
  case DevPortGroup::kUser:
    return 0;
  }
  return 0;
}

bool FreqUnknownExists() {
  const AnalysisFlags &af = analysisFlags();
  const bool osc = OscFrequencyUnknown();
  const bool swept = IsOn(af.SWTCON) && switchedContinuation().sweptKind == kSweptFrequency;
  return osc || swept;
}

// The linear part keeps its matrices during the differences unless a frequency is an unknown.
bool LinearKept() {
  const AnalysisFlags &af = analysisFlags();
  return !IsOn(af.OSCFLAG) && !(IsOn(af.SWTCON) && switchedContinuation().sweptKind == kSweptFrequency);
}

int32_t StatesOf(int32_t d) { return DeviceEntryCount(d); }

// Everything the driver moves, taken at entry and put back on every way out. With keepMatrices the
// linear subnetwork's matrices are put back too (they are whenever the frequency moved).
class DriverState {
public:
  DriverState(const HbPointArrays &a, std::span<double> X, bool keepMatrices = false)
      : a_(a), X_(X), keepMatrices_(keepMatrices) {
    aux_ = portAux();
    current_ = portCurrent();
    state_ = portState();
    lin_ = hbLinCurrents();
    const HbResid &r = hbResid();
    F_ = r.F;
    error_ = r.error;
    EDC_ = r.EDC;
    T_ = r.T;
    user_ = hbUserElements();
    stage_ = evalStageCode();
    f1_ = hbState().toneFreq[0];
    freqPos_ = FrequencyUnknownPos();
    if (freqPos_ > 0 || keepMatrices_) {
      Y0_.assign(a.Y0.begin(), a.Y0.end());
      YK_.assign(a.YK.begin(), a.YK.end());
    }
  }
  ~DriverState() {
    PutBack();
    if (moved_) {
      double penalty = 0.0;
      int32_t status = 0;
      ScatterState(X_, penalty, 0, status);
    }
    portAux() = aux_;
    portCurrent() = current_;
    portState() = state_;
    hbLinCurrents() = lin_;
    HbResid &r = hbResid();
    r.F = F_;
    r.error = error_;
    r.EDC = EDC_;
    r.T = T_;
    hbUserElements().auxDc = user_.auxDc;
    hbUserElements().auxLines = user_.auxLines;
    if (freqMoved_ && hbState().toneFreq[0] != f1_)
      hbSetupSink().SetFund(f1_);
    if (freqMoved_ || keepMatrices_)
      RestoreMatrices();
    evalStageCode() = stage_;
    SetFlag(analysisFlags().DeviceDerivMode, false);
  }
  DriverState(const DriverState &) = delete;
  DriverState &operator=(const DriverState &) = delete;

  // X(j) := x0 + h; at the frequency unknown the fundamental follows and the linear part is
  // solved afresh.
  void Perturb(int32_t j, double x0, double h) {
    if (pending_ == 0) {
      pending_ = j;
      x0_ = x0;
    }
    moved_ = true;
    X_[static_cast<size_t>(j - 1)] = x0 + h;
    if (j == freqPos_) {
      freqMoved_ = true;
      hbSetupSink().SetFund(X_[static_cast<size_t>(j - 1)] * FreqRefOf());
      evalStageCode().linear = kStageFreqMoved;
    }
  }
  // X(j) back to x0, the frequency and the linear part with it.
  void PutBack() {
    if (pending_ == 0)
      return;
    const int32_t j = pending_;
    pending_ = 0;
    X_[static_cast<size_t>(j - 1)] = x0_;
    RestoreFreqUnknown(j, X_);
    if (j == freqPos_)
      RestoreMatrices();
  }
  // The device responses of device d's ports as they were at entry.
  void RestoreResponses(int32_t first, int32_t count) {
    for (int32_t p = first; p < first + count; ++p)
      if (IsNlPort(p)) {
        portAux().at(p) = aux_.at(p);
        portCurrent().at(p) = current_.at(p);
      }
  }
  int32_t freqPos() const { return freqPos_; }

private:
  static double FreqRefOf() { return oscSearchState().FreqRef; }
  void RestoreMatrices() {
    std::copy(Y0_.begin(), Y0_.end(), a_.Y0.begin());
    std::copy(YK_.begin(), YK_.end(), a_.YK.begin());
  }

  const HbPointArrays &a_;
  std::span<double> X_;
  bool keepMatrices_ = false;
  PortSpectrumSet aux_, current_, state_;
  struct HbLinCurrents lin_;
  double F_ = 0.0, error_ = 0.0, EDC_ = 0.0;
  std::array<double, kMaxGoalTerms> T_{};
  HbUserElements user_;
  EvalStageCode stage_;
  double f1_ = 0.0;
  int32_t freqPos_ = 0;
  std::vector<double> Y0_;
  std::vector<HbCplx> YK_;
  int32_t pending_ = 0;
  double x0_ = 0.0;
  bool moved_ = false, freqMoved_ = false;
};

// What one pass of the driver works with.
struct Pass {
  const HbPointArrays &a;
  std::span<double> X;
  std::span<const double> r0;
  std::span<double> work;
  std::span<double> g;
  std::span<const int32_t> list;
  std::span<const int32_t> map;
  const JacColumnOffsets &offsets;
  double F0 = 0.0;
  int32_t order = 1;
  DriverState &saved;
  bool alone = false; // a moved device state may evaluate its own device alone (DevicesAlone)
};

// The device word of the gradient's evaluations while state s is perturbed: every device.
int32_t PerturbedDeviceWord(int32_t) { return kNoPerturbedState; }

// Whether the Jacobian's differences of one device's states may evaluate that device alone, the
// others keeping their responses at X: only when no other device can see the moved state, i.e.
// every device is of a built-in family whose row spans exactly its states, the devices' ports are
// numbered one after another, and each port is driven by states of its own device. Then the
// others' responses are the same numbers whether evaluated again or kept, and each moved state
// costs one device evaluation instead of one per device.
bool DevicesAlone(int32_t nd) {
  const NonlinearPortTable &ports = nonlinearPortTable();
  int32_t next = 1;
  for (int32_t d = 1; d <= nd; ++d) {
    const int32_t f = FamilyOfDevice(d), P = StatesOf(d), q = DeviceFirstPort(d);
    if (f < 1 || f > kBuiltinFamilies || f > devFamilyTable().count() || devFamilyTable().row(f).ports != P ||
        P < 1 || q != next || q + P - 1 > kMaxNlPorts)
      return false;
    for (int32_t j = q; j < q + P; ++j)
      for (const int32_t s :
           {ports.voltState[static_cast<size_t>(j - 1)], ports.currState[static_cast<size_t>(j - 1)]})
        if (IsNlPort(s) && (s < q || s >= q + P))
          return false;
    next = q + P;
  }
  return next - 1 == std::min({hbDims().devicePorts, kMaxNlPorts, kNonlinearPorts});
}

// first(s): the list entries of state s follow it (the gather's layout when it wrote none).
int32_t FirstEntry(int32_t s) {
  const int32_t start = unknownIndexTable().groupStart[static_cast<size_t>(s - 1)];
  return start > 0 ? start - 1 : (s - 1) * (2 * hbSpectrum().lines + 1);
}

// The unknowns of state s: positions in X (0 for none).
template <class Visit> void ForEachUnknown(const Pass &p, int32_t s, Visit &&visit) {
  if (s < 1 || s > kMaxHbStates)
    return;
  const int32_t first = FirstEntry(s);
  const int32_t count = unknownIndexTable().entries[static_cast<size_t>(s - 1)];
  for (int32_t e = first + 1; e <= first + count; ++e) {
    if (e < 1 || static_cast<size_t>(e) > p.list.size())
      continue;
    const int32_t j = p.list[static_cast<size_t>(e - 1)];
    if (j >= 1 && static_cast<size_t>(j) <= p.X.size())
      visit(j, e);
  }
}

void Objective(const Pass &p, double &F, int32_t &status) {
  HbObjEval(p.a.Y0, p.a.YK, p.a.YKn, p.a.Y0Slots, p.a.YKSlots, p.a.IW, p.a.DW2, p.a.DW1, *p.a.options, p.X, F,
            status);
}

// Adds the forward difference (work - r0) / h as column j.
void StampDifferenceColumn(const Pass &p, int32_t j, double h) {
  const JacobLayout &L = jacobLayout();
  const int32_t n = std::min({L.N, static_cast<int32_t>(p.work.size()), static_cast<int32_t>(p.r0.size())});
  if (j < 1 || j > L.N || j > p.offsets.ld)
    return;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t kind = JacKindOf(i, j);
    if (kind == kSpectralBySpectral && L.layout == kBandedLayout && std::abs(i - j) > L.m)
      continue;
    jac_add(i + p.offsets.at(j, kind),
            (p.work[static_cast<size_t>(i - 1)] - p.r0[static_cast<size_t>(i - 1)]) / h);
  }
}

// One unknown by finite differences: the Jacobian column (forward difference) when wanted, the
// gradient entry e (forward or central) when wanted.
void DifferenceUnknown(const Pass &p, int32_t j, int32_t e, int32_t &status) {
  const double x0 = p.X[static_cast<size_t>(j - 1)], h = FdStep(x0);
  p.saved.Perturb(j, x0, h);
  double plus = 0.0;
  Objective(p, plus, status);
  if (status != 0)
    return;
  if (IsOn(gFlags.WantJacobian)) {
    int32_t m = 0;
    HbResVec(p.work, p.map, m, status);
    if (status != 0)
      return;
    StampDifferenceColumn(p, j, h);
  }
  if (IsOn(gFlags.WantGradient) && e >= 1 && static_cast<size_t>(e) <= p.g.size()) {
    if (p.order == kForwardDifferences) {
      p.g[static_cast<size_t>(e - 1)] = (plus - p.F0) / h;
    } else {
      p.saved.PutBack();
      p.saved.Perturb(j, x0, -h);
      double minus = 0.0;
      Objective(p, minus, status);
      if (status != 0)
        return;
      p.g[static_cast<size_t>(e - 1)] = (plus - minus) / (2.0 * h);
    }
  }
  p.saved.PutBack();
}

// The unknowns of states first .. last by finite differences; alone: each state's evaluations
// evaluate only the devices on it.
void DifferenceStates(const Pass &p, int32_t first, int32_t last, bool alone, int32_t &status) {
  for (int32_t s = first; s <= last && status == 0; ++s) {
    evalStageCode().device = alone ? s : kNoPerturbedState;
    ForEachUnknown(p, s, [&](int32_t j, int32_t e) {
      if (status == 0)
        DifferenceUnknown(p, j, e, status);
    });
  }
  evalStageCode().device = kNoPerturbedState;
}

// Adds the probe conductance of the oscillator search to L(ref, ref, refLine) for the life of the
// object.
class ProbeConductance {
public:
  explicit ProbeConductance(const HbPointArrays &a) : a_(a) {
    const AnalysisFlags &af = analysisFlags();
    const OscSearchState &osc = oscSearchState();
    const SubnetExtents e = subnetExtents();
    if (!IsOn(af.OSCFLAG) || !IsOn(af.OscProbeMode) || e.lines < 1 || osc.OscRefState < 1 ||
        osc.OscRefState > e.ports || osc.OscRefLine < 1 || osc.OscRefLine > e.lines)
      return;
    at_ = StackAt(e.ports, osc.OscRefState, osc.OscRefState, osc.OscRefLine);
    if (at_ >= a.YK.size())
      return;
    g_ = hbEvalState().probeG;
    a_.YK[at_] += g_;
    on_ = true;
  }
  ~ProbeConductance() {
    if (on_)
      a_.YK[at_] -= g_;
  }
  ProbeConductance(const ProbeConductance &) = delete;
  ProbeConductance &operator=(const ProbeConductance &) = delete;

private:
  const HbPointArrays &a_;
  size_t at_ = 0;
  double g_ = 0.0;
  bool on_ = false;
};

struct Counters {
  int32_t c1 = 0, c2 = 0, dc = 0;
};

bool FreqDerivsWanted() {
  const AnalysisFlags &af = analysisFlags();
  return IsOn(gFlags.WantFreqColumn) || FreqUnknownExists() ||
         (IsOn(af.SWTCON) && switchedContinuation().sweptKind == kSweptFrequency);
}

// The column scratch of the analytic devices (24 kB), kept from device to device: zeroing all of
// it at every device cost more than the part each device clears and reads.
struct ColumnScratch {
  StateLineArrays lines;
  StateDcColValues cols;
};
ColumnScratch &columnScratch() { return platform::ThreadScratch<ColumnScratch>(); }

// A built-in device of an analytic family: evaluated in derivative mode, its family's routines.
void AnalyticBuiltin(const Pass &p, int32_t d, Counters &c, int32_t &status) {
  SetFlag(analysisFlags().DeviceDerivMode, true);
  EvDev(d, p.a.DW1, p.a.DW2, status);
  SetFlag(analysisFlags().DeviceDerivMode, false);
  if (status != 0)
    return;
  const ProbeConductance probe(p.a);
  const int32_t H = jacobLayout().lines, P = StatesOf(d), q = DeviceFirstPort(d);
  const bool J = IsOn(gFlags.WantJacobian);
  const PortMatrices m{p.a.Y0, p.a.YK, subnetExtents().ports};
  const double tau =
      IsNlPort(q) && portWaveControl().portDelay(q).delayed ? portWaveControl().portDelay(q).tau : 0.0;
  ColumnScratch &scratch = columnScratch();
  StateLineArrays &lines = scratch.lines;
  StateDcRowValues rows;
  StateDcColValues &cols = scratch.cols;
  DevFreqDerivArrays &fd = devFreqDerivArrays();
  gFreqRowsWritten = gFreqRowsWritten || FreqDerivsWanted();
  const int32_t group = FamilyGroup(FamilyOfDevice(d));
  FamilyClearScratch(group == 1   ? OneStateFamily()
                     : group == 2 ? TwoStateFamily()
                                  : ThreeStateFamily(),
                     lines, cols);
  switch (group) {
  case 1:
    for (int32_t k = 1; k <= H; ++k) {
      OneStateLineDerivs(k, lines);
      if (J)
        OneStateLineStamp(m, p.map, p.offsets, d, k, c.c1, q, lines);
    }
    for (int32_t k = 1; k <= H; ++k) {
      OneStateDcRowDerivs(k, rows);
      if (J)
        OneStateDcRowStamp(m, p.map, p.offsets, d, c.c2, q, rows);
    }
    OneStateDcColDerivs(q, cols);
    if (J)
      OneStateDcColStamp(m, p.map, p.offsets, d, c.dc, q, cols);
    if (FreqDerivsWanted())
      Dev1FreqDeriv(q, q, fd);
    break;
  case 2:
    for (int32_t k = 1; k <= H; ++k) {
      TwoStateLineDerivs(k, tau, lines);
      if (J)
        TwoStateLineStamp(m, p.map, p.offsets, d, k, c.c1, q, q + 1, lines);
    }
    for (int32_t k = 1; k <= H; ++k) {
      TwoStateDcRowDerivs(k, tau, rows);
      if (J)
        TwoStateDcRowStamp(m, p.map, p.offsets, d, c.c2, q, q + 1, rows);
    }
    TwoStateDcColDerivs1(q, cols);
    if (J)
      TwoStateDcColStamp1(m, p.map, p.offsets, c.dc, d, q, q + 1, cols);
    TwoStateDcColDerivs2(q + 1, cols);
    if (J)
      TwoStateDcColStamp2(m, p.map, p.offsets, c.dc, d, q, q + 1, cols);
    if (FreqDerivsWanted())
      Dev2FreqDeriv(q, q + 1, q, q + 1, tau, fd);
    break;
  default:
    for (int32_t k = 1; k <= H; ++k) {
      Dev3LineDeriv(k, tau, lines);
      if (J)
        Dev3LineStamp(m, p.map, p.offsets, d, k, c.c1, q, q + 1, q + 2, lines);
    }
    for (int32_t k = 1; k <= H; ++k) {
      Dev3DcRowDeriv(k, tau, rows);
      if (J)
        Dev3DcRowStamp(m, p.map, p.offsets, d, c.c2, q, q + 1, q + 2, rows);
    }
    Dev3DcColDeriv1(q, cols);
    if (J)
      Dev3DcColStamp1(m, p.map, p.offsets, c.dc, d, q, q + 1, q + 2, cols);
    Dev3DcColDeriv2(q + 1, cols);
    if (J)
      Dev3DcColStamp2(m, p.map, p.offsets, c.dc, d, q, q + 1, q + 2, cols);
    Dev3DcColDeriv3(q + 2, cols);
    if (J)
      Dev3DcColStamp3(m, p.map, p.offsets, c.dc, d, q, q + 1, q + 2, cols);
    if (FreqDerivsWanted())
      Dev3FreqDeriv(q, q + 1, q + 2, q, q + 1, q + 2, tau, fd);
    break;
  }
  if (P != 1 && P != 2 && P != 3)
    status = kFailed;
}

// A plug-in model device: its spectra record, then its columns and its frequency rows.
void AnalyticPlugin(const Pass &p, int32_t d, Counters &c, int32_t &status) {
  SetFlag(analysisFlags().DeviceDerivMode, true);
  UdmEvalHB(d, status);
  SetFlag(analysisFlags().DeviceDerivMode, false);
  if (status != 0)
    return;
  const ProbeConductance probe(p.a);
  const int32_t H = jacobLayout().lines, P = StatesOf(d), q = DeviceFirstPort(d);
  const PortMatrices m{p.a.Y0, p.a.YK, subnetExtents().ports};
  if (IsOn(gFlags.WantJacobian)) {
    if (H > 0)
      UdmJacobLines(d, P, PluginStamp{m, p.map, p.offsets}, c.c1, c.dc, status);
    else
      UdmJacobDc(d, P, p.a.Y0, subnetExtents().ports, p.offsets, c.dc, status);
    if (status != 0)
      return;
  } else {
    c.c1 += 2 * P * H;
    c.dc += P;
  }
  c.c2 += 2 * P * H;
  if (!FreqDerivsWanted())
    return;
  std::array<PortSpectrum, kMaxDevicePortsPerDevice> rowsOut{};
  const SwitchedContinuation &sw = switchedContinuation();
  const int32_t t = IsOn(analysisFlags().SWTCON) && sw.sweptKind == kSweptFrequency
                        ? (sw.index == 1 || sw.index == 2 ? sw.index : 3)
                        : 1;
  UdmParamRows(d, P, t, std::span<PortSpectrum>(rowsOut).first(static_cast<size_t>(std::clamp(P, 0, 4))),
               status);
  if (status != 0)
    return;
  DevFreqDerivArrays &fd = devFreqDerivArrays();
  gFreqRowsWritten = true;
  for (int32_t i = 0; i < P && i < kMaxDevicePortsPerDevice; ++i) {
    const int32_t port = q + i;
    if (!IsNlPort(port))
      continue;
    fd.netDc(port) = 0.0;
    fd.devDc(port) = rowsOut[static_cast<size_t>(i)].dc;
    for (int32_t k = 1; k <= H; ++k) {
      fd.netLine(port, k) = {};
      fd.devLine(port, k) = rowsOut[static_cast<size_t>(i)].line(k);
    }
  }
}

// Device d by finite differences; the counters move past its columns.
void DifferencedDevice(const Pass &p, int32_t d, Counters &c, int32_t &status) {
  if (LinearKept())
    evalStageCode().linear = kStageLinearKept;
  const int32_t P = StatesOf(d), q = DeviceFirstPort(d), H = jacobLayout().lines;
  // Alone, the other devices' ports must hold their responses at X first: an earlier device's
  // differences or Newton's last evaluation may have left other numbers there.
  const bool alone = p.alone && q + P - 1 <= kMaxDeviceSelector;
  if (alone) {
    double penalty = 0.0;
    ScatterState(p.X, penalty, 0, status);
    if (status == 0)
      HbDevicesAtState(d, p.a.DW1, p.a.DW2, status);
  }
  if (status == 0)
    DifferenceStates(p, q, q + P - 1, alone, status);
  p.saved.RestoreResponses(q, P);
  c.c1 += 2 * P * H;
  c.c2 += 2 * P * H;
  c.dc += P;
}

bool IsAnalytic(int32_t d) {
  const int32_t f = FamilyOfDevice(d);
  if (!AnalyticOn())
    return false;
  if (f > kBuiltinFamilies)
    return true;
  return FamilyGroup(f) != 0 && FamilyAnalyticSwitch(f) && FamilyGroup(f) == StatesOf(d);
}

// The device whose state carries the frequency (or the switched continuation's entry).
int32_t DeviceOfState(int32_t s) {
  int32_t nd = 0;
  GetNumDev(nd);
  for (int32_t d = 1; d <= nd; ++d)
    if (s >= DeviceFirstPort(d) && s < DeviceFirstPort(d) + StatesOf(d))
      return d;
  return 0;
}

// One column j by a forward difference of the residual, after clearing it.
void DifferenceColumn(const Pass &p, int32_t j, int32_t &status) {
  if (j < 1 || static_cast<size_t>(j) > p.X.size())
    return;
  ClearJacColumn(j, p.offsets);
  const double x0 = p.X[static_cast<size_t>(j - 1)], h = FdStep(x0);
  if (LinearKept())
    evalStageCode().linear = kStageLinearKept;
  evalStageCode().device = kStagePlainLinear;
  p.saved.Perturb(j, x0, h);
  double F = 0.0;
  Objective(p, F, status);
  if (status == 0) {
    int32_t m = 0;
    HbResVec(p.work, p.map, m, status);
    if (status == 0)
      StampDifferenceColumn(p, j, h);
  }
  p.saved.PutBack();
}

// Steps 8 and 9: the columns of the frequency and the switched continuation.
void FurtherColumns(const Pass &p, bool differenced, std::span<const bool> analytic, int32_t &status) {
  const AnalysisFlags &af = analysisFlags();
  const OscSearchState &osc = oscSearchState();
  const bool oscFreq = OscFrequencyUnknown() && osc.OscFreqPos > 0;
  if (oscFreq) {
    // Analytic: the column of the unscaled residual, then every analytic column rescaled.
    // Differenced: the analytic columns rescaled, then the column differenced from the scaled
    // residual (already so when the reference device itself was differenced).
    const int32_t ref = DeviceOfState(osc.OscRefState);
    if (!differenced) {
      gFreqRowsWritten = true;
      FreqColumnOsc(p.a, p.map, p.offsets, devFreqDerivArrays(), status);
    }
    if (status == 0 && OscScaleApplies())
      OscNormRows(p.map, p.offsets, p.r0, analytic);
    if (status == 0 && differenced && (ref == 0 || analytic[static_cast<size_t>(ref)]))
      DifferenceColumn(p, osc.OscFreqPos, status);
    if (status != 0)
      return;
  }
  const SwitchedContinuation &sw = switchedContinuation();
  if (!IsOn(af.SWTCON) || sw.kind != kControlByLine)
    return;
  if (!differenced) {
    gFreqRowsWritten = true;
    SwitchColumns(p.a, p.X, p.map, p.offsets, devFreqDerivArrays(), status);
    return;
  }
  const int32_t owner = DeviceOfState(sw.SwitchState);
  if (owner != 0 && !analytic[static_cast<size_t>(owner)])
    return;
  for (const int32_t j : {sw.IMSWTCH, sw.IRSWTCH})
    if (status == 0 && j > 0)
      DifferenceColumn(p, j, status);
}

} // namespace

DerivFlags &derivFlags() { return gFlags; }

bool &differenceDeviceAlone() { return gDeviceAlone; }

bool DifferencedDevicesAlone() {
  // An oscillator's frequency or a switched continuation's parameter may sit among a state's
  // unknowns; moving it reaches every device, so those runs evaluate every device. So do the
  // linearised analysis (which can print every evaluation's operating point) and the noise pass
  // (whose evaluations write noise sources).
  const AnalysisFlags &af = analysisFlags();
  if (!gDeviceAlone || IsOn(af.OSCFLAG) || IsOn(af.SWTCON) || IsOn(af.LinSSAna) || IsOn(af.devNoisePass))
    return false;
  int32_t nd = 0;
  GetNumDev(nd);
  return DevicesAlone(std::clamp(nd, 0, kMaxNlPorts));
}

std::array<int32_t, 4> &paramDerivRanges() { return gParamRanges; }

bool AnalyticOn() { return IsOn(hbCtl().AnaDer); }

bool FamilyAnalyticSwitch(int32_t f) {
  if (f < 1 || f > kMaxFamilies)
    return false;
  const bool available = f > kBuiltinFamilies || FamilyGroup(f) != 0;
  if (!available)
    return false;
  const size_t at = static_cast<size_t>(f - 1);
  if (at < gSwitchOverride.size() && gSwitchOverride[at] >= 0)
    return gSwitchOverride[at] != 0;
  const std::vector<int32_t> &words = hbSampl().familyAnaDer;
  if (at < words.size())
    return IsOn(words[at]);
  return true;
}

void SetFamilyAnalyticSwitch(int32_t f, bool on) {
  if (f < 1 || f > kMaxFamilies)
    return;
  const size_t at = static_cast<size_t>(f - 1);
  std::vector<int32_t> &words = hbSampl().familyAnaDer;
  if (words.size() <= at)
    words.resize(at + 1, -1);
  SetFlag(words[at], on);
  if (gSwitchOverride.size() > at)
    gSwitchOverride[at] = -1;
}

double FdStep(double x, double floor, double step) { return std::max(std::abs(x), floor) * step; }

int32_t FrequencyUnknownPos() {
  const AnalysisFlags &af = analysisFlags();
  if (OscFrequencyUnknown())
    return std::max(oscSearchState().OscFreqPos, 0);
  const SwitchedContinuation &sw = switchedContinuation();
  if (IsOn(af.SWTCON) && sw.sweptKind == kSweptFrequency)
    return std::max(sw.IRSWTCH, 0);
  return 0;
}

void RestoreFreqUnknown(int32_t position, std::span<const double> X) {
  const int32_t f = FrequencyUnknownPos();
  if (f == 0)
    return;
  if (position == f && static_cast<size_t>(position) <= X.size()) {
    hbSetupSink().SetFund(X[static_cast<size_t>(position - 1)] * oscSearchState().FreqRef);
    evalStageCode().linear = kStageFreqRestored;
    return;
  }
  evalStageCode().linear = kStagePlainLinear;
}

void HbGrad(const HbPointArrays &a, std::span<double> X, std::span<const double> r0, std::span<double> work,
            std::span<double> g, std::span<const int32_t> list, std::span<const int32_t> EntryPositionMap,
            const JacColumnOffsets &offsets, double F0, int32_t order, int32_t &status) {
  status = 0;
  const JacobLayout &L = jacobLayout();
  if (IsOn(gFlags.WantJacobian)) {
    if (static_cast<size_t>(L.length) != jacobianArray().values.size() || L.length < 1) {
      int32_t st = 0;
      jac_alloc(L.length, st);
      if (st != 0 || L.length < 1) {
        common::MsgRptD(common::msgkey::kWorkStorage, common::kSevError, common::kModeDeliver,
                        common::kAbsentText, common::kAbsentText, common::kAbsentInt, common::kAbsentInt,
                        common::kAbsentReal);
        status = kFailed;
        return;
      }
    }
    jac_zero(L.length);
  }
  int32_t nd = 0;
  GetNumDev(nd);
  bool plugins = false;
  for (int32_t d = 1; d <= nd; ++d)
    plugins = plugins || FamilyOfDevice(d) > kBuiltinFamilies;
  // The frequency rows start from zero; the arrays are large, so they are cleared only when a
  // pass wrote them since the last clearing.
  if (gFreqRowsWritten) {
    devFreqDerivArrays() = DevFreqDerivArrays{};
    gFreqRowsWritten = false;
  }
  DriverState saved(a, X);
  const Pass p{
      a, X, r0, work, g, list, EntryPositionMap, offsets, F0, order, saved, DifferencedDevicesAlone()};
  const bool specList = AnalyticOn() && plugins;
  if (specList)
    UdmNewSpecList();
  Counters c{0, 0, L.NSPEC};
  bool differenced = false;
  std::array<bool, kMaxNlPorts + 1> analytic{};
  nd = std::clamp(nd, 0, kMaxNlPorts);
  for (int32_t d = 1; d <= nd && status == 0; ++d) {
    if (common::StopRequested()) {
      status = kStopped;
      StopMessage();
      break;
    }
    analytic[static_cast<size_t>(d)] = IsAnalytic(d);
    if (!analytic[static_cast<size_t>(d)]) {
      differenced = true;
      DifferencedDevice(p, d, c, status);
      continue;
    }
    if (FamilyOfDevice(d) > kBuiltinFamilies) {
      AnalyticPlugin(p, d, c, status);
      continue;
    }
    AnalyticBuiltin(p, d, c, status);
    if (status == 0 && IsOn(gFlags.WantGradient)) {
      DevGradFd(d, a, X, F0, g, list, kFdStep, kFdFloor, order, status);
      saved.RestoreResponses(DeviceFirstPort(d), StatesOf(d));
    }
  }
  if (specList)
    UdmFreeSpecList();
  if (status != 0)
    return;
  if (!hbUserElements().elements.empty()) {
    if (LinearKept())
      evalStageCode().linear = kStageLinearKept;
    differenced = true;
    DifferenceStates(p, DeviceFirstPort(nd + 1), hbDims().states, false, status);
    if (status != 0)
      return;
  }
  if (IsOn(gFlags.WantGradient)) {
    VarGradFd(a, X, F0, g, list, order, status);
    if (status != 0)
      return;
  }
  if (IsOn(gFlags.WantJacobian))
    FurtherColumns(p, differenced, analytic, status);
}

void DevGradFd(int32_t d, const HbPointArrays &a, std::span<double> X, double F0, std::span<double> g,
               std::span<const int32_t> list, double step, double floor, int32_t order, int32_t &status) {
  status = 0;
  if (LinearKept())
    evalStageCode().linear = kStageLinearKept;
  SetFlag(analysisFlags().DeviceDerivMode, false);
  DriverState saved(a, X);
  const int32_t P = StatesOf(d), q = DeviceFirstPort(d);
  for (int32_t s = q; s < q + P && status == 0; ++s) {
    if (s < 1 || s > kMaxHbStates)
      break;
    evalStageCode().device = PerturbedDeviceWord(s);
    const int32_t first = FirstEntry(s);
    const int32_t count = unknownIndexTable().entries[static_cast<size_t>(s - 1)];
    for (int32_t e = first + 1; e <= first + count && status == 0; ++e) {
      if (e < 1 || static_cast<size_t>(e) > list.size())
        continue;
      const int32_t j = list[static_cast<size_t>(e - 1)];
      if (j < 1 || static_cast<size_t>(j) > X.size())
        continue;
      const double x0 = X[static_cast<size_t>(j - 1)], h = FdStep(x0, floor, step);
      std::array<double, 2> slot{};
      for (int32_t m = 1; m <= std::clamp(order, 1, 2) && status == 0; ++m) {
        saved.Perturb(j, x0, m == 2 ? -h : h);
        HbObjEval(a.Y0, a.YK, a.YKn, a.Y0Slots, a.YKSlots, a.IW, a.DW2, a.DW1, *a.options, X,
                  slot[static_cast<size_t>(m - 1)], status);
        saved.PutBack();
        if (status != 0)
          status = status == kStopped ? kStopped : kFailed;
      }
      if (status != 0 || static_cast<size_t>(e) > g.size())
        continue;
      g[static_cast<size_t>(e - 1)] =
          order == kForwardDifferences ? (slot[0] - F0) / h : (slot[0] - slot[1]) / (2.0 * h);
    }
  }
  evalStageCode().device = kNoPerturbedState;
}

void VarGradFd(const HbPointArrays &a, std::span<double> X, double F0, std::span<double> g,
               std::span<const int32_t> list, int32_t order, int32_t &status) {
  status = 0;
  const HbDims &d = hbDims();
  const int64_t first = std::max(d.NStateUnknowns, 0);
  const int64_t last = first + std::max(d.NOptVar, 0) + std::max(d.NExtraVar, 0);
  if (last <= first)
    return;
  SetFlag(analysisFlags().DeviceDerivMode, false);
  DriverState saved(a, X, true);
  for (int64_t e = first + 1; e <= last && status == 0; ++e) {
    if (static_cast<size_t>(e) > list.size() || static_cast<size_t>(e) > g.size())
      break;
    const int32_t j = list[static_cast<size_t>(e - 1)];
    if (j < 1 || static_cast<size_t>(j) > X.size())
      continue;
    if (common::StopRequested()) {
      status = kStopped;
      StopMessage();
      break;
    }
    const double x0 = X[static_cast<size_t>(j - 1)], h = FdStep(x0);
    std::array<double, 2> slot{};
    const int32_t evaluations = order == kForwardDifferences ? 1 : 2;
    for (int32_t m = 1; m <= evaluations && status == 0; ++m) {
      saved.Perturb(j, x0, m == 2 ? -h : h);
      evalStageCode() = EvalStageCode{kStageVariableMoved, kNoPerturbedState};
      HbObjEval(a.Y0, a.YK, a.YKn, a.Y0Slots, a.YKSlots, a.IW, a.DW2, a.DW1, *a.options, X,
                slot[static_cast<size_t>(m - 1)], status);
      saved.PutBack();
      if (status != 0)
        status = status == kStopped ? kStopped : kFailed;
    }
    if (status != 0)
      break;
    g[static_cast<size_t>(e - 1)] = evaluations == 1 ? (slot[0] - F0) / h : (slot[0] - slot[1]) / (2.0 * h);
  }
}

std::vector<double> &varGradient() { return gVarGradient; }

} // namespace qjeng
