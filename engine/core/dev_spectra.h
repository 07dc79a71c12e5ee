// The spectra through which the nonlinear devices meet the harmonic-balance solver: the state the
// solver holds, per port (or state) its DC value and its lines 1..31.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "common/numeric/hb_words.h"

namespace qjeng {

inline constexpr int32_t kMaxNlPorts = 10;
inline constexpr int32_t kPortLines = common::kHbMaxLines; // 31

// One port's spectrum: the DC value and lines 1..31.
struct PortSpectrum {
  double dc = 0.0;
  std::array<std::complex<double>, kPortLines> lines{}; // line k at lines[k - 1]
  // Line k (1..31); callers keep k in range.
  std::complex<double> &line(int32_t k) { return lines[static_cast<size_t>(k - 1)]; }
  const std::complex<double> &line(int32_t k) const { return lines[static_cast<size_t>(k - 1)]; }
};

// Ports 1..10 of the nonlinear circuit.
struct PortSpectrumSet {
  std::array<PortSpectrum, kMaxNlPorts> ports{};
  // Port p (1..10); callers keep p in range.
  PortSpectrum &at(int32_t p) { return ports[static_cast<size_t>(p - 1)]; }
  const PortSpectrum &at(int32_t p) const { return ports[static_cast<size_t>(p - 1)]; }
};
// The state of each port (its voltage, or the quantity the device's state stands for), written by
// the solver and sampled by the evaluators.
PortSpectrumSet &portState();

} // namespace qjeng
