/*
 * Checks the sampler and the stepper by planting a small statistics store, calling them in
 * sequence and reading the circuit values back. Several sampler tests go through Evaluate, which
 * issues sample 1 and then the drawn samples, while the truncated normal is also called directly
 * with a seed of its own. Correlated cases load a covariance through Factor into a table that
 * outlives the test, so they reset it at the end. The fixed start seed makes the statistical
 * checks repeatable.
 */
#include "engine/optim/stat_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/urand.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Further;
using testing::KeyText;
using testing::PlantStore;
using testing::TolSpec;
using testing::Value;

// Samples 1..n + 1 of one evaluation: per drawn sample the values of records 1..m.
std::vector<std::vector<float>> Evaluate(int32_t n, int32_t m) {
  std::vector<std::vector<float>> out;
  int32_t status = 0;
  StatSample(1, status);
  EXPECT_EQ(status, 0);
  // A failing sample ends the loop after its own row is stored, so the result can be shorter than
  // n; hence the size checks before rows are indexed.
  for (int32_t k = 2; k <= n + 1 && status == 0; ++k) {
    StatSample(k, status);
    EXPECT_EQ(status, 0) << k;
    std::vector<float> row;
    for (int32_t t = 1; t <= m; ++t)
      row.push_back(Value(t));
    out.push_back(row);
  }
  return out;
}

// Takes the covariance as its upper triangle row by row and factors it in place: {4, 2, 2, 5, 3,
// 6} stands for the rows 4 2 2, 2 5 3 and 2 3 6.
void Factor(int32_t n, std::vector<float> packed) {
  DistTable &d = distTable();
  d.correlated = 1;
  d.dimension = n;
  std::copy(packed.begin(), packed.end(), d.matrix.begin());
  FactorLdl(n, d.matrix);
}

TEST(StatSample, RelativeUniformSpansTheTolerance) {
  // "?v? #ud 10 %#" at 50: kind 2, bounds -1 and 1, scale 0.1.
  PlantStore({{2, 50.0f, -1.0f, 0.1f, 1.0f}}, {7.0f});
  const auto first = Evaluate(20, 1);
  ASSERT_EQ(first.size(), 20u);
  for (const auto &row : first) {
    EXPECT_GE(row[0], 45.0f);
    EXPECT_LE(row[0], 55.0f);
  }
  EXPECT_NE(first[0][0], first[1][0]);
  EXPECT_EQ(Further(0), 7.0f) << "further parameters are carried, not varied";
  int32_t status = 0;
  StatSample(0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Value(1), 50.0f);
  EXPECT_EQ(statOpt().lastSample(), 0.0f);
  // The next evaluation draws the same samples.
  EXPECT_EQ(Evaluate(20, 1), first);
}

TEST(StatSample, CommandStackResetPutsTheNominalsBack) {
  PlantStore({{2, 50.0f, -1.0f, 0.1f, 1.0f}});
  Evaluate(2, 1);
  // Without a value that really moved, the check after the reset would pass even if nothing were
  // restored.
  ASSERT_NE(Value(1), 50.0f);
  ClrNxt();
  EXPECT_EQ(Value(1), 50.0f);
  EXPECT_EQ(statOpt().lastSample(), 0.0f);
}

