// The DC pre-analysis and its curves pass.
#include "engine/hb/control/dc_pre_analysis.h"

#include <algorithm>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_fft.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/drivers/dc_curves.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/control/display_file.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr DcCurveOps kEngineCurveOps{IV, UdmEvalDC};
DcCurveOps gCurveOps = kEngineCurveOps;

// What the pass changes of the plan, put back on every path when it ends. The tone count comes
// back from the type code and the work line count as the line count.
class DcPlanKept {
public:
  DcPlanKept()
      : typeCode_(hbCtl().IMD), np1_(hbSampl().NP1), np_(hbSampl().NP), states_(hbDims().states),
        lines_(hbSpectrum().lines), mixRows_(hbSpectrum().MixRowCount), ports_(hbDims().devicePorts),
        stateUnknowns_(hbDims().NStateUnknowns), unknowns_(hbDims().NUnknowns), active_(hbDims().NActive),
        state_(portState()) {
    // The DC vector is counted afresh from its own layout.
    hbDims().NStateUnknowns = hbDims().NUnknowns = hbDims().NActive = 0;
  }
  ~DcPlanKept() {
    SetFlag(analysisFlags().DcPreMode, false);
    hbCtl().IMD = typeCode_;
    hbCtl().tones = typeCode_ / kTypeTonesDivisor;
    hbSampl().NP1 = np1_;
    hbSampl().NP = np_;
    hbDims().states = states_;
    hbSpectrum().lines = lines_;
    hbDims().Hl = lines_;
    hbSpectrum().MixRowCount = mixRows_;
    hbDims().devicePorts = ports_;
    hbDims().NStateUnknowns = stateUnknowns_;
    hbDims().NUnknowns = unknowns_;
    hbDims().NActive = active_;
    portState() = state_;
  }
  DcPlanKept(const DcPlanKept &) = delete;
  DcPlanKept &operator=(const DcPlanKept &) = delete;

private:
  int32_t typeCode_, np1_, np_, states_, lines_, mixRows_, ports_, stateUnknowns_, unknowns_, active_;
  PortSpectrumSet state_;
};

// The plan of one DC point: one tone, one sample, no spectral line.
void ForceDcPlan() {
  hbCtl().IMD = kTypeHarmonics;
  hbCtl().tones = 1;
  hbSampl().NP1 = 1;
  hbSampl().NP = 1;
  hbDims().Hl = 1;
  hbSpectrum().lines = 0;
  hbSpectrum().MixRowCount = 0;
}

bool AnyUserDevice(int32_t n) {
  for (int32_t d = 1; d <= n; ++d)
    if (FamilyOfDevice(d) >= kFirstUserFamily)
      return true;
  return false;
}

// Writes every device's description and characteristic to the open display unit; status as the
// failing step left it.
void WriteCurves(int32_t n, int32_t keepEmpty, int32_t &status) {
  DspWriteHeader(kDspWriteUnit, status);
  for (int32_t d = 1; d <= n && status == 0; ++d) {
    const int32_t family = FamilyOfDevice(d);
    if (family < kFirstUserFamily) {
      gCurveOps.iv(kDspWriteUnit, d, keepEmpty, status);
      continue;
    }
    const int32_t ports = HasFamilyRow(family) ? devFamilyTable().row(family).ports : 0;
    gCurveOps.udmEvalDc(kDspWriteUnit, d, family, ports, status);
    if (status != 0 && status != common::kStopStatus) {
      common::MsgRptI(mk::kUdmDcFailed, common::kSevWarning, common::kModeDeliver, DeviceFullName(d));
      status = -1;
    }
  }
}

} // namespace

DcCurveOps &dcCurveOps() { return gCurveOps; }
void ResetDcCurveOps() { gCurveOps = kEngineCurveOps; }

void DcCurvesPass(int32_t keepEmpty, int32_t &status) {
  status = 0;
  const int32_t n = std::max(nlDevTab().count, 0);
  if (DspExists()) {
    int32_t st = 0;
    DspOpen(kDspReadUnit, DspMode::kOld, st);
    if (st == 0) {
      DspMarks marks{};
      int32_t count = 0;
      DspCheckOld(kDspReadUnit, marks, count, st);
      DspClose(kDspReadUnit, common::UnitDisposition::Keep, st);
      if (DspAllValid(marks, count, n))
        return;
    }
  }
  HostBegin();
  HostRunPhase(kPhaseDcPre);
  HostEnd();

  DspOpen(kDspWriteUnit, DspMode::kUnknown, status);
  if (status != 0) {
    status = -1;
    return;
  }
  // A pass abandoned on its way (an engine abort) drops its text and the old file too.
  struct Abandoned {
    bool done = false;
    ~Abandoned() {
      int32_t st = 0;
      if (!done)
        DspClose(kDspWriteUnit, common::UnitDisposition::Delete, st);
    }
  } abandoned;
  const bool users = AnyUserDevice(n);
  int32_t st = 0;
  if (users) {
    UdmNewDCList(st);
    if (st != 0)
      status = -1;
  }
  if (status == 0)
    WriteCurves(n, keepEmpty, status);
  if (users)
    UdmFreeDCList(st);
  abandoned.done = true;
  if (status == 0) {
    DspClose(kDspWriteUnit, common::UnitDisposition::Keep, status);
    return;
  }
  // A pass that did not complete leaves no file behind: its records would pass the next check.
  DspClose(kDspWriteUnit, common::UnitDisposition::Delete, st);
  if (status != common::kStopStatus)
    status = -1;
}

void DcPreAnalysis(int32_t &status) {
  status = 0;
  int32_t pass = 0;
  {
    const DcPlanKept kept;
    ForceDcPlan();
    if (fft_tables_alloc() != 0)
      status = kStoreAllocFailed;
    else
      common::HbFftPlan(status);
    if (status == 0) {
      AnalysisFlags &f = analysisFlags();
      SetFlag(f.DcPreMode, true);
      const int32_t shared = nlckt_has_shared_device();
      DcCurvesPass(shared, pass);
      if (shared != 0)
        nlckt_free_device_states();
    }
    fft_tables_free();
  }
  status = pass == common::kStopStatus ? common::kStopStatus : 0;
}

} // namespace qjeng
