// The stability sweep: its start, the switching between the parameter and the probe amplitude,
// the Nyquist step control and its parts of the run controller's checks and records.
#include "engine/hb/control/stability.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/control/state_slots.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kTraceLevel = 7;       // option "verbose" from which the switching is traced
constexpr int32_t kRecordTraceLevel = 6; // ... and the determinant and phase of each point
constexpr int32_t kTracedPoints = 11;    // NEWPT traces while the point counter is below this
constexpr int32_t kCodeContinue = 0;
constexpr int32_t kCodeLimit = 1;
constexpr int32_t kCodeUnacceptable = 11;
constexpr int32_t kCodeReductions = 102;
constexpr int32_t kCodeLeftWindow = 1009; // the parameter left its window: switch back
constexpr int32_t kEarlySteps = 10;       // refusals before this step name the step alone
constexpr int32_t kFirstSwitchStep = 2;   // no switch is possible before this step
constexpr int32_t kSwitchedSettle = 3;    // rows one switching state must hold before a switch
constexpr int32_t kTurnWithin = 4;        // a sign change this many steps back marks a reversal
constexpr int32_t kProbeKind = kProbeEntry;
constexpr int32_t kFirstHalvings = 2; // halvings allowed right after a switch
constexpr int32_t kHalvingsSwitched = 3;
constexpr int32_t kHalvingsFall = 5; // ... when the probe fell by a quarter or more
constexpr double kFallShare = 4.0;   // the fall that counts: a quarter of the probe value
constexpr double kFarRatio = 10.0;   // a point whose norm differs by this factor is too far
// Probe values below this (volts, about the thermal voltage at room temperature) count as this
// much in the tenfold test: the DC value of an unbiased rectifier starts near zero and grows by
// decades per step with no jump of the solution at all.
constexpr double kFarFloor = 0.025;
constexpr double kTinyStep = 1e-18;      // smallest step or divisor taken as it is
constexpr double kProbeStepShare = 1e-6; // smallest probe step, relative to the probe value
constexpr double kEndShare = 1e-9;       // the limit counts as reached within this share of a step
constexpr int32_t kMaxShift = 60;        // largest power of two a step is scaled by at a switch back
constexpr double kNyquistTurn = 0.08 * common::kPi;        // largest accepted phase change
constexpr double kNyquistCalm = 2.0 * common::kPi * 0.001; // r - 2 below this
constexpr double kNyquistQuiet = 2.0 * common::kPi * 0.01; // r - 1 below this
constexpr double kReversalWeight = 100.0;                  // a phase turning back counts this much more
constexpr double kNegligibleChange = 1e-9; // relative change of a step too small to halve further
constexpr double kNegligibleRatio = 1.000000001;
constexpr int32_t kRatioMode = 2; // step mode 2: XSTEP is a ratio

HbState &St() { return hbState(); }
StabilityWords &Sw() { return hbState().stab; }
const AnalysisFlags &Flags() { return analysisFlags(); }
SwpEntry &Entry1() { return swpTab().entries[0]; }

bool Traced(int32_t level) { return runOptions().verbose >= level; }
void Trace(const std::string &line) { common::WriteMessage(common::kDestLog, line); }

// TABSWP(1, r) for any row of the path; rows outside it read 0 and write nowhere.
double Row(int32_t r) { return PathStore::HasRow(r) ? pathStore().row(r)[0] : 0.0; }
void SetRow(int32_t r, double v) {
  if (PathStore::HasRow(r))
    pathStore().row(r)[0] = v;
}
bool Switched(int32_t r) { return r >= 0 && r < kMaxPathRows && IsOn(Sw().switched[static_cast<size_t>(r)]); }

int32_t StepMode() { return Entry1().spacing == kSpacingRatio ? kRatioMode : kSpacingLinear; }
double Sign(double v) { return v < 0.0 ? -1.0 : 1.0; }
// The phase of the monitored value, 0 for a value that is 0.
double PhaseOf(std::complex<double> z) {
  return z == std::complex<double>{} ? 0.0 : std::atan2(z.imag(), z.real());
}

// The phase change from the last accepted point to phase phi, folded into (-pi, pi].
double PhaseStep(double phi) {
  double dphi = phi - Sw().prevPhase;
  if (std::abs(dphi) > common::kPi)
    dphi -= Sign(dphi) * 2.0 * common::kPi;
  return dphi;
}

double Guarded(double v) { return std::abs(v) < kTinyStep ? Sign(v) * kTinyStep : v; }

