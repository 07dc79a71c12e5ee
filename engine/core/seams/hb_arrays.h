// The run arrays of a harmonic-balance analysis as the array store hands them to the run wrapper
// and to the one-point solve, and the entries that take them. The harmonic-balance control and
// solver fill them in; until they land the stand-ins report that they are not available.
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

// The run wrapper with the run arrays and the two elaboration work arrays: the host's phase
// report, the run controller, the variables file and the convergence check.
void HbRun(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
// The run controller: the points of the run, solved one after another; status 0 on a normal end.
void NlRunControl(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
// One harmonic-balance analysis point.
void HbSolvePoint(const HbArrays &arrays, int32_t &status);

} // namespace qjeng
