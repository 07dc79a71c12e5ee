// The linear subnetwork per harmonic: the frequency slots, one linear solve per slot, the copies
// into Y0, YK and YKn, and the current-source sweep that turns a port matrix into its hybrid form.
#include "engine/hb/solver/subnet/lincalc.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/fmt/edit_format.h"
#include "common/interp/data_interp.h"
#include "common/linalg/invgj.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/input/elements/element_loader.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/linear/responses/response_lists.h"
#include "engine/linear/solve/solve.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

constexpr int32_t kRecordMode = -1; // DataInterp on a stored tabulated-data record

// The circuit's tabulated-data records.
int32_t TDataCount() {
  int32_t count = 0;
  tdata_count(count);
  return count;
}

namespace mk = common::msgkey;

constexpr double kOpenCoupling = 1e-18; // a current-source port coupled below this everywhere is open
constexpr double kRfPoint = 1e5;        // hertz: the points a sweep counts as RF points
constexpr int32_t kKeptPort = 1;
constexpr int32_t kSweptPort = -1;
constexpr int32_t kTimingOn = 1;

LinCalcTables gTables;

double Magnitude(double v) { return std::abs(v); }
double Magnitude(const HbCplx &v) { return std::abs(v); }
double RealPart(const Cplx &v) { return v.real(); }

void Invert(std::span<double> a, std::span<double> b, int32_t ld, int32_t n, int32_t &status) {
  common::DInvGJ(a, b, ld, n, status);
}
void Invert(std::span<HbCplx> a, std::span<HbCplx> b, int32_t ld, int32_t n, int32_t &status) {
  common::ZInvGJ(a, b, ld, n, status);
}

// An order-n matrix inside a span, addressed from 1.
template <class T> struct MatRef {
  std::span<T> a;
  int32_t n = 0;
  T &operator()(int32_t i, int32_t j) const { return a[MatAt(n, i, j)]; }
};

int32_t SourceKind(int32_t k) { return hbPorts()[static_cast<size_t>(k - 1)].flag; }
bool CarriesSource(int32_t k) { return hbPorts()[static_cast<size_t>(k - 1)].driven(); }

int32_t Clamp32(size_t v) { return static_cast<int32_t>(std::min<size_t>(v, INT32_MAX)); }

bool Refuse(std::string_view routine, std::string_view name, int32_t value, int32_t limit) {
  common::SetRtn(routine);
  common::MsgRptI(mk::kHbSizeLimit, common::kSevError, common::kModeDeliver, name, value, limit);
  return false;
}

// The extents against the fixed sizes of the sweep blocks and the spectrum.
bool ExtentsOk(std::string_view routine, const SubnetExtents &e) {
  if (e.devicePorts < 0 || e.devicePorts > kMaxDevicePorts)
    return Refuse(routine, "number of device ports", e.devicePorts, kMaxDevicePorts);
  if (e.externalPorts < 0 || e.externalPorts > kMaxExternalPorts)
    return Refuse(routine, "number of external ports", e.externalPorts, kMaxExternalPorts);
  if (e.ports < 1)
    return Refuse(routine, "number of ports", e.ports, 1);
  if (e.noiseOrder < 1 || e.noiseOrder > e.ports)
    return Refuse(routine, "order of the noise correlation", e.noiseOrder, e.ports);
  if (e.lines < 0 || e.lines > kMaxSpectralLines)
    return Refuse(routine, "number of spectral lines", e.lines, kMaxSpectralLines);
  return true;
}

// An array holds at least `needed` entries.
bool Holds(std::string_view routine, std::string_view name, size_t size, size_t needed) {
  return size >= needed || Refuse(routine, name, Clamp32(needed), Clamp32(size));
}

// The lines the arrays hold: the probe-only solve keeps its one slot as line 1.
int32_t StoredLines(const SubnetExtents &e) { return ProbeOnlyMode() ? std::max(e.lines, 1) : e.lines; }

