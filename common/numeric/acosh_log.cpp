// Single-precision acosh and logarithm of the twin-lead model, with the Chebyshev sum, the
// fraction/exponent split and the machine constants they are built from.
#include "common/numeric/acosh_log.h"

#include <array>
#include <cmath>
#include <limits>

namespace common {

namespace {

// From here on sqrt(x*x - 1) equals x in single precision and acosh x = ln x + ln 2.
constexpr float kAcoshSplit = 4096.0f;
constexpr float kLn2 = 0.6931472f;

// Chebyshev series in u = 578 t^2 - 1 of 2 (atanh t - t) / t^3 for |t| <= 1/17, the part of
// ln((1 + t)/(1 - t)) beyond 2t, divided by t^3.
constexpr std::array<float, 6> kLogSeries = {1.33471999f,  0.000693756f, 4.29340e-7f,
                                             2.89338e-10f, 2.05125e-13f, 1.50397e-16f};
// Centres c_k of the five subintervals of [1, 2) and their logarithms.
constexpr std::array<float, 5> kLogCentre = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
constexpr std::array<float, 5> kLnCentre = {0.0f, 0.22314355f, 0.40546511f, 0.55961579f, 0.69314718f};

} // namespace

float ACOSH(float x) {
  if (x < kAcoshSplit) {
    const float arg = x + std::sqrt(x * x - 1.0f);
    return std::log(arg);
  }
  return std::log(x) + kLn2;
}

float SngLog(float x) {
  if (!(x > 0.0f))
    return x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  if (std::isinf(x))
    return x;
  float y = 0.0f;
  int32_t n = 0;
  SngUnpack(x, y, n);
  const float y2 = 2.0f * y;                        // x = y2 * 2^(n - 1), 1 <= y2 < 2
  const int k = static_cast<int>(4.0f * y2 - 2.5f); // 1 .. 5
  const float c = kLogCentre[k - 1];
  const float t = (y2 - c) / (y2 + c);
  const float t2 = t * t;
  const float nm1 = static_cast<float>(n - 1);
  // ln 2 split as 0.625 + 0.06814718 keeps the exponent term exact for moderate n.
  return 0.625f * nm1 + (0.06814718f * nm1 + kLnCentre[k - 1] + 2.0f * t +
                         t * t2 * ChebSum(578.0f * t2 - 1.0f, kLogSeries, 6));
}

float ChebSum(float x, std::span<const float> coef, int32_t n) {
  if (n < 1)
    return 0.0f;
  if (static_cast<size_t>(n) > coef.size())
    n = static_cast<int32_t>(coef.size());
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  const float twoX = 2.0f * x;
  for (int32_t i = n - 1; i >= 0; --i) {
    b2 = b1;
    b1 = b0;
    b0 = twoX * b1 - b2 + coef[static_cast<size_t>(i)];
  }
  return (b0 - b2) / 2.0f;
}

void SngUnpack(float x, float &y, int32_t &e) {
  // frexp gives the same split as repeated halving or doubling and stops on every input.
  if (!std::isfinite(x)) {
    y = x;
    e = 0;
    return;
  }
  int ex = 0;
  y = std::frexp(x, &ex);
  e = ex;
}

float R1MACH(int32_t i) {
  // IEEE single precision: the only arithmetic we run on.
  switch (i) {
  case 1:
    return std::numeric_limits<float>::min();
  case 2:
    return std::numeric_limits<float>::max();
  case 3:
    return std::numeric_limits<float>::epsilon() / 2.0f;
  case 4:
    return std::numeric_limits<float>::epsilon();
  case 5:
    return 0.30103f;
  default:
    return 0.0f;
  }
}

} // namespace common