TEST(StatSample, DrawsByKind) {
  // The generator's integers are scaled by 2^-31, giving u1 of about 0.0746 and u2 of about
  // 0.5604, so the first two cases expect 10.0746 and 10.5604.
  const double u1 = 160184505 * std::ldexp(1.0, -31); // the first uniform after the start seed
  const double u2 = 1203489914 * std::ldexp(1.0, -31);
  struct Case {
    // Field order is kind, nominal, lower bound, scale, upper bound; the scale sits between the
    // two bounds.
    TolSpec record;
    float discards;
    double want; // value of sample 2
  };
  const Case cases[] = {
      {{1, 10.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 10.0 + u1},
      {{1, 10.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 10.0 + u2},                // one uniform discarded
      {{1, -3.0f, -1.0f, 1.0f, 1.0f}, 0.0f, -3.0 + (2.0 * u1 - 1.0)}, // a negative nominal stays negative
      {{1, 0.2f, -1.0f, 1.0f, 1.0f}, 0.0f, 0.0},                      // 0.2 - 0.85 is raised to 0
      {{3, 5.0f, 2.5f, 0.5f, 3.0f}, 0.0f, 6.0},                       // a > 2: 2 deviations
      {{3, 5.0f, -3.0f, 0.5f, -2.5f}, 0.0f, 4.0},                     // b < -2: -2 deviations
      {{3, 5.0f, 1.0f, 0.5f, 0.5f}, 0.0f, 5.25},                      // a > b: b
      {{4, 5.0f, 0.3f, 0.5f, 0.3f}, 0.0f, 5.75},                      // a = b: b, relative: 5 + 0.3 x 0.5 x 5
  };
  for (const Case &c : cases) {
    PlantStore({c.record});
    statOpt().discards() = c.discards;
    const auto rows = Evaluate(1, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0][0], c.want, 1e-5) << c.record.kind << " " << c.record.nominal;
  }
}

TEST(StatSample, CallsOutOfOrderOrOfAnUnknownKindFail) {
  PlantStore({{1, 1.0f}});
  int32_t status = 0;
  StatSample(1, status);
  StatSample(3, status);
  EXPECT_EQ(status, 1) << "3 right after 1";
  // The refused call must not move the sequence on: sample 2 is still the next one accepted.
  StatSample(2, status);
  EXPECT_EQ(status, 0);
  PlantStore({{11, 1.0f}});
  StatSample(1, status);
  StatSample(2, status);
  EXPECT_EQ(status, 1) << "kind 11";
  EXPECT_EQ(Value(1), 1.0f);
}

TEST(StatSample, TruncatedNormal) {
  struct Case {
    double a, b, want;
  };
  // The fixed results need not lie in the interval: [2.5, 3] gives 2, and the reversed [1, 0.5]
  // gives its upper end 0.5.
  const Case cases[] = {{2.5, 3.0, 2.0}, {-3.0, -2.5, -2.0}, {1.0, 0.5, 0.5}, {0.3, 0.3, 0.3}};
  int32_t seed = kStatSeedStart;
  for (const Case &c : cases) {
    double d = 0.0;
    ASSERT_TRUE(TruncNormal(seed, c.a, c.b, d));
    EXPECT_EQ(d, c.want);
  }
  // An interval no deviate hits ends after the bounded number of pairs with a message.
  common::MessageCapture capture;
  double d = 0.0;
  // With a density near 0.4, 20000 deviates hit a width of 1e-12 with a chance of about 8e-9, so
  // the draw runs into its limit.
  EXPECT_FALSE(TruncNormal(seed, 0.1, 0.1 + 1e-12, d));
  EXPECT_TRUE(capture.contains(KeyText(mk::kStatNormalNoDraw, 0.1, 0.1 + 1e-12, kMaxNormalPairs)))
      << capture.texts();
}

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The truncated normal on [-1, 2] against its distribution function (Kolmogorov distance).
TEST(StatSample, TruncatedNormalFollowsItsDistribution) {
  constexpr int kDraws = 50000;
  std::vector<double> x;
  int32_t seed = kStatSeedStart;
  for (int i = 0; i < kDraws; ++i) {
    double d = 0.0;
    ASSERT_TRUE(TruncNormal(seed, -1.0, 2.0, d));
    x.push_back(d);
  }
  std::sort(x.begin(), x.end());
  // Truncation rescales the normal distribution: about 0.1587 lies below -1 and 0.8186 within [-1,
  // 2], so f runs from 0 to 1 over the interval.
  const double lo = Phi(-1.0), span = Phi(2.0) - Phi(-1.0);
  double distance = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double f = (Phi(x[i]) - lo) / span;
    // The empirical distribution jumps from i/n to (i+1)/n at each sorted draw, so the largest gap
    // can occur on either side of the jump.
    distance = std::max({distance, std::fabs(f - static_cast<double>(i) / kDraws),
                         std::fabs(f - static_cast<double>(i + 1) / kDraws)});
  }
  // For 50000 independent draws from the right distribution the distance stays below about 0.0061
  // in 95% of cases, so 0.01 leaves room.
  EXPECT_LT(distance, 0.01);
  EXPECT_GE(x.front(), -1.0);
  EXPECT_LE(x.back(), 2.0);
}

// The covariance of correlated draws reproduces the matrix of the DIST block.
TEST(StatSample, CorrelatedDrawsReproduceTheCovariance) {
  constexpr int32_t kSamples = 20000;
  const std::array<std::array<double, 3>, 3> want{{{4, 2, 2}, {2, 5, 3}, {2, 3, 6}}};
  // Bounds of 100 deviations keep truncation from shrinking the variances that are compared below.
  PlantStore({{3, 100.0f, -100.0f, 1.0f, 100.0f},
              {3, 100.0f, -100.0f, 1.0f, 100.0f},
              {3, 100.0f, -100.0f, 1.0f, 100.0f}});
  Factor(3, {4, 2, 2, 5, 3, 6});
  const auto rows = Evaluate(kSamples, 3);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kSamples));
  std::array<double, 3> mean{};
  for (const auto &r : rows)
    for (size_t i = 0; i < 3; ++i)
      mean[i] += r[i] - 100.0;
  for (double &m : mean)
    m /= kSamples;
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) {
      double c = 0.0;
      for (const auto &r : rows)
        c += (r[i] - 100.0 - mean[i]) * (r[j] - 100.0 - mean[j]);
      c /= kSamples - 1;
      // The sampling error is about 0.035 for element 0,1 against a tolerance of 0.06, so a
      // changed order of draws could fail here although the distribution is right.
      EXPECT_NEAR(c, want[i][j], 0.03 * want[i][j]) << i << "," << j;
    }
  ResetDistTable();
}

