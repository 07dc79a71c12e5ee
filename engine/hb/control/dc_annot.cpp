// The DC operating-point pass and its annotation rows.
#include "engine/hb/control/dc_annot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/text/text.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/control/run_arrays.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The device tables and the annotation lists are the results side's.
void ResultInit(int32_t deviceCount, int32_t &status) {
  resultsSeam().prepareDcAnnotation(deviceCount, status);
}
void Annotate(const DcOpItem &item, int32_t mode, bool last, int32_t &status) {
  resultsSeam().annotateDcItem(item, mode, last, status);
}

constexpr DcAnnotOps kEngineAnnotOps{hb_run_with_arrays, ResultInit, Annotate};
DcAnnotOps gAnnotOps = kEngineAnnotOps;

constexpr int32_t kSolvePointMode = 2;
constexpr int32_t kHostStopAnswer = 1;

// One annotation row: the element's name as one integer per character and its values.
struct DcRow {
  std::array<int32_t, kPortNameChars + 1> name{};
  int32_t nameLength = 0;
  std::array<double, kDcRowEntries> V{};
  std::array<double, kDcRowEntries> I{};

  // The hierarchical name of device `device` or else user instance `instance`; values cleared.
  DcRow(int32_t device, int32_t instance) {
    std::array<char, kPortNameChars> text{};
    int32_t length = 0;
    ElmFullName(text, device, instance, length);
    nameLength = std::max(common::Txt2IChr(std::string_view(text.data(), text.size()), name) - 1, 0);
  }
  DcOpItem Item(int32_t family, int32_t entries) const { return {family, entries, name, nameLength, V, I}; }
};

int32_t UserInstances() {
  const auto n = static_cast<int32_t>(nlDevTab().userDevices.size());
  return n > 0 ? n - 1 : 0;
}

bool AuxPorts() { return nlDevTab().auxMark == 1 && UserInstances() > 0; }

// The ports of user instance i (1-based): its first port and its port count.
std::pair<int32_t, int32_t> InstancePorts(int32_t i) {
  const std::vector<UserDevEntry> &u = nlDevTab().userDevices;
  const int32_t first = u[static_cast<size_t>(i - 1)].firstPort;
  return {first, u[static_cast<size_t>(i)].firstPort - first};
}

double DcOf(const PortSpectrumSet &set, int32_t port) { return IsNlPort(port) ? set.at(port).dc : 0.0; }

int32_t PortCountOf(int32_t family) {
  return HasFamilyRow(family) ? std::clamp(devFamilyTable().row(family).ports, 0, kDcRowEntries) : 0;
}

// The row of built-in device d: the port voltages and the currents into the device.
DcRow DeviceRow(int32_t d, int32_t family) {
  DcRow row(d, 0);
  const DevPorts p = PortsOfDevice(d);
  const int32_t nv =
      HasFamilyRow(family) ? std::clamp(devFamilyTable().row(family).unknowns, 0, kDcRowEntries) : 0;
  for (int32_t j = 1; j <= nv; ++j)
    row.V[static_cast<size_t>(j - 1)] = DcOf(portAux(), p.curr[static_cast<size_t>(j - 1)]);
  for (int32_t j = 1; j <= PortCountOf(family); ++j)
    row.I[static_cast<size_t>(j - 1)] = -DcOf(portCurrent(), p.curr[static_cast<size_t>(j - 1)]);
  return row;
}

// The row of user instance i: the voltages and currents of its own ports, at most four.
DcRow InstanceRow(int32_t i, int32_t entries) {
  DcRow row(0, i);
  const int32_t first = InstancePorts(i).first;
  for (int32_t j = 1; j <= entries; ++j) {
    row.V[static_cast<size_t>(j - 1)] = DcOf(portAux(), first + j - 1);
    row.I[static_cast<size_t>(j - 1)] = DcOf(portCurrent(), first + j - 1);
  }
  return row;
}

int32_t InstanceEntries(int32_t i) { return std::clamp(InstancePorts(i).second, 0, kDcRowEntries); }

