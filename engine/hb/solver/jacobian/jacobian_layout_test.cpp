#include "engine/hb/solver/jacobian/jacobian_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/testing/jacobian_fixture.h"
#include "engine/hb/testing/run_blocks.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Reported;

class JacobLayoutTest : public testing::JacobianFixture {
protected:
  ~JacobLayoutTest() override { common::errorWords() = common::ErrorWords{}; }
  LineProductTables &t() { return lineProductTables(); }
  common::MessageCapture messages_;
};

TEST_F(JacobLayoutTest, DcOnlyIsDenseOfTheStates) {
  Devices({1, 2}, 0);
  ASSERT_EQ(Jacob(), 0);
  const JacobLayout &L = jacobLayout();
  EXPECT_EQ(L.NSPEC, 0);
  EXPECT_EQ(L.NS, 3);
  EXPECT_EQ(L.N, 3);
  EXPECT_EQ(L.layout, kDenseLayout);
  EXPECT_EQ(L.length, 9);
  EXPECT_EQ(common::spectrumPlan().G, 0);
  for (int32_t j = 1; j <= 3; ++j)
    EXPECT_EQ(map(j), j);
}

TEST_F(JacobLayoutTest, OneToneProductGrid) {
  Devices({1}, 3);
  ctrlStoreValue(kOptNhj, 6);
  ASSERT_EQ(Jacob(), 0);
  const common::SpectrumPlan &plan = common::spectrumPlan();
  EXPECT_EQ(plan.G, 6);
  for (int32_t i = 1; i <= 6; ++i)
    EXPECT_EQ(plan.mix[static_cast<size_t>(i)][0], i); // sums 4, 5, 6 appended in that order
  EXPECT_EQ(t().LineSumTable(3, 3), 6);
  EXPECT_EQ(t().LineSumTable(1, 2), 3);
  EXPECT_EQ(t().LineDiffTable(1, 2), 1);
  EXPECT_EQ(t().LineDiffTable(2, 1), -1);
  EXPECT_EQ(t().LineDiffTable(3, 1), -2);
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_EQ(t().LineDiffTable(k, k), 0);
  const common::ConversionPlan &conv = common::conversionPlan();
  EXPECT_EQ(conv.K, 6);
  for (int32_t i = 0; i <= 6; ++i)
    EXPECT_EQ(conv.bins[static_cast<size_t>(i)], i);
  // the grid's frequencies follow from its harmonic indices
  EXPECT_DOUBLE_EQ(LineAngularFrequency(6), 6 * 1e9 * 2 * common::kPi);
}

TEST_F(JacobLayoutTest, OneToneSumsAboveTheLimitAreNotKept) {
  Devices({1}, 3);
  ctrlStoreValue(kOptNhj, 4);
  ASSERT_EQ(Jacob(), 0);
  EXPECT_EQ(common::spectrumPlan().G, 4);
  EXPECT_EQ(t().LineSumTable(1, 3), 4);
  EXPECT_EQ(t().LineSumTable(2, 3), 0);
  EXPECT_EQ(t().LineSumTable(3, 3), 0);
  EXPECT_EQ(t().LineDiffTable(1, 3), 2);
}

// Two tones of equal frequency: the product (1, -1) has frequency 0 and stays out of both tables.
TEST_F(JacobLayoutTest, TwoToneProductOfZeroFrequencyIsNotKept) {
  Devices({1}, 3);
  HbSpectrum &sp = hbSpectrum();
  sp.harmonics[1] = {1, 0, 0};
  sp.harmonics[2] = {0, 1, 0};
  sp.harmonics[3] = {1, 1, 0};
  hbCtl().tones = 2;
  hbCtl().IMD = 21;
  hbState().toneFreq = {1e9, 1e9, 0};
  hbState().MAXOR = 3;
  ctrlStoreValue(kOptMaxOrj, 3);
  ASSERT_EQ(Jacob(), 0);
  EXPECT_EQ(t().LineDiffTable(1, 2), 0); // (0,1) - (1,0)
  EXPECT_EQ(t().LineDiffTable(2, 1), 0);
  // (1,0) + (0,1) is line 3 itself; (1,1) - (1,0) is line 2
  EXPECT_EQ(t().LineSumTable(1, 2), 3);
  EXPECT_EQ(t().LineDiffTable(1, 3), 2);
  // (1,0) + (1,0) = (2,0) is appended
  const int32_t at = t().LineSumTable(1, 1);
  ASSERT_GT(at, 3);
  EXPECT_EQ(common::spectrumPlan().mix[static_cast<size_t>(at)][0], 2);
  // A = 2 MAXOR, B = A + 1: bin of (k1, k2) is A k1 + B k2
  EXPECT_EQ(common::conversionPlan().K, 6 * 7);
  EXPECT_EQ(common::conversionPlan().bins[3], 6 + 7);
}