// The sweep of one port matrix: classes when asked, then the swept block's inverse and the
// hybrid form. Status 0, -1 after the singular block's message, 1501 on a host stop.
template <class T>
int32_t Sweep(SweepWork<T> &w, const MatRef<T> &y, const SubnetExtents &e, bool classify, int32_t singularKey,
              std::string_view routine) {
  const int32_t n = e.ports, nd = e.devicePorts;
  if (classify) {
    w.open.fill(0);
    for (int32_t k = 1; k <= e.externalPorts; ++k) {
      if (SourceKind(k) != kCurrentSourcePort)
        continue;
      const int32_t p = nd + k;
      bool open = true;
      for (int32_t j = 1; j <= n && open; ++j)
        open = Magnitude(y(p, j)) < kOpenCoupling && Magnitude(y(j, p)) < kOpenCoupling;
      w.open[static_cast<size_t>(p - 1)] = open ? 1 : 0;
    }
    w.swept = 0;
    for (int32_t p = 1; p <= n; ++p) {
      int32_t &c = w.cls[static_cast<size_t>(p - 1)];
      if (p <= nd || SourceKind(p - nd) != kCurrentSourcePort)
        c = kKeptPort;
      else
        c = w.open[static_cast<size_t>(p - 1)] == 0 ? kSweptPort : 0;
      if (c == kSweptPort)
        ++w.swept;
    }
  }
  if (w.swept == 0)
    return 0;
  std::array<int32_t, kMaxSubnetPorts> kept{}, swept{};
  int32_t na = 0, nb = 0;
  for (int32_t p = 1; p <= n; ++p) {
    const int32_t c = w.cls[static_cast<size_t>(p - 1)];
    if (c == kKeptPort)
      kept[static_cast<size_t>(na++)] = p;
    else if (c == kSweptPort && nb < kMaxExternalPorts)
      swept[static_cast<size_t>(nb++)] = p;
  }
  auto A = [&](int32_t a) { return kept[static_cast<size_t>(a)]; };
  auto B = [&](int32_t b) { return swept[static_cast<size_t>(b)]; };
  constexpr int32_t ldb = kMaxExternalPorts, lda = kMaxSubnetPorts;
  auto at = [](int32_t ld, int32_t r, int32_t c) { return static_cast<size_t>(r + c * ld); };
  for (int32_t c = 0; c < nb; ++c)
    for (int32_t r = 0; r < nb; ++r)
      w.block[at(ldb, r, c)] = y(B(r), B(c));
  int32_t status = 0;
  Invert(w.block, w.inverse, ldb, nb, status);
  if (status == common::kStopStatus)
    return status;
  if (status != 0) {
    common::SetRtn(routine);
    common::MsgRptI(singularKey, common::kSevError, common::kModeDeliver);
    return -1;
  }
  for (int32_t c = 0; c < nb; ++c)
    for (int32_t a = 0; a < na; ++a) {
      T s{};
      for (int32_t r = 0; r < nb; ++r)
        s += y(A(a), B(r)) * w.inverse[at(ldb, r, c)];
      w.t[at(lda, a, c)] = s;
    }
  for (int32_t a = 0; a < na; ++a)
    for (int32_t r = 0; r < nb; ++r) {
      T s{};
      for (int32_t c = 0; c < nb; ++c)
        s += w.inverse[at(ldb, r, c)] * y(B(c), A(a));
      w.u[at(ldb, r, a)] = -s;
    }
  for (int32_t b = 0; b < na; ++b)
    for (int32_t a = 0; a < na; ++a) {
      T s{};
      for (int32_t r = 0; r < nb; ++r)
        s += w.t[at(lda, a, r)] * y(B(r), A(b));
      y(A(a), A(b)) -= s;
    }
  for (int32_t c = 0; c < nb; ++c) {
    for (int32_t r = 0; r < nb; ++r)
      y(B(r), B(c)) = w.inverse[at(ldb, r, c)];
    for (int32_t a = 0; a < na; ++a) {
      y(A(a), B(c)) = w.t[at(lda, a, c)];
      y(B(c), A(a)) = w.u[at(ldb, c, a)];
    }
  }
  return 0;
}

// The sweep's classes hold until the source set-up; they are fixed at the first evaluation of a
// point outside the minimiser's iterations.
bool FixesClasses(bool frozenAtEntry) {
  return !ProbeOnlyMode() && !frozenAtEntry && hbResid().iterations == 0;
}

