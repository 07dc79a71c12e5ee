// The spectra through which the nonlinear devices meet the harmonic-balance solver: the three sets
// of port spectra (the state the solver holds, the currents and the auxiliary values the devices
// give back), the derivative spectra of the device evaluated last (DevWave) and the linear block
// that each device's last evaluation with derivatives left (DevLinValues).
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

inline constexpr int32_t kMaxNlPorts = 10;
inline constexpr int32_t kPortLines = common::kHbMaxLines; // 31
inline constexpr int32_t kDevWaveCount = 45;
inline constexpr int32_t kDevWaveHalf = common::kHbMaxGrid; // grid lines -240 .. 240

inline bool IsNlPort(int32_t p) { return p >= 1 && p <= kMaxNlPorts; }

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
  // Port p (1..10, IsNlPort); callers keep p in range.
  PortSpectrum &at(int32_t p) { return ports[static_cast<size_t>(p - 1)]; }
  const PortSpectrum &at(int32_t p) const { return ports[static_cast<size_t>(p - 1)]; }
};
// The state of each port (its voltage, or the quantity the device's state stands for), written by
// the solver and sampled by the evaluators.
PortSpectrumSet &portState();
// The current of each port, as the current out of the device.
PortSpectrumSet &portCurrent();
// The auxiliary value of each port: the port voltage that the device imposes on the network.
PortSpectrumSet &portAux();

// Per port, what the evaluators may sample of its state: the highest time derivative (its wave
// order, 0..2) and the delay of the delayed port of a FET (tau in seconds; used only where the
// flag is set). The set-up gives every port order 1 and no delay, then each device's ports their
// family's orders; the FET checks set their delayed port.
struct PortDelay {
  double tau = 0.0;
  bool delayed = false;
};
struct PortWaveControl {
  std::array<int32_t, kMaxNlPorts> waveOrder{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<PortDelay, kMaxNlPorts> delay{};
  // Per current port, the delay td (seconds, 0 for none) of the excess-phase lag that the device
  // applied to the port's current lines after its sample loop (a bipolar collector's excess
  // phase). The evaluator writes it at every evaluation; the derivative spectra are those of the
  // current before the lag, which the Jacobian applies at each row line's own frequency.
  std::array<double, kMaxNlPorts> lag{};
  // Port p (1..10, IsNlPort); callers keep p in range.
  int32_t &PortWaveOrder(int32_t p) { return waveOrder[static_cast<size_t>(p - 1)]; }
  PortDelay &portDelay(int32_t p) { return delay[static_cast<size_t>(p - 1)]; }
  double &currentLag(int32_t p) { return lag[static_cast<size_t>(p - 1)]; }
};
PortWaveControl &portWaveControl();

// The 45 derivative spectra 0..44, each over grid lines -240..240. Each holds one derivative of a
// device output with respect to one input (devwave_slots.h numbers them); the device evaluated last
// owns them.
struct DevWave {
  using Spectrum = std::array<std::complex<double>, 2 * kDevWaveHalf + 1>;
  std::array<Spectrum, kDevWaveCount> spectra{};
  // Spectrum s (0..44) at grid line m (-240..240); callers keep both in range.
  std::complex<double> &at(int32_t s, int32_t m) {
    return spectra[static_cast<size_t>(s)][static_cast<size_t>(m + kDevWaveHalf)];
  }
  const std::complex<double> &at(int32_t s, int32_t m) const {
    return spectra[static_cast<size_t>(s)][static_cast<size_t>(m + kDevWaveHalf)];
  }
};
DevWave &devWave();
// Sets lines -M..M of spectrum s to 0; M is cut to 240, an s outside 0..44 changes nothing.
void ClearDevWave(int32_t s, int32_t M);

// Per device (1..10), the 60 words of its linear block as its last evaluation with derivatives left
// them: line 0 of its derivative spectra, the network side (derivatives of the auxiliary values) in
// slots 1..30 and the device side (derivatives of the currents) in slots 31..60 (devwave_slots.h).
inline constexpr int32_t kLinBlockWords = 60;
struct DevLinValues {
  std::array<std::array<double, kLinBlockWords>, kMaxDevRecords> rows{};
  // Slot k (1..60) of device d (1..10); callers keep both in range.
  double &at(int32_t d, int32_t k) { return rows[static_cast<size_t>(d - 1)][static_cast<size_t>(k - 1)]; }
  double at(int32_t d, int32_t k) const {
    return rows[static_cast<size_t>(d - 1)][static_cast<size_t>(k - 1)];
  }
};
DevLinValues &devLinValues();

// Every port spectrum, derivative spectrum and linear block back to zero, every port's wave
// order back to 1 without delay.
void ResetDevSpectra();

// The angular frequency of spectral line k of the current plan: 2 pi times its tone mix of the
// tone frequencies; 0 outside the plan's grid.
double LineAngularFrequency(int32_t k);

// The excess-phase lag of delay td at angular frequency w: the two-pole Thomson low-pass whose
// group delay at low frequency is td, with unit gain at DC; 1 for td = 0.
std::complex<double> BesselLag(double w, double td);

} // namespace qjeng