// The mixing products of order 3 of two tones as the set-up plans them: the product grid holds
// every sum and difference of two lines, which reach order 6, so the grid is every product of order
// up to 6 at a positive frequency: 2 x 3 (2 x 3 + 1) = 42 of them, each within the Jacobian's
// transform lengths.
TEST_F(JacobLayoutTest, TwoToneProductsOfThePlannedSpectrumReachTwiceItsOrder) {
  Devices({1}, 0);
  ctrlStoreValue(kOptAnaDer, 1.0);
  SetFlag(hbCtl().AnaDer, true);
  hbCtl().IMD = 21;
  hbCtl().tones = 2;
  hbState().MAXOR = 3;
  hbState().toneFreq = {1e9, 1.1e9, 0.0};
  hbSpectrum().PointCount = 1;
  int32_t status = 0;
  testing::PlanFirstPoint(status);
  ASSERT_EQ(status, 0);
  const int32_t H = hbSpectrum().lines;
  ASSERT_EQ(H, 12);
  ASSERT_EQ(Jacob(), 0) << messages_.texts();
  for (int32_t k = 1; k <= H; ++k)
    for (int32_t l = 1; l <= H; ++l) {
      EXPECT_NE(t().LineSumTable(k, l), 0) << k << " " << l;
      if (k != l) {
        EXPECT_NE(t().LineDiffTable(k, l), 0) << k << " " << l;
      }
    }
  const common::SpectrumPlan &plan = common::spectrumPlan();
  EXPECT_EQ(plan.G, 2 * 3 * (2 * 3 + 1));
  std::set<std::pair<int32_t, int32_t>> seen;
  for (int32_t i = 1; i <= plan.G; ++i) {
    const auto &m = plan.mix[static_cast<size_t>(i)];
    EXPECT_LE(std::abs(m[0]) + std::abs(m[1]), 6) << i;
    EXPECT_GT(m[0] * 1e9 + m[1] * 1.1e9, 0.0) << i;
    EXPECT_LE(2 * std::abs(m[0]), hbSampl().NPJ1) << i;
    EXPECT_LE(2 * std::abs(m[1]), hbSampl().NPJ2) << i;
    seen.insert({m[0], m[1]});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(plan.G));
  EXPECT_TRUE(seen.count({6, 0}) == 1 && seen.count({0, 6}) == 1 && seen.count({-3, 3}) == 1);
}

TEST_F(JacobLayoutTest, TwoToneNegativeProductIsEnteredConjugated) {
  Devices({1}, 2);
  HbSpectrum &sp = hbSpectrum();
  sp.harmonics[1] = {1, 0, 0};
  sp.harmonics[2] = {0, 1, 0};
  hbCtl().tones = 2;
  hbCtl().IMD = 21;
  hbState().toneFreq = {1e9, 1.3e9, 0};
  ctrlStoreValue(kOptMaxOrj, 3);
  ASSERT_EQ(Jacob(), 0);
  // (1,0) - (0,1) = (1,-1) has a negative frequency: entered as (-1, 1) with a negative sign
  const int32_t diff21 = t().LineDiffTable(2, 1);
  const int32_t diff12 = t().LineDiffTable(1, 2);
  ASSERT_LT(diff21, 0);
  EXPECT_EQ(diff12, -diff21);
  const auto &mix = common::spectrumPlan().mix[static_cast<size_t>(diff12)];
  EXPECT_EQ(mix[0], -1);
  EXPECT_EQ(mix[1], 1);
}

