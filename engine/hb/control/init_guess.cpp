// The start state of a harmonic-balance run, the work-array sizes and the minimiser's sizes.
#include "engine/hb/control/init_guess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/records/dev_records.h"
#include "engine/hb/control/nl_records.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/control/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Applied to noiseMultiplier when the noise pass runs on an oscillator; other runs keep 1.
constexpr int32_t kOscNoiseMultiplier = 6;
constexpr int32_t kOptimisedJacobians = 3;
constexpr int32_t kOscJacobians = 2;
constexpr int32_t kRunMode = 1;

// HbStateCount clamps to 0..kMaxHbStates, so the state loops below stay inside dcGiven, which has
// kMaxHbStates elements.
int32_t States() { return HbStateCount(); }

// The user-defined device elements of the table (its list ends with an entry one past the last).
int32_t UserInstances() {
  const auto n = static_cast<int32_t>(nlDevTab().userDevices.size());
  // An empty list has no end entry either, so it counts as 0 elements instead of -1.
  return n > 0 ? n - 1 : 0;
}

// ---- the user's start values

struct StartEntry {
  int32_t state = 0;
  // 0 is the DC term; a positive number is a line of the spectrum plan.
  int32_t line = 0;
  double value = 0.0;
  // The meaning depends on line: at DC the lower limit of the voltage, on a line above DC the
  // phase in degrees.
  double further1 = 0.0;
  // The upper limit at DC; ApplyEntries does not read it for other lines.
  double further2 = 0.0;
};

