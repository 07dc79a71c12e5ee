// Natural splines, the two-variable polynomial, the matrix 1-norm and FFT length rounding.
#include "common/interp/spline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric/numeric_hooks.h"

namespace common {

namespace {

// Intervals shorter than this take the mean of their two ordinates.
constexpr double kMinInterval = 1e-15;
// Length limit of the FFT length rounding (the largest sample count the plans accept).
constexpr int32_t kFftLenMax = 1 << 30;

bool acceptedLength(int32_t n) {
  if (n == 2)
    return true;
  if (n < 2)
    return false;
  for (int32_t p : {2, 3, 5}) {
    while (n % p == 0) {
      if (n == p)
        return true;
      n /= p;
    }
  }
  return false;
}

} // namespace

void SplNat(std::span<const double> x, std::span<const double> y, int32_t n, std::span<double> y2,
            std::span<double> work) {
  if (n < 1)
    return;
  std::span<double> u = work;
  y2[0] = 0.0;
  u[0] = 0.0;
  for (int32_t i = 1; i < n - 1; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    const double slopes = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * slopes / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  y2[n - 1] = 0.0;
  for (int32_t k = n - 2; k >= 0; --k)
    y2[k] = y2[k] * y2[k + 1] + u[k];
}

void SplValN(std::span<const double> x, std::span<const double> y, std::span<const double> y2, int32_t n,
             double t, double &v) {
  if (n < 1) {
    v = 0.0;
    return;
  }
  if (n == 1) {
    v = y[0];
    return;
  }
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t k = (hi + lo) / 2;
    if (x[k] > t)
      hi = k;
    else
      lo = k;
  }
  const double h = x[hi] - x[lo];
  double a = 0.5, b = 0.5;
  if (h >= kMinInterval) {
    // Both weights in [0, 1]: outside the table the end value is held.
    a = std::clamp((x[hi] - t) / h, 0.0, 1.0);
    b = std::clamp((t - x[lo]) / h, 0.0, 1.0);
  }
  v = a * y[lo] + b * y[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

void Spl2Cof(std::span<const double> x2, std::span<const double> Y, int32_t m, int32_t n,
             std::span<double> Y2) {
  if (m < 1 || n < 1)
    return;
  std::vector<double> row(n), d2(n), work(n);
  for (int32_t j = 0; j < m; ++j) {
    for (int32_t k = 0; k < n; ++k)
      row[k] = Y[j + static_cast<std::size_t>(k) * m];
    SplNat(x2, row, n, d2, work);
    for (int32_t k = 0; k < n; ++k)
      Y2[j + static_cast<std::size_t>(k) * m] = d2[k];
  }
}

void Spl2Val(std::span<const double> x1, std::span<const double> x2, std::span<const double> Y,
             std::span<const double> Y2, int32_t m, int32_t n, double t1, double t2, double &v) {
  v = 0.0;
  if (m < 1 || n < 1)
    return;
  std::vector<double> row(n), row2(n), w(m), w2(m), work(std::max(m, n));
  for (int32_t j = 0; j < m; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      row[k] = Y[j + static_cast<std::size_t>(k) * m];
      row2[k] = Y2[j + static_cast<std::size_t>(k) * m];
    }
    SplValN(x2, row, row2, n, t2, w[j]);
  }
  SplNat(x1, w, m, w2, work);
  SplValN(x1, w, w2, m, t1, v);
}

void Poly2D(double &v, double x, double y, std::span<const double> C, int32_t n, int32_t m) {
  v = 0.0;
  for (int32_t i = n - 1; i >= 0; --i) {
    double s = 0.0;
    for (int32_t j = m - 1; j >= 0; --j)
      s = s * y + C[j + static_cast<std::size_t>(i) * m];
    v = s + v * x;
  }
}

void DMNorm1(double &v, int32_t N, std::span<const double> A) {
  v = 0.0;
  for (int32_t j = 0; j < N; ++j) {
    double sum = 0.0;
    for (int32_t i = 0; i < N; ++i)
      sum += std::abs(A[i + static_cast<std::size_t>(j) * N]);
    v = std::max(v, sum);
  }
}

void FftLen(int32_t &n, int32_t step) {
  n = std::clamp(n, 1, kFftLenMax);
  step = std::max(step, 1);
  if (hbWords().tones == 1) {
    int32_t p = 2;
    while (p < n)
      p *= 2;
    n = p;
    return;
  }
  while (!acceptedLength(n) && n < kFftLenMax)
    n += std::min(step, kFftLenMax - n);
}

} // namespace common
