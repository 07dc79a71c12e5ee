// Ladder filters against the Butterworth and Chebyshev transmission formulas with every frequency
// mapping, the classic 3-dB prototype, the loss and noise rule and the refusals.
#include "common/msgkeys.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/testing/elm_fixture.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// The normalised frequency of each mapping.
double normalised(int32_t response, double f, double fc, double fl, double fu) {
  const double f0 = std::sqrt(fl * fu), b = fu - fl;
  switch (response) {
  case 0:
    return f / fc;
  case 1:
    return fc / f;
  case 2:
    return std::abs((f / f0 - f0 / f) * f0 / b);
  default:
    return 1.0 / std::abs((f / f0 - f0 / f) * f0 / b);
  }
}

double chebyshevT(int32_t n, double x) {
  return std::abs(x) <= 1 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(std::abs(x)));
}

TEST(Bcf, ThreeDbButterworthPrototype) {
  ASSERT_EQ(eval({"blpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 3.0103, 1e9}}), 0);
  EXPECT_EQ(em().kind, 0);
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j)
      EXPECT_LT(std::abs(em().Y(i, j) - Cplx(0, 0.01)), 1e-9);
  EXPECT_NEAR(std::norm(sOfY()(2, 1)), 0.5, 1e-6);
}

TEST(Bcf, PrototypeValues) {
  std::vector<double> g(5);
  ladderPrototype(false, 3, 3.0103, std::span<double>(g).first(3));
  EXPECT_NEAR(g[0], 1.0, 1e-5);
  EXPECT_NEAR(g[1], 2.0, 1e-5);
  EXPECT_NEAR(g[2], 1.0, 1e-5);
  // The tabulated 0.5-dB Chebyshev prototypes.
  ladderPrototype(true, 3, 0.5, std::span<double>(g).first(3));
  const double three[] = {1.5963, 1.0967, 1.5963};
  for (size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(g[k], three[k], 2e-4) << k;
  ladderPrototype(true, 5, 0.5, g);
  const double five[] = {1.7058, 1.2296, 2.5409, 1.2296, 1.7058};
  for (size_t k = 0; k < 5; ++k)
    EXPECT_NEAR(g[k], five[k], 2e-4) << k;
}

TEST(Bcf, LosslessResponsesAgainstTheirFormulas) {
  const double fc = 1e9, fl = 0.8e9, fu = 1.25e9, att = 3, rip = 0.5;
  const char *keys[2][4] = {{"blpf", "bhpf", "bbpf", "bbrf"}, {"clpf", "chpf", "cbpf", "cbrf"}};
  for (int32_t family = 0; family < 2; ++family)
    for (int32_t response = 0; response < 4; ++response)
      for (int32_t n : {3, 5})
        for (double f : {0.3e9, 0.7e9, 0.93e9, 1.1e9, 1.6e9, 3e9}) {
          const double e5 = family == 0 ? att : rip;
          std::vector<double> pars{static_cast<double>(n), 298, 2e38, 50, e5};
          if (response < 2)
            pars.push_back(fc);
          else
            pars.insert(pars.end(), {fl, fu});
          ASSERT_EQ(eval({keys[family][response], 1, {1, 2}, f, pars}), 0);
          const double x = normalised(response, f, fc, static_cast<float>(fl), static_cast<float>(fu));
          const double want =
              family == 0 ? 1 / (1 + (std::pow(10, static_cast<float>(att) / 10.0) - 1) * std::pow(x, 2 * n))
                          : 1 / (1 + (std::pow(10, static_cast<float>(rip) / 10.0) - 1) *
                                         std::pow(chebyshevT(n, x), 2));
          // The Chebyshev design takes rip/17.37 for rip/(40 log10 e): 1e-5 off the exact ripple.
          EXPECT_NEAR(std::norm(sOfY()(2, 1)), want, family == 0 ? 1e-6 : 1e-4)
              << keys[family][response] << " n " << n << " f " << f;
          EXPECT_LT(maxDiff(em().C, Mat23{}, 2), 1e-6) << "lossless";
        }
}

TEST(Bcf, FiniteQAndNoise) {
  ASSERT_EQ(eval({"cbpf", 1, {1, 2}, 1e9, {5, 310, 1.0001, 50, 0.5, 0.9e9, 1.1e9}}), 0);
  EXPECT_GT(em().Y(1, 1).real(), 0.0);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 310), 2), 1e-12);
  ASSERT_EQ(eval({"blpf", 1, {1, 2}, 1e9, {4, 290, 50, 50, 3, 1.2e9}}), 0);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 290), 2), 1e-12);
  // The band-reject centre: a deep stop.
  ASSERT_EQ(eval({"bbrf",
                  1,
                  {1, 2},
                  std::sqrt(static_cast<double>(static_cast<float>(0.8e9)) * static_cast<float>(1.25e9)),
                  {3, 298, 2e38, 50, 3, 0.8e9, 1.25e9}}),
            0);
  EXPECT_LT(std::abs(sOfY()(2, 1)), 1e-6);
  // High-pass and band-pass at 0 Hz stay finite.
  EXPECT_EQ(eval({"bhpf", 1, {1, 2}, 0.0, {3, 298, 100, 50, 3, 1e9}}), 0);
  EXPECT_EQ(eval({"cbpf", 1, {1, 2}, 0.0, {3, 298, 100, 50, 0.5, 0.9e9, 1.1e9}}), 0);
}

TEST(Bcf, Refusals) {
  common::MessageCapture capture;
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"blpf", 1, {1, 2}, 1e9, {0, 298, 2e38, 50, 3, 1e9}}, mk::kFilterOrder},
      {{"blpf", 1, {1, 2}, 1e9, {111, 298, 2e38, 50, 3, 1e9}}, mk::kFilterOrder},
      {{"blpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 3, 0}}, mk::kFilterEdge},
      {{"bbpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 3, 0, 1e9}}, mk::kFilterEdge},
      {{"bbpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 3, 1e9, 1e9}}, mk::kFilterBand},
      {{"blpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 0.5, 1e9}}, mk::kFilterAttenuation},
      {{"blpf", 1, {1, 2}, 1e9, {3, 298, 1.0, 50, 3, 1e9}}, mk::kFilterQ},
      {{"clpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 0, 1e9}}, mk::kElmParOutOfRange},
  };
  for (const Case &c : cases)
    expectRefused(c.x, c.key);
  EXPECT_EQ(eval({"clpf", 1, {1, 2}, 1e9, {3, 298, 2e38, 50, 0.5, 1e9}}), 0) << "no edge check for Chebyshev";
  EXPECT_EQ(eval({"blpf", 1, {1, 2}, 1e9, {110, 298, 2e38, 50, 3, 1e9}}), 0);
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
}

} // namespace
} // namespace qjeng::test