// The sign of device picks which of two ElmFullName arguments carries the number, and the other is
// 0. The negation cannot overflow because CollectEntries has already raised INT32_MIN to
// -INT32_MAX.
std::string ElementName(int32_t device) {
  std::array<char, kPortNameChars> text{};
  text.fill(' ');
  int32_t length = 0;
  ElmFullName(text, device > 0 ? device : 0, device < 0 ? -device : 0, length);
  std::string name(text.data(), static_cast<size_t>(std::clamp(length, 0, kPortNameChars)));
  // On an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// The three indices, each in three characters followed by a blank.
std::string IndexText(const LineIndices &k) {
  std::string s;
  for (int32_t x : k)
    s += common::fmtI(x, 3) + " ";
  return s;
}

// The state of voltage v of device `device` (a built-in device above 0, a user-defined device
// element below); 0 when the device, the voltage or the state lies outside the circuit.
int32_t StateOf(int32_t device, int32_t v) {
  const NlDevTab &tab = nlDevTab();
  int32_t state = 0;
  if (device >= 1 && device <= tab.count && static_cast<size_t>(device) <= tab.ports.size()) {
    const int32_t f = FamilyOfDevice(device);
    // A family without a table row gets no voltages, so v fails the range test and the result
    // stays 0.
    const int32_t voltages = HasFamilyRow(f) ? std::clamp(devFamilyTable().row(f).unknowns, 0, kDevSlots) : 0;
    if (v >= 1 && v <= voltages)
      state = tab.ports[static_cast<size_t>(device - 1)].volt[static_cast<size_t>(v - 1)];
  } else if (device <= -1 && -device <= UserInstances()) {
    // Element u is entry u - 1, and its state count is the distance to the next entry's
    // firstState; the end entry serves the last element. With firstState 4, 6, 9, device -1 owns
    // states 4 and 5: v = 2 gives 5 and v = 3 gives 0.
    const auto u = static_cast<size_t>(-device);
    const int32_t first = tab.userDevices[u - 1].firstState;
    const int32_t count = tab.userDevices[u].firstState - first;
    if (v >= 1 && v <= count)
      state = first + v - 1;
  }
  return state >= 1 && state <= States() ? state : 0;
}

// Whether an entry on these indices (its line, -1 when the plan has none) takes part in the run.
bool EntryUsed(const LineIndices &k, int32_t line) {
  const HbSpectrum &sp = hbSpectrum();
  const bool dcIndices = k[0] == 0 && k[1] == 0 && k[2] == 0;
  // Indices missing from the plan count as RF here, so such an entry can still be used and then be
  // refused by CollectEntries, unless the run leaves out RF entries anyway.
  const bool rf = !dcIndices && (line < 0 || sp.LineMap[static_cast<size_t>(line)] != 0);
  const bool linesAbove = HbLineCount() > 0;
  // A sideband run with lines above DC takes entries whose second and third indices are 0; without
  // such lines it takes DC entries alone. Other runs pass this test unconditionally.
  const bool sidebandOk =
      !SidebandRun() || ((linesAbove || !rf) && ((k[1] == 0 && k[2] == 0) || !linesAbove));
  return sidebandOk && (!IsOn(analysisFlags().LinSSAna) || !rf);
}

// Every used entry, checked before any of them is applied; false after a reported refusal.
bool CollectEntries(std::vector<StartEntry> &out) {
  // Entries are gathered in out and not written to the state, so a refusal halfway through leaves
  // the start state and the limits untouched.
  const int32_t count = GetNumNVar();
  for (int32_t i = 1; i <= count; ++i) {
    int32_t device = 0, e = 0, subs = 0;
    GetNVar(i, device, e, subs);
    device = std::max(device, -INT32_MAX); // negated below
    for (int32_t j = 1; j <= subs; ++j) {
      NvarValue val;
      int32_t status = 0;
      GetNVarVal(e, j, val, status);
      if (status != 0)
        return false;
      const int32_t line = HrmIndex(val.k[0], val.k[1], val.k[2]);
      // Skipping comes before the checks, so an entry this run does not use is never refused for a
      // duplicate, an unknown device or a missing line.
      if (!EntryUsed(val.k, line))
        continue;
      DupSrcHrm(e, j, val.v, val.k[0], val.k[1], val.k[2], status);
      if (status != 0) {
        common::MsgRptD(mk::kNvarDuplicate, common::kSevError, common::kModeDeliver, ElementName(device),
                        IndexText(val.k));
        return false;
      }
      // The sign of the voltage number is ignored. INT32_MIN has no positive counterpart, so it
      // becomes 0, which StateOf rejects.
      const int32_t v = val.v == INT32_MIN ? 0 : std::abs(val.v);
      const int32_t state = StateOf(device, v);
      if (state == 0) {
        common::MsgRptI(mk::kNvarDevice, common::kSevError, common::kModeDeliver, common::kAbsentText, device,
                        v);
        return false;
      }
      if (line < 0) {
        common::MsgRptD(mk::kNvarNoLine, common::kSevError, common::kModeDeliver, ElementName(device),
                        IndexText(val.k));
        return false;
      }
      out.push_back({state, line, val.value, val.further1, val.further2});
    }
  }
  return true;
}

void ApplyEntries(const std::vector<StartEntry> &entries, std::array<bool, kMaxHbStates> &dcGiven) {
  for (const StartEntry &x : entries) {
    PortSpectrum &s = portState().at(x.state);
    if (x.line == 0) {
      s.dc = x.value;
      dcGiven[static_cast<size_t>(x.state - 1)] = true;
      DcLimit &lim = dcLimitTable().at(x.state);
      // Two zeros mean that no limits were given: a value of 2 with a span of 10 allows -8 to 12,
      // with the limited word at 0. Otherwise the two numbers become the limits as they stand and
      // the word is -1.
      if (x.further1 == 0.0 && x.further2 == 0.0)
        lim = {x.value - kDefaultDcSpan, x.value + kDefaultDcSpan, 0};
      else
        lim = {x.further1, x.further2, -1};
    } else {
      // The value is an amplitude and further1 its phase: 1.0 at 90 degrees gives 0 + 1i to
      // rounding.
      const double p = x.further1 * common::kRadPerDeg;
      s.line(x.line) = x.value * std::complex<double>(std::cos(p), std::sin(p));
    }
  }
}

// ---- the defaults

void SetIfNone(double &x, double value) {
  // A magnitude below the floor counts as unset, so larger values from the user's entries survive
  // the defaults. When devices share a state, the first value to reach the floor stays.
  if (std::fabs(x) < kStartFloor)
    x = value;
}

void SetVoltage(const DevPorts &dp, int32_t v, double value) {
  const int32_t s = dp.volt[static_cast<size_t>(v - 1)];
  if (s >= 1 && s <= States())
    SetIfNone(portState().at(s).dc, value);
}

// Must run after the user's entries and before LineStarts, whose general DC value would otherwise
// occupy the states a family has its own value for.
void FamilyStarts() {
  const NlDevTab &tab = nlDevTab();
  for (int32_t d = 1; d <= tab.count && static_cast<size_t>(d) <= tab.ports.size(); ++d) {
    const DevParamRec *rec = DeviceRecord(d);
    if (rec == nullptr)
      continue;
    const DevPorts &dp = tab.ports[static_cast<size_t>(d - 1)];
    // A record without a usable temperature starts at the reference temperature.
    double tj = rec->slot(kSlotTj);
    if (!std::isfinite(tj) || tj <= 0.0 || IsUnset(tj))
      tj = kStartRefTemp;
    const DevFamilySpec *row = DeviceFamily(FamilyOfDevice(d));
    if (row == nullptr || row->start == nullptr)
      continue;
    StartVoltages start = kNoStart;
    row->start(*rec, tj, start);
    // NaN in the start list marks a voltage the family gives no value for; its state is left for
    // the general DC value in LineStarts.
    for (int32_t v = 1; v <= static_cast<int32_t>(start.size()); ++v)
      if (!std::isnan(start[static_cast<size_t>(v - 1)]))
        SetVoltage(dp, v, start[static_cast<size_t>(v - 1)]);
  }
}

void LineStarts() {
  const int32_t H = HbLineCount();
  const int32_t l1 = HrmIndex(1, 0, 0);
  // A plan without the (1, 0, 0) line has nothing to scale from, so its lines stay as they are and
  // just the DC values are filled.
  if (H >= 1 && l1 >= 1 && l1 <= H) {
    for (int32_t k = 1; k <= States(); ++k) {
      PortSpectrum &s = portState().at(k);
      // A reference into the state: a user's value on this line is kept and becomes the base for
      // the fall-off of the others.
      std::complex<double> &first = s.line(l1);
      if (std::abs(first) < kStartFloor)
        first = {kStartLine1Re, kStartLine1Im};
      for (int32_t j = 1; j <= H; ++j) {
        std::complex<double> &x = s.line(j);
        if (j != l1 && std::abs(x) < kStartFloor)
          x = std::pow(kStartFallOff, j) * first;
      }
    }
  }
  for (int32_t k = 1; k <= States(); ++k)
    SetIfNone(portState().at(k).dc, kStartDc);
}

} // namespace

