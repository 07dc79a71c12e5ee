// The sampling plan of a harmonic-balance analysis: the residual transform lengths per tone (NP1,
// NP2, NP3 and their product NP) from the options xsamp, ysamp, zsamp and the spectrum orders, and
// the Jacobian lengths (NPJ..., the length of every sampled waveform) with the Jacobian orders and
// the mixing-row count. Kept in HbSampl and HbSampOpt (hb_blocks.h); the transforms read them
// through common's SpectrumPlan, which these routines fill. Lengths and their products are worked
// in 64 bits: a length above 16000 samples is refused with message 1062 before it is rounded.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

inline constexpr int32_t kMaxSampleCount = 16000; // samples of one transform set
inline constexpr int32_t kSampleVerbosity = 6;    // the "Sampling Rates" listing from this verbosity

// The residual lengths; status 0, or -1 after message 1062.
void SetFftSizes(int32_t &status);

void SamplePlan(int32_t &status);
// The Jacobian plan with the mixing-row count, reduced order and extra exponent as the caller left
// them; status 0, or -1 after message 1062.
void SamplePlanRed(int32_t &status);

} // namespace qjeng
