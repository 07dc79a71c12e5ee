// The large-signal sources by port and harmonic.
#include "engine/hb/setup/hb_sources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/setup/nl_outputs.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Turns the circuit's source entries into DC values at ports and RF sources on spectral lines.
// SourceSetup::run clears the last set-up, then reads the entries one by one and hands them to
// place, which fixes the port's source kind and termination, finds the spectral line and passes
// the entry to placeDc or placeRf. Steps that need the whole set follow: the coincidence warning,
// the remaining terminations and the stability checks. A refused source marks the run as failed
// but the loop goes on, so one run can report several faults. The spectral plan and port
// terminations must exist beforehand.
constexpr int32_t kReportUnit = 8;
// The listing needs a verbosity above this, so it starts at 6.
constexpr int32_t kVerboseListing = 5;
constexpr int32_t kOscDesignType = 15;
// Half-width in dB of the default optimisation range: 10 dBm gives 4 to 16 dBm. Levels in other
// units use the two factors below, so 2 V gives 0.5 to 8 V.
constexpr double kDefaultDbmSpan = 6.0;
constexpr double kDefaultLowFactor = 0.25;
constexpr double kDefaultHighFactor = 4.0;
constexpr int32_t kSourceSubkindRf = 1;

void Report(int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) {
  common::MsgRptD(key, common::kSevError, common::kModeDeliver, common::kAbsentText, common::kAbsentText, i1,
                  i2);
}

// A source's harmonic indices as the file gives them ("1", "1 -1", ...), trailing zeros left out.
std::string IndicesText(const LineIndices &k) {
  size_t n = k.size();
  // Stops at one index, so {0, 0, 0} still prints "0"; a leading zero stays as well, and {0, 1, 0}
  // prints "0 1".
  while (n > 1 && k[n - 1] == 0)
    --n;
  std::string text;
  for (size_t t = 0; t < n; ++t)
    text += (t > 0 ? " " : "") + std::to_string(k[t]);
  return text;
}

bool IsFixed(int32_t valueKind) { return valueKind == 1; }
bool IsSwept(int32_t valueKind) { return valueKind == 2 || valueKind == 3; }
// -1 takes default limits around the value, -2 brings its own; optimisedLimits tells them apart.
bool IsOptimised(int32_t valueKind) { return valueKind == -1 || valueKind == -2; }
bool IsPower(int32_t unit) { return unit == kLevelWatts || unit == kLevelDbm; }

// Ports count from 1 and p is not checked here; place refuses a port outside 1..NP_ before this is
// reached.
HbPortTerm &Port(int32_t p) { return hbPorts()[static_cast<size_t>(p - 1)]; }

// Gives -1 for a line outside the table, including the negative result of HrmIndex for indices the
// plan does not hold. A result of 0 means that the line falls on DC.
int32_t DistinctLine(int32_t line) {
  return line >= 0 && line <= kMaxSpectralLines ? hbSpectrum().LineMap[static_cast<size_t>(line)] : -1;
}

class SourceSetup {
public:
  // NP_ is held to the size of the port table and NT_ to NP_, so loops up to either stay inside
  // hbPorts() whatever the scan recorded.
  SourceSetup()
      : NP_(std::clamp(nlScan().outerPorts, 0, kMaxHbPorts)), NT_(std::min(nlScan().circuitPorts, NP_)),
        af_(analysisFlags()) {}

  void run(int32_t &status);

private:
  void clear();
  bool place(const NexcSource &src);
  bool setKind(const NexcSource &src);
  bool passedOver(const NexcSource &src, bool rf) const;
  bool placeDc(const NexcSource &src);
  bool placeRf(const NexcSource &src);
  // A message about the source being placed: at its level's field of the NEXC block when the
  // reader kept it.
  void report(int32_t key, int32_t i1 = common::kAbsentInt, int32_t i2 = common::kAbsentInt) const;
  bool optimisedLimits(const NexcSource &src, double R, std::array<double, 2> &limits);
  void warnCoincident() const;
  void convertRemaining();
  bool stabilityChecks() const;
  void listing() const;