// Warning for each source port that no DC coupling joins to a device port.
void WarnSourcesWithoutDcPath(const MatRef<double> &y, const SubnetExtents &e) {
  for (int32_t k = 1; k <= e.externalPorts; ++k) {
    if (!CarriesSource(k))
      continue;
    const int32_t p = e.devicePorts + k;
    bool coupled = false;
    for (int32_t j = 1; j <= e.devicePorts && !coupled; ++j)
      coupled = y(p, j) != 0.0 || y(j, p) != 0.0;
    if (coupled)
      continue;
    common::SetRtn("CurSrcSweepD");
    // The ports after the circuit's own are its bias elements: named, as the file has no such port.
    const int32_t bias = k - nlScan().circuitPorts;
    if (bias < 1 || bias > nlScan().biasElements) {
      common::MsgRptI(mk::kHbSourceNoDcPath, common::kSevWarning, common::kModeDeliver, common::kAbsentText,
                      k);
      continue;
    }
    std::array<char, 80> text{};
    int32_t length = 0;
    BiasNameTxt(bias, text, length);
    common::msg_report_key_plain(common::kSevWarning, mk::kHbBiasNoDcPath,
                                 std::string(text.data(), static_cast<size_t>(std::clamp(length, 0, 80))));
  }
}

void BuildSlots(bool probeOnly, int32_t lines) {
  const HbSpectrum &sp = hbSpectrum();
  if (probeOnly) {
    gTables.slots[0] = {sp.LineFreq[1], 1};
    gTables.slotCount = 1;
    return;
  }
  gTables.slots[0] = {0.0, 0};
  for (int32_t k = 1; k <= lines; ++k)
    gTables.slots[static_cast<size_t>(k)] = {sp.LineFreq[static_cast<size_t>(k)], k};
  gTables.slotCount = lines + 1;
}

// The linear solver's frequency-point bookkeeping, as a sweep starts it.
void ResetPointBookkeeping() {
  LinCtl &lc = linCtl();
  lc.freqIndex = 0;
  lc.pointsAboveRf = 0;
  lc.pointsAbove0 = 0;
  linRunState().pointIndex = 0;
}

// The current element at the slot's frequency, counted as a sweep counts its points. The point's
// index is the line's place in the frequency list (line 0 first), where the tabulated data were
// interpolated at the line frequencies: a slot skipped (the DC line of the linearised analysis)
// does not shift the lines after it onto their neighbours' data.
void SetSlotFrequency(const FreqSlot &slot) {
  const double f = slot.freq;
  common::SetElementFrequency(f, common::AngularPrecision::kDouble);
  LinCtl &lc = linCtl();
  lc.freqIndex = slot.line + 1;
  ++linRunState().pointIndex;
  if (f > kRfPoint)
    ++lc.pointsAboveRf;
  if (f > 0.0)
    ++lc.pointsAbove0;
}

// The tabulated data of a line that the load's plan has no record for: the linearised analysis of
// a plan of DC alone (HARM 0) solves its small-signal line 1 too. For the solve, the first record
// holds the data at the line's frequency and the line reads it; the DC data come back after.
class LineTables {
public:
  explicit LineTables(const FreqSlot &slot) {
    if (slot.line + 1 <= NFreq() || NFreq() < 1 || TDataCount() <= 0)
      return;
    active_ = true;
    SetParVal(slot.freq, circuit().freqListPos);
    InterpolateTables();
    linCtl().freqIndex = 1;
  }
  ~LineTables() {
    if (!active_)
      return;
    SetParVal(hbSpectrum().LineFreq[0], circuit().freqListPos);
    InterpolateTables();
  }
  LineTables(const LineTables &) = delete;
  LineTables &operator=(const LineTables &) = delete;

private:
  bool active_ = false;
};

