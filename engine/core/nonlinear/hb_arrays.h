// The run arrays of a harmonic-balance analysis as the array store holds them and hands them to
// the run controller and the one-point solve.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

struct HbArrays {
  std::span<double> r1, r2, r4, r7, r8, r11;
  std::span<std::complex<double>> r3, r5, r6, r10, r12;
  std::span<float> r9;
};

} // namespace qjeng
