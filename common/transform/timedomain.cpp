// Polar conversion and the single-precision radix-2 transforms around the linear analysis.
#include "common/transform/timedomain.h"

#include <cmath>
#include <utility>
#include <vector>

#include "common/current_element.h"
#include "common/numeric/constants.h"

namespace common {

namespace {

constexpr float kDominance = 1e16f; // one part this much larger: the magnitude is that part

// n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 8 & 7 = 0, but 12 & 11 =
// 8. Zero is kept out by n >= 1.
bool powerOfTwo(int32_t n) { return n >= 1 && (n & (n - 1)) == 0; }

template <class C> void bitReverse(std::span<C> x, int32_t n) {
  // j counts in bit-reversed order by carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1
  // and so on. Swapping only when i < j keeps a pair from being swapped back.
  for (int32_t i = 1, j = 0; i < n; ++i) {
    int32_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(x[i], x[j]);
  }
}

} // namespace

// N = 1 gives 0, which SampFft accepts and FreqToTime refuses.
int32_t Radix2Exponent(int32_t N) {
  if (!powerOfTwo(N))
    return -1;
  int32_t m = 0;
  while ((1 << m) < N)
    ++m;
  return m;
}

void CPolar(CplxF c, float &magnitude, float &angle) {
  angle = 0.0f;
  const float re = c.real(), im = c.imag();
  const float a = std::abs(re), b = std::abs(im);
  // The two dominance tests also catch a zero part, so the last branch never divides by zero.
  // There im / re stays below 1e16 and its square below 1e32, within float range.
  if (a >= b * kDominance)
    magnitude = a;
  else if (b >= a * kDominance)
    magnitude = b;
  else
    magnitude = a * std::sqrt(1.0f + (im / re) * (im / re));
  // Written as a negation so that a NaN magnitude also leaves with angle 0.
  if (!(magnitude > 0.0f))
    return;
  angle = a > 0.0f ? std::atan(im / re) * kDegPerRadSingle : (im >= 0.0f ? 90.0f : -90.0f);
  // atan covers only the right half plane; -1 - 1j gives 45 and is moved to -135.
  if (re < 0.0f)
    angle += im >= 0.0f ? 180.0f : -180.0f;
}

void CPolarList(std::span<const float, 8> twoPort, int32_t &position, int32_t count) {
  std::array<float, 8> &polar = currentElement().ElmPolar;
  for (int32_t i = 0; i < count; ++i) {
    // Position and output slot advance together even for a skipped value: starting at position 0
    // leaves slot 0 untouched and puts the first pair into slot 1.
    const int32_t p = position++;
    if (p < 1 || p > 4 || i >= 4)
      continue;
    CPolar({twoPort[2 * (p - 1)], twoPort[2 * (p - 1) + 1]}, polar[2 * i], polar[2 * i + 1]);
  }
}

// x must hold at least 2^m values; the length is not checked here.
void FftRadix2(std::span<CplxF> x, int32_t m) {
  if (m < 1)
    return;
  const int32_t n = 1 << m;
  bitReverse(x, n);
  for (int32_t h = 1; h < n; h *= 2) {
    const float angle = kPiSingle / static_cast<float>(h);
    const CplxF step(std::cos(angle), std::sin(angle));
    CplxF w(1.0f, 0.0f);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = j; i < n; i += 2 * h) {
        const CplxF t = w * x[i + h];
        x[i + h] = x[i] - t;
        x[i] += t;
      }
      w *= step;
    }
  }
}

void FftRadix2D(std::span<std::complex<double>> x, int32_t twoN, int32_t sign) {
  const int32_t n = twoN / 2;
  if (!powerOfTwo(n) || n < 2 || x.size() < static_cast<std::size_t>(n))
    return;
  bitReverse(x, n);
  for (int32_t h = 1; h < n; h *= 2) {
    // Twiddle recurrence with angle 2 pi / (span sign), span = 2h.
    const double theta = 2.0 * kPi / (2.0 * h * (sign >= 0 ? 1.0 : -1.0));
    // inc is e^{j theta} - 1. Its real part is formed as -2 sin^2(theta / 2), because cos(theta) -
    // 1 would lose digits at small angles.
    const double s = std::sin(0.5 * theta);
    const std::complex<double> inc(-2.0 * s * s, std::sin(theta));
    std::complex<double> w(1.0, 0.0);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = j; i < n; i += 2 * h) {
        const std::complex<double> t = w * x[i + h];
        x[i + h] = x[i] - t;
        x[i] += t;
      }
      w += w * inc;
    }
  }
}

