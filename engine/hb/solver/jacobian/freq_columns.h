// The Jacobian columns of the unknowns that are not spectra of device states: the oscillation
// frequency of an oscillator analysis and the two unknowns of the switched continuation (the swept
// tone frequency or source value, and the phase of the controlling line), with the amplitude-norm
// rescaling of the oscillator line's rows in the oscillator's first points. They are added after
// the device columns were formed analytically. The frequency derivative of the linear subnetwork
// is a finite difference of its solve with every line moved at once; the devices' part comes from
// freq_derivs.h.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/hb/solver/jacobian/freq_derivs.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/point_arrays.h"

namespace qjeng {

// The derivative work area: dL(i, j, k), the derivative of the line-k port matrix by that line's
// frequency (siemens per hertz, n x n x H column-major), and beside it the save area of the
// matrices the difference moved.
struct LinFreqDerivArea {
  std::vector<std::complex<double>> dL;
  std::vector<std::complex<double>> savedYK;
  std::vector<double> savedY0;
  int32_t n = 0, lines = 0;
  std::complex<double> at(int32_t i, int32_t j, int32_t k) const;
};
LinFreqDerivArea &linFreqDerivArea();

// The block kind of Jacobian element (row, column), both positions 1-based.
int32_t JacKindOf(int32_t row, int32_t column);
// Clears column c of the Jacobian in every block kind (within the band under the banded layout).
void ClearJacColumn(int32_t c, const JacColumnOffsets &offsets);

// The relative step of the lines' frequencies: with OSCFLAG it follows the oscillator search's
// step ratio r (1e-4 above 1.01, 1e-5 above 1.001, 1e-6 above 1.0001, 1e-7 above 1.00001, else
// 1e-8); 1e-6 otherwise.
double LinFreqRelStep();

// dL for every port pair and line. The line frequencies, the matrices and NOISEFLAG are put back
// on every way out. status 0 or the linear solve's.
void LinFreqDerivFd(const HbPointArrays &a, int32_t &status);

// The column of the oscillation frequency (unknown f1 / FreqRef at OscFreqPos), cleared first;
// every row carries FreqRef. status as LinFreqDerivFd.
void FreqColumnOsc(const HbPointArrays &a, std::span<const int32_t> EntryPositionMap,
                   const JacColumnOffsets &offsets, DevFreqDerivArrays &dev, int32_t &status);

// The rows of the oscillator line divided by the amplitude norm m, in the columns of the devices
// marked in `rescaled` (1-based by device; the others were differenced from the scaled residual):
// J := J / m - a(column) r0(row), a the derivative of ln|phasor| for the flagged states.
void OscNormRows(std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                 std::span<const double> r0, std::span<const bool> rescaled);

// The switched continuation: the phase column at IMSWTCH, then the swept quantity's column at
// IRSWTCH. status as LinFreqDerivFd.
void SwitchColumns(const HbPointArrays &a, std::span<const double> X,
                   std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                   DevFreqDerivArrays &dev, int32_t &status);
void SwitchAmpColumn(const HbPointArrays &a, std::span<const double> X,
                     std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets);
void SwitchFreqColumn(const HbPointArrays &a, std::span<const int32_t> EntryPositionMap,
                      const JacColumnOffsets &offsets, DevFreqDerivArrays &dev, int32_t &status);

} // namespace qjeng
