// Tests of the dynamic array store: the transform tables against the roots of unity, the
// odometer of the sweep grid, the tabulated-data records and allocation failures of every kind.
#include "common/numeric/constants.h"
#include "engine/core/services/array_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <span>
#include <vector>

namespace {

using namespace qjeng;
using Complex = std::complex<double>;

// The table stores each complex value as two neighbouring doubles, the real part first, so entry 3
// is read from positions 6 and 7.
Complex Entry(int32_t table, int32_t k) {
  return {fft_twiddle_get(table, 2 * k), fft_twiddle_get(table, 2 * k + 1)};
}

TEST(ArrayStore, TwiddlesAreTheRootsOfUnity) {
  // A starting value that is not 0 makes the next check prove that the call itself wrote the
  // status.
  int32_t status = -9;
  fft_twiddle_init(8, 1, 8, status);
  ASSERT_EQ(status, 0);
  const double h = std::sqrt(0.5);
  // The angle grows counterclockwise by 45 degrees per entry, with h its cosine and sine, so entry
  // 2 must be +i; a table built with the opposite sign would fail here.
  const Complex want8[] = {{1, 0}, {h, h}, {0, 1}, {-h, h}, {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
  for (int32_t k = 0; k < 8; ++k) {
    EXPECT_NEAR(Entry(1, k).real(), want8[k].real(), 1e-15) << k;
    EXPECT_NEAR(Entry(1, k).imag(), want8[k].imag(), 1e-15) << k;
  }
  // The lengths mix powers of two, odd primes and composites such as 45 and 120. Table 3 is
  // refilled for each, so every pass also checks that the shorter table before it was replaced.
  for (int32_t n : {1, 2, 3, 4, 5, 6, 7, 12, 15, 16, 20, 24, 30, 40, 45, 64, 100, 120}) {
    fft_twiddle_init(n, 3, n, status);
    ASSERT_EQ(status, 0);
    for (int32_t k = 0; k < n; ++k) {
      const Complex w = std::polar(1.0, 2.0 * common::kPi * k / n);
      // Within rounding: a few units in the last place of the angle's cosine and sine.
      EXPECT_NEAR(std::abs(Entry(3, k) - w), 0.0, n <= 8 ? 1e-15 : 4e-15) << n << " " << k;
    }
  }
}

TEST(ArrayStore, RealPassTableHoldsTheFirstQuarter) {
  int32_t status = 0;
  // With length 16 and 32 doubles, only entries 0 to 3 are expected to be filled, a quarter of the
  // circle.
  fft_twiddle_init(16, 5, 32, status);
  ASSERT_EQ(status, 0);
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_NEAR(std::abs(Entry(5, k) - std::polar(1.0, 2.0 * common::kPi * k / 16)), 0.0, 1e-15) << k;
  // These entries are compared exactly, since they must be plain zeros rather than values that
  // merely round to zero. Entry 15 reads positions 30 and 31, the last of the 32.
  for (int32_t k = 5; k < 16; ++k)
    EXPECT_EQ(Entry(5, k), Complex()) << k;
  // Outside the tables: nothing written, zero read.
  fft_twiddle_init(8, 7, 8, status);
  EXPECT_EQ(status, kTableAllocFailed);
  // Table 1 accepted length 8 in the first test, so here it is the length of zero that is refused.
  fft_twiddle_init(0, 1, 0, status);
  EXPECT_EQ(status, kTableAllocFailed);
  // The getter has no status to report through, so a wrong table number, an index past the end and
  // a negative index are all answered with zero.
  EXPECT_EQ(fft_twiddle_get(0, 0), 0.0);
  EXPECT_EQ(fft_twiddle_get(5, 1000), 0.0);
  EXPECT_EQ(fft_twiddle_get(5, -1), 0.0);
}

TEST(ArrayStore, WorkBuffer) {
  // After a resize to 4, index 4 still holds a value and index 5 does not, so the last usable
  // index equals the size.
  EXPECT_EQ(fft_work_resize(4), 0);
  fft_work_set(2, {1.5, -2});
  fft_work_set_real(4, 3);
  fft_work_set(5, {9, 9}); // past the end: ignored
  EXPECT_EQ(fft_work_get(2), Complex(1.5, -2));
  EXPECT_EQ(fft_work_get(4), Complex(3, 0));
  EXPECT_EQ(fft_work_get(5), Complex());
  EXPECT_EQ(fft_work_resize(-1), kTableAllocFailed);
  fft_tables_free();
}

TEST(ArrayStore, GridOdometerCarries) {
  // Position 0 is padding: the grid's dimensions count from 1, and the two callbacks use them
  // directly as indices.
  std::vector<int32_t> index{0, 1, 3};
  const std::vector<int32_t> count{0, 2, 3};
  const SweepGrid grid{[&](int32_t d, int32_t &i, int32_t &c) {
                         i = index[static_cast<size_t>(d)];
                         c = count[static_cast<size_t>(d)];
                       },
                       [&](int32_t d, int32_t i) { index[static_cast<size_t>(d)] = i; }};
  // Dimension 2 stands at its count of 3, so it wraps to 1 and carries into dimension 1, which
  // goes from 1 to 2. The next call only moves dimension 2 from 1 to 2.
  grid_index_next(2, grid);
  EXPECT_EQ(index, (std::vector<int32_t>{0, 2, 1}));
  grid_index_next(2, grid);
  EXPECT_EQ(index, (std::vector<int32_t>{0, 2, 2}));
  // With no dimensions there is nothing to advance, and the indices must stay as they are.
  grid_index_next(0, grid);
  EXPECT_EQ(index, (std::vector<int32_t>{0, 2, 2}));
}

TEST(ArrayStore, TabulatedDataRecords) {
  // The store outlives a single test, so it is emptied first for the counts below to start from
  // zero.
  tdata_free_all();
  int32_t count = -1;
  tdata_count(count);
  EXPECT_EQ(count, 0);
  const std::vector<float> x{1, 2, 3};
  // The imaginary 99 is a marker: it must not show up in the column read back later.
  const std::vector<std::complex<float>> c1{{10, 99}, {20, 99}, {30, 99}};
  const std::vector<std::complex<float>> c2{{-1, 0}, {-2, 0}, {-3, 0}};
  int32_t status = -9;
  tdata_add(1, 2, TdataHeader{7, 8, 9, 10, 0.5}, 3, x, c1, status);
  EXPECT_EQ(status, 0);
  // This second column completes the record begun above. Its empty header does not replace the
  // first one, as the 7 and 8 read back below show.
  tdata_add(2, 2, {}, 3, x, c2, status);
  EXPECT_EQ(status, 0);
  tdata_add(3, 2, {}, 3, x, c2, status);
  EXPECT_EQ(status, kTableAllocFailed) << "only two columns";
  tdata_count(count);
  EXPECT_EQ(count, 1);

  int32_t first = 0;
  int32_t second = 0;
  tdata_get_dims(1, first, second, status);
  EXPECT_EQ(std::make_pair(first, second), std::make_pair(7, 8));
  int32_t n = 0;
  int32_t fourth = 0;
  tdata_get_size(1, n, fourth);
  EXPECT_EQ(std::make_pair(n, fourth), std::make_pair(3, 10));
  // The size query has no status, so a record that does not exist is reported as a count of -1,
  // while the dimension query reports it through its status.
  tdata_get_size(2, n, fourth);
  EXPECT_EQ(n, -1);
  tdata_get_dims(2, first, second, status);
  EXPECT_EQ(status, kTableAllocFailed);

  std::vector<float> xo(3);
  std::vector<float> col(3);
  double real = 0;
  int32_t third = 0;
  // n still holds -1 from the failed query, and the call succeeds all the same.
  tdata_get_column(1, 2, n, xo, real, third, col, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(xo, x);
  EXPECT_EQ(col, (std::vector<float>{-1, -2, -3}));
  EXPECT_EQ(real, 0.5);
  EXPECT_EQ(third, 9);
  tdata_get_column(1, 1, n, xo, real, third, col, status);
  EXPECT_EQ(col, (std::vector<float>{10, 20, 30})) << "the real parts";
  // Two places for three points must be refused.
  std::vector<float> small(2);
  tdata_get_column(1, 1, n, small, real, third, col, status);
  EXPECT_EQ(status, kTableAllocFailed) << "a buffer too small is never overrun";
  tdata_free_all();
  tdata_count(count);
  EXPECT_EQ(count, 0);
}

} // namespace
