// HbErrNorm, HbObjFun and the output quantities.
#include "engine/hb/solver/error_norms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/optim.h"
#include "engine/core/services/rel_compare.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kStopped = 1501;
constexpr int32_t kTracedIterations = 2;
constexpr double kMilliwattDb = 30.0;

// Codes whose table values are converted to decibels only when TermValue reads them for a goal;
// the stored output value is left as it is.
constexpr int32_t kDbCodes[] = {kNoiseTwoTone, kMixerOutput, 20};

int32_t DevicePorts() { return hbDims().devicePorts; }
int32_t ExternalPorts() { return hbDims().externalPorts; }
int32_t Lines() { return hbSpectrum().lines; }

// Ports count from 1. Both the run's own count and the array size must hold, since Term indexes
// hbPorts with p - 1 and has no check of its own. ValidLine differs in that it accepts 0, the DC
// line.
bool ValidPort(int32_t p) { return p >= 1 && p <= ExternalPorts() && p <= kMaxHbPorts; }
bool ValidLine(int32_t h) { return h >= 0 && h <= Lines() && h <= kMaxSpectralLines; }

const HbPortTerm &Term(int32_t p) { return hbPorts()[static_cast<size_t>(p - 1)]; }
bool CurrentSourcePort(int32_t p) { return Term(p).flag == kCurrentSourcePort; }

// CK(h, N + p); 0 at DC or outside the arrays.
std::complex<double> PortCurrentAt(int32_t h, int32_t p) {
  // External ports follow the device ports in the linear currents: with 4 device ports, external
  // port 1 is index 5.
  const int32_t i = DevicePorts() + p;
  if (h < 1 || h > kMaxSpectralLines || i < 1 || i > kMaxLinPorts)
    return {};
  return hbLinCurrents().CK(h, i);
}

// An infinite mismatch enters the sums as kNormCap, so a diverging trial point still gives a
// number to compare.
double Capped(double magnitude) { return std::min(magnitude, kNormCap); }

double TenLog(double v) { return 10.0 * std::log10(v); }

std::string FormatValue(double v) { return common::fmtE(v, 15, 6); }
std::string FormatValue(std::complex<double> v) {
  return "(" + common::fmtE(v.real(), 15, 6) + "," + common::fmtE(v.imag(), 15, 6) + ")";
}

void TraceCurrents() {
  const int32_t N = DevicePorts();
  const int32_t H = Lines();
  ReportLine("C0(L),CK(K,L):");
  auto index = [](int32_t k, int32_t j) { return std::to_string(k) + "," + std::to_string(j); };
  for (int32_t j = 1; j <= N; ++j)
    ReportLine("C0(" + std::to_string(j) + ") =" + FormatValue(hbLinCurrents().C0(j)));
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t j = 1; j <= N; ++j)
      ReportLine("CK(" + index(k, j) + ") =" + FormatValue(hbLinCurrents().CK(k, j)));
  for (int32_t j = 1; j <= N; ++j)
    ReportLine("CNL0(" + std::to_string(j) + ") =" + FormatValue(portCurrent().at(j).dc));
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t j = 1; j <= N; ++j)
      ReportLine("CNLK(" + index(k, j) + ") =" + FormatValue(portCurrent().at(j).line(k)));
}

// While this holds, NlOutVal returns at once and the outputs keep the values of an earlier
// evaluation.
bool OutputsFrozen() {
  const AnalysisFlags &af = analysisFlags();
  return IsOn(af.dcAnnotation) || (IsOn(af.OSCFLAG) && IsOn(af.OscProbeMode));
}

