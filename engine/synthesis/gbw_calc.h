// The gain-bandwidth calculation (GbwCalc, declared in syn_levels.h) and its numeric steps: the
// equal-ripple characteristic of the chosen structure, the Bode-Fano bound of the parasitic, the
// tabulated integrand, its integral for a trial ripple and loss, and the solve for the ripple or
// the minimum insertion loss at which the integral meets the bound. The working state lives in
// the store's gain-bandwidth area (GbwWork); the values the calculation keeps in single precision
// stay single.
#pragma once

#include <cstdint>

#include "common/numeric/constants.h"

namespace qjeng {

// π of the numeric levels of the synthesis, single precision, with its half and its square.
inline constexpr float kSynPi = common::kPiSingle;
inline constexpr float kSynHalfPi = common::kHalfPiSingle;
inline constexpr float kSynPiSquared = common::kPiSquaredSingle;

// θ2, the electrical length of the lines at F2 in radians, from the store's line angle.
double SynTheta2();

// Builds the characteristic polynomial of the stored topology and counts into the working state
// (its coefficients, the segment count and the secant term); false when the structure is refused
// (reported: more than 8 counted elements or a degree of 0). A singular interpolation is reported
// and the coefficients found are kept.
bool GbwBuild();

// The Bode-Fano bound of the stored parasitic (or of the termination ratio for the highpass
// transformer), and the segment edges of the distributed structures.
float GbwBound();

// Searches the last integration edge of the lumped structures; false when the integrand does not
// decay within a factor of 1000 of the band edge (reported).
bool GbwRange();

// Fills the value and weight tables for the points per segment of the working state, from index
// start (0-based), at N equally spaced frequencies from fLo to fHi (GHz) inclusive.
void GbwTabulate(float fLo, float fHi, int32_t start);

// Fills the whole grid for a solution mode (the coarse grid for mode 3).
void GbwGrid(int32_t mode);

struct GbwMismatch {
  double squared = 0.0;   // e²
  bool satisfied = false; // the integral lies within the bound
};
// The integral of the tables for the trial ripple r and loss m (dB) against the bound B.
GbwMismatch GbwIntegral(float r, float m, float B);
// The integral itself, ∫ ln(1/(1 - |S21|²))/W df over the grid.
double GbwIntegralValue(float r, float m);

// Solves r (mode 2) or m (mode 1) so that the integral meets B; the solved value is written back.
// A failed search negates the mode.
void GbwSolve(int32_t &mode, float &r, float &m, float B);

} // namespace qjeng