bool ToneSaved() { return Sw().savedKind == kToneEntry; }
bool BiasSaved() { return Sw().savedKind == kSourceEntry && Sw().savedRfSource == 0; }
bool ToneRelative(int32_t tone) {
  return tone >= 2 && tone <= 3 && IsOn(hbSpectrum().DevTone[static_cast<size_t>(tone - 1)]);
}

// The swept parameter's present value, in the form its sweep entry holds it.
double ParameterValue() {
  const StabilityWords &w = Sw();
  const int32_t i = w.savedIndex;
  if (ToneSaved()) {
    if (i < 1 || i > kMaxToneSweeps)
      return 0.0;
    const double f = St().toneFreq[static_cast<size_t>(i - 1)];
    return ToneRelative(i) ? f - St().toneFreq[0] : f;
  }
  if (BiasSaved())
    return i >= 1 && i <= kMaxBiasSources ? BiasSourceValue(i - 1) : 0.0;
  std::complex<double> level{};
  SourceValue(1, w.savedForm, i, level);
  return level.real();
}

// The swept parameter set to v (the form of its sweep entry; an RF source keeps its phase).
void SetParameter(double v) {
  const StabilityWords &w = Sw();
  const int32_t i = w.savedIndex;
  if (ToneSaved()) {
    if (i < 1 || i > kMaxToneSweeps)
      return;
    St().toneFreq[static_cast<size_t>(i - 1)] = ToneRelative(i) ? v + St().toneFreq[0] : v;
    SetFlag(St().ToneChanged, true);
  } else if (BiasSaved()) {
    if (i >= 1 && i <= kMaxBiasSources)
      BiasSourceValue(i - 1) = v;
    SetFlag(St().BiasChanged, true);
  } else {
    SetSourceValue(v, w.savedForm, 0.0, kPhaseOwn, i);
  }
}

void SetEstimate(int32_t estimate) {
  swpTab().estimate = std::min(estimate, kMaxPathPoints);
  SetFlag(swpTab().estimatedSteps, true);
}

// The nearest integer to log2 |ratio| within 0 .. kMaxShift; 0 for a ratio that is not finite.
int32_t ShiftOf(double ratio) {
  const double l = std::log2(std::abs(ratio));
  if (!std::isfinite(l))
    return 0;
  return static_cast<int32_t>(std::clamp(std::round(l), 0.0, static_cast<double>(kMaxShift)));
}

// The switching state changed within the last three rows, or the path is too short for a switch.
bool SwitchTooSoon(int32_t step) {
  if (step < kFirstSwitchStep)
    return true;
  const bool now = IsOn(Flags().SWTCON);
  for (int32_t k = 0; k < kSwitchedSettle; ++k)
    if (Switched(step - k) != now)
      return true;
  return false;
}

void SwitchOn(int32_t &code) {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  SwpEntry &e = Entry1();
  SwitchedContinuation &sc = switchedContinuation();
  const int32_t step = st.sweepStep;
  w.savedKind = e.kind;
  w.savedRfSource = e.rfSource;
  w.savedForm = e.form;
  w.savedIndex = e.index;
  w.savedSpacing = e.spacing;
  w.savedK = hbSampl().ReducedH;
  if (!IsOn(w.stepMode))
    w.savedStep = w.XSTEP;
  SetParameter(Row(step));
  const bool rising = StepMode() == kRatioMode ? w.XSTEP > 1.0 : w.XSTEP > 0.0;
  (rising ? w.windowLow : w.windowHigh) = Row(step - 1);
  sc.sweptKind = w.savedKind;
  sc.index = w.savedIndex;
  sc.rfSource = w.savedRfSource;
  e.kind = kProbeKind;
  e.spacing = kSpacingLinear;
  e.form = 0;
  e.index = 0;
  st.halvings = kFirstHalvings;
  st.NHMAX = kHalvingsSwitched;
  w.XSTEP = w.DSVSW;
  w.PSWTCH = w.probeValue;
  if (kFallShare * w.DSVSW <= -w.PSWTCH) {
    st.NHMAX = kHalvingsFall;
    w.XSTEP = -w.PSWTCH / kFallShare;
  }
  const double least = kProbeStepShare * w.PSWTCH;
  if (std::abs(w.XSTEP) < least)
    w.XSTEP = (w.XSTEP != 0.0 ? Sign(w.XSTEP) : Sign(w.DSVSWPrev)) * least;
  SetRow(step + 1, w.PSWTCH);
  sc.pathValue = w.PSWTCH;
  w.XLIM = std::max(w.PSWTCH + kMaxPathPoints * w.XSTEP, std::abs(w.XSTEP));
  st.warmStart = 1;
  SetFlag(analysisFlags().stabilitySolve, true);
  SetFlag(analysisFlags().SWTCON, true);
  SetFlag(w.stepMode, true);
  hbSampl().ReducedH = hbSpectrum().lines;
  ClearJacobianReuse(st);
  code = kCodeContinue;
  if (Traced(kTraceLevel)) {
    Trace("IN SWTMNG, SWTCON = OFF:");
    Trace("NHMAX =" + common::fmtI(st.NHMAX, 3) + "     XSTEP =" + common::fmtG(w.XSTEP, 16, 8));
    Trace("PSWTCH =" + common::fmtG(w.PSWTCH, 16, 8) + "     XLIM =" + common::fmtG(w.XLIM, 16, 8));
  }
}

