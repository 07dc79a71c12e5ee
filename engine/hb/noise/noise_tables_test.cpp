// The section layout, the inverse-distance interpolation against a brute-force one, the keyed
// polynomial record and the spline tables of the device noise data.
#include "engine/hb/noise/noise_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "common/msg/message_capture.h"

namespace qjeng {
namespace {

TEST(NoiseSectionLayout, GivesEachFamilysSections) {
  NoiseSections s;
  ASSERT_TRUE(NoiseSectionLayout(4, s));
  EXPECT_EQ(s.at(1), 3);
  EXPECT_EQ(s.at(3), kNoSection);
  EXPECT_EQ(s.at(11), 10);
  EXPECT_EQ(s.at(12), 11);
  NoiseSections s16, s17;
  ASSERT_TRUE(NoiseSectionLayout(16, s16));
  ASSERT_TRUE(NoiseSectionLayout(17, s17));
  EXPECT_EQ(s16.section, s17.section);
  EXPECT_EQ(s17.at(5), 7); // the JFET's current
  ASSERT_TRUE(NoiseSectionLayout(9, s));
  EXPECT_EQ(s.at(5), 10);
  EXPECT_FALSE(NoiseSectionLayout(1, s)); // diodes have fixed sections
  EXPECT_FALSE(NoiseSectionLayout(0, s));
}

// The interpolation written out again: keep the m nearest (first of equal distances stays), weight
// by the product of the other distances.
double BruteForce(double x, double y, double z, const std::vector<double> &X, const std::vector<double> &Y,
                  const std::vector<double> &Z, const std::vector<double> &V, size_t m) {
  std::vector<size_t> order(X.size());
  std::iota(order.begin(), order.end(), 0);
  auto d = [&](size_t p) { return std::hypot(x - X[p], y - Y[p], z - Z[p]); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d(a) < d(b); });
  order.resize(std::min(m, order.size()));
  double S = 0.0, sum = 0.0;
  for (size_t j : order) {
    double w = 1.0;
    for (size_t i : order)
      if (i != j)
        w *= d(i);
    S += w;
    sum += w * V[j];
  }
  return sum / S;
}

TEST(NearBiasPts, MatchesBruteForceOnRandomTables) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const BiasRange r{0.0, 1.0};
  for (int trial = 0; trial < 200; ++trial) {
    const size_t n = 3 + static_cast<size_t>(trial % 9);
    std::vector<double> X(n), Y(n), Z(n), V(n);
    for (size_t p = 0; p < n; ++p) {
      X[p] = u(gen);
      Y[p] = u(gen);
      Z[p] = u(gen);
      V[p] = u(gen) * 10.0 - 5.0;
    }
    // Alternately strictly inside (4 points) and on a bound (3 points).
    const bool inside = trial % 2 == 0;
    const double x = inside ? u(gen) * 0.98 + 0.01 : 1.0;
    const double y = u(gen) * 0.98 + 0.01, z = u(gen);
    const double got = NearBiasPts(x, y, z, X, Y, Z, V, r, r);
    EXPECT_NEAR(got, BruteForce(x, y, z, X, Y, Z, V, inside ? 4 : 3), 1e-12) << trial;
  }
}

TEST(NearBiasPts, EdgeCases) {
  const BiasRange r{0.0, 10.0};
  // Four corners of a square and a fifth point far away.
  const std::vector<double> X{1, 3, 1, 3, 9}, Y{1, 1, 3, 3, 9}, Z(5, 0.0), V{1.0, 2.0, 3.0, 6.0, 100.0};
  // On a table point: its value exactly.
  EXPECT_EQ(NearBiasPts(3, 1, 0, X, Y, Z, V, r, r), 2.0);
  // Equidistant from the four kept points inside the ranges: their plain mean.
  EXPECT_DOUBLE_EQ(NearBiasPts(2, 2, 0, X, Y, Z, V, r, r), 3.0);
  // On a bound only 3 points are kept: the first three of the equidistant corners.
  const BiasRange narrow{0.0, 2.0};
  EXPECT_DOUBLE_EQ(NearBiasPts(2, 2, 0, X, Y, Z, V, narrow, r), 2.0);
  // Fewer table points than m: all of them.
  const std::vector<double> X2{0, 2}, Y2{0, 0}, Z2{0, 0}, V2{4.0, 8.0};
  EXPECT_DOUBLE_EQ(NearBiasPts(1, 1, 0, X2, Y2, Z2, V2, r, r), 6.0);
  // Two kept points on the bias point: the mean of their values, not 0.
  const std::vector<double> X3{5, 5, 7}, Y3{5, 5, 7}, Z3{0, 0, 0}, V3{2.0, 4.0, 50.0};
  EXPECT_DOUBLE_EQ(NearBiasPts(5, 5, 0, X3, Y3, Z3, V3, r, r), 3.0);
  // No points at all.
  EXPECT_EQ(NearBiasPts(5, 5, 0, {}, {}, {}, {}, r, r), 0.0);
  // A NaN bias point gives NaN, never a wild index.
  EXPECT_TRUE(std::isnan(NearBiasPts(NAN, 5, 0, X, Y, Z, V, r, r)));
}

