// The output forms of a device evaluation.
#include "engine/devices/contract/dev_outputs.h"

#include <algorithm>

#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

// The cap keeps line numbers -G..G within the half-width of the derivative arrays, whatever the
// plan holds.
int32_t GridLines() { return std::clamp(common::spectrumPlan().G, 0, kDevWaveHalf); }
bool IsDevWave(int32_t s) { return s >= 0 && s < kDevWaveCount; }

} // namespace

bool ChargesCount() { return common::spectrumPlan().H >= 1 || IsOn(analysisFlags().linearisedEval); }

void ColumnToSpectra(std::span<const double> column, PortSpectrum &port) {
  // H is limited to the lines a port can store, since first(H) beyond the end of port.lines would
  // be undefined.
  const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
  common::WaveToSpec(column, port.dc, std::span(port.lines).first(static_cast<size_t>(H)));
}

void ColumnToArray(std::span<const double> column, int32_t s) {
  if (!IsDevWave(s))
    return;
  common::TwoSidedSpectrum spectrum{};
  common::WaveToSpec2(column, spectrum);
  const int32_t G = GridLines();
  // The transform stores line m at m + kTwoSidedCentre, while the derivative array is addressed by
  // the signed line number itself.
  for (int32_t m = -G; m <= G; ++m)
    devWave().at(s, m) = spectrum[static_cast<size_t>(m + common::kTwoSidedCentre)];
}

void ZeroDeriv(int32_t s) { ClearDevWave(s, GridLines()); }

void UnitDeriv(int32_t s) {
  if (!IsDevWave(s))
    return;
  ZeroDeriv(s);
  devWave().at(s, 0) = {1.0, 0.0};
}

// Both arrays must be filled beforehand, as the term is added to what a already holds. Line -m has
// the frequency -omega_m, hence the minus sign there.
void AddTimeDerivative(int32_t a, int32_t b) {
  if (!IsDevWave(a) || !IsDevWave(b))
    return;
  DevWave &w = devWave();
  for (int32_t m = 1; m <= GridLines(); ++m) {
    const std::complex<double> jw(0.0, LineAngularFrequency(m));
    w.at(a, m) += jw * w.at(b, m);
    w.at(a, -m) -= jw * w.at(b, -m);
  }
}

// Works in place on the stored spectrum, so a second call would restore the original sign.
void NegateCurrent(int32_t c) {
  if (!IsNlPort(c))
    return;
  PortSpectrum &p = portCurrent().at(c);
  p.dc = -p.dc;
  const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
  for (int32_t k = 1; k <= H; ++k)
    p.line(k) = -p.line(k);
}

} // namespace qjeng
