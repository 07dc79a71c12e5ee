/*
 * Tests the polar conversion and the single-precision transforms against known values, direct
 * Fourier sums and each other. Real samples are generated, packed in pairs into complex values,
 * taken to the spectrum by SampFft and brought back by FreqToTime. The radix-2 kernels are
 * compared with direct sums for both exponent signs. The tolerances for the packed transforms grow
 * with N, as single-precision rounding does.
 */
#include "common/transform/timedomain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/current_element.h"
#include "common/numeric/constants.h"

namespace common {
namespace {

TEST(TimeDomain, PolarForm) {
  struct Case {
    CplxF c;
    float magnitude, angle;
  };
  // The cases cover the axes, three quadrants and zero; squaring 1e20 directly would overflow a
  // float.
  for (Case c : {Case{{-1, 0}, 1, 180}, Case{{0, -2}, 2, -90}, Case{{0, 0}, 0, 0}, Case{{1e20f, 1}, 1e20f, 0},
                 Case{{-1, -1}, std::sqrt(2.0f), -135}, Case{{-1, 1}, std::sqrt(2.0f), 135},
                 Case{{3, 4}, 5, 53.130102f}, Case{{0, 5}, 5, 90}}) {
    // Starting at -1 shows that both outputs are written even for a zero input.
    float m = -1, a = -1;
    CPolar(c.c, m, a);
    EXPECT_FLOAT_EQ(m, c.magnitude) << c.c;
    EXPECT_NEAR(a, c.angle, 1e-4) << c.c;
  }
}

TEST(TimeDomain, PolarListOfTheWorkingTwoPort) {
  const std::array<float, 8> s{1, 0, 0, 2, -3, 0, 0, -4}; // S11, S21, S12, S22
  // No magnitude is negative, so -1 marks places that were not written.
  currentElement().ElmPolar.fill(-1);
  // Positions 2, 3 and 4 fill the first three output pairs, and the position ends at 5.
  int32_t position = 2;
  CPolarList(s, position, 3);
  EXPECT_EQ(position, 5);
  const auto &p = currentElement().ElmPolar;
  EXPECT_FLOAT_EQ(p[0], 2);
  EXPECT_FLOAT_EQ(p[1], 90);
  EXPECT_FLOAT_EQ(p[2], 3);
  EXPECT_FLOAT_EQ(p[3], 180);
  EXPECT_FLOAT_EQ(p[4], 4);
  EXPECT_FLOAT_EQ(p[5], -90);
  EXPECT_FLOAT_EQ(p[6], -1); // untouched
}

std::vector<float> samples(int32_t n, unsigned seed, int32_t zeroTopBins = 0) {
  // Random low-pass signal: a sum of cosines below the top bins.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1, 1);
  std::vector<float> s(n, 0.0f);
  // Harmonics from top upwards are left out: n = 8 with two top bins cleared keeps k = 0 and 1.
  const int32_t top = n / 2 - zeroTopBins;
  for (int32_t k = 0; k < top; ++k) {
    const float a = u(gen), b = u(gen);
    for (int32_t i = 0; i < n; ++i)
      s[i] += a * std::cos(2 * common::kPi * k * i / n) + b * std::sin(2 * common::kPi * k * i / n);
  }
  return s;
}

std::vector<CplxF> pack(const std::vector<float> &s) {
  // One place more than the number of pairs, because the spectrum has bins 0 to N.
  std::vector<CplxF> x(s.size() / 2 + 1);
  for (size_t i = 0; i < s.size() / 2; ++i)
    x[i] = {s[2 * i], s[2 * i + 1]};
  return x;
}

TEST(TimeDomain, SampledSpectrumAgainstTheDirectSum) {
  for (int32_t N : {2, 8, 64}) {
    const float dt = 0.5f;
    const auto s = samples(2 * N, 3u + N);
    auto x = pack(s);
    SampFft(x, N, dt);
    for (int32_t k = 0; k <= N; ++k) {
      std::complex<double> ref = 0;
      for (int32_t n = 0; n < 2 * N; ++n)
        ref += double(s[n]) * std::polar(1.0, -common::kPi * n * k / N);
      ref *= dt;
      EXPECT_NEAR(std::abs(std::complex<double>(x[k]) - ref), 0.0, 2e-5 * 2 * N) << N << " bin " << k;
    }
  }
  std::vector<CplxF> c(9, CplxF(2.0f, 2.0f));
  SampFft(c, 8, 0.25f);
  EXPECT_NEAR(c[0].real(), 2 * 8 * 2.0f * 0.25f, 1e-5);
  for (int32_t k = 1; k <= 8; ++k)
    EXPECT_NEAR(std::abs(c[k]), 0.0, 1e-5) << k;
}

TEST(TimeDomain, FrequencyToTimeInvertsTheSampledSpectrum) {
  for (int32_t N : {4, 32, 512, 1024}) {
    const float dt = 2e-3f;
    // FreqToTime replaces bin N by an extrapolation from bins N - 2 and N - 1. With those three
    // bins empty the replacement is close to zero too, so the round trip can recover the samples.
    const auto s = samples(2 * N, 11u + N, 2);
    auto x = pack(s);
    SampFft(x, N, dt);
    FreqToTime(x, N, dt);
    for (int32_t i = 0; i < N; ++i) {
      EXPECT_NEAR(x[i].real(), s[2 * i], 2e-4 * N) << N << " sample " << 2 * i;
      EXPECT_NEAR(x[i].imag(), s[2 * i + 1], 2e-4 * N) << N << " sample " << 2 * i + 1;
    }
  }
}

TEST(TimeDomain, DifferencesAndRadix2) {
  std::vector<float> s{0, 1, 4};
  SampDiff(s, 3, 1.0f);
  EXPECT_EQ(s, (std::vector<float>{0, 1, 3}));
  std::vector<CplxF> ab{{1, 2}, {3, -1}};
  FftRadix2(ab, 1);
  EXPECT_EQ(ab[0], CplxF(4, 1));
  EXPECT_EQ(ab[1], CplxF(-2, 3));
  const int32_t m = 5, n = 32;
  std::vector<CplxF> x(n);
  std::vector<std::complex<double>> xd(n);
  for (int32_t i = 0; i < n; ++i) {
    x[i] = {std::sin(i * 0.3f), std::cos(i * 1.7f)};
    xd[i] = x[i];
  }
  const auto x0 = x;
  FftRadix2(x, m);
  // Copied before the transforms, which work in place.
  auto neg = xd;
  // The length argument counts reals, so 32 complex values are passed as 64.
  FftRadix2D(xd, 2 * n, 1);
  FftRadix2D(neg, 2 * n, -1);
  for (int32_t k = 0; k < n; ++k) {
    std::complex<double> pos = 0, mn = 0;
    for (int32_t i = 0; i < n; ++i) {
      pos += std::complex<double>(x0[i]) * std::polar(1.0, 2 * common::kPi * i * k / n);
      mn += std::complex<double>(x0[i]) * std::polar(1.0, -2 * common::kPi * i * k / n);
    }
    EXPECT_NEAR(std::abs(std::complex<double>(x[k]) - pos), 0.0, 1e-4) << k;
    EXPECT_NEAR(std::abs(xd[k] - pos), 0.0, 1e-12) << k;
    EXPECT_NEAR(std::abs(neg[k] - mn), 0.0, 1e-12) << k;
  }
  EXPECT_EQ(Radix2Exponent(48), -1);
  EXPECT_EQ(Radix2Exponent(1024), 10);
}

} // namespace
} // namespace common