TEST_F(JacobLayoutTest, GridPastItsLimitIsRefused) {
  Devices({1}, kMaxSpectralLines);
  HbSpectrum &sp = hbSpectrum();
  for (int32_t k = 1; k <= kMaxSpectralLines; ++k)
    sp.harmonics[static_cast<size_t>(k)] = {k, (7 * k * k) % 23 - 11, 0};
  hbCtl().tones = 2;
  hbCtl().IMD = 21;
  hbState().toneFreq = {1e9, 1.37e9, 0};
  ctrlStoreValue(kOptMaxOrj, 200);
  EXPECT_EQ(Jacob(), -1) << common::spectrumPlan().G << " " << ctrlGetValue(kOptMaxOrj);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbGridFull)) << messages_.texts();
  EXPECT_TRUE(messages_.contains("240")) << messages_.texts();
}

TEST_F(JacobLayoutTest, SizesOutsideTheLimitsAreRefusedBeforeATableIsWritten) {
  Devices({1}, 2);
  nlDevTab().family = {kFirstUserFamily};
  SetUserFamily(1, 5, 200);
  EXPECT_EQ(Jacob(), -1);
  EXPECT_TRUE(messages_.contains("ports")) << messages_.texts();
  EXPECT_EQ(map_[0], -7);
  ResetUserFamilies();

  Devices({1}, 2);
  hbSpectrum().lines = 32;
  EXPECT_EQ(Jacob(), -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit));
}

TEST_F(JacobLayoutTest, EntryNumberingDeviceMajorAndLineMajor) {
  // devices of 1 and 2 states, two lines: entries dev1 (line 1: 1-2, line 2: 3-4), dev2 (5-8, 9-12)
  Devices({1, 2}, 2, false);
  ASSERT_EQ(Jacob(), 0);
  for (int32_t n = 1; n <= 12; ++n)
    EXPECT_EQ(map(n), n);
  for (int32_t j = 1; j <= 3; ++j)
    EXPECT_EQ(map(12 + j), 12 + j);

  Devices({1, 2}, 2, true);
  ASSERT_EQ(Jacob(), 0);
  const int32_t expected[] = {1, 2, 7, 8, 3, 4, 5, 6, 9, 10, 11, 12};
  for (int32_t n = 1; n <= 12; ++n)
    EXPECT_EQ(map(n), expected[n - 1]) << n;
  EXPECT_EQ(map(13), 13);
  // the block map holds the device-major offsets whatever the order
  int32_t base = 0;
  GetDeviceBlock(2, 2, base);
  EXPECT_EQ(base, 2 * 2 + 1 * 4);
}

// A user-defined device element of one port after a one-state device: its entries follow the
// device's in entry order, and take their place among the device's in the line order.
TEST_F(JacobLayoutTest, UserElementEntries) {
  Devices({1}, 2, true);
  hbDims().states = 2;
  hbUserElements().elements = {{1, 0}};
  ctrlStoreValue(kOptQ, 0.0);
  Admittance(0.5);
  ASSERT_EQ(Jacob(), 0);
  const JacobLayout &L = jacobLayout();
  EXPECT_EQ(L.NSPEC, 8);
  EXPECT_EQ(L.N, 10);
  const int32_t expected[] = {1, 2, 5, 6, 3, 4, 7, 8, 9, 10};
  for (int32_t n = 1; n <= 10; ++n)
    EXPECT_EQ(map(n), expected[n - 1]) << n;
  ASSERT_EQ(CoupledCount(1), 1);
  int32_t item = 0, base = 0;
  GetCoupledDevice(1, 1, item);
  EXPECT_EQ(item, 2); // the group of the user-defined elements
  GetDeviceBlock(2, 2, base);
  EXPECT_EQ(base, 2 * 2 + 2);
}