// The value of a goal term's output, in decibels for the power-like codes of the set-up.
double TermValue(const GoalTerm &term) {
  OutputQuantityTable &out = outputQuantityTable();
  const int32_t q = std::abs(term.output);
  // An index outside the table reads as unavailable, which HbObjFun reports as an error at
  // iteration 0.
  if (q < 1 || q > out.count || q > kMaxOutputs)
    return kUnavailable;
  double v = out.value(q);
  const OutputQuantity &o = out.at(q);
  if (o.unit == kUnitDecibel &&
      std::find(std::begin(kDbCodes), std::end(kDbCodes), o.code) != std::end(kDbCodes))
    v = TenLog(std::max(v, kGoalDbFloor));
  return v;
}

// Positive is the amount by which a goal is missed; for the one-sided relations a negative result
// is the margin of a goal that is met, which HbObjFun cuts to 0. For a range, target is the lower
// bound: with target 2 and upper 5, v = 6 gives 1, v = 1 gives 1 and v = 3 gives 0.
double GoalError(const GoalTerm &term, double v) {
  switch (term.relation) {
  case kGoalEqual:
    return std::abs(v - term.target);
  case kGoalAbove:
    return term.target - v;
  case kGoalBelow:
    return v - term.target;
  case kGoalRange:
    if (v > term.upper)
      return v - term.upper;
    if (v < term.target)
      return term.target - v;
    return 0.0;
  default:
    return 0.0;
  }
}

// The generalised least-p-th combination of the terms first..last.
double LeastPth(const std::array<double, kMaxGoalTerms> &T, int32_t first, int32_t last, double p) {
  double M = -kUnavailable;
  for (int32_t k = first; k <= last; ++k)
    M = std::max(M, T[static_cast<size_t>(k - 1)]);
  double sum = 0.0;
  // With at least one missed goal only the positive terms count. Dividing by the largest, M, keeps
  // each power between 0 and 1, so a large p cannot overflow. Terms 3 and 4 with p = 2: M = 4, the
  // sum is 0.5625 + 1 and the result is 4 x 1.25 = 5.
  if (M > 0.0) {
    for (int32_t k = first; k <= last; ++k)
      if (const double t = T[static_cast<size_t>(k - 1)]; t > 0.0)
        sum += std::pow(t / M, p);
    return M * std::pow(sum, 1.0 / p);
  }
  if (M == 0.0)
    return 0.0;
  // All terms are negative here, so none is zero and the negative power is defined. Terms -1 and
  // -2 with p = 1 give a sum of 1.5 and a result of -0.667.
  for (int32_t k = first; k <= last; ++k)
    sum += std::pow(-T[static_cast<size_t>(k - 1)], -p);
  return -std::pow(sum, -1.0 / p);
}

// The RF source of port p at exactly line h; 0 when there is none.
int32_t SourceAtLine(int32_t h, int32_t p) {
  RfSourceValues &src = rfSourceValues();
  for (int32_t s = 1; s <= src.count(); ++s)
    if (src.at(s).port == p && src.at(s).line == h)
      return s;
  return 0;
}

double PowerDb(double v) { return v <= 0.0 ? kMinusInfinityDb : TenLog(v); }
// kUnavailable passes through unconverted, because readers recognise it by exact comparison.
double RatioDb(double v) {
  if (v == kUnavailable)
    return v;
  return v == 0.0 ? kMinusInfinityDb : TenLog(v);
}