  // Must stay declared before NT_: members are initialised in declaration order and NT_ is
  // computed from NP_.
  const int32_t NP_;
  const int32_t NT_;
  const AnalysisFlags &af_;
  // 0 until the first source with more than one value; later sources with more than one value must
  // match it.
  int32_t sweptLength_ = 0;
  // Counts sources whose sweep entry was accepted, DC and RF together, for stabilityChecks.
  int32_t sweptSources_ = 0;
  bool failed_ = false;
  int32_t source_ = 0; // the number of the source being placed
};

// Finds the place by source_, so run must set that number before anything about the source is
// reported. Without a kept place the message goes out through the plain Report.
void SourceSetup::report(int32_t key, int32_t i1, int32_t i2) const {
  const std::vector<std::pair<int32_t, ReaderPlace>> &places = cktReader().sourceAt;
  const auto at =
      std::find_if(places.begin(), places.end(), [&](const auto &p) { return p.first == source_; });
  if (at == places.end()) {
    Report(key, i1, i2);
    return;
  }
  std::vector<common::MessageArg> args;
  for (const int32_t i : {i1, i2})
    if (i != common::kAbsentInt)
      args.push_back(common::MessageArg::Int(i));
  ReportAtPlace(at->second, key, args);
}

// Lets a repeated set-up replace the previous sources instead of adding to them. Tone sweeps
// belong to another step and have to survive.
void SourceSetup::clear() {
  biasSourceTable() = BiasSourceTable{};
  ClearRfEntries();
  SwpTab &sw = swpTab();
  int32_t kept = 0;
  // Packs the entries in place: kept is at most j, so no entry is overwritten before it is read.
  // Tone, source, tone becomes tone, tone with a count of 2.
  for (int32_t j = 0; j < std::clamp(sw.count, 0, kMaxSweepEntries); ++j)
    if (sw.entries[static_cast<size_t>(j)].kind != kSourceEntry)
      sw.entries[static_cast<size_t>(kept++)] = sw.entries[static_cast<size_t>(j)];
  for (int32_t j = kept; j < kMaxSweepEntries; ++j)
    sw.entries[static_cast<size_t>(j)] = SwpEntry{};
  sw.count = kept;
  sw.sourceCount = 0;
  hbCtl().sourceWord = 0;
  nlPortWords().loPort = 0;
  hbState().classFrozen = 0; // the linear subnetwork classifies its source ports afresh
  for (int32_t p = 1; p <= NP_; ++p) {
    HbPortTerm &t = Port(p);
    t.state = kNoSourceState;
    t.flag = 0;
    t.dc = 0.0;
    t.dcOptimised = 0;
  }
}

// The first source at a port decides its kind, and a source of the other kind is refused. The
// termination is converted just while the flag is still 0, so a second source of the same kind
// does not invert it again. At a current source 50 ohm becomes 0.02 S.
bool SourceSetup::setKind(const NexcSource &src) {
  const int32_t p = src.port;
  HbPortTerm &t = Port(p);
  if (src.unitKind == kLevelAmperes) {
    if (t.flag == kVoltageSourcePort) {
      report(mk::kSrcKindClash, p);
      return false;
    }
    if (p <= NT_ && t.flag == 0)
      t.value = CurrentSourceTerm(t.value);
    t.flag = kCurrentSourcePort;
    return true;
  }
  if (t.flag == kCurrentSourcePort) {
    report(mk::kSrcKindClash, p);
    return false;
  }
  // A real part of zero or less marks an admittance: -0.02 becomes 50 ohm. A positive real part is
  // already an impedance and stays.
  if (p <= NT_ && t.flag == 0 && t.value.real() <= 0.0)
    t.value = ImpedanceOfAdmittance(t.value);
  t.flag = kVoltageSourcePort;
  return true;
}

// Decides whether the analysis leaves a source out without an error. A linearised run drops the RF
// sources. A noise or mixer run with lines above DC keeps first-tone sources alone: {1, 0, 0} is
// placed, {0, 1, 0} is passed over. With a DC-only plan it drops the RF sources too.
bool SourceSetup::passedOver(const NexcSource &src, bool rf) const {
  const bool otherTones = src.k[1] != 0 || src.k[2] != 0;
  const bool smallSignal = (IsOn(af_.NOISEFLAG) && !IsOn(af_.LinSSAna)) || IsOn(af_.SSMIXER);
  const bool linesAboveDc = hbSpectrum().lines > 0;
  if (IsOn(af_.LinSSAna) && rf)
    return true;
  if (rf && !linesAboveDc && smallSignal)
    return true;
  if (hbCtl().IMD == kOscDesignType && IsOn(af_.OSCDESIGN) && otherTones)
    return true;
  return smallSignal && linesAboveDc && otherTones;
}

