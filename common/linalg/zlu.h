// Dense double-complex LU factorisation with scaled partial pivoting, and solves of the plain
// and the conjugate-transposed system with its factors. Magnitudes are |re| + |im|.
//
// Singularity is never reported: diagonal entries and pivots whose magnitude is below 1e-18 get
// the real part 1e-18 (the imaginary part is kept), so every solve returns a result, possibly a
// huge one. A tiny pivot with a negative real part thus has its sign changed; the callers (the
// linearised and the noise analysis) rely on always getting a result.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

inline constexpr double kZLuFloor = 1e-18;      // diagonal and pivot floor
inline constexpr double kZLuScaleFloor = 1e-25; // row maxima below this get the scale 1

// Factorises the N x N matrix A (leading dimension lda) in place: U on and above the diagonal,
// the negated multipliers below it, each column's multipliers in the rows where they were
// formed. pivots (N, 1-based rows): pivots(k) was exchanged with row k at step k. scale: N
// doubles of work. status 0, or 1501 on a stop (the factors are then unusable).
void ZLuFact(int32_t N, std::span<std::complex<double>> A, int32_t lda, std::span<int32_t> pivots,
             std::span<double> scale, int32_t &status);

// mode 1: solves A x = b; mode 2: A^H x = b; any other mode leaves b unchanged.
void ZLuSolve(int32_t N, std::span<const std::complex<double>> A, int32_t lda,
              std::span<const int32_t> pivots, std::span<std::complex<double>> b, int32_t mode);

// 1-based index of the largest magnitude(x_i) * s_i over n values (first maximum kept).
int32_t ZScaledPivot(int32_t n, std::span<const std::complex<double>> x, std::span<const double> s);
// 1-based index of the largest magnitude of a strided complex vector; 0 for n < 1.
int32_t ZIdAbsMax(int32_t n, std::span<const std::complex<double>> x, int32_t stride);

} // namespace common
