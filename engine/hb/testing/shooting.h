// The periodic steady state of a driven diode bench in the time domain, independent of the
// harmonic-balance machinery: C dv/dt = (E(t) - v) / R - Is (exp(v / Vt) - 1), E(t) the bench's
// source (E0 + Re sum E_k exp(j k w1 t)), integrated by the classical fourth-order Runge-Kutta
// method over settling periods and one sampled period, whose direct DFT gives the lines
// (v = V0 + Re sum V_k exp(j k w1 t)).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng::testing {

inline constexpr int32_t kSettlingPeriods = 4;

// steps: RK4 steps per period; lines: how many lines to give.
inline void ShootingSteadyState(const SyntheticBench &b, int32_t steps, int32_t lines, double &dc,
                                std::vector<std::complex<double>> &V) {
  const SyntheticModel &m = b.devices.model(1);
  const double w = common::kTwoPiFifteenDigits * b.bench.f1;
  const double h = common::kTwoPiFifteenDigits / w / steps;
  const auto source = [&](double t) {
    double e = b.sourceDc;
    for (size_t k = 0; k < b.sourceLines.size(); ++k)
      e += std::real(b.sourceLines[k] * std::polar(1.0, static_cast<double>(k + 1) * w * t));
    return e;
  };
  const auto slope = [&](double t, double v) {
    return ((source(t) - v) / kBenchSeriesR - m.Current(v)) / m.C;
  };
  double v = b.sourceDc * 0.9;
  std::vector<double> samples(static_cast<size_t>(steps));
  for (int32_t period = 0; period <= kSettlingPeriods; ++period)
    for (int32_t n = 0; n < steps; ++n) {
      const double t = n * h; // the source is periodic: each period starts at t = 0
      if (period == kSettlingPeriods)
        samples[static_cast<size_t>(n)] = v;
      const double k1 = slope(t, v), k2 = slope(t + h / 2, v + h / 2 * k1),
                   k3 = slope(t + h / 2, v + h / 2 * k2), k4 = slope(t + h, v + h * k3);
      v += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    }
  dc = 0.0;
  for (const double s : samples)
    dc += s;
  dc /= steps;
  V.assign(static_cast<size_t>(lines), {});
  for (int32_t k = 1; k <= lines; ++k) {
    std::complex<double> sum{};
    for (int32_t n = 0; n < steps; ++n)
      sum += samples[static_cast<size_t>(n)] * std::polar(1.0, -common::kTwoPiFifteenDigits * k * n / steps);
    V[static_cast<size_t>(k - 1)] = 2.0 * sum / static_cast<double>(steps);
  }
}

} // namespace qjeng::testing
