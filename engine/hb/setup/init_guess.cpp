// The start state of a harmonic-balance run.
#include "engine/hb/setup/init_guess.h"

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
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// Builds the point the harmonic-balance iteration starts from: a DC value and line amplitudes per
// state in portState, and a DC range per state in dcLimitTable. HbInitGuess clears the spectra,
// then lets the user's entries, a previous solution and the built-in defaults write in that order.
// Entries pass through a list of StartEntry, so a refused one leaves the cleared spectra
// untouched. The defaults fill only values still below kStartFloor, which is how earlier steps
// keep precedence.
int32_t States() { return HbStateCount(); }

// The user-defined device elements of the table (its list ends with an entry one past the last).
int32_t UserInstances() {
  const auto n = static_cast<int32_t>(nlDevTab().userDevices.size());
  return n > 0 ? n - 1 : 0;
}

// ---- the user's start values

struct StartEntry {
  int32_t state = 0;
  int32_t line = 0;
  double value = 0.0;
  // On DC the lower limit, on a higher line the phase in degrees; further2 is the upper limit and
  // is read for DC alone.
  double further1 = 0.0;
  double further2 = 0.0;
};

std::string ElementName(int32_t device) {
  std::array<char, kPortNameChars> text{};
  text.fill(' ');
  int32_t length = 0;
  ElmFullName(text, device > 0 ? device : 0, device < 0 ? -device : 0, length);
  std::string name(text.data(), static_cast<size_t>(std::clamp(length, 0, kPortNameChars)));
  // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole name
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
    const int32_t voltages = HasFamilyRow(f) ? std::clamp(devFamilyTable().row(f).unknowns, 0, kDevSlots) : 0;
    if (v >= 1 && v <= voltages)
      state = tab.ports[static_cast<size_t>(device - 1)].volt[static_cast<size_t>(v - 1)];
  } else if (device <= -1 && -device <= UserInstances()) {
    const auto u = static_cast<size_t>(-device);
    const int32_t first = tab.userDevices[u - 1].firstState;
    // The entry one past the last closes the final element's range: first states 4 and 7 give
    // three voltages, on states 4 to 6.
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
  // An entry without a line counts as RF here, so outside the linear and sideband cases it passes
  // and CollectEntries can report it. A line that LineMap sends to 0 is treated like DC.
  const bool rf = !dcIndices && (line < 0 || sp.LineMap[static_cast<size_t>(line)] != 0);
  const bool linesAbove = HbLineCount() > 0;
  // A sideband run with lines above DC takes entries whose second and third indices are 0; without
  // such lines it takes just the non-RF ones.
  const bool sidebandOk =
      !SidebandRun() || ((linesAbove || !rf) && ((k[1] == 0 && k[2] == 0) || !linesAbove));
  return sidebandOk && (!IsOn(analysisFlags().LinSSAna) || !rf);
}

// Every used entry, checked before any of them is applied; false after a reported refusal.
bool CollectEntries(std::vector<StartEntry> &out) {
  const int32_t count = GetNumNVar();
  for (int32_t i = 1; i <= count; ++i) {
    int32_t device = 0, e = 0, subs = 0;
    GetNVar(i, device, e, subs);
    // INT32_MIN has no positive counterpart, so it is raised by one before ElementName and StateOf
    // negate it.
    device = std::max(device, -INT32_MAX); // negated below
    for (int32_t j = 1; j <= subs; ++j) {
      NvarValue val;
      int32_t status = 0;
      GetNVarVal(e, j, val, status);
      if (status != 0)
        return false;
      const int32_t line = HrmIndex(val.k[0], val.k[1], val.k[2]);
      if (!EntryUsed(val.k, line))
        continue;
      DupSrcHrm(e, j, val.v, val.k[0], val.k[1], val.k[2], status);
      if (status != 0) {
        common::MsgRptD(mk::kNvarDuplicate, common::kSevError, common::kModeDeliver, ElementName(device),
                        IndexText(val.k));
        return false;
      }
      // The sign of the voltage number is ignored, so -1 means voltage 1. INT32_MIN, whose
      // absolute value overflows, becomes 0, which StateOf rejects.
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
      // Two zeros mean no limits were given: a value of 2 gets -8 to 12. If just one is zero, it
      // is taken as a real limit.
      if (x.further1 == 0.0 && x.further2 == 0.0)
        lim = {x.value - kDefaultDcSpan, x.value + kDefaultDcSpan, 0};
      else
        lim = {x.further1, x.further2, -1};
    } else {
      // Magnitude and phase become a complex amplitude: 1 at 90 degrees gives 0 + 1i.
      const double p = x.further1 * common::kRadPerDeg;
      s.line(x.line) = x.value * std::complex<double>(std::cos(p), std::sin(p));
    }
  }
}

// ---- the defaults

void SetIfNone(double &x, double value) {
  // A user's DC entry of exactly 0 also counts as none and takes the default, while its limits
  // stay.
  if (std::fabs(x) < kStartFloor)
    x = value;
}

void SetVoltage(const DevPorts &dp, int32_t v, double value) {
  const int32_t s = dp.volt[static_cast<size_t>(v - 1)];
  // A voltage without a state in the run is skipped. Where two devices name the same state, the
  // first in table order wins, since its value then lies above the floor.
  if (s >= 1 && s <= States())
    SetIfNone(portState().at(s).dc, value);
}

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
    // Slots still NaN after the row's start function have no family value and are left to the DC
    // floor in LineStarts.
    StartVoltages start = kNoStart;
    row->start(*rec, tj, start);
    for (int32_t v = 1; v <= static_cast<int32_t>(start.size()); ++v)
      if (!std::isnan(start[static_cast<size_t>(v - 1)]))
        SetVoltage(dp, v, start[static_cast<size_t>(v - 1)]);
  }
}

void LineStarts() {
  const int32_t H = HbLineCount();
  const int32_t l1 = HrmIndex(1, 0, 0);
  // Without a line for the first harmonic there is nothing to scale from, so the upper lines stay
  // as they are.
  if (H >= 1 && l1 >= 1 && l1 <= H) {
    for (int32_t k = 1; k <= States(); ++k) {
      PortSpectrum &s = portState().at(k);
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
  // Runs last and also without upper lines; any earlier, the floor value would block the family
  // values.
  for (int32_t k = 1; k <= States(); ++k)
    SetIfNone(portState().at(k).dc, kStartDc);
}

} // namespace

void HbInitGuess(int32_t &status) {
  status = 0;
  const int32_t S = States();
  const int32_t H = HbLineCount();
  // Values left from an earlier run would pass for given ones in the magnitude tests below.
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
      // Still 0 for a state without a DC entry, so its range is -10 to 10; family values set later
      // do not move it.
      const double dc = portState().at(k).dc;
      dcLimitTable().at(k) = {dc - kDefaultDcSpan, dc + kDefaultDcSpan, 0};
    }
  // Cleared first, because the flag is read after ApplyPrevSol to decide whether the defaults are
  // skipped.
  SetFlag(hbCtl().PrevSolOn, false);
  if (!IsOn(flags.OSCDESIGN)) {
    int32_t st = 0;
    ApplyPrevSol(st);
    // Only a stop ends the setup here; after another status the flag alone decides.
    if (st == kStatusStopped) {
      status = st;
      return;
    }
  }
  if (IsOn(hbCtl().PrevSolOn))
    return;
  FamilyStarts();
  LineStarts();
}

// ---- the states of the run

int32_t HbStateCount() { return std::clamp(nlScan().unknowns, 0, kMaxHbStates); }

} // namespace qjeng
