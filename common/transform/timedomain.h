// Single-precision polar conversion and the time-domain transforms of the linear analysis and
// its reports: frequency response to time samples, sampled time data to spectrum, difference
// quotients, and the radix-2 FFT behind them (and its double-precision twin).
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

using CplxF = std::complex<float>;

// Magnitude and angle in degrees, (-180, 180], without overflow; 0 and 0 for a zero number.
void CPolar(CplxF c, float &magnitude, float &angle);

// Converts count values of the working two-port (S11, S12, S21, S22 as four complex pairs, the
// row-by-row order of common/linalg/two_port_work.h) from
// position (1-based, advanced by count) into the two-port polar area of the current element,
// from its first pair on. Positions outside 1..4 and pairs beyond the fourth are not converted.
void CPolarList(std::span<const float, 8> twoPort, int32_t &position, int32_t count);

// x: N + 1 complex values of the half spectrum; afterwards x[i] holds the time samples 2i and
// 2i + 1. N must be a power of two, at least 2 (otherwise nothing is done).
void FreqToTime(std::span<CplxF> x, int32_t N, float delta);
// x: 2N real samples packed as N complex values (N + 1 places); afterwards the spectrum
// dt sum s_n e^{-j pi n k / N}, k = 0 .. N. N must be a power of two.
void SampFft(std::span<CplxF> x, int32_t N, float dt);
// s[0] = 0, s[i] = (s_i - s_{i-1}) / dt.
void SampDiff(std::span<float> s, int32_t n, float dt);
// Radix-2 transform of 2^m values with the positive exponent, unnormalised.
void FftRadix2(std::span<CplxF> x, int32_t m);
// The same in double precision over twoN reals (twoN / 2 complex values), exponent sign `sign`.
void FftRadix2D(std::span<std::complex<double>> x, int32_t twoN, int32_t sign);

// log2 of a power of two as the transforms take it; -1 when N is not a power of two >= 1.
int32_t Radix2Exponent(int32_t N);

} // namespace common