void Reflection(int32_t q, const OutputQuantity &o) {
  OutputQuantityTable &out = outputQuantityTable();
  const bool db = o.unit == kUnitDecibel;
  std::complex<double> Z;
  PortImped(o.h1, o.p1, Z);
  const std::complex<double> Zs = Term(o.p1).value;
  // gamma would divide by nearly zero. This also catches a port without a source at the line:
  // PortImped then returns -Zs and the sum is 0.
  if (std::abs(Z + Zs) < kReflectionPole) {
    out.value(q) = db ? kMinusInfinityDb : kUnavailable;
    return;
  }
  // PortImped gives kUnavailable when the port state is zero; gamma then stays 1, full reflection.
  // At a current-source port Z and Zs are admittances, which is why the difference is taken the
  // other way round.
  std::complex<double> gamma{1.0, 0.0};
  if (Z.real() != kUnavailable)
    gamma = CurrentSourcePort(o.p1) ? (Zs - Z) / (Z + Zs) : (Z - Zs) / (Z + Zs);
  const double mag = std::abs(gamma);
  out.OutMag[static_cast<size_t>(q - 1)] = mag;
  out.OutPhase[static_cast<size_t>(q - 1)] = mag != 0.0 ? std::arg(gamma) * common::kDegPerRad : 0.0;
  const double v = mag * mag;
  // In decibels the value is a return loss, positive for a magnitude below 1: magnitude 0.1 gives
  // 0.01, hence 20. No reflection at all would be an infinite loss, so it is marked unavailable.
  out.value(q) = !db ? v : (v == 0.0 ? kUnavailable : -TenLog(v));
}

// The large-signal transmission ratio b1/a2 of a gain output from power waves.
void GainWaves(int32_t q, const OutputQuantity &o, int32_t s2) {
  OutputQuantityTable &out = outputQuantityTable();
  RfSourceValues &src = rfSourceValues();
  const std::complex<double> sigma1 = std::sqrt(Term(o.p1).value);
  const std::complex<double> sigma2 = std::sqrt(Term(o.p2).value);
  const double sign = CurrentSourcePort(o.p2) ? -1.0 : 1.0;
  // The incident wave is half the source over the root of the reference impedance: E = 10 and 50
  // ohms give 5 / 7.07 = 0.707.
  const std::complex<double> a2 = sign * 0.5 * src.at(s2).E / sigma2;
  // The outgoing wave is E / (2 sqrt Z) - sqrt(Z) I; the source part is added only if the port has
  // a source in the same line group.
  std::complex<double> b1 = -sigma1 * PortCurrentAt(o.h1, o.p1);
  if (const int32_t s1 = PortIndex(o.h1, o.p1); s1 > 0)
    b1 += sign * 0.5 * src.at(s1).E / sigma1;
  const size_t i = static_cast<size_t>(q - 1);
  if (std::abs(a2) == 0.0 || !std::isfinite(std::abs(sigma2)) || std::abs(sigma1) == 0.0) {
    out.OutMag[i] = 0.0;
    out.OutPhase[i] = 0.0;
    return;
  }
  const std::complex<double> ratio = b1 / a2;
  out.OutMag[i] = std::abs(ratio);
  out.OutPhase[i] = out.OutMag[i] != 0.0 ? std::arg(ratio) * common::kDegPerRad : 0.0;
}

} // namespace