// A kind-1 record: the thirteen items in the order given (with the kind word in front).
std::vector<double> PolyRecord(double x, double x2, double f8, double f9, int32_t code9 = 9) {
  // clang-format off
  return {1,                                   // kind
          1, -1.0, 2, 1.0, 3, -2.0, 4, 2.0,    // bounds
          5, 1, 2, 0.5, 0.25,                  // N1 = 0.5 + 0.25 x
          6, 1, 1, 3.0, 7, 1, 1, 0.4,          // N2, |N3|
          8, f8, static_cast<double>(code9), f9, 10, x, 11, x2, 12, 0.0, 13, 0.0};
  // clang-format on
}

TEST(NoisePolyTable, ReadsItemsAndDefaults) {
  struct Case {
    double x, x2, f8, f9;
    int32_t code9;
    double wantX, wantX2;
    int32_t wantF;
  };
  const Case cases[] = {
      {1.5, 2.5, 0.0, 0.0, 9, 1.5, 2.5, 0},
      {0.0, -1.0, 0.0, 0.0, 9, 1.0, 2.0, 0},                  // not positive: the defaults
      {1.0, 2.0, 1e-12, 0.0, 9, 1.0, 2.0, kPolyFlickerMode},  // flicker coefficient
      {1.0, 2.0, 0.0, 1e-12, 23, 1.0, 2.0, kPolyFlickerMode}, // second one under its other code
  };
  for (const Case &c : cases) {
    const std::vector<double> rec = PolyRecord(c.x, c.x2, c.f8, c.f9, c.code9);
    NoisePolyData d;
    ASSERT_TRUE(NoisePolyTable(std::span(rec).subspan(1), d));
    EXPECT_EQ(d.X, c.wantX);
    EXPECT_EQ(d.X2, c.wantX2);
    EXPECT_EQ(d.F, c.wantF);
    EXPECT_EQ(d.range[0].lo, -1.0);
    EXPECT_EQ(d.range[1].hi, 2.0);
    // N1 = 0.5 + 0.25 x (one row, two columns: powers of x).
    EXPECT_DOUBLE_EQ(d.N[0].value(2.0, 7.0), 1.0);
    EXPECT_DOUBLE_EQ(d.N[2].value(0.0, 0.0), 0.4);
  }
}

