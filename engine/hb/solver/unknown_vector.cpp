// The unknown vector's layout, the gather and scatter with their oscillator and continuation
// takeovers, the line order KPERM and the scalar helpers of the solver.
#include "engine/hb/solver/unknown_vector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/fmt/edit_format.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/solver_words.h"

namespace qjeng {

namespace {

// The one layout shared by the whole solver: GatherState rebuilds it, while ScatterState and
// DcPenaltyGradient read it, so both act on the layout of the latest gather. A position of 0 means
// the entry is not in the vector.
UnknownIndexTable gTable;

constexpr double kDcBoxLow = 1.0;        // the scaled DC entry of lo
constexpr double kDcBoxHigh = 2.0;       // and of hi
constexpr double kPenaltyScale = 1000.0; // the penalty is ((distance outside the box) x 1000)^4
constexpr double kRampShape = 0.004;     // SmoothRamp's curvature: its value at 0 is sqrt(0.004)/2
// Sets where SmoothStep reaches one half: at |x| = sqrt(0.001), about 0.032.
constexpr double kStepShape = 0.001;
// InvSmoothRamp divides by the level, so a zero level would give an infinite unknown; at 1e-18 the
// result is a finite -1e15.
constexpr double kSmallestLevel = 1e-18; // RF source levels are raised to this before InvSmoothRamp
constexpr int32_t kFormVoltage = 1;      // the level forms of a source
constexpr int32_t kFormCurrent = 4;
constexpr int32_t kLevelOnly = 1; // SourceValue modes
constexpr int32_t kLevelAndPhase = 2;
constexpr int32_t kPhaseInRadians = 2; // SetSourceValue's phase unit
constexpr int32_t kMixerTwoTone[] = {22, 27};
constexpr int32_t kMixerThreeTone[] = {32, 37};

int32_t States() { return std::clamp(hbDims().states, 0, kMaxHbStates); }
// States from firstExtraState on belong to no device. With 7 states and firstExtraState 5, states
// 1..4 are the devices' and 5..7 extra; with firstExtraState 0 or below all 7 are the devices'.
int32_t DeviceStates() {
  const int32_t first = hbDims().firstExtraState;
  return first > 0 ? std::clamp(first - 1, 0, States()) : States();
}

// A vector position, 1-based, inside X.
bool Inside(size_t size, int32_t pos) { return pos >= 1 && static_cast<size_t>(pos) <= size; }

// The devices of the table, as far as its family list reaches.
std::span<const int32_t> DeviceFamilies() {
  const NlDevTab &tab = nlDevTab();
  return std::span<const int32_t>(tab.family)
      .first(std::min<size_t>(static_cast<size_t>(std::max(tab.count, 0)), tab.family.size()));
}

// The devices' first states and state counts in device order, as far as the device states reach.
struct StateGroup {
  int32_t first = 0;
  int32_t count = 0;
};
// A device's first state is one more than the sum of the counts before it: families of 2 and 3
// unknowns give {1, 2} and {3, 3}.
std::vector<StateGroup> DeviceGroups() {
  std::vector<StateGroup> groups;
  const DevFamilyTable &families = devFamilyTable();
  const int32_t last = DeviceStates();
  int32_t next = 1;
  for (const int32_t f : DeviceFamilies()) {
    const int32_t count = f >= 1 && f <= families.count() ? families.row(f).unknowns : 0;
    // The walk ends at the first device without unknowns, with a family number outside the table,
    // or whose group would pass the last device state. With 4 device states and counts 2 and 3,
    // the second group would cover 3..5, so only {1, 2} is returned.
    if (count < 1 || next + count - 1 > last)
      break;
    groups.push_back({next, count});
    next += count;
  }
  return groups;
}

// The voltage and current probes (the oscillator probe is none of a probe-only circuit's).
bool IsPortProbeFamily(int32_t f) { return f == kFamilyVprb || f == kFamilyIprb; }

// KPERM holds every line 1..H once.
bool KpermValid(int32_t lines) {
  // Indexed by the line number itself, hence the extra element; the range test below must come
  // before the lookup.
  std::array<bool, kMaxSpectralLines + 1> seen{};
  for (int32_t i = 1; i <= lines; ++i) {
    const int32_t k = gTable.kperm(i);
    if (k < 1 || k > lines || seen[static_cast<size_t>(k)])
      return false;
    seen[static_cast<size_t>(k)] = true;
  }
  return true;
}
void KpermIdentity(int32_t lines) {
  // Clears the slots beyond the line count as well, so nothing of a longer earlier order survives.
  for (int32_t i = 1; i <= kMaxSpectralLines; ++i)
    gTable.kperm(i) = i <= lines ? i : 0;
}

// The layout position of a line, 0 when no position holds it.
int32_t PositionOfLine(int32_t line, int32_t lines) {
  for (int32_t i = 1; i <= lines; ++i)
    if (gTable.kperm(i) == line)
      return i;
  return 0;
}

// Appends values to the vector while recording their positions.
class Layout {
public:
  explicit Layout(std::span<double> x) : x_(x) {}
  // State s and entry e are 1-based. Entries 2i-1 and 2i are the real and imaginary part at layout
  // position i, and 2H+1 is the DC value. There is no bounds check here, so GatherState compares
  // the vector's length with the full entry count first.
  void put(int32_t s, int32_t e, double v) {
    x_[static_cast<size_t>(pos_)] = v;
    // The value went to the 0-based slot and the increment comes before the store, so the recorded
    // position is 1-based: the first value lands in x[0] and is recorded as 1.
    gTable.at(s, e) = ++pos_;
    ++gTable.entries[static_cast<size_t>(s - 1)];
  }
  int32_t count() const { return pos_; }

private:
  std::span<double> x_;
  int32_t pos_ = 0;
};

// The probes of a probe-only circuit, as far as the states reach.
int32_t ProbeCount() {
  const auto families = DeviceFamilies();
  const auto probes = std::count_if(families.begin(), families.end(), IsPortProbeFamily);
  return static_cast<int32_t>(std::min<std::ptrdiff_t>(probes, kMaxHbStates));
}

// The g-th probe's fundamental: real and imaginary part.
void GatherProbes(Layout &out) {
  PortSpectrumSet &ps = portState();
  // The g-th probe is taken to own state g, which holds because a probe-only circuit is laid out
  // by probe number and not by device groups.
  for (int32_t g = 1; g <= ProbeCount(); ++g) {
    out.put(g, 1, ps.at(g).line(1).real());
    out.put(g, 2, ps.at(g).line(1).imag());
  }
}

// The spectral part, line by line or device by device.
void GatherSpectra(Layout &out, const std::vector<StateGroup> &groups, bool lineMajor) {
  PortSpectrumSet &ps = portState();
  const int32_t lines = HbLineCount(), states = States(), firstExtra = DeviceStates() + 1;
  // Writes all real parts of a group before its imaginary parts: states 1 and 2 give Re1, Re2,
  // Im1, Im2. The value is read at the original line k, but its position is recorded under the
  // layout index i, so readers of the table must go through KPERM too.
  auto putLine = [&](const StateGroup &g, int32_t i) {
    const int32_t k = gTable.kperm(i);
    for (int32_t s = g.first; s < g.first + g.count; ++s)
      out.put(s, 2 * i - 1, ps.at(s).line(k).real());
    for (int32_t s = g.first; s < g.first + g.count; ++s)
      out.put(s, 2 * i, ps.at(s).line(k).imag());
  };
  // Line-major keeps all states of one line together; device-major, below, keeps all lines of one
  // device together. In both, an extra state is a group of its own and follows the devices.
  if (lineMajor) {
    for (int32_t i = 1; i <= lines; ++i) {
      for (const StateGroup &g : groups)
        putLine(g, i);
      for (int32_t s = firstExtra; s <= states; ++s)
        putLine({s, 1}, i);
    }
    return;
  }
  for (const StateGroup &g : groups)
    for (int32_t i = 1; i <= lines; ++i)
      putLine(g, i);
  for (int32_t s = firstExtra; s <= states; ++s)
    for (int32_t i = 1; i <= lines; ++i)
      putLine({s, 1}, i);
}

double ScaledDc(int32_t s) {
  const DcLimit &box = dcLimitTable().at(s);
  const double span = box.hi - box.lo;
  // A box of no width cannot scale: its state sits at the box's lower end.
  if (span == 0.0)
    return kDcBoxLow;
  // Maps lo..hi onto 1..2: with lo = -1 and hi = 3, a DC value of 1 becomes 2/4 + 1 = 1.5.
  // ScatterState applies the inverse.
  return (portState().at(s).dc - box.lo) / span + kDcBoxLow;
}

// The RF source's level form: a voltage at a voltage-source port, else a current.
int32_t SourceForm(int32_t source) {
  // Follows source to first entry to port to port kind; a link out of range anywhere on the way
  // yields the current form.
  const RfSourceTable &t = rfSourceTable();
  if (source < 1 || static_cast<size_t>(source) > t.sourceFirst.size())
    return kFormCurrent;
  const int32_t entry = t.sourceFirst[static_cast<size_t>(source - 1)];
  RfSourceValues &values = rfSourceValues();
  if (entry < 1 || entry > values.count())
    return kFormCurrent;
  const int32_t port = values.at(entry).port;
  if (port < 1 || port > kMaxHbPorts)
    return kFormCurrent;
  return hbPorts()[static_cast<size_t>(port - 1)].flag == kVoltageSourcePort ? kFormVoltage : kFormCurrent;
}

// The tone the swept-frequency record names: 1, 2, anything else 3.
double ToneFrequency(int32_t t) {
  const auto &f = hbState().toneFreq;
  return t == 1 ? f[0] : t == 2 ? f[1] : f[2];
}

void TakeOverOscillator(std::span<double> X) {
  OscSearchState &osc = oscSearchState();
  const int32_t lines = HbLineCount();
  // Set even when the frequency is not an unknown, hence before the return.
  osc.OscRefLine = hbSetupSink().HrmIndex(1, 0, 0);
  if (!OscFrequencyUnknown())
    return;
  const int32_t i = PositionOfLine(osc.OscRefLine, lines);
  const bool stateOk = osc.OscRefState >= 1 && osc.OscRefState <= States();
  // Entry 2i is the imaginary part of the reference state at the reference line. The frequency
  // takes its place, so the vector keeps its length. A position of 0 makes the store below a
  // no-op.
  osc.OscFreqPos = i >= 1 && stateOk ? gTable.at(osc.OscRefState, 2 * i) : 0;
  // Stored relative to FreqRef to stay near one: 1.02e9 with a reference of 1e9 gives 1.02.
  if (Inside(X.size(), osc.OscFreqPos))
    X[static_cast<size_t>(osc.OscFreqPos - 1)] = hbState().toneFreq[0] / osc.FreqRef;
}

// The oscillator's frequency occupies this vector position.
bool FrequencyUnknownAt(int32_t pos) { return OscFrequencyUnknown() && oscSearchState().OscFreqPos == pos; }

void TakeOverSwitch(std::span<double> X) {
  SwitchedContinuation &sw = switchedContinuation();
  const int32_t lines = HbLineCount();
  const bool stateOk = sw.SwitchState >= 1 && sw.SwitchState <= States();
  if (!stateOk)
    return;
  // A KSWTCH of zero or less picks the state's DC entry; a positive one picks the real and
  // imaginary entries of that line.
  if (sw.KSWTCH <= 0) {
    sw.IRSWTCH = gTable.at(sw.SwitchState, 2 * lines + 1);
  } else if (const int32_t i = PositionOfLine(sw.KSWTCH, lines); i >= 1) {
    sw.IRSWTCH = gTable.at(sw.SwitchState, 2 * i - 1);
    sw.IMSWTCH = gTable.at(sw.SwitchState, 2 * i);
  }
  if (!Inside(X.size(), sw.IRSWTCH) || !Inside(X.size(), sw.IMSWTCH))
    return;
  double &re = X[static_cast<size_t>(sw.IRSWTCH - 1)];
  double &im = X[static_cast<size_t>(sw.IMSWTCH - 1)];
  // The imaginary entry becomes the phase of the controlled value. This must happen before re is
  // overwritten below, since the angle needs the original real part. Where the oscillator's
  // frequency already occupies the entry, it is left alone.
  if (!FrequencyUnknownAt(sw.IMSWTCH))
    im = Atan2Zero(im, re);
  // The real entry gives way to the swept parameter, because the magnitude at this line is
  // prescribed by the continuation path (pathValue in ScatterState) and is no longer an unknown.
  if (sw.sweptKind == kSweptFrequency) {
    re = ToneFrequency(sw.index) / oscSearchState().FreqRef;
  } else if (sw.sweptKind == kSweptSource && sw.rfSource == 0) {
    if (sw.index >= 1 && sw.index <= kMaxBiasSources)
      re = BiasSourceValue(sw.index - 1);
  } else if (sw.sweptKind == kSweptSource) {
    std::complex<double> level{};
    hbSetupSink().SourceValue(kLevelOnly, SourceForm(sw.index), sw.index, level);
    // The inverse ramp lets the unknown take any real value while the level stays positive: a
    // level of 1 is stored as 0.999, and SmoothRamp(0.999) gives 1 again.
    re = InvSmoothRamp(std::max(level.real(), kSmallestLevel));
  }
}

void TraceGather(std::span<const double> X, int32_t count) {
  if (Verbosity() < kSolverTraceLevel || IsOn(analysisFlags().dcAnnotation))
    return;
  // The full vector is printed only while NLGCOUNT is at most 2, which bounds the trace's length.
  if (hbState().NLGCOUNT <= 2) {
    ReportLine("IN PUTXTO, XTOT(I):");
    for (int32_t i = 1; i <= count; ++i)
      ReportLine("XTOT(" + common::fmtI(i, 4) + ") =" + common::fmtE(X[static_cast<size_t>(i - 1)], 23, 15));
  }
  if (IsOn(analysisFlags().SWTCON)) {
    const SwitchedContinuation &sw = switchedContinuation();
    ReportLine("KSWTCH =" + common::fmtI(sw.KSWTCH, 6));
    ReportLine("IRSWTCH =" + common::fmtI(sw.IRSWTCH, 6));
    ReportLine("IMSWTCH =" + common::fmtI(sw.IMSWTCH, 6));
  }
}

double At(std::span<const double> X, int32_t pos) { return X[static_cast<size_t>(pos - 1)]; }

} // namespace

UnknownIndexTable &unknownIndexTable() { return gTable; }

// Each state has two entries per line and one for DC: 3 states with 5 lines make 33 unknowns.
int32_t HbVarCount() { return States() * (2 * HbLineCount() + 1); }

HbSolVarView HbSolVar() {
  const HbDims &d = hbDims();
  const std::span<double> x = gTable.vector;
  // Counts are tested for sign before the casts, since a negative value would turn into a huge
  // size. An absent, released or too short vector gives an empty view.
  if (d.NOptVar <= 0 || d.NStateUnknowns < 0 ||
      static_cast<size_t>(d.NStateUnknowns) + static_cast<size_t>(d.NOptVar) > x.size())
    return {};
  HbSolVarView view;
  // The optimisation variables lie directly behind the state unknowns. The view refers to the
  // vector of the latest gather and is only usable while that storage lives.
  view.values = x.subspan(static_cast<size_t>(d.NStateUnknowns), static_cast<size_t>(d.NOptVar));
  view.count = d.NOptVar;
  return view;
}

// Forgets the reference to the caller's storage, after which HbSolVar returns an empty view; the
// positions themselves stay.
void ReleaseUnknownVector() { gTable.vector = {}; }

void GatherState(std::span<double> X, std::span<int32_t> L) {
  // Cleared before any early return, so a refused gather leaves positions of 0, which Inside
  // rejects, instead of those of an older layout.
  for (auto &row : gTable.position)
    row.fill(0);
  gTable.entries.fill(0);
  gTable.spectralEntries = 0;
  gTable.vector = X;
  const AnalysisFlags &af = analysisFlags();
  const int32_t lines = HbLineCount(), states = States();
  if (ProbeOnlyMode()) {
    if (X.size() < 2 * static_cast<size_t>(ProbeCount()))
      return;
    Layout out(X);
    GatherProbes(out);
    gTable.spectralEntries = out.count();
    return;
  }
  if (states == 0 || X.size() < static_cast<size_t>(HbVarCount()))
    return;
  // Only the line-major layout orders its lines by HarmIndex; the device-major one keeps them in
  // their own order, and so does a line-major layout whose order was never built.
  const bool lineMajor = IsOn(af.LineMajorOrder);
  if (!lineMajor || !KpermValid(lines))
    KpermIdentity(lines);
  Layout out(X);
  GatherSpectra(out, DeviceGroups(), lineMajor);
  // Counted before the DC entries are appended, so it marks where the spectral part ends.
  gTable.spectralEntries = out.count();
  for (int32_t s = 1; s <= states; ++s)
    out.put(s, 2 * lines + 1, ScaledDc(s));
  const int32_t perState = 2 * lines + 1;
  const HbState &hs = hbState();
  // L lists the vector positions state by state, whatever the layout order. With 5 lines a state
  // has 11 entries, so state 2 starts at 12 and its entry 3 goes to L[13]. It is refreshed only at
  // the first point or on a forced refresh.
  if ((hs.pointCounter <= 1 || IsOn(hs.forceRefresh)) && L.size() >= static_cast<size_t>(HbVarCount()))
    for (int32_t s = 1; s <= states; ++s) {
      gTable.groupStart[static_cast<size_t>(s - 1)] = (s - 1) * perState + 1;
      for (int32_t e = 1; e <= perState; ++e)
        L[static_cast<size_t>((s - 1) * perState + e - 1)] = gTable.at(s, e);
    }
  // The takeovers come after the full gather because they overwrite entries by recorded position.
  // The oscillator goes first: TakeOverSwitch asks for OscFreqPos to avoid overwriting the
  // frequency.
  if (IsOn(af.OSCFLAG) && lines >= 1)
    TakeOverOscillator(X);
  if (IsOn(af.SWTCON) && switchedContinuation().kind == kControlByLine)
    TakeOverSwitch(X);
  TraceGather(X, out.count());
}

// Undoes GatherState by its recorded positions, so X must have the layout of the latest gather. P
// returns the summed penalty of the limited DC entries; entries without a position keep their
// present state value.
void ScatterState(std::span<const double> X, double &P, int32_t SetFreq, int32_t &status) {
  P = 0.0;
  status = 0;
  PortSpectrumSet &ps = portState();
  const size_t size = X.size();
  if (ProbeOnlyMode()) {
    for (int32_t g = 1; g <= kMaxHbStates; ++g)
      if (Inside(size, gTable.at(g, 1)) && Inside(size, gTable.at(g, 2)))
        ps.at(g).line(1) = {At(X, gTable.at(g, 1)), At(X, gTable.at(g, 2))};
    return;
  }
  const int32_t lines = HbLineCount(), states = States();
  for (int32_t s = 1; s <= states; ++s) {
    for (int32_t i = 1; i <= lines; ++i) {
      const int32_t k = gTable.kperm(i), re = gTable.at(s, 2 * i - 1), im = gTable.at(s, 2 * i);
      if (k >= 1 && k <= lines && Inside(size, re) && Inside(size, im))
        ps.at(s).line(k) = {At(X, re), At(X, im)};
    }
    const int32_t dc = gTable.at(s, 2 * lines + 1);
    if (!Inside(size, dc))
      continue;
    const double x = At(X, dc);
    const DcLimit &box = dcLimitTable().at(s);
    if (IsOn(box.limited))
      P += DcPenalty(x);
    // The value is not clipped: x = 2.1 lies a tenth of the box's width above hi, and only the
    // penalty pulls it back.
    ps.at(s).dc = box.lo + (x - kDcBoxLow) * (box.hi - box.lo);
  }
  const AnalysisFlags &af = analysisFlags();
  OscSearchState &osc = oscSearchState();
  // The loop above has just copied the frequency ratio into this imaginary part. It is reset to
  // zero, which also fixes the phase of the free-running oscillation.
  if (OscFrequencyUnknown()) {
    if (osc.OscRefLine >= 1 && osc.OscRefLine <= lines && osc.OscRefState >= 1 && osc.OscRefState <= states)
      ps.at(osc.OscRefState).line(osc.OscRefLine).imag(0.0);
    if (SetFreq == 1 && Inside(size, osc.OscFreqPos)) {
      hbSetupSink().SetFund(osc.FreqRef * At(X, osc.OscFreqPos));
      // A moved fundamental affects the linear part too, so its stage is marked along with the
      // change.
      evalStageCode().linear = kStageFrequencyMoved;
    }
  }
  const SwitchedContinuation &sw = switchedContinuation();
  if (!IsOn(af.SWTCON) || sw.kind != kControlByLine || !Inside(size, sw.IRSWTCH) || !Inside(size, sw.IMSWTCH))
    return;
  if (sw.KSWTCH >= 1 && sw.KSWTCH <= lines && sw.SwitchState >= 1 && sw.SwitchState <= states) {
    std::complex<double> &p0 = ps.at(sw.SwitchState).line(sw.KSWTCH);
    const double theta = At(X, sw.IMSWTCH);
    // The copied pair is not a phasor here but swept parameter and phase, so it is rebuilt from
    // the path's magnitude and the angle. A zero imaginary part means a real value; this also
    // covers the oscillator's reference entry, zeroed above, where theta would be a frequency
    // ratio.
    p0 = p0.imag() == 0.0 ? std::complex<double>(sw.pathValue, 0.0) : std::polar(sw.pathValue, theta);
  }
  if (sw.sweptKind != kSweptSource)
    return;
  const double value = At(X, sw.IRSWTCH);
  if (sw.rfSource == 0) {
    if (sw.index >= 1 && sw.index <= kMaxBiasSources)
      BiasSourceValue(sw.index - 1) = value;
    return;
  }
  // The level moves at the source's present phase.
  HbSetupSink &setup = hbSetupSink();
  const int32_t form = SourceForm(sw.index);
  std::complex<double> present{};
  setup.SourceValue(kLevelAndPhase, form, sw.index, present);
  // SourceValue's phase is converted from degrees to the radians announced by the unit argument;
  // the ramp turns the unbounded unknown back into a level.
  setup.SetSourceValue(SmoothRamp(value), form, present.imag() * common::kRadPerDeg, kPhaseInRadians,
                       sw.index);
}

// Builds the line order by giving lines a slot e from their mixing indices. Each slot is filled
// once and the values are a running count, so KPERM ends as a permutation of 1..H, as KpermValid
// demands.
void HarmIndex() {
  const int32_t lines = HbLineCount();
  gTable.KPERM.fill(0);
  const HbState &hs = hbState();
  const int32_t type = hbCtl().IMD;
  const int64_t K = hs.NO, K4 = hs.NB, M = 2 * K + 1;
  const bool twoTone =
      std::find(std::begin(kMixerTwoTone), std::end(kMixerTwoTone), type) != std::end(kMixerTwoTone);
  const bool threeTone =
      std::find(std::begin(kMixerThreeTone), std::end(kMixerThreeTone), type) != std::end(kMixerThreeTone);
  auto sign = [](int64_t v) { return static_cast<int64_t>(v > 0) - static_cast<int64_t>(v < 0); };
  int32_t placed = 0;
  for (int32_t j = 1; j <= lines; ++j) {
    const auto &h = hbSpectrum().harmonics[static_cast<size_t>(j)];
    const int64_t k1 = h[0], k2 = h[1], k3 = h[2];
    int64_t e = 0;
    if (twoTone && hs.SpecReduce >= K) {
      // Groups products by their second index: with K = 3, M is 7, so (2, 0) gets slot 2, (-1, 1)
      // slot 7 and (1, 1) slot 9.
      e = k2 == 0 ? k1 : std::abs(k2) * M + sign(k2) * (k1 + k2);
    } else if (threeTone && hs.SpecReduce >= kFullSpectrum) {
      // Folds the second and third index into one: with K = 3 and K4 = 2, the product (1, 1, -1)
      // has m = 2 - 3 = -1 and gets slot 7 - 1 = 6.
      const int64_t m = k2 * K4 + k3 * (K4 + 1);
      e = k2 == 0 && k3 == 0 ? k1 : std::abs(m) * M + sign(m) * (k1 + k2 + k3);
    }
    // A line whose slot is out of range or already taken is not placed here; the loop below fills
    // the slots left open.
    if (e >= 1 && e <= lines && gTable.kperm(static_cast<int32_t>(e)) == 0)
      gTable.kperm(static_cast<int32_t>(e)) = ++placed;
  }
  // For types without a mixer order no slot is filled yet, so this loop alone produces the
  // identity.
  for (int32_t e = 1; e <= lines; ++e)
    if (gTable.kperm(e) == 0)
      gTable.kperm(e) = ++placed;
  if (Verbosity() < kSolverTraceLevel || hs.NLGCOUNT > 2 || IsOn(analysisFlags().dcAnnotation))
    return;
  ReportLine("IN SETKPERM:  KPERM(Modified K) = Original K");
  for (int32_t i = 1; i <= lines; ++i)
    ReportLine("KPERM(" + common::fmtI(i, 3) + ") =" + common::fmtI(gTable.kperm(i), 4));
}

double DcPenalty(double x) {
  const double outside = x < kDcBoxLow ? kDcBoxLow - x : x > kDcBoxHigh ? x - kDcBoxHigh : 0.0;
  const double scaled = outside * kPenaltyScale;
  // The fourth power makes value, slope and curvature all zero at the box edge, so the penalty
  // sets in smoothly: x = 1.5 costs nothing, x = 2.002 costs 2^4 = 16.
  return scaled * scaled * scaled * scaled;
}

// Derivative of DcPenalty with respect to the scaled x, negative below the box and positive above
// it: x = 0.999 gives -4000, x = 2.002 gives 4000 x 8 = 32000.
double DcPenaltySlope(double x) {
  if (x < kDcBoxLow) {
    const double scaled = (kDcBoxLow - x) * kPenaltyScale;
    return -4.0 * kPenaltyScale * scaled * scaled * scaled;
  }
  if (x > kDcBoxHigh) {
    const double scaled = (x - kDcBoxHigh) * kPenaltyScale;
    return 4.0 * kPenaltyScale * scaled * scaled * scaled;
  }
  return 0.0;
}

// Adds to g without clearing it, so the caller's gradient must already be there. The limited test
// matches the one for P in ScatterState; the two must stay alike for the gradient to fit the
// error.
void DcPenaltyGradient(std::span<const double> X, std::span<double> g) {
  if (ProbeOnlyMode())
    return;
  const int32_t e = 2 * HbLineCount() + 1;
  for (int32_t s = 1; s <= States(); ++s) {
    const int32_t pos = gTable.at(s, e);
    if (IsOn(dcLimitTable().at(s).limited) && Inside(X.size(), pos) && Inside(g.size(), pos))
      g[static_cast<size_t>(pos - 1)] += DcPenaltySlope(At(X, pos));
  }
}

// With signed zeros std::atan2 can return pi or -pi for a zero phasor; here its angle is always 0.
double Atan2Zero(double y, double x) { return x == 0.0 && y == 0.0 ? 0.0 : std::atan2(y, x); }
// Close to x for large positive x and falling towards 0 for large negative x, with no kink
// between.
double SmoothRamp(double x) { return (x + std::sqrt(x * x + kRampShape)) / 2.0; }
// Solves v = SmoothRamp(x) for x, which gives x = v - 0.001/v; v must not be zero.
double InvSmoothRamp(double v) { return v - kRampShape / 4.0 / v; }
// Even in x: 0 at x = 0, about 0.91 at x = 0.1 or -0.1, and near 1 beyond.
double SmoothStep(double x) { return x * x / (x * x + kStepShape); }

} // namespace qjeng
