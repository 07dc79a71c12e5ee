// The device spectra blocks.
#include "engine/core/nonlinear/dev_lines.h"

#include <algorithm>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

struct DevSpectra {
  PortSpectrumSet state;
  PortSpectrumSet current;
  PortSpectrumSet aux;
  DevWave wave;
  DevLinValues lin;
  PortWaveControl waves;
};
DevSpectra gSpectra;

} // namespace

PortSpectrumSet &portState() { return gSpectra.state; }
PortSpectrumSet &portCurrent() { return gSpectra.current; }
PortSpectrumSet &portAux() { return gSpectra.aux; }
DevWave &devWave() { return gSpectra.wave; }
DevLinValues &devLinValues() { return gSpectra.lin; }
PortWaveControl &portWaveControl() { return gSpectra.waves; }

void ClearDevWave(int32_t s, int32_t M) {
  if (s < 0 || s >= kDevWaveCount)
    return;
  const int32_t m = std::clamp(M, 0, kDevWaveHalf);
  DevWave::Spectrum &spectrum = gSpectra.wave.spectra[static_cast<size_t>(s)];
  std::fill(spectrum.begin() + (kDevWaveHalf - m), spectrum.begin() + (kDevWaveHalf + m + 1),
            std::complex<double>(0.0, 0.0));
}

void ResetDevSpectra() {
  for (PortSpectrumSet *set : {&gSpectra.state, &gSpectra.current, &gSpectra.aux})
    *set = PortSpectrumSet{};
  for (DevWave::Spectrum &spectrum : gSpectra.wave.spectra)
    spectrum.fill(std::complex<double>(0.0, 0.0));
  gSpectra.lin = DevLinValues{};
  gSpectra.waves = PortWaveControl{};
}

double LineAngularFrequency(int32_t k) {
  const common::SpectrumPlan &sp = common::spectrumPlan();
  if (k < 1 || k > std::min(sp.G, common::kHbMaxGrid))
    return 0.0;
  const auto &mix = sp.mix[static_cast<size_t>(k)];
  const auto &f = hbState().toneFreq;
  return common::kTwoPi * (mix[0] * f[0] + mix[1] * f[1] + mix[2] * f[2]);
}

std::complex<double> BesselLag(double w, double td) {
  if (td == 0.0)
    return {1.0, 0.0};
  const double a = 1.0 / td, b = 3.0 * a, c = a * b;
  return c / std::complex<double>(c - w * w, b * w);
}

} // namespace qjeng
