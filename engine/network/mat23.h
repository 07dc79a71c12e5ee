// The dense matrix of the linear analysis: 23 x 23 double-precision complex, stored by columns
// with leading dimension 23, addressed from 1 as the routines of the area count rows and columns.
#pragma once

#include <array>
#include <cassert>
#include <complex>
#include <cstdint>

namespace qjeng {

using Cplx = std::complex<double>;

// Largest order of a port or element matrix, and the leading dimension of every dense matrix.
inline constexpr int32_t kMatDim = 23;

struct Mat23 {
  std::array<Cplx, kMatDim * kMatDim> a{};

  Cplx &operator()(int32_t i, int32_t j) { return a[(i - 1) + (j - 1) * kMatDim]; }
  const Cplx &operator()(int32_t i, int32_t j) const { return a[(i - 1) + (j - 1) * kMatDim]; }
  Cplx *data() { return a.data(); }
  const Cplx *data() const { return a.data(); }

  // The leading n x n block becomes the identity; the rest is left as it is.
  void setIdentity(int32_t n) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        (*this)(i, j) = i == j ? Cplx(1.0) : Cplx(0.0);
  }
  // Copies the leading n x n block of another matrix.
  void copyBlock(const Mat23 &from, int32_t n) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        (*this)(i, j) = from(i, j);
  }
};

// A real word read as an integer by truncation toward zero. Words come from files and user data:
// NaN reads as 0 and values beyond the integer range saturate, instead of an undefined cast.
inline int32_t truncWord(double v) {
  if (!(v == v))
    return 0;
  constexpr double kLimit = 2147483520.0; // the largest float below 2^31
  return static_cast<int32_t>(v > kLimit ? kLimit : v < -kLimit ? -kLimit : v);
}

// An order outside 1..23 or a leading dimension other than 23 is a fault of the caller (the
// dispatcher refuses such input with its own message). Debug builds stop on it; release builds
// refuse the call so that no loop leaves the matrix.
inline bool validOrder(int32_t n, int32_t ld = kMatDim) {
  assert(n >= 1 && n <= kMatDim && ld == kMatDim);
  return n >= 1 && n <= kMatDim && ld == kMatDim;
}

} // namespace qjeng