// The order matters: zeros, user entries, DC limits, the previous solution, then the defaults,
// which fill just what is still below the floor.
void HbInitGuess(int32_t &status) {
  status = 0;
  const int32_t S = States();
  const int32_t H = HbLineCount();
  for (int32_t k = 1; k <= S; ++k) {
    PortSpectrum &s = portState().at(k);
    s.dc = 0.0;
    for (int32_t j = 1; j <= H; ++j)
      s.line(j) = {};
  }
  std::array<bool, kMaxHbStates> dcGiven{};
  const AnalysisFlags &flags = analysisFlags();
  if (!ProbeOnlyMode() && !IsOn(flags.OSCDESIGN)) {
    std::vector<StartEntry> entries;
    if (!CollectEntries(entries)) {
      status = -1;
      return;
    }
    ApplyEntries(entries, dcGiven);
  }
  for (int32_t k = 1; k <= S; ++k)
    if (!dcGiven[static_cast<size_t>(k - 1)]) {
      // The family starts have not run yet, so dc is still 0 here and the limits are centred on
      // zero, not on the voltage the family sets later.
      const double dc = portState().at(k).dc;
      dcLimitTable().at(k) = {dc - kDefaultDcSpan, dc + kDefaultDcSpan, 0};
    }
  // Cleared first because the flag is read again below to decide whether the defaults are skipped;
  // a value left from an earlier run would leave the state without them.
  SetFlag(hbCtl().PrevSolOn, false);
  if (!IsOn(flags.OSCDESIGN)) {
    int32_t st = 0;
    ApplyPrevSol(st);
    // Just a stop is passed on; after another status from ApplyPrevSol the flag alone decides
    // whether the defaults are applied.
    if (st == kNlStopped) {
      status = st;
      return;
    }
  }
  if (IsOn(hbCtl().PrevSolOn))
    return;
  FamilyStarts();
  LineStarts();
}