// Takes the root of the summed squares of device current minus linear current over the device
// ports, with the user elements' own residuals added. The linear and device currents must be up to
// date before the call. HbResVec builds its residual from the same terms, and with a divisor of 1
// its sum of squares equals the error squared, so a term changed here must change there too.
void HbErrNorm(int32_t final, int32_t &status) {
  status = 0;
  HbResid &r = hbResid();
  const int32_t N = DevicePorts();
  const int32_t H = Lines();
  const HbUserElements &user = hbUserElements();
  double S = 0.0;
  r.EDC = 0.0;
  // In probe-only mode the DC terms are left out and EDC stays 0. Otherwise EDC is the root of the
  // sum so far, which is why DC comes before the lines; it is not divided by ErrNormDiv.
  if (!ProbeOnlyMode()) {
    for (int32_t j = 1; j <= N; ++j) {
      const double t = Capped(std::abs(portCurrent().at(j).dc - hbLinCurrents().C0(j)));
      S += t * t;
    }
    for (double a : user.auxDc) {
      const double t = Capped(std::abs(a));
      S += t * t;
    }
    S = std::min(S, kNormCap);
    r.EDC = std::sqrt(S);
  }
  // For an oscillator, the mismatch at the reference line is divided by the amplitude scale; the
  // other lines and DC are not scaled.
  const bool scaled = OscScaleApplies();
  const double sigma = scaled ? OscAmplitudeScale() : 1.0;
  const int32_t refLine = oscSearchState().OscRefLine;
  for (int32_t j = 1; j <= N; ++j)
    for (int32_t k = 1; k <= H; ++k) {
      std::complex<double> e = portCurrent().at(j).line(k) - hbLinCurrents().CK(k, j);
      if (scaled && k == refLine)
        e /= sigma;
      const double t = Capped(std::abs(e));
      S += t * t;
    }
  for (const auto &aux : user.auxLines)
    for (int32_t k = 1; k <= H; ++k) {
      std::complex<double> e = aux[static_cast<size_t>(k - 1)];
      if (scaled && k == refLine)
        e /= sigma;
      const double t = Capped(std::abs(e));
      S += t * t;
    }
  S = std::min(S, kNormCap);
  // A divisor that is zero or negative counts as 1.
  const double divisor = r.ErrNormDiv > 0.0 ? r.ErrNormDiv : 1.0;
  r.error = std::sqrt(S) / divisor;
  OutputQuantityTable &out = outputQuantityTable();
  // Output 1 is the error itself, so the refresh below starts at 2.
  out.value(1) = r.error;

  if (TracePoint() && hbState().iterationCounter <= kTracedIterations && !IsOn(analysisFlags().dcAnnotation))
    TraceCurrents();

  // A nonzero final skips the outputs unless an optimisation is running, whose goals read them.
  // The loop ends at the first failing output.
  if (final == 0 || IsOn(analysisFlags().OPTIMFLAG))
    for (int32_t q = 2; q <= std::min(out.count, kMaxOutputs) && status == 0; ++q)
      NlOutVal(q, status);
}

// Turns the goal terms into the single objective F, reading the outputs HbErrNorm has refreshed.
// status is not cleared here, so the caller must set it beforehand.
void HbObjFun(const RunOptions &options, int32_t &status) {
  HbGoalTab &goals = hbGoalTab();
  HbResid &r = hbResid();
  const int32_t G = std::clamp(goals.count, 0, kMaxGoalTerms);
  int32_t first = 1;
  int32_t last = G;
  // The selector gives term 1 alone, all terms, or the goals from term 2 on. With the last choice
  // and a count of 1 the range is empty and F becomes 0.
  if (goals.selector == kTermsErrorOnly)
    last = std::min(G, 1);
  else if (goals.selector != kTermsAll)
    first = 2;
  const bool empty = first > last;

  // Tested only at iteration 0, and on the magnitude, so either sign of kUnavailable counts. The
  // return leaves T and F as they were.
  if (hbState().iterationCounter == 0 && !empty)
    for (int32_t k = first; k <= last; ++k)
      if (std::abs(TermValue(goals.at(k))) == kUnavailable) {
        common::MsgRptI(mk::kHbOutputUnavailable, common::kSevError, common::kModeDeliver);
        // A stop already recorded must not be overwritten by the general failure code.
        if (status != kStopped)
          status = -1;
        return;
      }

  for (int32_t k = first; k <= last; ++k) {
    const GoalTerm &term = goals.at(k);
    const double v = TermValue(term);
    double &T = r.T[static_cast<size_t>(k - 1)];
    // Term 1 enters as its plain value, with no target or weight.
    if (k == 1) {
      T = v;
      continue;
    }
    T = GoalError(term, v);
    // A goal that is met adds nothing. Missed by 3 with weight 2 and Dw 4, it adds 1.5.
    T = T < 0.0 ? 0.0 : T * term.weight / static_cast<double>(goals.Dw);
  }
  const double p = std::max(1.0, options.pth);
  // A lone term 1 is passed on exactly, without the rounding of the power and root.
  if (empty)
    r.F = 0.0;
  else if (first == 1 && last == 1)
    r.F = r.T[0];
  else
    r.F = LeastPth(r.T, first, last, p);
}