void SwitchOff(int32_t &code) {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  SwpEntry &e = Entry1();
  const int32_t step = st.sweepStep;
  e.kind = w.savedKind;
  e.rfSource = w.savedRfSource;
  e.form = w.savedForm;
  e.index = w.savedIndex;
  e.spacing = Row(step - 1) == 0.0 ? kSpacingLinear : w.savedSpacing;
  int32_t r = 0;
  if (StepMode() == kRatioMode) {
    const double before = Row(step - 1);
    const double q = std::abs(Row(step) / (std::abs(before) < kTinyStep ? kTinyStep : before));
    r = ShiftOf(std::log(w.savedStep) / std::log(q));
    w.XSTEP = std::pow(q, std::ldexp(1.0, r));
    SetRow(step + 1, Row(step) * std::pow(w.XSTEP, std::ldexp(1.0, -r)));
  } else {
    const double delta = Guarded(Row(step) - Row(step - 1));
    r = ShiftOf(w.savedStep / delta);
    w.XSTEP = delta * std::ldexp(1.0, r);
    SetRow(step + 1, Row(step) + w.XSTEP * std::ldexp(1.0, -r));
  }
  st.halvings = r;
  st.NHMAX = r + 1;
  w.windowLow = -kOpenWindow;
  w.windowHigh = kOpenWindow;
  SetFlag(st.ToneChanged, e.kind == kToneEntry);
  hbSampl().ReducedH = w.savedK;
  SetFlag(analysisFlags().SWTCON, false);
  ClearJacobianReuse(st);
  code = kCodeContinue;
  if (Traced(kTraceLevel)) {
    Trace("IN SWTMNG, SWTCON = ON:");
    Trace("NHMAX =" + common::fmtI(st.NHMAX, 3) + "     XSTEP =" + common::fmtG(w.XSTEP, 16, 8));
    Trace("TABSWP(1," + common::fmtI(step + 1, 4) + ") =" + common::fmtG(Row(step + 1), 16, 8));
  }
}

} // namespace

bool StabilitySteps() { return IsOn(Flags().Stability) && IsOn(Sw().stepMode); }

double ProbeOfSolution() {
  const SwitchedContinuation &sc = switchedContinuation();
  if (!IsNlPort(sc.SwitchState))
    return 0.0;
  const PortSpectrum &p = portState().at(sc.SwitchState);
  if (sc.KSWTCH <= 0)
    return p.dc;
  return sc.KSWTCH <= kPortLines ? std::abs(p.line(sc.KSWTCH)) : 0.0;
}