// The DC-only problem the point solve sees.
void ForceDcProblem() {
  HbCtl &c = hbCtl();
  AnalysisFlags &f = analysisFlags();
  c.IMD = kTypeHarmonics;
  c.tones = 1;
  SetFlag(f.OptByEntry, false);
  SetFlag(f.OPTIMFLAG, false);
  c.dcAnnotWord = 0;
  SetFlag(f.OSCFLAG, false);
  HbSpectrum &sp = hbSpectrum();
  sp.lines = 0;
  sp.DistinctCount = 0;
  sp.MixRowCount = 0;
  // The transforms and the device derivative steps read the plan's own view of it.
  common::SpectrumPlan &plan = common::spectrumPlan();
  plan.T = 1;
  plan.H = 0;
  hbState().NH = 0;
  HbSampl &s = hbSampl();
  s.NHJ = 0;
  s.NP = 1;
  s.NPJ = 1;
  hbGoalTab().count = 1;
  sp.PointCount = 1;
  hbState().sweepStep = 1;

  HbDims &d = hbDims();
  // The state part of the unknowns with no spectral line: one real unknown per state; the point
  // solve counts the vector from that layout.
  d.N = std::clamp(d.states, 0, kMaxHbStates);
  d.NStateUnknowns = d.NUnknowns = d.NActive = 0;
  d.NCopy = d.N;
  const int64_t n = d.N;
  d.packedLength = static_cast<int32_t>(std::min<int64_t>(n * (n + 1) / 2, INT32_MAX));
  d.Hl = 1;
  d.aDim = d.aCount = d.bDim = d.bLines = d.bCount = 1;
  d.noiseDim = d.noiseLines = 1;
  d.mixSamples = d.mixSamples4 = d.deviceCount = d.portBySample = d.noiseMultiplier = 1;
  d.modulation = 1;
  hbState().secondPointWord = 1;
  if (c.verbosity < kDcPassReportVerbosity)
    c.reportEachPoint = 0;
}

void FloorDcValues() {
  for (int32_t k = 1; k <= HbStateCount(); ++k) {
    double &dc = portState().at(k).dc;
    if (std::abs(dc) < kDcFloor)
      dc = kDcFloor;
  }
}

} // namespace

DcAnnotOps &dcAnnotOps() { return gAnnotOps; }
void ResetDcAnnotOps() { gAnnotOps = kEngineAnnotOps; }

int32_t DcOpEntryCount(int32_t family) {
  // One entry per harmonic-balance device port of a built-in family (the PIN detector's two on its
  // one current port); the user-defined models' families have none.
  return HasFamilyRow(family) && family <= kBuiltinFamilies ? devFamilyTable().row(family).branches : 0;
}

DcAnnotSaved DcAnnotSaved::Take() {
  const HbCtl &c = hbCtl();
  const AnalysisFlags &f = analysisFlags();
  const HbSpectrum &sp = hbSpectrum();
  const HbSampl &s = hbSampl();
  return {c.IMD,
          c.tones,
          f.OptByEntry,
          f.OPTIMFLAG,
          c.resultsEachPoint,
          c.reportEachPoint,
          c.dcAnnotWord,
          f.OSCFLAG,
          sp.lines,
          sp.DistinctCount,
          hbState().NH,
          sp.MixRowCount,
          s.NHJ,
          s.NP,
          s.NPJ,
          hbGoalTab().count,
          common::spectrumPlan().T,
          common::spectrumPlan().H,
          hbGoalTab().at(1).target};
}