bool SourceSetup::placeDc(const NexcSource &src) {
  const int32_t p = src.port;
  HbPortTerm &t = Port(p);
  // Taken by a DC or an RF source alike, so a DC source needs the port to itself.
  if (t.state != kNoSourceState) {
    report(mk::kSrcTwoAtPort, p);
    return false;
  }
  BiasSourceTable &bias = biasSourceTable();
  if (bias.count >= kMaxBiasSources) {
    report(mk::kSrcDcFull, kMaxBiasSources);
    return false;
  }
  t.state = 0;
  // The count is raised here, so below it is the source's number from 1: the first DC source sits
  // in port[0] and is swept as 1.
  bias.port[static_cast<size_t>(bias.count++)] = p;
  t.dc = src.value;
  if (IsSwept(src.valueKind)) {
    int32_t st = 0;
    AddSrcSweep(bias.count, 0, src.valueKind, src.lower, src.upper, src.count, src.unitKind, src.position,
                st);
    if (st != 0)
      return false;
    ++sweptSources_;
  } else if (IsOptimised(src.valueKind)) {
    t.dcOptimised = -1;
  }
  return true;
}

// Returns the range as source amplitudes. The checks run first, in the source's own unit, so the
// limits compare directly with src.value. For 10 dBm at 50 ohm and kind -1, 4 and 16 dBm become
// about 1.002 and 3.990.
bool SourceSetup::optimisedLimits(const NexcSource &src, double R, std::array<double, 2> &limits) {
  const bool dbm = src.unitKind == kLevelDbm;
  double lower = src.lower;
  double upper = src.upper;
  if (src.valueKind == -1) {
    lower = dbm ? src.value - kDefaultDbmSpan : kDefaultLowFactor * src.value;
    upper = dbm ? src.value + kDefaultDbmSpan : kDefaultHighFactor * src.value;
  }
  bool ok = true;
  if (lower < 0.0 && !dbm) {
    report(mk::kSrcNegative, src.port);
    ok = false;
  }
  // Equal limits are refused too, so a default range around 0 V, which is 0 to 0, does not pass.
  if (upper <= lower) {
    report(mk::kSrcLimitsOrder, src.port);
    ok = false;
  }
  // A value exactly on a limit passes. Limits 2 to 0.5 around 1 fail here as well as above, giving
  // two messages.
  if (src.value < lower || src.value > upper) {
    report(mk::kSrcOutsideLimits, src.port);
    ok = false;
  }
  // dBm needs both steps, first to watts and then to amplitude; watts need just the second. R is
  // positive here because placeRf has refused power levels without resistance.
  if (dbm) {
    lower = DbmToWatts(lower);
    upper = DbmToWatts(upper);
  }
  if (IsPower(src.unitKind)) {
    lower = AmplitudeOfPower(lower, R);
    upper = AmplitudeOfPower(upper, R);
  }
  limits = {lower, upper};
  return ok;
}