// Finds the first source of the port in the line group of h, where SourceAtLine needs the exact
// line. Sources at DC are passed over, and -1 means none, so callers test for an index below 1.
int32_t PortIndex(int32_t h, int32_t p) {
  RfSourceValues &src = rfSourceValues();
  const int32_t group = LineGroup(h);
  for (int32_t s = 1; s <= src.count(); ++s) {
    const RfSourceValue &v = src.at(s);
    if (v.port == p && v.line >= 1 && LineGroup(v.line) == group)
      return s;
  }
  return -1;
}

void DcPortPowers() {
  DcSupplyTable &supplies = dcSupplyTable();
  // Clearing the table first starts PDCT from 0 and drops the values of ports no longer driven.
  supplies = DcSupplyTable{};
  const BiasSourceTable &bias = biasSourceTable();
  const int32_t ports = std::min(ExternalPorts(), kMaxBiasSources);
  for (int32_t p = 1; p <= ports && DevicePorts() + p <= kMaxLinPorts; ++p) {
    // x is the port's DC state: the current into the circuit at a port driven through its
    // impedance, the voltage at a current-source port (whose termination is an admittance).
    const double x = hbLinCurrents().C0(DevicePorts() + p);
    // Beyond the cap the square is held, so a runaway state cannot overflow the power.
    const double x2 = std::abs(x) >= kSupplyCurrentCap ? kSupplyCurrentCap * kSupplyCurrentCap : x * x;
    const double E = Term(p).dc;
    DcSupply &s = supplies.at(p);
    // Power leaving the circuit. A voltage-source port with E = 5, R = 40 and x = 0.01 gives 0.004
    // - 0.05 = -0.046, so the circuit takes in 46 mW.
    s.out = Term(p).value.real() * x2 + (CurrentSourcePort(p) ? E * x : -E * x);
    // Every port gets its out power, but only those listed as bias sources count as supplies and
    // add to PDCT.
    const auto last = bias.port.begin() + std::clamp(bias.count, 0, kMaxBiasSources);
    if (std::find(bias.port.begin(), last, p) == last)
      continue;
    s.PDC = std::abs(E * x);
    supplies.PDCT += s.PDC;
  }
}

// Power out of the circuit at a port. For h of 0 or less it is read from the table DcPortPowers
// filled, so that must have run for the present currents.
double PortPower(int32_t h, int32_t p) {
  if (h <= 0) {
    if (p < 1 || p > kMaxBiasSources)
      return 0.0;
    return dcSupplyTable().at(p).out;
  }
  if (!ValidPort(p))
    return 0.0;
  const std::complex<double> I = PortCurrentAt(h, p);
  const std::complex<double> Zs = Term(p).value;
  const int32_t s = PortIndex(h, p);
  // Without a source the power is what the termination absorbs: 50 ohms at 0.1 A peak gives 0.25
  // W.
  if (s < 1)
    return 0.5 * std::real(Zs * I * std::conj(I));
  const RfSourceValue &src = rfSourceValues().at(s);
  const std::complex<double> E = CurrentSourcePort(p) ? -src.E : src.E;
  const std::complex<double> V = E - Zs * I;
  // With a source it is the available power less what the circuit takes in. E = 10, 50 ohms and I
  // = 0.1 give V = 5 and 0.25 W taken in; with PAV = 0.25 nothing comes back.
  return src.PAV - 0.5 * std::real(V * std::conj(I));
}

void PortImped(int32_t h, int32_t p, std::complex<double> &Z) {
  const std::complex<double> I = PortCurrentAt(h, p);
  if (!ValidPort(p) || RelEq(std::abs(I), 0.0)) {
    Z = {kUnavailable, 0.0};
    return;
  }
  const int32_t s = SourceAtLine(h, p);
  std::complex<double> E = s > 0 ? rfSourceValues().at(s).E : std::complex<double>{};
  if (CurrentSourcePort(p))
    E = -E;
  // The source sees Zs in series with the port, so E = 10, I = 0.1 and Zs = 50 leave 50. At a
  // current-source port the same formula yields an admittance.
  Z = E / I - Term(p).value;
}