// The mixer plans' transform bins: A = 4 NB + 1, B = 4 NB + 2 and length 2 NO A + 2 NB.
TEST_F(JacobLayoutTest, MixerTransformBins) {
  Devices({1}, 2);
  HbSpectrum &sp = hbSpectrum();
  sp.harmonics[1] = {1, 0, 0};
  sp.harmonics[2] = {1, 1, 0};
  hbCtl().tones = 2;
  hbCtl().IMD = 22;
  hbState().toneFreq = {1e9, 0.1e9, 0};
  hbState().NO = 3;
  hbState().NB = 2;
  ASSERT_EQ(Jacob(), 0);
  const common::ConversionPlan &conv = common::conversionPlan();
  EXPECT_EQ(conv.K, 2 * 3 * 9 + 4);
  EXPECT_EQ(conv.bins[1], 9);
  EXPECT_EQ(conv.bins[2], 9 + 10);
  // (1,1) - (1,0) = (0,1): |s1 + s2| <= noj and |s2| <= nbj, kept
  const int32_t at = t().LineDiffTable(1, 2);
  ASSERT_GT(at, 2);
  EXPECT_EQ(conv.bins[static_cast<size_t>(at)], 10);
}

TEST_F(JacobLayoutTest, DenseAndBandedLayouts) {
  struct Case {
    int32_t H, reach;
    bool lineMajor;
    int32_t layout;
  };
  const Case cases[] = {{4, 1, true, kDenseLayout},
                        {6, 2, true, kBandedLayout},
                        {6, 2, false, kDenseLayout},
                        {6, 3, true, kDenseLayout},
                        {9, 3, true, kBandedLayout}};
  for (const Case &c : cases) {
    Devices({1, 2}, c.H, c.lineMajor);
    jacobPlanWords().reach = c.reach;
    ASSERT_EQ(Jacob(), 0) << messages_.texts();
    const JacobLayout &L = jacobLayout();
    EXPECT_EQ(L.layout, c.layout) << c.H << " " << c.reach;
    if (c.layout == kDenseLayout) {
      EXPECT_EQ(L.length, L.N * L.N);
      continue;
    }
    const int32_t B = 6, m = (c.reach + 1) * B - 1;
    EXPECT_EQ(L.m, m);
    EXPECT_EQ(L.length, L.NSPEC * (2 * m + 1) + 2 * L.NSPEC * L.NS + L.NS * L.NS);
    const common::BandLayout &band = common::bandLayout();
    EXPECT_EQ(band.P, L.NSPEC);
    EXPECT_EQ(band.Q, L.NS);
    EXPECT_EQ(band.W, m);
    EXPECT_EQ(band.R, B);
    EXPECT_EQ(band.L, c.reach);
    EXPECT_EQ(band.startB, L.s12);
    EXPECT_EQ(band.startC, L.s21);
    EXPECT_EQ(band.startE, L.s22);
    EXPECT_EQ(hbSpectrum().solverStatus, kBandBlockApproximation);
  }
}

