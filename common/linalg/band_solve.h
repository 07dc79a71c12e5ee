// Solver of the harmonic-balance Newton system [[D, B], [C, E]]: D block-banded (H blocks of R
// rows, each coupled to at most L blocks on either side), B, C and E dense. The factors stay in
// the caller's arrays, so a later call can solve a new right-hand side with them.
//
// Singularity is never reported: band pivots and diagonal entries below 1e-25, and E's diagonal
// entries below 1e-18 before its factorisation, are replaced by those positive floors, so the
// solve always returns a result (possibly a huge one). A tiny negative pivot thus changes sign;
// the harmonic-balance solver relies on always getting a result.
#pragma once

#include <cstdint>
#include <span>

namespace common {

inline constexpr double kBandPivotFloor = 1e-25; // band and Schur pivots, scale ratings
inline constexpr double kSchurDiagFloor = 1e-18; // E's diagonal before its factorisation

// The structure words of the harmonic-balance Jacobian, set by its builder (tests fill them).
// Start positions are 1-based into the matrix array: D in band storage (column j holds rows
// j - W .. j + W, the diagonal in row W + 1 of ldBand = 2W + 1), then B (P x Q, leading
// dimension P), C (Q x P, leading dimension Q) and E (Q x Q, leading dimension Q).
struct BandLayout {
  int32_t P = 0;      // order of D (H * R)
  int32_t Q = 0;      // order of E
  int32_t W = 0;      // half-bandwidth (L + 1) * R - 1
  int32_t ldBand = 1; // 2W + 1
  int32_t R = 1;      // unknowns per spectral line, the block size of D
  int32_t L = 0;      // coupled neighbour blocks on each side
  int32_t startD = 1;
  int32_t startB = 1;
  int32_t startC = 1;
  int32_t startE = 1;
};
BandLayout &bandLayout();

// Fills the structure words for H lines of R unknowns, L neighbours and Q dense unknowns.
BandLayout MakeBandLayout(int32_t H, int32_t R, int32_t L, int32_t Q);
// Doubles the matrix array of a layout holds.
std::size_t BandArraySize(const BandLayout &layout);

// Factorises (unless bit 0 of the harmonic-balance state word asks to reuse the previous
// factors) and solves in place: rhs holds P + Q values, pivots P + Q, scale max(P, Q). With a
// solver status word of 1 or less, D and E are solved independently. status 0, 1501 on a stop
// (the arrays are then partly processed), -1 when the arrays are too short for the layout.
void BandSolve(std::span<double> matrix, std::span<double> rhs, std::span<int32_t> pivots,
               std::span<double> scale, int32_t &status);

// Band factorisation of D with scaled partial pivoting inside each block of R rows.
void BandFact(int32_t P, int32_t W, std::span<double> D, int32_t ldBand, std::span<int32_t> pivots,
              std::span<double> scale, int32_t R, int32_t L, int32_t H, int32_t &status);
// b <- D^-1 b with the factors of BandFact.
void BandSubst(int32_t P, std::span<double> D, int32_t ldBand, int32_t W, std::span<const int32_t> pivots,
               std::span<double> b, int32_t &status);
// Dense Crout factorisation of E with implicit row scaling.
void SchurFact(int32_t Q, std::span<double> E, int32_t ld, std::span<int32_t> pivots, std::span<double> scale,
               int32_t &status);
// b <- E^-1 b with the factors of SchurFact.
void SchurSubst(int32_t Q, std::span<const double> E, int32_t ld, std::span<const int32_t> pivots,
                std::span<double> b, int32_t &status);

// Kernels. M is m x n with leading dimension ld; columns are taken in pairs (an odd first column
// alone), which fixes the order of the additions.
void MatVecSub(int32_t m, int32_t n, std::span<const double> M, int32_t ld, std::span<const double> x,
               std::span<double> y);
void MatVecAdd(int32_t m, int32_t n, std::span<const double> M, int32_t ld, std::span<const double> x,
               std::span<double> y);
// Rank-one update of the band: A(i, j) += A(i, k) A(k, j) for i, j = k + 1 .. k + m.
void BandRankUpd(std::span<double> D, int32_t ldBand, int32_t W, int32_t k, int32_t m);
// Crout row update of row k: E(k, j) += sum over i < k of E(k, i) E(i, j), j = k + 1 .. Q.
void RowCrout(std::span<double> E, int32_t ld, int32_t Q, int32_t k);
// 1-based index of the largest |x_i s_i| over n values, scanned in chunks of 400.
int32_t ScaledPivot(int32_t n, std::span<const double> x, std::span<const double> s);
// 1-based index of the largest |x| of a strided vector: 0 for n < 1, first maximum kept.
int32_t IdAbsMax(int32_t n, std::span<const double> x, int32_t stride);
void VecSwap(int32_t n, std::span<double> x, int32_t incx, std::span<double> y, int32_t incy);
void VecScale(int32_t n, double a, std::span<double> x, int32_t incx);

} // namespace common
