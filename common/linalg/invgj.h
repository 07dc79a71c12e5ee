// Inversion of small dense port and device matrices into a separate output matrix. Orders 1 to
// 3 use explicit formulas and never poll; larger orders use Gauss-Jordan elimination with
// partial pivoting, polling the host's stop request once per pivot column.
//
// The singularity thresholds are absolute and do not scale with A: |a11| <= 1e-12,
// |det| <= 1e-24 (order 2), |det| <= 1e-36 (order 3) and a pivot <= 1e-12 refuse the matrix.
// A well-conditioned matrix whose elements are all small can therefore be refused.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

// Thresholds of the inversion.
inline constexpr double kInvPivotMin = 1e-12; // pivot, and the 1 x 1 matrix
inline constexpr double kInvDet2Min = 1e-24;
inline constexpr double kInvDet3Min = 1e-36;

// status of the inversions.
inline constexpr int32_t kInvOk = 0;
inline constexpr int32_t kInvSingular = 1;

// B = A^-1, both LDA x n column-major. status 0, 1 singular (orders 1-3: B untouched;
// Gauss-Jordan: A and B partly eliminated), 1501 stopped. Orders 1-3 leave A unchanged,
// Gauss-Jordan overwrites it. n < 1 does nothing.
void ZInvGJ(std::span<std::complex<double>> A, std::span<std::complex<double>> B, int32_t LDA, int32_t n,
            int32_t &status);
void DInvGJ(std::span<double> A, std::span<double> B, int32_t LDA, int32_t n, int32_t &status);

// A becomes its transpose in place (leading n x n block).
void DTransp(std::span<double> A, int32_t n, int32_t LDA);

} // namespace common