void StabInit(int32_t &status) {
  status = 0;
  StabilityWords &w = Sw();
  SwitchedContinuation &sc = switchedContinuation();
  SetFlag(w.switched[0], true);
  sc.kind = kProbeKind;
  w.probeValue = 0.0;
  sc.pathValue = 1.0;
  SetEstimate(std::max(Entry1().points, 1));
  if (IsOn(Flags().NyqPlot)) {
    w.phaseChange = 0.0;
    w.TPHDEL = 0.0;
    return;
  }
  // The probe line: the fundamental of tone 1, or where no RF source drives it the first line an
  // RF source drives.
  const HbSpectrum &sp = hbSpectrum();
  const auto mapped = [&sp](int32_t line) {
    return line >= 0 && line <= kMaxSpectralLines ? sp.LineMap[static_cast<size_t>(line)] : -1;
  };
  int32_t line = HrmIndex(1, 0, 0);
  const RfSourceValues &rf = rfSourceValues();
  bool driven = false;
  for (const RfSourceValue &s : rf.sources)
    driven = driven || (line >= 0 && mapped(s.line) == line);
  if (!driven && !IsOn(Flags().OSCFLAG)) {
    for (const RfSourceValue &s : rf.sources) {
      if (mapped(s.line) > 0) {
        line = mapped(s.line);
        break;
      }
    }
  }
  sc.KSWTCH = IsOn(Flags().DCTRACK) ? 0 : line;
  // The probe variable: the first controlling voltage of the first device that is no probe and
  // has more than one controlling voltage.
  sc.SwitchState = 1;
  const NlDevTab &tab = nlDevTab();
  for (int32_t d = 1; d <= std::min<int32_t>(tab.count, static_cast<int32_t>(tab.ports.size())); ++d) {
    const int32_t family = FamilyOfDevice(d);
    if (family == kFamilyVprb || family == kFamilyIprb)
      continue;
    const DevPorts ports = PortsOfDevice(d);
    const auto voltages =
        std::count_if(ports.volt.begin(), ports.volt.end(), [](int32_t v) { return v > 0; });
    if (voltages > 1) {
      sc.SwitchState = ports.volt[0];
      break;
    }
  }
  SetFlag(analysisFlags().stabilitySolve, true);
  sc.IRSWTCH = -1;
  sc.IMSWTCH = -1;
  w.windowLow = -kOpenWindow;
  w.windowHigh = kOpenWindow;
}

void SWTMNG(int32_t &code) {
  HbState &st = hbState();
  const int32_t step = st.sweepStep;
  if (SwitchTooSoon(step)) {
    code -= kSwitchRequest;
    if (step < kEarlySteps)
      common::MsgRptI(mk::kStabSwitchEarly, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      step + 1);
    else
      common::MsgRptI(mk::kStabSwitchRefused, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      step + 1, step);
    return;
  }
  st.pointCounter = 1;
  SetFlag(st.ToneChanged, false);
  if (IsOn(Flags().SWTCON))
    SwitchOff(code);
  else
    SwitchOn(code);
}

void NyqStep(int32_t &) {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  const SwpEntry &e = Entry1();
  const std::complex<double> z = st.nyquistValue;
  const double phi = PhaseOf(z);
  const double mag = std::abs(z);
  const int32_t step = st.sweepStep;
  if (step == 0) {
    w.phaseChange = 0.0;
    w.prevPhase = phi;
    const int32_t gaps = std::max(e.points - 1, 1);
    if (StepMode() == kRatioMode) {
      const double lnRatio = std::abs(e.start) <= 1.0 ? std::log(e.stop) : std::log(e.stop / e.start);
      w.XSTEP = std::exp(lnRatio / gaps);
    } else {
      const double s = (e.stop - e.start) / gaps;
      w.XSTEP = std::abs(s) < 1.0 ? Sign(s) : s;
    }
    w.accepted = 0;
    w.XLIM = e.stop;
    w.prevMagnitude = mag;
    return;
  }
  const double dphi = PhaseStep(phi);
  double d = std::abs(dphi);
  if (step >= 2 && dphi * w.prevPhaseChange < 0.0)
    d *= kReversalWeight;
  d += std::abs(mag - w.prevMagnitude) / std::max(w.prevMagnitude, 1.0);
  const double v = Row(step);
  const double next = std::pow(0.5, st.halvings + 1);
  bool negligible = false;
  if (std::abs(v) >= kTinyStep)
    negligible = StepMode() == kRatioMode ? std::pow(w.XSTEP, next) < kNegligibleRatio
                                          : std::abs(w.XSTEP * next / v) < kNegligibleChange;
  if (d <= kNyquistTurn || negligible) {
    ++w.accepted;
    w.phaseChange = dphi;
    w.prevPhaseChange = dphi;
    w.prevMagnitude = mag;
    w.prevPhase = phi;
    if (w.accepted >= 2) {
      if (d < kNyquistCalm)
        st.halvings = std::max(st.halvings - 2, 0);
      else if (d < kNyquistQuiet)
        st.halvings = std::max(st.halvings - 1, 0);
    }
    return;
  }
  SetFlag(st.pointTooFar, true);
  SetFlag(w.stepMode, true);
  w.accepted = 0;
}

double NyquistMeasure(std::complex<double> z) {
  if (hbState().sweepStep == 0)
    return 0.0;
  return Sw().TPHDEL + PhaseStep(PhaseOf(z)) / common::kPi;
}