TEST(StatSample, CorrelationLimits) {
  // A conditional variance of 1e-5 gives the conditional mean: the second draw repeats the first.
  PlantStore({{3, 10.0f, -3.0f, 1.0f, 3.0f}, {3, 10.0f, -3.0f, 1.0f, 3.0f}});
  // The conditional variance is 1.00001 - 1 x 1 / 1 = 1e-5. Were it used, the second draw would
  // scatter by about 0.003, far over the tolerance.
  Factor(2, {1.0f, 1.0f, 1.00001f});
  for (const auto &r : Evaluate(50, 2))
    EXPECT_NEAR(r[1], r[0], 1e-5);
  // A normal parameter beyond the matrix's dimension, and a negative conditional variance.
  PlantStore({{3, 10.0f}, {3, 10.0f}});
  Factor(1, {1.0f});
  common::MessageCapture capture;
  int32_t status = 0;
  StatSample(1, status);
  StatSample(2, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(capture.contains(KeyText(mk::kStatCorrelatedRow, 2, 1))) << capture.texts();
  PlantStore({{3, 10.0f}});
  Factor(1, {1.0f});
  // Planted after the factoring, so the sampler itself meets the negative variance.
  distTable().matrix[0] = -1.0f;
  StatSample(1, status);
  StatSample(2, status);
  EXPECT_EQ(status, 1);
  ResetDistTable();
}

TEST(StatSample, DamagedLayoutWritesNothing) {
  struct Case {
    int32_t element;
    float value;
    int32_t key;
  };
  const Case cases[] = {
      {47, 1999.0f, mk::kLookupOutside}, // the nominal area runs past the store
      {48, -5.0f, mk::kLookupOutside},
      {41, 400.0f, mk::kLookupOutside},
      {testing::kFirstRecordElement + 1, 60000.0f, mk::kPositionOutside}, // a record's position
  };
  for (const Case &c : cases) {
    PlantStore({{1, 3.0f}, {1, 4.0f}}, {5.0f, 6.0f});
    // One word of an otherwise sound store is overwritten, so the refusal can only come from that
    // word.
    statOpt().at(c.element) = c.value;
    common::MessageCapture capture;
    int32_t status = 0;
    StatSample(1, status);
    EXPECT_EQ(status, 1) << c.element;
    EXPECT_FALSE(capture.records().empty());
    // Sample 1 has to check the layout before it writes: the circuit value and the sample counter
    // both stay as planted.
    EXPECT_EQ(Value(1), 3.0f);
    EXPECT_EQ(statOpt().lastSample(), 0.0f);
  }
}

TEST(SensStep, StepsUpThenDownThenBack) {
  // A relative uniform, an absolute normal and one further parameter; multiplier 1.
  PlantStore({{2, 50.0f, -1.0f, 0.1f, 1.0f}, {3, 2.0f, -3.0f, 0.25f, 3.0f}}, {40.0f});
  ASSERT_EQ(statOpt().modelParams(), 3.0f);
  ASSERT_EQ(statOpt().stepMultiplier(), 1.0f);
  // Row k-1 belongs to step k, and each step returns the previous parameter to its nominal. The
  // first parameter moves by 0.1 x 50 = 5, the second by 3 x 0.25 = 0.75 and the further one by 2.
  const std::vector<std::array<float, 3>> want{{50, 2, 40}, {55, 2, 40},     {50, 2.75f, 40}, {50, 2, 42},
                                               {45, 2, 40}, {50, 1.25f, 40}, {50, 2, 38}};
  int32_t status = 0;
  for (int32_t k = 1; k <= 7; ++k) {
    SensStep(k, status);
    ASSERT_EQ(status, 0) << k;
    EXPECT_FLOAT_EQ(Value(1), want[static_cast<size_t>(k - 1)][0]) << k;
    EXPECT_FLOAT_EQ(Value(2), want[static_cast<size_t>(k - 1)][1]) << k;
    EXPECT_FLOAT_EQ(Further(0), want[static_cast<size_t>(k - 1)][2]) << k;
  }
  // Three parameters give 2 x 3 + 1 = 7 steps, so 9 is beyond the last; the restore by step 0 must
  // still work after the refusal.
  SensStep(9, status);
  EXPECT_EQ(status, 1) << "out of order";
  SensStep(0, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Value(1), 50.0f);
  EXPECT_EQ(Value(2), 2.0f);
  EXPECT_EQ(Further(0), 40.0f);
  EXPECT_EQ(statOpt().lastStep(), 0.0f);
}

} // namespace
} // namespace qjeng
