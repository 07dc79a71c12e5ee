// The interdigitated (Lange) coupler as a four-port element of a linear circuit (keyword "lang",
// type code 51). It follows the engine's element conventions: parameters from the parameter store
// at the current element's first-parameter position, the frequency, variant and temperature of
// the current element, a 4 x 4 admittance block and the noise-correlation block of a passive
// element, errors under the routine name "Lang" with ErrFlag 51.
//
// Parameters (SI units): N, W, S, then L (variant 1) or E in degrees and the reference frequency F
// (variant 2), then NW, D, SEP, W1 (0: W), BEND (2 adds mitred bends), A1, A2 (degrees) and the
// position SUB of a microstrip substrate definition.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace kez {

// Element type code of the coupler, the value of ErrFlag after its own errors.
inline constexpr int32_t kLangTypeCode = 51;
// Instances the design cache holds.
inline constexpr int32_t kLangCacheSlots = 10;

// The element's result: terminals 1 to 4 of the admittance matrix and of its noise-correlation
// (companion) matrix, by columns: (i, j) at (i - 1) + (j - 1) * 4.
struct LngYBlock {
  std::array<std::complex<double>, 16> Y{};
  std::array<std::complex<double>, 16> C{};
  std::complex<double> &y(int i, int j) { return Y[static_cast<std::size_t>((i - 1) + (j - 1) * 4)]; }
  std::complex<double> &c(int i, int j) { return C[static_cast<std::size_t>((i - 1) + (j - 1) * 4)]; }
};
LngYBlock &lngYBlock();

// C = T (Y + Y^H) / 2 over the four terminals of the block: the noise of a passive element at
// temperature T.
void LngPasNoi(float temperature);

// The parameter store the element reads (positions 1..size()); empty until a program binds it.
void SetLangParamStore(std::span<const float> words);

// Evaluates the current element at the current element's frequency for the instance (1 to 10).
void Lang(int32_t &instance);

// ---- pieces, public for tests -------------------------------------------------------------

// Number of segments of a taper from width wa to wb over a positive length.
int32_t LngTaperSegments(double wa, double wb);
// ABCD matrix (ohms, siemens) of a mitred bend of a strip W over height H (metres) at the current
// element's angular frequency; false (key 20136) when H is not positive.
bool SymCutBnd(double W, double H, double ER, std::array<std::complex<double>, 4> &abcd);

} // namespace kez