void StabRecordSwitching() {
  const int32_t row = hbState().sweepStep + 1;
  if (row >= 0 && row < kMaxPathRows)
    Sw().switched[static_cast<size_t>(row)] = IsOn(Flags().SWTCON) ? -1 : 0;
}

void StabFarCheck() {
  HbState &st = hbState();
  const int32_t step = st.sweepStep;
  if (step <= 0 || step > kMaxPathPoints || IsOn(st.pointFailed) || IsOn(Flags().NyqPlot))
    return;
  const auto far = [](double v, double w) { return v * kFarRatio < w || w * kFarRatio < v; };
  const auto floored = [](double v) { return std::max(v, kFarFloor); };
  bool tooFar = far(floored(StateNorm(kNormLines)), floored(pathStore().norm[static_cast<size_t>(step)]));
  const int32_t tones = std::clamp(hbCtl().tones, 1, 3);
  if (tones > 1) {
    std::array<double, 3> norms{};
    for (int32_t t = 1; t <= tones; ++t) {
      norms[static_cast<size_t>(t - 1)] = StateNorm(-t);
      tooFar = tooFar || far(norms[static_cast<size_t>(t - 1)], st.toneNorms[static_cast<size_t>(t - 1)]);
    }
    if (!tooFar)
      st.toneNorms = norms;
  }
  SetFlag(st.pointTooFar, tooFar);
}

void StabEndCheck() {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  SwpEntry &e = Entry1();
  const bool nyquist = IsOn(Flags().NyqPlot);
  const bool switched = IsOn(Flags().SWTCON);
  st.code = kCodeLimit;
  ++st.sweepStep;
  const int32_t step = st.sweepStep;
  const double x = Row(step);
  const bool parameterLimit = !switched && !nyquist;
  const double L = parameterLimit ? e.stop : w.XLIM;
  const double XS = parameterLimit ? w.savedStep : w.XSTEP;
  if (e.runWord == 0) {
    bool finished = false;
    if (StepMode() == kRatioMode) {
      const double s = Sign(XS - 1.0);
      finished = x >= 0.0 ? s * (x - L) >= -std::abs(L) * kEndShare : s * (L - x) >= -std::abs(L) * kEndShare;
    } else {
      finished = Sign(XS) * (x - L) >= -std::abs(XS) * kEndShare;
    }
    if (finished)
      e.runWord = 1;
    else
      st.code = kCodeContinue;
  } else if (e.runWord != 1) {
    st.code = kCodeUnacceptable;
    return;
  }
  if (switched) {
    const double p = ParameterValue();
    SetRow(step, p);
    if (Switched(step) && Switched(step - 1) && st.code == kCodeContinue &&
        (p < w.windowLow || p > w.windowHigh))
      st.code = kCodeLeftWindow;
  }
  if (!nyquist && Switched(step) == Switched(step - 1) && Switched(step - 1) == Switched(step - 2))
    st.halvings = std::max(st.halvings - 1, 0);
}

void StabNewPoint(int32_t halvings) {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  SwpEntry &e = Entry1();
  const int32_t step = st.sweepStep;
  const bool nyquist = IsOn(Flags().NyqPlot);
  if (e.runWord == 1) {
    st.code = kCodeReductions;
    SetEstimate(step);
    return;
  }
  const double SRD = std::pow(0.5, halvings);
  const double XOLD = e.kind == kProbeKind ? w.probeValue : Row(step);
  const double L = !IsOn(Flags().SWTCON) && !nyquist ? e.stop : w.XLIM;
  double XNEW = 0.0;
  double n = 0.0;
  if (StepMode() == kRatioMode) {
    XNEW = XOLD * std::pow(w.XSTEP, SRD);
    n = std::log(L / XOLD) / (std::log(w.XSTEP) * SRD);
  } else {
    XNEW = XOLD + w.XSTEP * SRD;
    n = (L - XOLD) / (w.XSTEP * SRD);
  }
  const double left = std::isfinite(n) ? std::min(std::abs(n) + 0.999, static_cast<double>(kMaxPathPoints))
                                       : static_cast<double>(kMaxPathPoints);
  SetEstimate(step + static_cast<int32_t>(left));
  if (nyquist) {
    if (StepMode() == kRatioMode) {
      if (Sign(w.XSTEP - 1.0) * (XNEW - w.XLIM) >= -std::abs(w.XLIM) * kEndShare)
        XNEW = w.XLIM;
    } else if (Sign(w.XSTEP) * (XNEW - w.XLIM) >= -std::abs(w.XSTEP) * kEndShare) {
      XNEW = w.XLIM;
    }
  }
  if (e.kind == kToneEntry)
    SetFlag(st.ToneChanged, true);
  if (e.kind == kSourceEntry && e.rfSource != 0 && e.form != kLevelDbm && XNEW < 0.0) {
    XNEW = e.stop;
    st.code = kCodeUnacceptable;
    st.stopParameter = 1;
    e.runWord = 2;
  }
  SetRow(step + 1, XNEW);
  if (e.kind == kProbeKind)
    switchedContinuation().pathValue = XNEW;
  if (Traced(kTraceLevel) && st.pointCounter < kTracedPoints) {
    Trace("IN NEWPT:");
    Trace("SRD =" + common::fmtG(SRD, 14, 6) + "     XSTEP =" + common::fmtG(w.XSTEP, 16, 8));
    Trace("XOLD =" + common::fmtG(XOLD, 16, 8) + "     XNEW =" + common::fmtG(XNEW, 16, 8));
  }
}