// The slots in order; the seconds spent in the solves are added to `seconds`.
int32_t SolveSlots(const SubnetExtents &e, bool timing, double &seconds, std::span<double> Y0,
                   std::span<HbCplx> YK, std::span<HbCplx> YKn) {
  const int32_t n = e.ports, m = e.noiseOrder;
  const AnalysisFlags &af = analysisFlags();
  const HbState &hs = hbState();
  const bool probeOnly = ProbeOnlyMode();
  const bool noise = IsOn(af.NOISEFLAG);
  const bool print = TracePoint() && hs.pointCounter <= 2;
  const bool printNoise = TracePoint();
  HbReportSink &report = hbReportSink();
  common::ErrorWords &ew = common::errorWords();
  const ElementMatrix &em = elementMatrix();
  for (int32_t i = 0; i < gTables.slotCount; ++i) {
    const FreqSlot slot = gTables.slots[static_cast<size_t>(i)];
    if (!probeOnly) {
      if (slot.line == 0 && !IsOn(af.OptByEntry) && !IsOn(hs.dcLine))
        continue;
      SetSlotFrequency(slot);
    }
    double start = 0.0, end = 0.0;
    if (timing)
      common::ClkElaps(start);
    const LineTables tables(slot);
    SolveFreq();
    if (timing) {
      common::ClkElaps(end);
      seconds += end - start;
    }
    if (ew.ErrFlag == -1)
      return common::kStopStatus;
    if (ew.status != 0) {
      common::SetRtn("LINCALC");
      common::MsgRptD(mk::kHbLinearSolve, common::kSevError, common::kModeDeliver, common::kAbsentText,
                      common::kAbsentText, common::kAbsentInt, common::kAbsentInt, slot.freq);
      return -1;
    }
    int32_t status = 0;
    const int32_t k = slot.line;
    if (k >= 1) {
      for (int32_t j = 1; j <= n; ++j)
        for (int32_t r = 1; r <= n; ++r)
          YK[StackAt(n, r, j, k)] = em.Y(r, j);
      CurSrcSweepZ(k, YK, status);
      if (status != 0)
        return status;
      const auto slice = std::span<const HbCplx>(YK).subspan(StackAt(n, 1, 1, k), MatAt(n, n, n) + 1);
      if (print)
        report.PrCMat("LINCALC: YK", k, slice, n, n, n);
      if (noise) {
        for (int32_t j = 1; j <= m; ++j)
          for (int32_t r = 1; r <= m; ++r)
            YKn[StackAt(m, r, j, k)] = em.C(r, j);
        if (printNoise)
          report.PrCMat("LINCALC: YKn", k,
                        std::span<const HbCplx>(YKn).subspan(StackAt(m, 1, 1, k), MatAt(m, m, m) + 1), m, m,
                        m);
      }
    } else if (IsOn(hs.dcMatrix) || (hs.pointCounter <= 1 && IsOn(af.NyqPlot))) {
      for (int32_t j = 1; j <= n; ++j)
        for (int32_t r = 1; r <= n; ++r)
          Y0[MatAt(n, r, j)] = RealPart(em.Y(r, j));
      CurSrcSweepD(Y0, status);
      if (status != 0)
        return status;
      if (print)
        report.PrRMat("LINCALC: Y0", 1, Y0.first(MatAt(n, n, n) + 1), n, n, n);
    }
  }
  return 0;
}

} // namespace

LinCalcTables &linCalcTables() { return gTables; }

SubnetExtents subnetExtents() {
  const HbDims &d = hbDims();
  SubnetExtents e;
  e.devicePorts = d.devicePorts;
  e.externalPorts = d.externalPorts;
  e.ports = d.devicePorts + d.externalPorts;
  e.noiseOrder = d.noisePorts;
  e.lines = hbSpectrum().lines;
  return e;
}

void CurSrcSweepD(std::span<double> Y0, int32_t &status) {
  constexpr std::string_view kRoutine = "CurSrcSweepD";
  status = 0;
  const SubnetExtents e = subnetExtents();
  const int32_t n = e.ports;
  if (!ExtentsOk(kRoutine, e) || !Holds(kRoutine, "entry count of Y0", Y0.size(), MatAt(n, n, n) + 1)) {
    status = -1;
    return;
  }
  const bool frozen = hbState().classFrozen > 0;
  const MatRef<double> y{Y0, n};
  status = Sweep(gTables.dc, y, e, !frozen, mk::kHbSweptSingularDc, kRoutine);
  if (status == 0 && FixesClasses(frozen))
    WarnSourcesWithoutDcPath(y, e);
}

