// The derivatives of a device's responses by the angular frequency of one tone, its state phasors
// held: the network-side quantity of its first port and the device-side current of every port,
// at DC and at every line. Only the terms in the first and second time derivatives of the states
// and the delayed term move with the frequency, so only the C, C2 and Gd spectra of the family's
// quantity table (state_columns.h) enter. The oscillator's frequency column and the swept-tone
// column of the switched continuation (freq_columns.h) are built from them.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// The four output arrays, by device port p (1..10) and line Y (1..31); each routine writes only
// its own ports' entries, which it clears first.
struct DevFreqDerivArrays {
  std::array<double, kMaxNlPorts> NetSideFreqDc{};
  std::array<double, kMaxNlPorts> DevSideFreqDc{};
  std::array<std::complex<double>, kMaxNlPorts * kMaxSpectralLines> NetSideFreqLines{};
  std::array<std::complex<double>, kMaxNlPorts * kMaxSpectralLines> DevSideFreqLines{};
  // 1-based; callers keep p and Y in range.
  double &netDc(int32_t p) { return NetSideFreqDc[static_cast<size_t>(p - 1)]; }
  double &devDc(int32_t p) { return DevSideFreqDc[static_cast<size_t>(p - 1)]; }
  std::complex<double> &netLine(int32_t p, int32_t Y) { return NetSideFreqLines[LineAt(p, Y)]; }
  std::complex<double> &devLine(int32_t p, int32_t Y) { return DevSideFreqLines[LineAt(p, Y)]; }

private:
  static size_t LineAt(int32_t p, int32_t Y) {
    return static_cast<size_t>(Y - 1) * kMaxNlPorts + static_cast<size_t>(p - 1);
  }
};
DevFreqDerivArrays &devFreqDerivArrays();

// j n_t(m): the harmonic index of line m for the tone whose frequency is the unknown (tone 1, or
// the swept tone of a switched continuation that sweeps a frequency: 1, 2, any other number 3).
std::complex<double> ToneHarmonic(int32_t m);

// One device of one, two or three states: ports p (the rows), states s (the phasors), tau the
// delay of the first state.
void Dev1FreqDeriv(int32_t p, int32_t s, DevFreqDerivArrays &out);
void Dev2FreqDeriv(int32_t p1, int32_t p2, int32_t s1, int32_t s2, double tau, DevFreqDerivArrays &out);
void Dev3FreqDeriv(int32_t p1, int32_t p2, int32_t p3, int32_t s1, int32_t s2, int32_t s3, double tau,
                   DevFreqDerivArrays &out);

} // namespace qjeng
