// A harmonic-balance run's first point as tests set it up: its line set and sampling plans. The
// reset of the run's blocks, ResetRunBlocks(), sits in engine/core/testing/run_blocks.h, where the
// areas below harmonic balance reach it as well.
#pragma once

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng::testing {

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
