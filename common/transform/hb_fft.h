// The harmonic-balance transforms between sampled waveforms and spectra for one to three
// tones: the plan for the current spectrum, the one-sided spectrum of the harmonic-balance
// lines, the two-sided spectrum over the line grid, and the placement of the conversion
// spectrum for the stand-alone real FFT.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "common/transform/fft.h"
#include "common/transform/hb_words.h"

namespace common {

// 481 values, index -240 .. 240 at [index + 240].
inline constexpr int32_t kTwoSidedCentre = kHbMaxGrid;
using TwoSidedSpectrum = std::array<std::complex<double>, 2 * kHbMaxGrid + 1>;

// Line positions in the multi-tone work buffer (from 1), conjugation flags and the zero-k1 list,
// always built over the G grid lines.
struct HbFftMap {
  std::array<int32_t, kHbMaxGrid + 1> conj{};       // -1 when k1 < 0
  std::array<int32_t, kHbMaxGrid + 1> position{};   // of (k1, k2, k3), or of its mirror when k1 < 0
  std::array<int32_t, kHbMaxGrid + 1> zeroLine{};   // zero-k1 list: line numbers ...
  std::array<int32_t, kHbMaxGrid + 1> zeroMirror{}; // ... and the positions of (0, -k2, -k3)
  int32_t B = 0;                                    // entries of the zero-k1 list
  int32_t A = 0;                                    // of those, lines j <= H
  int32_t L = 0;                                    // map lines
  int32_t bins = 0;
  int32_t M1 = 0;
  RealFftPlan tone1;                 // real transform along tone 1
  std::vector<FftCplx> row;          // one transform row
  std::vector<int32_t> perm2, perm3; // digit reversal of tones 2 and 3 (Pf then Pi)
  std::vector<int32_t> scratch23;
  bool planned = false;
};
HbFftMap &hbFftMap();

// Plans for the current spectrum plan; status -1 (with key 1100) when a length or a line is out
// of range or cannot be planned, and then no table has been touched. N = 1 does nothing.
void HbFftPlan(int32_t &status);
void WaveToSpec(std::span<const double> wave, double &dc, std::span<std::complex<double>> lines);
void SpecToWave(std::span<double> wave, double dc, std::span<const std::complex<double>> lines);
void WaveToSpec2(std::span<const double> wave, TwoSidedSpectrum &spectrum);
void WaveToSpec3(std::span<double> wave, const TwoSidedSpectrum &spectrum);
// lines: G + 1 values (line 0 first); transform: Nc + 2 doubles. RFft must be planned for Nc.
void SpecToTime(std::span<const std::complex<double>> lines, std::span<double> transform);

} // namespace common
