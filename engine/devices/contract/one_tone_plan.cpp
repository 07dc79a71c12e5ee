// The one-tone plan for stand-alone device evaluation.
#include "engine/devices/contract/one_tone_plan.h"

#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

bool PlanOneTone(double freq, int32_t H, int32_t n) {
  // Sizes are checked before the global plan is touched, so a refusal here leaves the old plan in
  // place. A transform that fails later leaves the new plan set but the tone frequency and line
  // harmonics unchanged.
  if (H < 0 || H > common::kHbMaxLines || 2 * H > common::kHbMaxGrid || n < 1)
    return false;
  common::SpectrumPlan &sp = common::spectrumPlan();
  sp = common::SpectrumPlan{};
  sp.T = 1;
  sp.N = sp.N1 = n;
  sp.H = H;
  sp.G = 2 * H;
  for (int32_t j = 1; j <= sp.G; ++j) {
    sp.mix[static_cast<size_t>(j)] = {j, 0, 0};
    if (j <= H)
      sp.harmonic[static_cast<size_t>(j)] = j;
  }
  int32_t status = 0;
  common::HbFftPlan(status);
  if (status != 0)
    return false;
  hbState().toneFreq = {freq, 0.0, 0.0};
  HbSpectrum &hs = hbSpectrum();
  hs.lines = H;
  for (int32_t j = 0; j <= H; ++j)
    hs.harmonics[static_cast<size_t>(j)] = {j, 0, 0};
  return true;
}

// H = 3 needs 14 and gives 16; H = 0 needs 2 and gives 2.
int32_t OneToneSamples(int32_t H) {
  int32_t n = 1;
  while (n < 4 * H + 2)
    n *= 2;
  return n;
}

} // namespace qjeng