void DcAnnotSaved::Restore() const {
  HbCtl &c = hbCtl();
  AnalysisFlags &f = analysisFlags();
  HbSpectrum &sp = hbSpectrum();
  HbSampl &s = hbSampl();
  c.IMD = IMD;
  c.tones = tones;
  f.OptByEntry = OptByEntry;
  f.OPTIMFLAG = OPTIMFLAG;
  c.resultsEachPoint = resultsEachPoint;
  c.reportEachPoint = reportEachPoint;
  c.dcAnnotWord = dcAnnotWord;
  f.OSCFLAG = OSCFLAG;
  sp.lines = lines;
  sp.DistinctCount = distinct;
  hbState().NH = NH;
  sp.MixRowCount = mixRows;
  s.NHJ = NHJ;
  s.NP = NP;
  s.NPJ = NPJ;
  hbGoalTab().count = goalCount;
  common::spectrumPlan().T = planTones;
  common::spectrumPlan().H = planLines;
  hbGoalTab().at(1).target = hbtol;
  hbDims().Hl = lines;
  // The DC vector's counts are not the run's: they are counted afresh from the run's layout.
  hbDims().NStateUnknowns = hbDims().NUnknowns = hbDims().NActive = 0;
}

void DcAnnotOut(int32_t &status) {
  status = 0;
  const int32_t n = std::max(nlDevTab().count, 0);
  const bool aux = AuxPorts();
  const int32_t U = aux ? UserInstances() : 0;
  // Before the last row, any non-zero status is a failure of the results side, not the host's
  // answer: the annotation ends there.
  const auto failed = [&status]() {
    if (status == 0)
      return false;
    status = -1;
    return true;
  };
  bool users = false;
  for (int32_t d = 1; d <= n; ++d)
    users = users || FamilyOfDevice(d) >= kFirstUserFamily;
  if (users) {
    gAnnotOps.resultInit(n, status);
    if (failed())
      return;
  }
  for (int32_t d = 1; d <= n; ++d) {
    const int32_t family = FamilyOfDevice(d);
    gAnnotOps.annotate(DcRow(d, 0).Item(family, PortCountOf(family)), kDcOpSize, false, status);
    if (failed())
      return;
  }
  for (int32_t i = 1; i <= U; ++i) {
    gAnnotOps.annotate(DcRow(0, i).Item(0, InstanceEntries(i)), kDcOpSize, false, status);
    if (failed())
      return;
  }
  gAnnotOps.annotate(DcOpItem{}, kDcOpCreate, false, status);
  if (failed())
    return;
  for (int32_t d = 1; d <= n; ++d) {
    const int32_t family = FamilyOfDevice(d);
    const bool last = !aux && d == n;
    gAnnotOps.annotate(DeviceRow(d, family).Item(family, PortCountOf(family)), kDcOpFill, last, status);
    if (!last && failed())
      return;
  }
  for (int32_t i = 1; i <= U; ++i) {
    const int32_t entries = InstanceEntries(i);
    gAnnotOps.annotate(InstanceRow(i, entries).Item(0, entries), kDcOpFill, i == U, status);
    if (i != U && failed())
      return;
  }
}

void DCAnnot(int32_t &status) {
  status = 0;
  AnalysisFlags &f = analysisFlags();
  SetFlag(f.dcAnnotation, true);
  const int32_t quick = optionTruncated(runOptions().quickdc);
  const bool skip = IsOn(hbCtl().PrevSolOn) || optionTruncated(runOptions().dcinit) == 0 ||
                    (IsOn(f.LinSSAna) && quick == 0);
  if (skip) {
    SetFlag(f.dcAnnotation, false);
    return;
  }
  if (common::IsLibMode() == 0)
    common::MsgRptI(mk::kDcPointStart, common::kSevInformation, common::kModeDeliver);
  {
    // Every setting comes back however the solve ends.
    struct Kept {
      const DcAnnotSaved saved = DcAnnotSaved::Take();
      ~Kept() {
        saved.Restore();
        hbState().word0 = 0;
      }
    } kept;
    ForceDcProblem();
    gAnnotOps.runWithArrays(HbRunSizes(), 1, 1, kSolvePointMode, status);
    if (status == kStoreAllocFailed)
      common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
  }
  if (status == 0 && common::IsLibMode() == 0)
    common::MsgRptI(mk::kDcPointSolved, common::kSevInformation, common::kModeDeliver);
  if (quick == 1 && status == 0) {
    DcAnnotOut(status);
    if (status == kHostStopAnswer)
      status = common::kStopStatus;
  }
  FloorDcValues();
  SetFlag(f.dcAnnotation, false);
}

} // namespace qjeng