bool SourceSetup::placeRf(const NexcSource &src) {
  const int32_t p = src.port;
  HbPortTerm &t = Port(p);
  // State 0 means a DC source. RF sources entered before have raised the state to a line number,
  // so several of them can share a port.
  if (t.state == 0) {
    report(mk::kSrcTwoAtPort, p);
    return false;
  }
  if (t.state == kNoSourceState)
    t.state = 0;
  const double R = t.value.real();
  // Turning power into amplitude takes the port's resistance, so a purely reactive termination
  // cannot carry such a level. Written with a negation, the test refuses NaN as well.
  if (IsPower(src.unitKind) && !(R > 0.0)) {
    report(mk::kSrcNoResistance, p);
    return false;
  }
  RfSourceTable &rf = rfSourceTable();
  rf.lastPort = p;
  // The port of the latest large-signal source is the LO port of the noise temperatures.
  nlPortWords().loPort = p;
  const bool dbm = src.unitKind == kLevelDbm;
  std::array<double, 2> limits{src.value, src.value};
  bool ok = true;
  if (IsFixed(src.valueKind)) {
    if (src.value < 0.0 && !dbm) {
      report(mk::kSrcNegative, p);
      ok = false;
    }
  } else if (IsOptimised(src.valueKind)) {
    ok = optimisedLimits(src, R, limits);
  } else if (IsSwept(src.valueKind)) {
    if ((src.lower < 0.0 || src.upper < 0.0) && !dbm) {
      report(mk::kSrcNegative, p);
      ok = false;
    }
  }
  if (!ok)
    return false;
  // The three lists grow together and share the source number as index. Nothing is added for a
  // level refused above, so that source takes no number. The 0 is a placeholder that entering the
  // levels fills.
  rf.sourceFirst.push_back(0);
  rf.optimised.push_back(IsOptimised(src.valueKind) ? -1 : 0);
  rf.limits.push_back(limits);
  const auto i = static_cast<int32_t>(rf.sourceFirst.size());
  if (IsSwept(src.valueKind)) {
    int32_t st = 0;
    AddSrcSweep(i, kSourceSubkindRf, src.valueKind, src.lower, src.upper, src.count, src.unitKind,
                src.position, st);
    if (st != 0)
      return false;
    ++sweptSources_;
  }
  // The zeros are not levels: the two "own" units ask for the level and phase the source itself
  // gives.
  return EnterSourceValue(0.0, kLevelOwn, 0.0, kPhaseOwn, i) == 0;
}

bool SourceSetup::place(const NexcSource &src) {
  if (src.port < 1 || src.port > NP_) {
    report(mk::kSrcPortRange, src.port, NT_);
    return false;
  }
  bool ok = true;
  // A single value does not count as a sweep length. A mismatch fails the source but lets the
  // placing go on, so further faults still show.
  if (src.count > 1) {
    if (sweptLength_ == 0) {
      sweptLength_ = src.count;
    } else if (src.count != sweptLength_) {
      report(mk::kSrcSweepLengths);
      ok = false;
    }
  }
  // Comes before passedOver, so a source that the analysis leaves out still fixes its port's kind
  // and termination.
  if (!setKind(src))
    return false;
  int32_t line = HrmIndex(src.k[0], src.k[1], src.k[2]);
  const bool offDc = src.k != LineIndices{0, 0, 0};
  // Indices off the plan count as RF, while indices whose line coincides with DC are placed as DC.
  const bool rf = offDc && (line < 0 || DistinctLine(line) != 0);
  // Asked before the missing-line check, so a source this analysis ignores may lie off the plan
  // without failing the run.
  if (passedOver(src, rf)) {
    // The linearised analyses work about the DC operating point: a drive there is left out, and
    // the user is told.
    if (rf && IsOn(af_.LinSSAna))
      common::msg_report_key_plain(common::kSevWarning, mk::kSrcLinearisedLeftOut, src.port,
                                   IndicesText(src.k));
    return ok;
  }
  if (line < 0 && rf) {
    // A line the plan does not hold (in a multi-tone oscillator run, also with the indices
    // negated): the source would drive nothing and shift the numbering of the sources after it.
    report(mk::kSrcNoLine, src.port);
    return false;
  }
  // Placing stands first in the condition, so it happens even when the sweep length has already
  // failed.
  return (rf ? placeRf(src) : placeDc(src)) && ok;
}

// Compares entries in pairs after mapping them to distinct lines, so three sources on one line
// give three warnings. DC and unmapped lines are left out by a > 0.
void SourceSetup::warnCoincident() const {
  if (IsOn(circuit().ProbeMode))
    return;
  const RfSourceValues &rf = rfSourceValues();
  for (int32_t i = 1; i <= rf.count(); ++i)
    for (int32_t j = i + 1; j <= rf.count(); ++j) {
      const int32_t a = DistinctLine(rf.sources[static_cast<size_t>(i - 1)].line);
      const int32_t b = DistinctLine(rf.sources[static_cast<size_t>(j - 1)].line);
      if (a > 0 && a == b)
        common::MsgRptD(mk::kSrcCoincident, common::kSevWarning, common::kModeDeliver, LineIndicesText(a));
    }
}

void SourceSetup::convertRemaining() {
  for (int32_t p = 1; p <= NT_; ++p) {
    HbPortTerm &t = Port(p);
    // The flag test keeps ports with a source out: a reactive voltage port already turned to -100j
    // ohm has real part 0 and would be inverted back.
    if (t.flag == 0 && t.value.real() <= 0.0)
      t.value = ImpedanceOfAdmittance(t.value);
  }
}