void FreqToTime(std::span<CplxF> x, int32_t N, float delta) {
  const int32_t m = Radix2Exponent(N);
  if (m < 1 || x.size() < static_cast<std::size_t>(N) + 1)
    return;
  const float theta = kPiSingle / static_cast<float>(N);
  // Bin N is extrapolated from the last two magnitudes and replaces the caller's value: 3 and 4
  // give 5.
  x[N] = {2.0f * std::abs(x[N - 1]) - std::abs(x[N - 2]), 0.0f};
  // Bins k and N - k are rebuilt together, both read before either is written. At k = N / 2 they
  // coincide and both formulas agree.
  for (int32_t k = 0; k <= N / 2; ++k) {
    const CplxF A = x[k], B = x[N - k];
    const float c = std::cos(k * theta), s = std::sin(k * theta);
    const float H = (A.real() + B.real()) / 2, F = (A.imag() + B.imag()) / 2;
    const float J = (A.real() - B.real()) / 2, M = (A.imag() - B.imag()) / 2;
    x[k] = {H - c * F - s * J, M - s * F + c * J};
    x[N - k] = {H + c * F + s * J, c * J - s * F - M};
  }
  // A work area sized for this call: no N overflows it.
  std::vector<CplxF> work(x.begin(), x.begin() + N + 1);
  FftRadix2(work, m);
  std::copy(work.begin(), work.end(), x.begin());
  // Dividing by N is enough for 2N real samples, since the halves taken above supply the other
  // factor 2.
  const float scale = (1.0f / delta) / static_cast<float>(N);
  for (int32_t i = 0; i < N; ++i)
    x[i] *= scale;
}

void SampFft(std::span<CplxF> x, int32_t N, float dt) {
  const int32_t m = Radix2Exponent(N);
  if (m < 0 || x.size() < static_cast<std::size_t>(N) + 1)
    return;
  const float theta = kPiSingle / static_cast<float>(N);
  // Conjugating before and after turns the positive exponent of FftRadix2 into the negative one
  // needed here.
  for (int32_t k = 0; k < N; ++k)
    x[k] = std::conj(x[k]);
  FftRadix2(x, m);
  for (int32_t k = 0; k < N; ++k)
    x[k] = {dt * x[k].real(), -dt * x[k].imag()};
  // The packed transform repeats after N values, so bin 0 also serves as partner N. Eight pairs 2
  // + 2j with dt = 0.25 give 4 + 4j here, which the loop splits into 8 at bin 0 and 0 at bin 8.
  x[N] = x[0];
  for (int32_t k = 0; k <= N / 2; ++k) {
    const CplxF A = x[k], B = x[N - k];
    const float c = std::cos(k * theta), s = std::sin(k * theta);
    const float h1 = (A.real() + B.real()) / 2, h2 = (A.real() - B.real()) / 2;
    const float h3 = (A.imag() + B.imag()) / 2, h4 = (A.imag() - B.imag()) / 2;
    x[k] = {h1 + c * h3 - s * h2, h4 - s * h3 - c * h2};
    x[N - k] = {h1 - c * h3 + s * h2, -h4 - s * h3 - c * h2};
  }
}

void SampDiff(std::span<float> s, int32_t n, float dt) {
  if (n < 1)
    return;
  // s is overwritten in place, so the old value must be carried along: 6, 7, 10 with dt = 0.5
  // become 0, 2, 6.
  float previous = s[0];
  s[0] = 0.0f;
  for (int32_t i = 1; i < n; ++i) {
    const float current = s[i];
    s[i] = (current - previous) / dt;
    previous = current;
  }
}

} // namespace common
