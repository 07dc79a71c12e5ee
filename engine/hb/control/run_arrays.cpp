// The work arrays of a harmonic-balance run: their sizes (HbDims) from the run's states, lines and
// analysis flags, allocated by the array store, which runs the point solve with them.
#include "engine/hb/control/run_arrays.h"

#include <algorithm>
#include <string>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/control/run_entry.h"
#include "engine/hb/setup/init_guess.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kOscNoiseMultiplier = 6;
constexpr int32_t kOptimisedJacobians = 3;
constexpr int32_t kOscJacobians = 2;
constexpr int32_t kRunMode = 1;

int32_t States() { return HbStateCount(); }

// The user-defined device elements of the table (its list ends with an entry one past the last).
int32_t UserInstances() {
  const auto n = static_cast<int32_t>(nlDevTab().userDevices.size());
  return n > 0 ? n - 1 : 0;
}

} // namespace

std::array<int32_t, kRunSizeCount> HbRunSizes() {
  const HbDims &d = hbDims();
  // The port matrices of the linear subnetwork span its device and external ports alike.
  const int32_t ports = std::max(d.devicePorts, 0) + std::max(d.externalPorts, 0);
  // The work columns are as long as the unknowns and the two extra entries of the Jacobian's
  // entry map, which has a column of its own.
  const int32_t rows = std::max(d.NCopy, 0) + kExtraJacobEntries;
  return {d.packedLength, d.bDim,        d.bLines,       d.bCount,          d.aDim,     d.aCount,
          States(),       ports,         d.Hl,           d.mixSamples,      d.noiseDim, d.noiseLines,
          d.mixSamples4,  d.deviceCount, d.portBySample, d.noiseMultiplier, rows,       d.modulation};
}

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
  d.N = HbWorkSize(N);
  const bool smallSignal = IsOn(f.LinSSAna) || IsOn(f.NOISEFLAG) || IsOn(f.SSMIXER);
  d.Hl = smallSignal ? std::max(H, sp.ReportCount) : std::max(H, 1);
  hbState().secondPointWord = 1;
  d.packedLength =
      optionTruncated(runOptions().itqmin) == 0 && !IsOn(f.OptByEntry) ? 1 : HbWorkSize(N * (N + 1) / 2);
  const int32_t Pd = std::max(d.devicePorts, 0);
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
    const int32_t n = circuit().nFreq;
    const int32_t point = sp.pointIndex;
    first = point < 2 ? 1 : 0;
    last = point >= (circuit().HalfPoints != 0 ? (n + 1) / 2 : n) ? 1 : 0;
  }
  d.NCopy = d.N;
  hb_run_with_arrays(HbRunSizes(), first, last, kRunMode, status);
  if (status == kStoreAllocFailed)
    common::MsgRptI(mk::kWorkStorage, common::kSevError, common::kModeDeliver);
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

} // namespace qjeng
