/*
 * Checks the complex and real transforms against a direct O(n^2) sum in long double, which shares
 * no code with the radix passes. Complex lengths go through a small planning helper that pairs the
 * passes with the permutation, then are compared bin by bin, by total energy and by a round trip.
 * The remaining tests pin the factor counts, the pass state after a forward transform, the scaling
 * of the real transforms and the response to lengths that cannot be planned. Random inputs come
 * from fixed seeds, so a failing length fails again with the same data.
 */
#include "common/transform/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/fft_store.h"

namespace common {
namespace {

using Cplx = std::complex<double>;
using LCplx = std::complex<long double>;

// Divides out 2, 3 and 5 and keeps n when nothing remains: 60 reduces to 1 and is kept, 14 reduces
// to 7 and is dropped.
std::vector<int32_t> acceptedLengths(int32_t upTo) {
  std::vector<int32_t> out;
  for (int32_t n = 2; n <= upTo; ++n) {
    int32_t r = n;
    for (int32_t p : {2, 3, 5})
      while (r % p == 0)
        r /= p;
    if (r == 1)
      out.push_back(n);
  }
  return out;
}

std::vector<Cplx> randomSignal(int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Cplx> x(n);
  for (Cplx &v : x)
    v = {u(gen), u(gen)};
  return x;
}

// The direct sum in long double at the given bins (all when empty), sign -1 forward.
std::vector<LCplx> directDft(const std::vector<Cplx> &x, int sign, std::vector<int32_t> bins = {}) {
  const int32_t n = static_cast<int32_t>(x.size());
  const long double pi = common::kPiLongDouble;
  std::vector<LCplx> root(n);
  for (int32_t k = 0; k < n; ++k)
    root[k] = std::polar(1.0L, sign * 2.0L * pi * k / n);
  if (bins.empty())
    for (int32_t k = 0; k < n; ++k)
      bins.push_back(k);
  // Plain real arithmetic: the complex operators' special-value handling is many times slower
  // in unoptimised builds and adds nothing for finite values.
  std::vector<long double> rootRe(n), rootIm(n);
  for (int32_t k = 0; k < n; ++k)
    rootRe[k] = root[k].real(), rootIm[k] = root[k].imag();
  // Bins that were not asked for stay zero here, so callers must compare just the bins they passed
  // in.
  std::vector<LCplx> out(n);
  for (int32_t k : bins) {
    long double re = 0.0L, im = 0.0L;
    int32_t at = 0;
    for (int32_t i = 0; i < n; ++i) {
      const long double xr = x[i].real(), xi = x[i].imag();
      re += xr * rootRe[at] - xi * rootIm[at];
      im += xr * rootIm[at] + xi * rootRe[at];
      // at is i k mod n kept as a running sum. Both at and k are below n, so their sum is below 2
      // n and one subtraction brings it back in range; a bin of n or more would break this.
      at += k;
      if (at >= n)
        at -= n;
    }
    out[k] = {re, im};
  }
  return out;
}

// table holds two permutations of n entries: the first half is used after the forward passes, the
// second half before the inverse ones. All instances use the same table number, so the tests work
// with one plan at a time.
struct Plan {
  int32_t n;
  FactorRecord f;
  std::vector<int32_t> table, scratch;
  explicit Plan(int32_t len) : n(len), table(2 * len), scratch(len) {
    int32_t status = 0;
    FftPrep(n, f, kTabRFftCplx, table, scratch, status);
    EXPECT_EQ(status, 0) << n;
  }
  // The forward passes leave the bins in digit-reversed order; the permutation then puts bin k at
  // index k.
  void forward(std::vector<Cplx> &x) {
    CFftFwd(n, x, f, kTabRFftCplx);
    FftPerm(n, x, std::span<const int32_t>(table).first(n), scratch);
  }
  // The reverse order of steps: the inverse passes expect digit-reversed input. Nothing is scaled,
  // so the result is n times the signal.
  void inverse(std::vector<Cplx> &x) {
    FftPerm(n, x, std::span<const int32_t>(table).subspan(n), scratch);
    CFftInv(n, x, f, kTabRFftCplx);
  }
};

// Lengths above this are checked against the direct sum at a sample of bins only: the first few
// and a stride prime to the length, so that the sample meets every residue class of each pass.
constexpr int32_t kFullCheckUpTo = 256;

std::vector<int32_t> sampleBins(int32_t n) {
  std::vector<int32_t> bins;
  for (int32_t k = 0; k < 16; ++k)
    bins.push_back(k);
  // For n = 2048 the stride starts at 86 and moves past 86, 87 and 88, which share a factor with
  // 30, to 89. The sample is then bins 0 to 15, 105, 194 and so on. The first 16 bins are taken
  // without a check, so n must be at least 16.
  int32_t stride = n / 24 + 1;
  while (stride % 2 == 0 || stride % 3 == 0 || stride % 5 == 0)
    ++stride;
  for (int32_t k = 16 + stride; k < n; k += stride)
    bins.push_back(k);
  return bins;
}

void checkLength(int32_t n) {
  Plan plan(n);
  const auto x = randomSignal(n, 1000u + n);
  auto y = x;
  plan.forward(y);
  std::vector<int32_t> bins;
  if (n > kFullCheckUpTo)
    bins = sampleBins(n);
  // An empty list asks for the full sum. It is filled with all the bins afterwards, so that the
  // loop below serves both cases.
  const auto ref = directDft(x, -1, bins);
  if (bins.empty())
    for (int32_t k = 0; k < n; ++k)
      bins.push_back(k);
  long double err = 0, scale = 0, energyX = 0, energyY = 0;
  for (int32_t k : bins) {
    err = std::max(err, std::abs(LCplx(y[k].real(), y[k].imag()) - ref[k]));
    scale = std::max(scale, std::abs(ref[k]));
  }
  // The energy runs over all n bins, sampled or not, so a wrong bin outside the sample can still
  // show up here. For an unscaled transform the energy of the bins is n times that of the samples.
  for (int32_t k = 0; k < n; ++k) {
    energyX += std::norm(LCplx(x[k].real(), x[k].imag()));
    energyY += std::norm(LCplx(y[k].real(), y[k].imag()));
  }
  // The bound grows with log2 n, as the number of passes does, and is relative to the largest
  // reference bin.
  EXPECT_LT(err / scale, 1e-12 * std::log2(double(n)) + 1e-15) << "length " << n;
  EXPECT_NEAR(static_cast<double>(energyY / (n * energyX)), 1.0, 1e-12) << "length " << n;
  plan.inverse(y);
  double back = 0;
  for (int32_t i = 0; i < n; ++i)
    back = std::max(back, std::abs(y[i] / double(n) - x[i]));
  EXPECT_LT(back, 1e-12 * std::log2(double(n)) + 1e-15) << "length " << n;
}

TEST(Fft, EveryAcceptedLengthUpTo2000AgainstTheDirectSum) {
  for (int32_t n : acceptedLengths(2000))
    checkLength(n);
}

TEST(Fft, SampleOfLongLengths) {
  // Powers of two and of five, and lengths mixing two, three and five.
  for (int32_t n : {2048, 3000, 4096, 6480, 8000, 15625})
    checkLength(n);
}

// Factors of 8 are taken first and a remaining 4 or 2 follows: 32 is 8 * 4 and 240 is 8 * 5 * 3 *
// 2. top is the place of the largest radix used in the order 2, 3, 4, 5, 8, and 0 marks a length
// that cannot be transformed. For 14 the factor 2 is still counted although 7 is left over, so
// callers must test top and not the counts.
TEST(Fft, Factorisation) {
  struct Case {
    int32_t n;
    FactorRecord f;
  };
  // c2, c3, c4, c5, c8, top
  for (const Case &c :
       {Case{16, {1, 0, 0, 0, 1, 5}}, Case{32, {0, 0, 1, 0, 1, 5}}, Case{64, {0, 0, 0, 0, 2, 5}},
        Case{24, {0, 1, 0, 0, 1, 5}}, Case{30, {1, 1, 0, 1, 0, 4}}, Case{60, {0, 1, 1, 1, 0, 4}},
        Case{240, {1, 1, 0, 1, 1, 5}}, Case{2, {1, 0, 0, 0, 0, 1}}, Case{6, {1, 1, 0, 0, 0, 2}}, Case{7, {}},
        Case{1, {}}, Case{14, {1, 0, 0, 0, 0, 0}}}) {
    FactorRecord f;
    FftFactor(c.n, f);
    EXPECT_EQ(std::tie(f.c2, f.c3, f.c4, f.c5, f.c8, f.top),
              std::tie(c.f.c2, c.f.c3, c.f.c4, c.f.c5, c.f.c8, c.f.top))
        << c.n;
  }
  for (int32_t n : {1, 7, 14, 22}) {
    FactorRecord f;
    std::vector<int32_t> t(2 * n), s(n);
    int32_t status = 0;
    FftPrep(n, f, kTabRFftCplx, t, s, status);
    EXPECT_EQ(status, -1) << n;
  }
}

TEST(Fft, PassesRunInTheirOrder) {
  struct Case {
    int32_t n;
    std::vector<int32_t> radices; // the sub-lengths each forward pass leaves
  };
  for (const Case &c : {Case{2, {1}}, Case{3, {1}}, Case{4, {1}}, Case{5, {1}}, Case{8, {1}}, Case{6, {2, 1}},
                        Case{30, {6, 2, 1}}}) {
    FactorRecord f;
    FftFactor(c.n, f);
    // The counts add up to the number of passes: 30 takes radices 5, 3 and 2, leaving sub-lengths
    // 6, 2 and 1.
    const int32_t passes = f.c2 + f.c3 + f.c4 + f.c5 + f.c8;
    EXPECT_EQ(passes, static_cast<int32_t>(c.radices.size())) << c.n;
    Plan plan(c.n);
    std::vector<Cplx> x(c.n, Cplx(1, 0));
    plan.forward(x);
    // Each forward pass divides L by its radix and multiplies P by it, so a complete run ends with
    // L = 1 and P = n.
    EXPECT_EQ(fftState().L, 1);
    EXPECT_EQ(fftState().P, c.n);
  }
}

TEST(Fft, RealTransformsOfOddAndEvenHalfLengths) {
  // Half lengths 1 .. 30 (odd and even) and odd real lengths.
  std::vector<int32_t> lengths;
  for (int32_t n : acceptedLengths(60))
    lengths.push_back(n);
  for (int32_t n : {2, 15, 45, 75, 81})
    lengths.push_back(n);
  for (int32_t n : lengths) {
    RealFftPlan plan;
    int32_t status = 0;
    PlanRealFft(n, kTabRFftReal, kTabRFftCplx, plan, status);
    if (n % 2 == 0 && n / 2 > 1) {
      FactorRecord f;
      FftFactor(n / 2, f);
      if (f.top == 0) {
        EXPECT_EQ(status, -1);
        continue;
      }
    }
    ASSERT_EQ(status, 0) << n;
    // The n / 2 + 1 bins overwrite the samples in place; for even n they need n + 2 doubles.
    std::vector<double> data(n + 2);
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Cplx> x(n);
    for (int32_t i = 0; i < n; ++i) {
      data[i] = u(gen);
      x[i] = data[i];
    }
    const auto ref = directDft(x, -1);
    RealFftForward(plan, AsComplex(data));
    // y views the same storage as data, so the bins written to y below are the input of the
    // inverse, and its samples are read back from data.
    auto y = AsComplex(data);
    for (int32_t k = 0; k <= n / 2; ++k)
      EXPECT_LT(std::abs(LCplx(y[k].real(), y[k].imag()) - 2.0L * ref[k]), 1e-12 * n) << n << " bin " << k;
    // The inverse of the exact transform X returns n x.
    for (int32_t k = 0; k <= n / 2; ++k)
      y[k] = Cplx(static_cast<double>(ref[k].real()), static_cast<double>(ref[k].imag()));
    RealFftInverse(plan, y);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_NEAR(data[i], n * x[i].real(), 1e-11 * n) << n << " sample " << i;
  }
}

TEST(Fft, RealTransformOfAConstantAndOfACosine) {
  const int32_t n = 32;
  int32_t status = 0;
  std::vector<double> d(n + 2);
  RFft(-n, d, status);
  ASSERT_EQ(status, 0);
  std::fill(d.begin(), d.begin() + n, 1.5);
  RFft(1, d, status);
  // The forward real transform returns twice the sum: 2 * 32 * 1.5 = 96 in bin 0.
  EXPECT_NEAR(d[0], 2 * n * 1.5, 1e-12);
  for (int32_t i = 1; i < n + 2; ++i)
    EXPECT_NEAR(d[i], 0.0, 1e-12) << i;
  const int32_t h = 5;
  for (int32_t i = 0; i < n; ++i)
    d[i] = std::cos(2 * common::kPi * h * i / n);
  d[n] = d[n + 1] = 0.0;
  RFft(1, d, status);
  auto y = AsComplex(d);
  // A unit cosine puts n / 2 = 16 in its bin, doubled to 32, which is n.
  for (int32_t k = 0; k <= n / 2; ++k)
    EXPECT_NEAR(std::abs(y[k] - Cplx(k == h ? n : 0.0, 0.0)), 0.0, 1e-12) << k;
}

TEST(Fft, RFftModesAndFailures) {
  MessageCapture capture;
  int32_t status = 0;
  std::vector<double> d{1, 2, 3, 4, 5, 6};
  RFft(-4, d, status);
  const auto kept = d;
  RFft(2, d, status);
  EXPECT_EQ(d, kept);
  // Length 1 is accepted, and the forward and inverse calls that follow leave the data as it was.
  RFft(-1, d, status);
  EXPECT_EQ(status, 0);
  RFft(1, d, status);
  RFft(0, d, status);
  EXPECT_EQ(d, kept);
  EXPECT_TRUE(capture.records().empty());
  // 14 and 42 have halves 7 and 21, both with a factor 7; the third length exceeds the limit. Each
  // refusal delivers one message, hence three records at the end.
  for (int32_t bad : {14, 2 * 7 * 3, kRFftMaxLength + 1}) {
    RFft(-bad, d, status);
    EXPECT_EQ(status, -1) << bad;
    RFft(1, d, status);
    EXPECT_EQ(d, kept); // nothing planned: no transform
  }
  EXPECT_EQ(capture.records().size(), 3u);
  EXPECT_TRUE(capture.contains("work storage"));
}

} // namespace
} // namespace common