void CurSrcSweepZ(int32_t k, std::span<HbCplx> YK, int32_t &status) {
  constexpr std::string_view kRoutine = "CurSrcSweepZ";
  status = 0;
  const SubnetExtents e = subnetExtents();
  const int32_t n = e.ports;
  const bool lineOk = k >= 1 && k <= StoredLines(e);
  if (!ExtentsOk(kRoutine, e) || (!lineOk && !Refuse(kRoutine, "line number", k, StoredLines(e))) ||
      !Holds(kRoutine, "entry count of YK", YK.size(), StackAt(n, n, n, k) + 1)) {
    status = -1;
    return;
  }
  HbState &hs = hbState();
  const bool frozen = hs.classFrozen > 0;
  const MatRef<HbCplx> y{YK.subspan(StackAt(n, 1, 1, k), MatAt(n, n, n) + 1), n};
  status = Sweep(gTables.lines, y, e, !frozen, mk::kHbSweptSingular, kRoutine);
  if (status == 0 && FixesClasses(frozen))
    hs.classFrozen = 1;
}

void InterpolateTables() {
  const int32_t records = TDataCount();
  for (int32_t r = 1; r <= records; ++r) {
    int32_t kind = 0, n = 0, status = 0, key = 0;
    tdata_get_dims(r, kind, n, status);
    if (status == 0)
      common::DataInterp(kRecordMode, r, kind, n, 0, key);
  }
}

void InterpolateTablesAtLines(int32_t lines) {
  if (TDataCount() <= 0)
    return;
  const HbSpectrum &sp = hbSpectrum();
  const int32_t base = circuit().freqListPos;
  for (int32_t k = 0; k <= std::clamp(lines, 0, kMaxSpectralLines); ++k)
    SetParVal(sp.LineFreq[static_cast<size_t>(k)], base + k);
  InterpolateTables();
}

void LINCALC(std::span<double> Y0, std::span<HbCplx> YK, std::span<HbCplx> YKn, int32_t &status) {
  constexpr std::string_view kRoutine = "LINCALC";
  status = 0;
  const SubnetExtents e = subnetExtents();
  const int32_t n = e.ports, m = e.noiseOrder;
  const AnalysisFlags &af = analysisFlags();
  if (!ExtentsOk(kRoutine, e))
    return void(status = -1);
  const int32_t lines = StoredLines(e);
  if (!Holds(kRoutine, "entry count of Y0", Y0.size(), MatAt(n, n, n) + 1) ||
      (lines > 0 && !Holds(kRoutine, "entry count of YK", YK.size(), StackAt(n, n, n, lines) + 1)) ||
      (lines > 0 && IsOn(af.NOISEFLAG) &&
       !Holds(kRoutine, "entry count of YKn", YKn.size(), StackAt(m, m, m, lines) + 1)))
    return void(status = -1);
  const HbState &hs = hbState();
  const bool timing = truncWord(runOptions().cputime) == kTimingOn && hs.pointCounter < 2 &&
                      oscSearchState().solves < 2 && !IsOn(hs.dcStart) && !IsOn(af.OPTIMFLAG);
  // A bad ambient temperature is reported by the reader of it; the value is not used here.
  int32_t temperatureStatus = 0;
  GetTAmbient(temperatureStatus);
  const bool probeOnly = ProbeOnlyMode();
  BuildSlots(probeOnly, e.lines);
  if (!probeOnly)
    ResetPointBookkeeping();
  const bool probes = IsOn(hs.writeResults) && !IsOn(hs.dcStart) && (circuitTable().probeSwitch & 1) != 0 &&
                      common::IsLibMode() == 1;
  if (probes && hbReportSink().vpOpenForRun() == 0) {
    common::SetRtn(kRoutine);
    common::MsgRptI(mk::kHbProbeStore, common::kSevError, common::kModeDeliver);
    return void(status = -1);
  }
  double seconds = 0.0;
  status = SolveSlots(e, timing, seconds, Y0, YK, YKn);
  // The probe store is closed on every way out once it was opened.
  if (probes)
    hbReportSink().vpClose();
  if (status != 0 || !timing)
    return;
  ReportLine("");
  ReportLine(" %%% CPU Time in BLDCKT => " + common::fmtE(seconds, 15, 6));
}

} // namespace qjeng
