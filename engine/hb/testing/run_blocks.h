// The blocks a harmonic-balance run reads and writes, put back to their defaults between tests.
#pragma once

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/control/sampling_plan.h"
#include "engine/hb/control/tone_lines.h"

namespace qjeng::testing {

inline void ResetRunBlocks() {
  hbState() = HbState{};
  hbCtl() = HbCtl{};
  hbDims() = HbDims{};
  hbSpectrum() = HbSpectrum{};
  hbSampl() = HbSampl{};
  analysisFlags() = AnalysisFlags{};
  swpTab() = SwpTab{};
  pathStore() = PathStore{};
  biasSourceTable() = BiasSourceTable{};
  hbPorts() = SourcePortTab{};
  outputQuantityTable() = OutputQuantityTable{};
  hbResid() = HbResid{};
  ctrlClearValues();
  ResetDevSpectra();
}

// One tone at 1 GHz with harmonics 0..2, the line set built as a run's first point builds it.
inline void BuildOneToneSpectrum(int32_t &status) {
  hbCtl().IMD = kTypeHarmonics;
  hbCtl().tones = 1;
  hbState().NH = 2;
  hbState().toneFreq = {1e9, 0.0, 0.0};
  SetFlag(hbSpectrum().SidebandOff, true);
  hbSpectrum().PointCount = 1;
  BuildSpectrum(status);
}

// The line set of the present plan words and tones with the residual and Jacobian sampling plans,
// as the set-up makes them for a run's first point; status 0, or the first failure's.
inline void PlanFirstPoint(int32_t &status) {
  BuildSpectrum(status);
  if (status == 0)
    SetFftSizes(status);
  if (status == 0)
    SamplePlan(status);
}

} // namespace qjeng::testing
