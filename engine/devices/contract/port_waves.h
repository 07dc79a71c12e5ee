// The input waveforms of a device evaluation: the time samples of a port's state, of its first and
// second time derivatives and of its delayed state, each from the state's DC value and lines
// (portState) through the plan's inverse transform, and the time derivative of a caller's spectrum.
// Each routine writes only w, builds its spectrum in a scratch of its own and leaves w untouched
// where the port's wave order or delay flag does not allow it, or where p is not a port 1..10 or
// w is shorter than the plan's sample count.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

// Where the waveforms come from: the solver's port states by default; tests put their own in place.
class PortWaveSource {
public:
  virtual ~PortWaveSource() = default;
  virtual void GetPortV(int32_t p, std::span<double> w) = 0;
  virtual void GetPortdVdt(int32_t p, std::span<double> w) = 0;
  virtual void GetPortd2Vdt2(int32_t p, std::span<double> w) = 0;
  virtual void GetPortVDly(int32_t p, std::span<double> w) = 0;
  // Lines 1..H of X (X[k - 1]) times j omega_k, DC 0.
  virtual void GetDevTdV(std::span<double> w, std::span<const std::complex<double>> X) = 0;
};
// The source in use; nullptr puts the port states back.
void SetPortWaveSource(PortWaveSource *source);
PortWaveSource &portWaveSource();

// Wave order 0 and above.
void GetPortV(int32_t p, std::span<double> w);
// Wave order 1 and above.
void GetPortdVdt(int32_t p, std::span<double> w);
// Wave order 2 and above.
void GetPortd2Vdt2(int32_t p, std::span<double> w);
// The delay flag set: line k times exp(-j omega_k tau), the DC value kept.
void GetPortVDly(int32_t p, std::span<double> w);
void GetDevTdV(std::span<double> w, std::span<const std::complex<double>> X);

} // namespace qjeng
