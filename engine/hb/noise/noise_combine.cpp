// The combination of the noise pass's sources into the output's sideband noise and the figures
// derived from it.
#include "engine/hb/noise/noise_combine.h"

#include <cmath>

#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/network/port_relation.h"

namespace qjeng {

NoiseCplx NoiseForm(std::span<const NoiseCplx> x, std::span<const NoiseCplx> C, std::span<const NoiseCplx> y,
                    int32_t n) {
  NoiseCplx sum = 0.0;
  const auto un = static_cast<size_t>(n);
  for (size_t c = 0; c < un; ++c) {
    if (y[c] == NoiseCplx())
      continue;
    NoiseCplx column = 0.0;
    for (size_t r = 0; r < un; ++r)
      column += x[r] * C[r + un * c];
    sum += column * std::conj(y[c]);
  }
  return sum;
}

SidebandNoise NoiseCombine(std::span<const NoiseCplx> tauU, std::span<const NoiseCplx> tauL,
                           std::span<const NoiseCplx> C, int32_t n) {
  SidebandNoise s;
  s.upper = NoiseForm(tauU, C, tauU, n).real();
  s.lower = NoiseForm(tauL, C, tauL, n).real();
  s.cross = NoiseForm(tauU, C, tauL, n);
  return s;
}

CarrierNoise CarrierNoiseOf(const SidebandNoise &n, NoiseCplx carrier) {
  const double p = std::norm(carrier);
  if (!(p > 0.0))
    return {kUndefinedValue, kUndefinedValue, kUndefinedValue};
  const NoiseCplx turn = std::polar(1.0, -2.0 * std::arg(carrier));
  const double both = n.upper + n.lower;
  const double coherent = 2.0 * (n.cross * turn).real();
  // A part is the difference of two sums of the size of the whole: within their rounding it is 0.
  const auto part = [both](double v) { return WithinRounding(v, both, kRelationTolDouble) ? 0.0 : v; };
  return {both / p, part(both - coherent) / (2.0 * p), part(both + coherent) / (2.0 * p)};
}

double NoiseFactor(double outputNoise, double inputNoise, double inputTemp) {
  if (!(inputNoise > 0.0))
    return kUndefinedValue;
  return 1.0 + (outputNoise - inputNoise * inputTemp / kStandardNoiseTemp) / inputNoise;
}

double NoiseDb(double ratio) { return std::isinf(ratio) ? kUndefinedValue : NoiseRatioDb(ratio); }

} // namespace qjeng