TEST(NoisePolyTable, RefusesMalformedRecords) {
  const std::vector<double> good = PolyRecord(1.0, 2.0, 0.0, 0.0);
  NoisePolyData d;
  ASSERT_TRUE(NoisePolyTable(std::span(good).subspan(1), d));
  // Every cut short of the full record is refused: nothing past the end is read.
  for (size_t n = 0; n + 1 < good.size(); ++n) {
    const std::vector<double> cut(good.begin() + 1, good.begin() + 1 + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(NoisePolyTable(cut, d)) << n;
  }
  auto with = [&](size_t at, double v) {
    std::vector<double> r = good;
    r[at] = v;
    return r;
  };
  const std::vector<std::vector<double>> bad = {
      with(1, 14.0),  // unknown code
      with(1, 0.5),   // a code that is not a whole number
      with(10, 1e9),  // row count far past the record
      with(11, -1.0), // negative column count
      with(11, NAN),  // NaN count
      with(2, 5.0),   // x bounds in the wrong order
  };
  for (size_t k = 0; k < bad.size(); ++k)
    EXPECT_FALSE(NoisePolyTable(std::span(bad[k]).subspan(1), d)) << k;
}

// A grid record of kind 3 over nx x ny points with the given item functions.
std::vector<double> GridRecord(const std::vector<double> &xs, const std::vector<double> &ys,
                               const std::vector<std::function<double(double, double)>> &items) {
  std::vector<double> r(kNoiseDataStart - 1, 0.0);
  r[0] = kTableKindFlicker;
  r[1] = static_cast<double>(xs.size());
  r[2] = static_cast<double>(ys.size());
  r[3] = static_cast<double>(items.size());
  r[4] = xs.front();
  r[5] = xs.back();
  r[6] = ys.front();
  r[7] = ys.back();
  r.insert(r.end(), xs.begin(), xs.end());
  r.insert(r.end(), ys.begin(), ys.end());
  for (const auto &f : items)
    for (double y : ys)
      for (double x : xs)
        r.push_back(f(x, y));
  return r;
}

TEST(NoiseTableSetup, SplineGridReproducesBilinearTables) {
  auto K = [](double x, double y) { return 2.0 + 0.5 * x - 0.25 * y + 0.125 * x * y; };
  auto A = [](double, double) { return 1.3; };
  const std::vector<double> rec = GridRecord({0.0, 0.5, 1.5, 2.0}, {-1.0, 0.0, 2.0}, {K, A});
  NoiseTable t;
  int32_t status = 1;
  NoiseTableSetup(1, 1, rec, t, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(t.has(NoiseItem::kK));
  EXPECT_TRUE(t.has(NoiseItem::kA));
  EXPECT_FALSE(t.has(NoiseItem::kN1));
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> ux(0.0, 2.0), uy(-1.0, 2.0);
  for (int k = 0; k < 50; ++k) {
    const double x = ux(gen), y = uy(gen);
    EXPECT_NEAR(t.value(NoiseItem::kK, x, y), K(x, y), 1e-12);
    EXPECT_NEAR(t.value(NoiseItem::kA, x, y), 1.3, 1e-12);
  }
}

TEST(NoiseTableSetup, RefusesMalformedTablesNamingTheDevice) {
  auto K = [](double x, double) { return x; };
  const std::vector<double> good = GridRecord({0.0, 1.0}, {0.0, 1.0}, {K});
  std::vector<std::vector<double>> bad;
  bad.push_back(std::vector<double>(good.begin(), good.end() - 1)); // the grid runs past the record
  bad.push_back(good);
  bad.back()[1] = 1e12; // axis count out of range
  bad.push_back(good);
  bad.back()[kNoiseDataStart] = -5.0; // the x axis not ascending
  bad.push_back(good);
  bad.back()[0] = 7.0;  // unknown kind
  bad.push_back({1.0}); // a keyed record for a diode (FET data only) and empty
  bad.push_back({});
  for (size_t k = 0; k < bad.size(); ++k) {
    common::MessageCapture capture;
    NoiseTable t;
    int32_t status = 0;
    NoiseTableSetup(1, 1, bad[k], t, status);
    EXPECT_EQ(status, -1) << k;
    EXPECT_EQ(capture.records().size(), 1u) << k;
    EXPECT_EQ(t.kind, 0) << k;
  }
}

TEST(NoiseTableSetup, ScatterTableUsesNearBiasPoints) {
  std::vector<double> rec(kNoiseDataStart - 1, 0.0);
  rec[0] = kTableKindFlicker;
  rec[1] = 3;
  rec[3] = 1;
  const double ranges[] = {0, 4, 0, 4, 0, 4};
  std::copy(std::begin(ranges), std::end(ranges), rec.begin() + 4);
  const double pts[] = {1, 2, 3, 1, 2, 3, 0, 0, 0, 10, 20, 30};
  rec.insert(rec.end(), std::begin(pts), std::end(pts));
  NoiseTable t;
  int32_t status = 1;
  NoiseTableSetup(12, 1, rec, t, status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(t.scatter);
  EXPECT_DOUBLE_EQ(t.value(NoiseItem::kK, 2, 2, 0), 20.0);
  EXPECT_FALSE(t.has(NoiseItem::kA));
}

} // namespace
} // namespace qjeng