void NlOutVal(int32_t q, int32_t &status) {
  status = 0;
  OutputQuantityTable &out = outputQuantityTable();
  // Leaves the stored value untouched rather than marking it unavailable.
  if (OutputsFrozen() || q < 1 || q > out.count || q > kMaxOutputs)
    return;
  const OutputQuantity o = out.at(q);
  double &value = out.value(q);
  const bool db = o.unit == kUnitDecibel;
  // Relies on the numeric order of the codes: one placed between these two gets the port and line
  // checks as well.
  const bool needsFirst = o.code >= kPortPower && o.code <= kAddedEfficiency;
  const bool needsSecond = o.code == kGain || o.code == kAddedEfficiency;
  if ((needsFirst && (!ValidPort(o.p1) || !ValidLine(o.h1))) ||
      (needsSecond && (!ValidPort(o.p2) || !ValidLine(o.h2))) ||
      (o.code == kLineFrequency && !ValidLine(o.h1))) {
    value = kUnavailable;
    return;
  }
  const double PDCT = dcSupplyTable().PDCT;
  switch (o.code) {
  case kPortPower: {
    const double v = PortPower(o.h1, o.p1);
    // Watts become dBm: 0.001 W is -30 + 30 = 0.
    value = db ? (v <= 0.0 ? kMinusInfinityDb : TenLog(v) + kMilliwattDb) : v;
    return;
  }
  case kHarmonicRatio: {
    double S = 0.0;
    const int32_t own = LineGroup(o.h1);
    // Starts at 1, so DC power is not part of the sum.
    for (int32_t i = 1; i <= LineGroupCount(); ++i)
      if (i != own)
        S += PortPower(i, o.p1);
    const double v = S == 0.0 ? kUnavailable : PortPower(o.h1, o.p1) / S;
    value = db ? RatioDb(v) : v;
    return;
  }
  case kReflection:
    Reflection(q, o);
    return;
  case kEfficiency: {
    const double v = PDCT == 0.0 ? kUnavailable : PortPower(o.h1, o.p1) / PDCT;
    value = db ? RatioDb(v) : v;
    return;
  }
  case kGain: {
    const int32_t s2 = PortIndex(o.h2, o.p2);
    const size_t i = static_cast<size_t>(q - 1);
    if (s2 < 1) {
      value = kUnavailable;
      out.OutMag[i] = 0.0;
      out.OutPhase[i] = 0.0;
      return;
    }
    const double PAV = rfSourceValues().at(s2).PAV;
    const double v = PAV == 0.0 ? kUnavailable : PortPower(o.h1, o.p1) / PAV;
    value = !db || v == kUnavailable ? v : PowerDb(v);
    GainWaves(q, o, s2);
    return;
  }
  case kAddedEfficiency: {
    const int32_t s2 = PortIndex(o.h2, o.p2);
    if (s2 < 1 || PDCT == 0.0) {
      value = kUnavailable;
      return;
    }
    // PortPower at the driven port is PAV less the power taken in, so the two input terms together
    // subtract only the absorbed power. Output 1, PAV 0.2, returned 0.05 and PDCT 2 give 0.85 / 2
    // = 0.425. The result stays a plain ratio even when the unit is decibel.
    value = (PortPower(o.h1, o.p1) - rfSourceValues().at(s2).PAV + PortPower(o.h2, o.p2)) / PDCT;
    return;
  }
  case kLineFrequency:
    value = hbSpectrum().LineFreq[static_cast<size_t>(o.h1)];
    return;
  // Codes without a case keep the value the table already holds.
  default:
    return;
  }
}

} // namespace qjeng