// A plain stability run needs a sweep of tones or of one source, not both; a Nyquist run accepts
// no swept source. The plain Report is used because the fault belongs to no single source.
bool SourceSetup::stabilityChecks() const {
  if (!IsOn(af_.Stability))
    return true;
  int32_t key = 0;
  if (!IsOn(af_.NyqPlot)) {
    const int32_t tones = swpTab().toneCount;
    if (tones > 0 && sweptSources_ > 0)
      key = mk::kStabSweepBoth;
    else if (sweptSources_ >= 2)
      key = mk::kStabSweepTwo;
    else if (tones == 0 && sweptSources_ == 0)
      key = mk::kStabSweepNone;
  } else if (sweptSources_ > 0) {
    key = mk::kStabNyquistSource;
  }
  if (key == 0)
    return true;
  Report(key);
  return false;
}

void SourceSetup::listing() const {
  if (runOptions().verbose <= kVerboseListing)
    return;
  char line[96];
  for (int32_t p = 1; p <= NP_; ++p) {
    std::snprintf(line, sizeof line, " EBIAS(%4d) = %14.6e", p, Port(p).dc);
    common::UnitWriteText(kReportUnit, line);
  }
  const RfSourceValues &rf = rfSourceValues();
  for (int32_t e = 1; e <= rf.count(); ++e) {
    const std::complex<double> E = rf.sources[static_cast<size_t>(e - 1)].E;
    std::snprintf(line, sizeof line, " EK(%4d) = %14.6e %14.6e", e, E.real(), E.imag());
    common::UnitWriteText(kReportUnit, line);
  }
  for (int32_t p = 1; p <= NP_; ++p) {
    const std::complex<double> z = Port(p).value;
    std::snprintf(line, sizeof line, " CTERM(%4d) = %14.6e %14.6e", p, z.real(), z.imag());
    common::UnitWriteText(kReportUnit, line);
  }
}

void SourceSetup::run(int32_t &status) {
  clear();
  int32_t n = 0;
  GetNumSrc(n);
  for (int32_t i = 1; i <= n; ++i) {
    NexcSource src;
    int32_t st = 0;
    source_ = i;
    GetNexcSrc(i, src, st);
    if (st != 0) {
      // A stop is passed on as it is and other read errors become -1; either way the later steps
      // are skipped.
      status = st == kStatusStopped ? kStatusStopped : -1;
      return;
    }
    if (src.kind == kSourceNoLevel)
      continue;
    if (!place(src))
      failed_ = true;
  }
  if (!failed_)
    warnCoincident();
  convertRemaining();
  if (!stabilityChecks())
    failed_ = true;
  // Listed after the conversions, so CTERM shows the final terminations, also when the run has
  // failed.
  listing();
  status = failed_ ? -1 : 0;
}

} // namespace

std::complex<double> CurrentSourceTerm(std::complex<double> z) {
  if (z.real() <= 0.0)
    return -z;
  // Avoids dividing by zero. The phase of so small a termination is lost: 1e-20 ends as 1e15.
  if (std::abs(z) < kSourceTermFloor)
    z = {kSourceTermFloor, 0.0};
  return 1.0 / z;
}

std::complex<double> ImpedanceOfAdmittance(std::complex<double> z) {
  // The floor is negative so that -1/z comes out as a positive 1e15.
  if (std::abs(z) < kSourceTermFloor)
    z = {-kSourceTermFloor, 0.0};
  return -1.0 / z;
}

std::string LineIndicesText(int32_t line) {
  if (line < 0 || line > kMaxSpectralLines)
    return {};
  const LineIndices &k = hbSpectrum().harmonics[static_cast<size_t>(line)];
  const int32_t tones = std::clamp(hbCtl().tones, 1, 3);
  std::string text;
  char field[16];
  if (tones == 1) {
    std::snprintf(field, sizeof field, "%2d", k[0]);
    return field;
  }
  for (int32_t t = 0; t < tones; ++t) {
    std::snprintf(field, sizeof field, "%3d", k[static_cast<size_t>(t)]);
    text += field;
  }
  return text;
}

void SetHbSources(int32_t &status) {
  status = 0;
  // A new object for each call starts the sweep counters and the failure mark from zero.
  SourceSetup setup;
  setup.run(status);
}

} // namespace qjeng
