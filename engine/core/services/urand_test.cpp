/*
 * Checks the generators against fixed seed sequences and against the statistics of large samples.
 * The fixture clears both seed words before each test, so draws through StatUniform or
 * NormalPairOpt start from a known state, while the sample tests carry a local seed from call to
 * call and repeat exactly on every run.
 */
#include "engine/core/services/urand.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/core/blocks/optim_blocks.h"

namespace qjeng {
namespace {

class Generators : public ::testing::Test {
protected:
  void SetUp() override {
    ResetRandState();
    randState().searchSeed = 0;
    statOpt() = StatOpt{};
  }
};

TEST_F(Generators, SeedSequencesOfTheMethod) {
  struct Case {
    int32_t seed;
    std::array<int32_t, 6> seeds;
  };
  // From seed 0 the product is 0 and only the increment is left, 453816693; times 2^-31 that is
  // the 0.211325 expected below.
  const Case cases[] = {
      {0, {453816693, 1623591814, 474883, 709372028, 1428895041, 1349461090}},
      {3948756, {160184505, 1203489914, 1667308519, 2146535056, 4391109, 1486914710}},
  };
  for (const Case &c : cases) {
    int32_t seed = c.seed;
    for (int32_t expected : c.seeds) {
      const float u = Urand(seed);
      EXPECT_EQ(seed, expected) << c.seed;
      EXPECT_FLOAT_EQ(u, static_cast<float>(expected * std::ldexp(1.0, -31)));
    }
  }
  int32_t seed = 0;
  EXPECT_NEAR(Urand(seed), 0.21132487, 1e-8);
  const RandState &r = randState();
  EXPECT_EQ(r.ia, 843314861);
  EXPECT_EQ(r.ic, 453816693);
  EXPECT_EQ(r.mic, 1693666955);
}

TEST_F(Generators, EverySeedWordMapsIntoTheRange) {
  // The smallest word times the odd multiplier keeps just its top bit. With the increment added it
  // is still negative, and the 2^31 correction brings it to 453816693, as from seed 0.
  for (int32_t seed : {-2147483647 - 1, -1, 1, 1073741824, 2147483647}) {
    const float u = Urand(seed);
    EXPECT_GE(seed, 0);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
}

TEST_F(Generators, NormalPairsOfBothSeeds) {
  int32_t seed = 3948756;
  const std::array<std::array<double, 2>, 2> want{{{-0.770913, 0.109489}, {-0.078140, 1.531792}}};
  for (const auto &w : want) {
    double z1 = 0.0, z2 = 0.0;
    NormalPair(seed, z1, z2);
    EXPECT_NEAR(z1, w[0], 1e-5);
    EXPECT_NEAR(z2, w[1], 1e-5);
  }
  double z1 = 0.0, z2 = 0.0;
  // From seed 0 the uniforms 0.211325 and 0.756044 give u1 = -0.577350, u2 = 0.512088 and s =
  // 0.595567, which is accepted at once; the root 1.319216 times each gives the pair.
  NormalPairOpt(z1, z2);
  EXPECT_NEAR(z1, -0.761649, 1e-5);
  EXPECT_NEAR(z2, 0.675554, 1e-5);
  EXPECT_NE(randState().searchSeed, 0) << "the random search's seed word advanced";
  EXPECT_EQ(statOpt().statSeed, 0) << "and the statistics seed did not";
}

TEST_F(Generators, StatUniformAdvancesTheStatisticsSeed) {
  statOpt().statSeed = 3948756;
  // 160184505 needs more bits than a float holds, so the expected value must take the same
  // rounding as Urand's return value.
  EXPECT_DOUBLE_EQ(StatUniform(), static_cast<double>(static_cast<float>(160184505 * std::ldexp(1.0, -31))));
  EXPECT_EQ(statOpt().statSeed, 160184505);
}

// Chi-square over 20 equal bins of 100,000 values: below 43.82, the 0.001 point of 19 degrees of
// freedom.
TEST_F(Generators, UniformPassesChiSquare) {
  constexpr int kBins = 20;
  constexpr int kValues = 100000;
  std::array<int, kBins> count{};
  int32_t seed = 12345;
  for (int i = 0; i < kValues; ++i)
    ++count[static_cast<size_t>(Urand(seed) * kBins)];
  const double expected = static_cast<double>(kValues) / kBins;
  double chi2 = 0.0;
  for (int c : count)
    chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi2, 43.82);
}

// The moments of 100,000 deviates (50,000 pairs) within 4 standard errors of a standard normal's.
TEST_F(Generators, NormalPairsHaveStandardMoments) {
  constexpr int kPairs = 50000;
  std::vector<double> z;
  int32_t seed = 3948756;
  for (int i = 0; i < kPairs; ++i) {
    double a = 0.0, b = 0.0;
    NormalPair(seed, a, b);
    z.push_back(a);
    z.push_back(b);
  }
  const auto n = static_cast<double>(z.size());
  double m1 = 0.0, m2 = 0.0, m4 = 0.0;
  for (double v : z) {
    m1 += v;
    m2 += v * v;
    m4 += v * v * v * v;
  }
  m1 /= n;
  m2 /= n;
  m4 /= n;
  EXPECT_NEAR(m1, 0.0, 4.0 / std::sqrt(n));
  // With n = 100,000 the tolerances are about 0.0126 for the mean, 0.0179 for the second moment
  // and 0.062 for the kurtosis, which is 3 for a normal distribution.
  EXPECT_NEAR(m2, 1.0, 4.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(m4 / (m2 * m2), 3.0, 4.0 * std::sqrt(24.0 / n));
}

} // namespace
} // namespace qjeng
