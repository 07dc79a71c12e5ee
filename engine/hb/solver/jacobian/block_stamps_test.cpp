#include "engine/hb/solver/jacobian/block_stamps.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/core/options/control_options.h"
#include "engine/hb/testing/jacobian_fixture.h"

namespace qjeng {
namespace {

class BlockStampsTest : public testing::JacobianFixture {
protected:
  // A dense system laid out by HbJacob, the Jacobian allocated and cleared.
  void Laid(const std::vector<int32_t> &families, int32_t H, bool lineMajor = false) {
    Devices(families, H, lineMajor);
    ASSERT_EQ(Jacob(), 0);
    int32_t status = 0;
    jac_alloc(jacobLayout().length, status);
    jac_zero(jacobLayout().length);
  }
  double At(int32_t r, int32_t c) {
    double v = 0;
    jac_get_ij(v, r, c, jacobLayout().N);
    return v;
  }
  // The non-zero elements of the dense Jacobian.
  std::map<std::pair<int32_t, int32_t>, double> NonZero() {
    std::map<std::pair<int32_t, int32_t>, double> nz;
    const int32_t N = jacobLayout().N;
    for (int32_t c = 1; c <= N; ++c)
      for (int32_t r = 1; r <= N; ++r)
        if (At(r, c) != 0.0)
          nz[{r, c}] = At(r, c);
    return nz;
  }
};

TEST_F(BlockStampsTest, ComplexBlockAddsOnlyThePresentParts) {
  Laid({2}, 1); // N = 4 + 2
  StampBlock b;
  ClearStampBlock(4, b);
  b.row(1) = {1, 3};
  b.col(1) = {2, 0}; // only the real-part column
  b.dRe(1, 1) = {1.5, -2.5};
  b.dIm(1, 1) = {7.0, 8.0};
  StampComplexBlock(map_, offsets(), 1, 1, b, kSpectralBySpectral);
  const auto nz = NonZero();
  ASSERT_EQ(nz.size(), 2u);
  EXPECT_EQ(At(1, 2), 1.5);
  EXPECT_EQ(At(3, 2), -2.5);
  // the same position twice adds up
  StampComplexBlock(map_, offsets(), 1, 1, b, kSpectralBySpectral);
  EXPECT_EQ(At(1, 2), 3.0);
  // all four parts with both columns; a row pair with its imaginary entry absent stamps only
  // the real row
  b.col(1) = {5, 6};
  b.row(2) = {2, 0};
  b.dRe(2, 1) = {1, 2};
  b.dIm(2, 1) = {3, 4};
  StampComplexBlock(map_, offsets(), 2, 1, b, kDcByDc);
  EXPECT_EQ(At(1, 5), 1.5);
  EXPECT_EQ(At(1, 6), 7.0);
  EXPECT_EQ(At(3, 5), -2.5);
  EXPECT_EQ(At(3, 6), 8.0);
  EXPECT_EQ(At(2, 5), 1.0);
  EXPECT_EQ(At(2, 6), 3.0);
}

TEST_F(BlockStampsTest, ClearStampRowsLeavesColumns) {
  StampBlock b;
  b.col(1) = {4, 5};
  b.row(1) = {1, 2};
  b.dRe(1, 1) = 3.0;
  ClearStampRows(1, b);
  EXPECT_EQ(b.col(1)[0], 4);
  EXPECT_EQ(b.row(1)[0], 0);
  EXPECT_EQ(b.dRe(1, 1), std::complex<double>());
}

TEST_F(BlockStampsTest, RealRowThroughTheMap) {
  Laid({1, 1}, 2, true); // line-major: entries map to other positions
  const int32_t cols[] = {3, 0, 9};
  const double values[] = {1.0, 2.0, 3.0};
  const int32_t N = jacobLayout().N;
  StampRealRow(map_, offsets(), 3, cols, 2, values, kSpectralBySpectral);
  const int32_t r = map(2);
  EXPECT_EQ(At(r, 3), 1.0);
  EXPECT_EQ(At(r, 9), 3.0);
  EXPECT_EQ(NonZero().size(), 2u);
  EXPECT_EQ(N, 10);
}

TEST_F(BlockStampsTest, ExtraStateEntryCountsPortsAndFurtherEntries) {
  hbUserElements().elements = {{2, 1}, {1, 0}};
  EXPECT_EQ(ExtraStateEntry(1), 1);
  EXPECT_EQ(ExtraStateEntry(2), 3);
  EXPECT_EQ(ExtraStateEntry(3), 7); // after 2 ports and 1 further entry of the first element
  EXPECT_EQ(ExtraStateEntry(4), 2 * 4 - 1);
}

// A block stamped through banded offsets lands at the positions of the band storage.
TEST_F(BlockStampsTest, BandedOffsetsTakeTheSameStamp) {
  Devices({1, 1}, 6, true);
  jacobPlanWords().reach = 1;
  ASSERT_EQ(Jacob(), 0);
  ASSERT_EQ(jacobLayout().layout, kBandedLayout);
  int32_t status = 0;
  jac_alloc(jacobLayout().length, status);
  jac_zero(jacobLayout().length);
  StampBlock b;
  ClearStampBlock(4, b);
  b.row(1) = {1, 3}; // entries of device 1 at line 1 and 2
  b.col(1) = {map(3), map(4)};
  b.dRe(1, 1) = {1, 2};
  b.dIm(1, 1) = {3, 4};
  StampComplexBlock(map_, offsets(), 1, 1, b, kSpectralBySpectral);
  const common::BandLayout &band = common::bandLayout();
  auto stored = [&](int32_t r, int32_t c) {
    double v = 0;
    jac_get(band.startD + (c - 1) * band.ldBand + (r - c + band.W), v);
    return v;
  };
  EXPECT_EQ(stored(map(1), map(3)), 1.0);
  EXPECT_EQ(stored(map(3), map(3)), 2.0);
  EXPECT_EQ(stored(map(1), map(4)), 3.0);
  EXPECT_EQ(stored(map(3), map(4)), 4.0);
}

// The walk of a spectral column of device 1 (one tone, three lines, products up to harmonic 1):
// the line test keeps lines 1 and 2 (line 2 through the difference 2 - 1) and drops line 3; the
// coupled device's rows are stamped at those lines, an uncoupled one's only for a DC column; the
// DC rows of every state follow.
TEST_F(BlockStampsTest, ColumnWalkFollowsCouplingAndLineTest) {
  ctrlStoreValue(kOptNhj, 1);
  Laid({1, 1}, 3);
  ASSERT_EQ(lineProductTables().LineDiffTable(1, 3), 0);
  ASSERT_EQ(CoupledCount(1), 1);
  const int32_t N = jacobLayout().N;
  std::vector<std::pair<int32_t, int32_t>> seen;
  auto spectral = [&](int32_t t, int32_t i, bool own, std::complex<double> &dRe, std::complex<double> &dIm) {
    seen.push_back({t, i});
    dRe = {own ? 2.0 : 1.0, 0.5};
    dIm = {0.25, 0.125};
  };
  auto dc = [&](int32_t j, bool own, double &dRe, double &dIm) {
    dRe = own ? 10.0 * j : j;
    dIm = -1.0;
  };
  const WalkColumn col{1, 1, map(1), map(2)};
  WalkDeviceColumn(map_, offsets(), col, spectral, dc);
  const std::vector<std::pair<int32_t, int32_t>> expected = {{2, 1}, {1, 1}, {2, 2}, {1, 2}};
  EXPECT_EQ(seen, expected);
  // device 2's rows at line 2: entries base(2, 2) + 1 and + 2 = 9, 10
  EXPECT_EQ(At(9, map(1)), 1.0);
  EXPECT_EQ(At(10, map(1)), 0.5);
  EXPECT_EQ(At(9, map(2)), 0.25);
  EXPECT_EQ(At(3, map(1)), 2.0); // own row at line 2
  EXPECT_EQ(At(5, map(1)), 0.0); // line 3 not stamped
  EXPECT_EQ(At(N - 1, map(1)), 10.0);
  EXPECT_EQ(At(N, map(1)), 2.0);
  EXPECT_EQ(At(N, map(2)), -1.0);

  // no coupling: a spectral column stamps only the own rows; a DC column reaches every device
  ctrlStoreValue(kOptQ, 1e9);
  Admittance(1e-3);
  Laid({1, 1}, 3);
  ASSERT_EQ(CoupledCount(1), 0);
  seen.clear();
  WalkDeviceColumn(map_, offsets(), col, spectral, dc);
  for (const auto &[t, i] : seen)
    EXPECT_EQ(t, 1);
  seen.clear();
  const WalkColumn dcCol{1, 0, N - 1, 0};
  WalkDeviceColumn(map_, offsets(), dcCol, spectral, dc);
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(At(7, N - 1), 1.0); // device 2 at line 1 (entry 7), real part
  EXPECT_EQ(At(N, N - 1), 2.0); // DC row of state 2
}

} // namespace
} // namespace qjeng