// ---- the work arrays

std::array<int32_t, kRunSizeCount> HbRunSizes() {
  const HbDims &d = hbDims();
  // The port matrices of the linear subnetwork span its device and external ports alike.
  const int32_t ports = std::max(d.devicePorts, 0) + std::max(d.externalPorts, 0);
  // The work columns are as long as the unknowns and the two extra entries of the Jacobian's
  // entry map, which has a column of its own.
  const int32_t rows = std::max(d.NCopy, 0) + kExtraJacobEntries;
  // The sizes go to hb_run_with_arrays by position, so the order here is part of the interface.
  return {d.packedLength, d.bDim,        d.bLines,       d.bCount,          d.aDim,     d.aCount,
          States(),       ports,         d.Hl,           d.mixSamples,      d.noiseDim, d.noiseLines,
          d.mixSamples4,  d.deviceCount, d.portBySample, d.noiseMultiplier, rows,       d.modulation};
}

// Besides setting the sizes in hbDims, this performs the run: hb_run_with_arrays hands the arrays
// over and its status is the result, so every size must be final before that call.
void AllocHbArrays(int32_t &status) {
  status = 0;
  double start = 0.0;
  common::ClkElaps(start);
  HbDims &d = hbDims();
  const AnalysisFlags &f = analysisFlags();
  const HbSpectrum &sp = hbSpectrum();
  const int32_t H = HbLineCount();
  // The real unknowns of the states: (2H + 1) per state of the elaboration.
  const int64_t N = int64_t{States()} * (2 * int64_t{H} + 1);
  // The product is formed in 64 bits before HbWorkSize turns it into the stored size. One state
  // and five lines give N = 11.
  d.N = HbWorkSize(N);
  const bool smallSignal = IsOn(f.LinSSAna) || IsOn(f.NOISEFLAG) || IsOn(f.SSMIXER);
  // Small-signal and noise runs may report more lines than the solution has: 5 lines with a
  // ReportCount of 7 give 7.
  d.Hl = smallSignal ? std::max(H, sp.ReportCount) : std::max(H, 1);
  hbState().secondPointWord = 1;
  // One packed triangle of an N by N matrix, 66 entries for N = 11, needed when itqmin truncates
  // to nonzero or when optimising by entry; otherwise a single element.
  d.packedLength =
      optionTruncated(runOptions().itqmin) == 0 && !IsOn(f.OptByEntry) ? 1 : HbWorkSize(N * (N + 1) / 2);
  const int32_t Pd = std::max(d.devicePorts, 0);
  // Tested before the oscillator case, so an oscillator optimised by entry gets the larger set of
  // three.
  if (IsOn(f.OptByEntry) && d.NOptVar > 0) {
    d.aDim = Pd, d.aCount = kOptimisedJacobians;
    d.bDim = Pd, d.bLines = d.Hl, d.bCount = kOptimisedJacobians;
  } else if (IsOn(f.OSCFLAG) || IsOn(f.Stability)) {
    d.aDim = 1, d.aCount = 1;
    d.bDim = Pd, d.bLines = d.Hl, d.bCount = kOscJacobians;
  } else {
    d.aDim = d.aCount = d.bDim = d.bLines = d.bCount = 1;
  }
  d.noiseDim = d.noiseLines = d.mixSamples = d.mixSamples4 = d.deviceCount = d.portBySample = 1;
  d.noisePorts = 1;
  d.noiseMultiplier = 1;
  const int64_t samples = 2 * int64_t{hbState().NH} + 1;
  const int32_t devices = std::max(nlDevTab().count, 0) + UserInstances();
  d.noisePorts = 1;
  // Takes precedence over the plain noise branch, so a linearised noise run keeps the mixing
  // sample sizes at 1.
  if (IsOn(f.LinSSAna)) {
    // The linearised analysis carries the noise correlation through the whole subnetwork: its
    // device and external ports, as the port matrices.
    const int32_t ports = Pd + std::max(d.externalPorts, 0);
    d.noiseDim = IsOn(f.NOISEFLAG) ? ports : Pd;
    d.noisePorts = IsOn(f.NOISEFLAG) ? ports : 1;
    d.noiseLines = d.Hl;
  } else if (IsOn(f.NOISEFLAG)) {
    // The noise pass combines the subnetwork's noise over all its ports (the device ports and the
    // terminated outer ports whose noise reaches an output), so YKn spans them all.
    d.noiseDim = Pd + std::max(d.externalPorts, 0);
    d.noisePorts = d.noiseDim;
    d.mixSamples = HbWorkSize(samples);
    // With NH = 5 there are 11 samples, and this size is 44.
    d.mixSamples4 = HbWorkSize(4 * samples);
    d.deviceCount = devices;
    d.portBySample = HbWorkSize(int64_t{std::max(nlScan().devicePorts, 0)} * samples);
    d.noiseMultiplier = IsOn(f.OSCFLAG) ? kOscNoiseMultiplier : 1;
    d.noiseLines = d.Hl;
  } else if (IsOn(f.SSMIXER)) {
    d.mixSamples = HbWorkSize(samples);
    d.mixSamples4 = HbWorkSize(4 * samples);
    d.deviceCount = devices;
  }
  d.modulation = hbCtl().IMD == kTypeModulation ? 1 : 2;
  int32_t first = 1, last = 1;
  if (ProbeOnlyMode()) {
    // A probe sweep allocates at its first point and releases at its last, keeping the arrays in
    // between. With 5 frequencies the last point is 5, or (5 + 1) / 2 = 3 when HalfPoints is set.
    // Other runs leave both flags at 1 and do both within the call.
    const int32_t n = circuit().nFreq;
    const int32_t point = sp.pointIndex;
    first = point < 2 ? 1 : 0;
    last = point >= (circuit().HalfPoints != 0 ? (n + 1) / 2 : n) ? 1 : 0;
  }
  // HbRunSizes takes the length of the work columns from NCopy, so this must come before the call.
  d.NCopy = d.N;
  hb_run_with_arrays(HbRunSizes(), first, last, kRunMode, status);
  if (status == kStoreAllocFailed)
    common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
  // The option is rounded, so 1.4 still prints the time and 0.4 does not; an optimisation run
  // never prints it.
  if (IsOn(f.OPTIMFLAG) || optionRounded(runOptions().cputime) != 1)
    return;
  double end = 0.0;
  common::ClkElaps(end);
  const int32_t unit = common::cnstblk().auditUnit;
  common::UnitWriteText(unit, "");
  common::UnitWriteText(unit, "");
  common::UnitWriteText(unit, " %%% CPU Time in Nonlinear Analysis => " + common::fmtE(end - start, 15, 6));
  common::UnitWriteText(unit, "");
}

// ---- the minimiser's sizes

int32_t HbStateCount() { return std::clamp(nlScan().unknowns, 0, kMaxHbStates); }

} // namespace qjeng