void StabSaveVr() {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  const int32_t step = st.sweepStep;
  if (step < 1 || IsOn(Flags().NyqPlot) || IsOn(Flags().SWTCON))
    return;
  if (step == 2) {
    if (StepMode() == kRatioMode) {
      const double first = Row(1);
      w.XSTEP = std::abs(Row(2) / (std::abs(first) < kTinyStep ? kTinyStep : first));
    } else {
      w.XSTEP = Guarded(Row(2) - Row(1));
    }
    if (Traced(kTraceLevel)) {
      Trace("IN SAVEVR:   IPCALC =" + common::fmtI(step, 4));
      Trace("XSTEP =" + common::fmtG(w.XSTEP, 16, 8));
    }
  }
  if (switchedContinuation().kind != kProbeKind)
    return;
  w.DSVSWPrev = w.DSVSW;
  const double p = ProbeOfSolution();
  w.DSVSW = p - w.probeValue;
  w.probeValue = p;
  if (Traced(kTraceLevel))
    Trace("DSVSW =" + common::fmtG(w.DSVSW, 16, 8));
}

void StabSavePoint() {
  HbState &st = hbState();
  StabilityWords &w = Sw();
  const int32_t step = st.sweepStep;
  // While switched the probe's own value is what the next probe step starts from.
  if (IsOn(Flags().SWTCON))
    w.probeValue = ProbeOfSolution();
  if (IsOn(Flags().NyqPlot)) {
    w.TPHDEL += 2.0 * w.phaseChange / (2.0 * common::kPi);
    w.FSWEEP = Row(step);
    const double f1 = st.toneFreq[0];
    if (IsOn(Flags().SSMIXER) && f1 > 0.0)
      w.FSWEEP /= f1;
    stabilityMeasure().measure = w.TPHDEL;
    if (Traced(kRecordTraceLevel))
      Trace(common::fmtI(step, 5) + "  FSWEEP =" + common::fmtG(w.FSWEEP, 12, 5) +
            "     TPHDEL =" + common::fmtG(w.TPHDEL, 12, 5));
    return;
  }
  if (step < 1)
    return;
  const std::array<double, 2> &det = st.jacDet;
  if (step <= 2) {
    if (step == 2) {
      w.direction = Row(2) >= Row(1) ? 1 : -1;
      w.signChangeStep = 0;
    }
    w.prevDet = det;
    return;
  }
  if (IsOn(Flags().stabilitySolve) && !IsOn(hbSampl().UseReduced)) {
    const double d1 = Row(step) - Row(step - 1);
    const double d2 = Row(step - 1) - Row(step - 2);
    const int32_t direction = d1 >= 0.0 && d2 >= 0.0 ? 1 : d1 <= 0.0 && d2 <= 0.0 ? -1 : 0;
    if (det[0] * w.prevDet[0] < 0.0)
      w.signChangeStep = step;
    if (direction != 0 && direction != w.direction && w.signChangeStep > 0 &&
        step - w.signChangeStep < kTurnWithin && w.turnCount < kMaxPathRows) {
      w.turns[static_cast<size_t>(w.turnCount++)] = w.signChangeStep;
      w.signChangeStep = 0;
    }
    w.prevDet = det;
    if (direction != 0)
      w.direction = direction;
    stabilityMeasure().count = w.turnCount;
    if (Traced(kRecordTraceLevel))
      Trace(common::fmtI(step, 5) + "  CALDET = T     DET =" + common::fmtG(det[0], 16, 8) +
            common::fmtG(det[1], 12, 4));
  }
}

} // namespace qjeng