// For random device mixes and line counts: inside the band every (row, column) has its own
// element below the length, and a block stamped through the banded offsets lands at the same
// matrix positions as through the dense ones once the band storage is expanded back.
TEST_F(JacobLayoutTest, BandedOffsetsAgreeWithTheBandStorage) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 12; ++trial) {
    std::vector<int32_t> families;
    const int32_t nd = 1 + static_cast<int32_t>(rng() % 3);
    int32_t states = 0;
    for (int32_t d = 0; d < nd; ++d) {
      const int32_t f = std::array<int32_t, 3>{1, 2, 9}[rng() % 3];
      if (states + devFamilyTable().row(f).unknowns > kMaxHbStates)
        break;
      families.push_back(f);
      states += devFamilyTable().row(f).unknowns;
    }
    const int32_t H = 5 + static_cast<int32_t>(rng() % 8);
    Devices(families, H, true);
    jacobPlanWords().reach = 1 + static_cast<int32_t>(rng() % (H / 3));
    ASSERT_EQ(Jacob(), 0);
    const JacobLayout L = jacobLayout();
    ASSERT_EQ(L.layout, kBandedLayout);
    const common::BandLayout band = common::bandLayout();
    const JacColumnOffsets off = offsets();
    auto kindOf = [&](int32_t r, int32_t c) {
      return r <= L.NSPEC ? (c <= L.NSPEC ? kSpectralBySpectral : kSpectralByDc)
                          : (c <= L.NSPEC ? kDcBySpectral : kDcByDc);
    };
    // Where the band storage of the solver keeps (r, c), from its own structure words.
    auto stored = [&](int32_t r, int32_t c) -> int64_t {
      const int32_t P = band.P, Q = band.Q;
      if (r <= P && c <= P)
        return band.startD + int64_t{c - 1} * band.ldBand + (r - c + band.W);
      if (r <= P)
        return band.startB + int64_t{c - P - 1} * P + (r - 1);
      if (c <= P)
        return band.startC + int64_t{c - 1} * Q + (r - P - 1);
      return band.startE + int64_t{c - P - 1} * Q + (r - P - 1);
    };
    std::set<int32_t> seen;
    for (int32_t c = 1; c <= L.N; ++c)
      for (int32_t r = 1; r <= L.N; ++r) {
        if (r <= L.NSPEC && c <= L.NSPEC && std::abs(r - c) > L.m)
          continue;
        const int32_t k = off.at(c, kindOf(r, c)) + r;
        ASSERT_GE(k, 1);
        ASSERT_LE(k, L.length);
        ASSERT_TRUE(seen.insert(k).second) << r << " " << c;
        ASSERT_EQ(k, stored(r, c)) << r << " " << c;
      }
    EXPECT_EQ(static_cast<size_t>(L.length), common::BandArraySize(band));
  }
}

TEST_F(JacobLayoutTest, CouplingFollowsOptionQ) {
  Devices({1, 2, 1}, 2);
  Admittance(1e-3);
  ctrlStoreValue(kOptQ, 0.0);
  ASSERT_EQ(Jacob(), 0);
  for (int32_t d = 1; d <= 3; ++d) {
    EXPECT_EQ(CoupledCount(d), 2) << d;
    std::set<int32_t> items;
    for (int32_t i = 1; i <= 2; ++i) {
      int32_t e = 0;
      GetCoupledDevice(i, d, e);
      items.insert(e);
    }
    EXPECT_EQ(items.count(d), 0u);
  }
  // the mean own admittance per state is 2 lines x 1; the cross sums are 2e-3 per state of d's
  // ports: q = 0.01 cuts them, q = 1e-4 keeps them
  ctrlStoreValue(kOptQ, 0.01);
  ASSERT_EQ(Jacob(), 0);
  EXPECT_EQ(CoupledCount(1), 0);
  ctrlStoreValue(kOptQ, 1e-4);
  ASSERT_EQ(Jacob(), 0);
  EXPECT_EQ(CoupledCount(1), 2);
}

TEST_F(JacobLayoutTest, WithoutAnalyticDerivativesOnlyTheLinesNumberingAndLayout) {
  Devices({1, 2}, 3, true);
  ctrlStoreValue(kOptAnaDer, 0);
  ctrlStoreValue(kOptQ, 0.0);
  y_.clear(); // the admittance is not read
  map_.clear();
  const int32_t N = Order();
  map_.assign(static_cast<size_t>(N + kExtraJacobEntries), -7);
  offsetData_.assign(static_cast<size_t>(4 * N), -7);
  int32_t status = 9;
  HbJacob({}, map_, offsets(), runOptions(), status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(common::spectrumPlan().G, 3);
  for (int32_t k = 1; k <= 3; ++k)
    for (int32_t l = 1; l <= 3; ++l) {
      EXPECT_EQ(t().LineSumTable(k, l), 0);
      EXPECT_EQ(t().LineDiffTable(k, l), 0);
    }
  EXPECT_EQ(CoupledCount(1), 0);
  EXPECT_EQ(map(3), 7); // line-major numbering made all the same
  EXPECT_EQ(jacobLayout().length, N * N);
}

} // namespace
} // namespace qjeng
