// The planar transformer against independent truths: Grover's filament formula, the microstrip's
// static capacitance, the segment layout's own geometry, and the admittance matrix's structure,
// reciprocity, noise and low-frequency limit.
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/planar_trf.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

constexpr int32_t kMs = 4000, kStp = 4100;
constexpr double kW = 20e-6, kS = 10e-6, kL = 800e-6;

void writeSubstrates() {
  writeMicrostrip(kMs, 0.000635F, 9.8F);
  writeStripline(kStp, 0.002F, 2.2F);
}

Elm planar(double n, double f, double l1 = kL, double l2 = kL, double w = kW, double s = kS,
           int32_t ref = kMs) {
  return {"trf", 3, {1, 2, 3, 4}, f, {n, l1, l2, w, s, static_cast<double>(ref)}};
}

// Grover's mutual inductance of two parallel filaments, l and d in cm, in nH.
double grover(double l, double d) {
  return 2.0 * l *
         (std::log(l / d + std::sqrt(1.0 + l * l / (d * d))) - std::sqrt(1.0 + d * d / (l * l)) + d / l);
}

TEST(PlanarTrf, FilamentsFollowGrover) {
  const double cases[][2] = {{100, 10}, {1000, 30}, {50, 200}, {5000, 1}, {390, 750}};
  for (const auto &c : cases) {
    double p = c[0], q = c[1];
    EXPECT_NEAR(FilMut(p, q), grover(p * 1e-4, q * 1e-4), 1e-12 * grover(p * 1e-4, q * 1e-4))
        << p << " " << q;
  }
  double zero = 0.0, q = 10.0;
  EXPECT_EQ(FilMut(zero, q), 0.0);
}

TEST(PlanarTrf, SelfFactorBySegmentLength) {
  const double cases[][2] = {{40, 1.81},  {0, 1.81},   {99, 1.81},  {100, 1.49}, {260, 1.17},
                             {349, 1.14}, {350, 1.10}, {400, 1.10}, {5000, 1.10}};
  for (const auto &c : cases)
    EXPECT_EQ(PlnSelfFactor(c[0]), c[1]) << c[0];
}

TEST(PlanarTrf, SegmentsPerWinding) {
  const double cases[][2] = {{1, 4}, {1.5, 6}, {2, 8}, {3.5, 14}, {6, 24}};
  for (const auto &c : cases)
    EXPECT_EQ(PlnSegmentsPerWinding(c[0]), c[1]) << c[0];
}

// The layout of every turn count: the centre lines fill the outer frame less one strip width, the
// perpendicular distance of parallel segments is the alternating sum of the lengths between them,
// and parallel strips of the two windings never come closer than one pitch where they overlap.
TEST(PlanarTrf, LayoutFillsTheFrameWithoutOverlap) {
  const double w = 20, s = 10, l1 = 900, l2 = 800;
  for (double n = 1.0; n <= 6.0; n += 0.5) {
    const double side = 4.0 * n * (w + s) + w;
    PlnGeometry g;
    ASSERT_TRUE(PlnLayout(n, std::max(l1, side), std::max(l2, side), w, s, g));
    const int32_t last = 2 * g.K + 1;
    double xlo = 1e9, xhi = -1e9, ylo = 1e9, yhi = -1e9;
    for (int32_t i = 1; i <= last; ++i) {
      const PlnSegment &a = g.seg[static_cast<size_t>(i - 1)];
      xlo = std::min({xlo, a.x0, a.x1}), xhi = std::max({xhi, a.x0, a.x1});
      ylo = std::min({ylo, a.y0, a.y1}), yhi = std::max({yhi, a.y0, a.y1});
      EXPECT_GT(a.length, 0.0) << n << " " << i;
    }
    EXPECT_NEAR(xhi - xlo, std::max(l1, side) - w, 1e-9) << n;
    EXPECT_NEAR(yhi - ylo, std::max(l2, side) - w, 1e-9) << n;
    for (int32_t i = 1; i <= last; ++i)
      for (int32_t j = i + 2; j <= last; j += 2) {
        const PlnSegment &a = g.seg[static_cast<size_t>(i - 1)], &b = g.seg[static_cast<size_t>(j - 1)];
        if (a.winding == 0 || b.winding == 0)
          continue;
        if (a.winding == b.winding) {
          double alt = 0.0, sign = 1.0;
          for (int32_t k = i + 1; k < j; k += 2, sign = -sign)
            alt += sign * g.seg[static_cast<size_t>(k - 1)].length;
          EXPECT_NEAR(PlnDistance(g, i, j), std::abs(alt), 1e-9) << n << " " << i << " " << j;
        }
        double e1 = 0, e2 = 0, a1 = 0, a2 = 0;
        PlnEndOffsets(g, i, j, e1, e2, a1, a2);
        // Spans that share more than a point.
        if (std::max(a1, a2) < a.length + b.length - 1e-9) {
          EXPECT_GE(PlnDistance(g, i, j), w + s - 1e-9) << n << " " << i << " " << j;
        }
      }
  }
}

// The pairs of one and one and a half turns in a frame of 800 um, W = 20, S = 10: the facing
// winding-2 segment of each winding-1 segment, their end offsets and path positions.
TEST(PlanarTrf, SegmentPairsOfOneAndOneAndAHalfTurns) {
  struct Case {
    double n;
    int32_t k, facing;
    double e1, e2, posK, posFacing;
  } cases[] = {
      {1.0, 1, 7, 390, 30, 195, 735},    {1.0, 2, 6, 30, 360, 765, 180},   {1.0, 3, 9, 30, 390, 1515, 2055},
      {1.0, 4, 8, 360, 30, 2070, 1485},  {1.5, 1, 11, 390, 30, 195, 2085}, {1.5, 2, 10, 30, 30, 765, 1365},
      {1.5, 3, 9, 30, 30, 1515, 675},    {1.5, 4, 12, 30, 30, 2235, 2835}, {1.5, 5, 11, 30, 30, 2925, 2085},
      {1.5, 6, 10, 30, 330, 3435, 1365},
  };
  for (const Case &c : cases) {
    PlnGeometry g;
    ASSERT_TRUE(PlnLayout(c.n, 800, 800, 20, 10, g));
    EXPECT_EQ(PlnFacing(g, c.k, 30), c.facing) << c.n << " " << c.k;
    double e1 = 0, e2 = 0, a1 = 0, a2 = 0;
    PlnEndOffsets(g, c.k, c.facing, e1, e2, a1, a2);
    EXPECT_NEAR(e1, c.e1, 1e-9) << c.n << " " << c.k;
    EXPECT_NEAR(e2, c.e2, 1e-9) << c.n << " " << c.k;
    EXPECT_NEAR(PlnPathPosition(g, c.k), c.posK, 1e-9) << c.n << " " << c.k;
    EXPECT_NEAR(PlnPathPosition(g, c.facing), c.posFacing, 1e-9) << c.n << " " << c.k;
  }
}

// Hammerstad and Jensen's static microstrip: eeff and Z0, independent of the model's routines.
double staticCapacitance(double u, double er) {
  const double a = 1.0 +
                   std::log((std::pow(u, 4) + std::pow(u / 52.0, 2)) / (std::pow(u, 4) + 0.432)) / 49.0 +
                   std::log(1.0 + std::pow(u / 18.1, 3)) / 18.7;
  const double b = 0.564 * std::pow((er - 0.9) / (er + 3.0), 0.053);
  const double ee = (er + 1.0) / 2.0 + (er - 1.0) / 2.0 * std::pow(1.0 + 10.0 / u, -a * b);
  const double fu = 6.0 + (2.0 * common::kPi - 6.0) * std::exp(-std::pow(30.666 / u, 0.7528));
  const double z01 = 60.0 * std::log(fu / u + std::sqrt(1.0 + 4.0 / (u * u)));
  return std::sqrt(ee) / (2.99792458e8 * z01 / std::sqrt(ee)) * 1e10; // pF/cm
}

TEST(PlanarTrf, IsolatedStripHasTheMicrostripCapacitance) {
  const double h = 635.0;
  for (double er : {2.2, 9.8}) {
    for (double u : {0.1, 0.3, 1.0, 2.0, 3.0}) {
      double c1 = 0.0;
      PlnCap(1, c1, u * h, 1e5, er, 0.0, h, 1e6);
      const double total = 10.0 * er * u / (36.0 * common::kPi) + 2.0 * c1;
      EXPECT_NEAR(total / staticCapacitance(u, er), 1.0, 0.05) << er << " " << u;
      double c2 = 0.0;
      PlnCap(2, c2, u * h, 1e5, er, 0.0, h, 1e6);
      EXPECT_NEAR(c2 / c1, 1.0, 0.02) << er << " " << u;
      double far1 = 0.0, far2 = 0.0;
      PlnCap(1, far1, u * h, 1e7, er, 0.0, h, 1e6);
      PlnCap(2, far2, u * h, 1e7, er, 0.0, h, 1e6);
      EXPECT_NEAR(far2 / far1, 1.0, 2e-4) << er << " " << u;
      // Beside a neighbour: screened at one potential, loaded by the gap at opposite potentials.
      double ca = 0.0, cb = 0.0;
      PlnCap(1, ca, u * h, 0.2 * h, er, 0.0, h, 1e6);
      PlnCap(2, cb, u * h, 0.2 * h, er, 0.0, h, 1e6);
      EXPECT_LT(ca, c1) << er << " " << u;
      EXPECT_GT(cb, c1) << er << " " << u;
    }
  }
}

TEST(PlanarTrf, MeshSolveFindsTheSolutionPastAZeroPivot) {
  // A11 = 0: elimination in the natural order would divide by zero.
  std::array<std::array<Cplx, 6>, 5> a{};
  const Cplx m[5][5] = {
      {0, 2, 0, 0, 1}, {3, 1, 0, 0, 0}, {0, 0, Cplx(1, 1), 2, 0}, {0, 1, 0, 4, 1}, {1, 0, 2, 0, 5}};
  const Cplx want[5] = {1, Cplx(0, -1), 2, -0.5, Cplx(0.25, 1)};
  for (int r = 0; r < 5; ++r) {
    Cplx rhs = 0.0;
    for (int c = 0; c < 5; ++c) {
      a[static_cast<size_t>(r)][static_cast<size_t>(c)] = m[r][c];
      rhs += m[r][c] * want[c];
    }
    a[static_cast<size_t>(r)][5] = rhs;
  }
  std::array<Cplx, 5> x{};
  PlnMeshSolve(a, x);
  for (int r = 0; r < 5; ++r)
    EXPECT_LT(std::abs(x[static_cast<size_t>(r)] - want[r]), 1e-12) << r;
  // A singular system leaves non-finite values for the dispatcher's guard.
  std::array<std::array<Cplx, 6>, 5> z{};
  PlnMeshSolve(z, x);
  EXPECT_FALSE(std::isfinite(x[0].real()));
}

TEST(PlanarTrf, BadInputIsRefused) {
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {planar(1.25, 1e9), mk::kPtrfTurns},
      {planar(0.5, 1e9), mk::kPtrfTurns},
      {planar(2, 1e9, 200e-6), mk::kPtrfL1},
      {planar(2, 1e9, kL, 200e-6), mk::kPtrfL2},
      {planar(7, 1e9), mk::kPtrfL1},
      {planar(2, 1e9, kL, kL, 0.0), mk::kPtrfDimensions},
      {planar(2, 1e9, kL, kL, kW, -1e-6), mk::kPtrfDimensions},
      {planar(2, 1e9, kL, kL, kW, kS, kStp), mk::kPtrfSubstrate},
      {planar(2, 1e9, kL, kL, kW, kS, 17), mk::kPtrfSubstrate},
  };
  for (const Case &c : cases) {
    writeSubstrates();
    expectRefused(c.x, c.key);
  }
}

TEST(PlanarTrf, ZeroFrequencyShortsEachWinding) {
  writeSubstrates();
  ASSERT_EQ(eval(planar(2, 0.0)), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_EQ(pairCount(), 2);
}

TEST(PlanarTrf, BelowFortyMegahertzTheWindingsAreResistors) {
  // Winding length of two turns (K = 8) from the segment lengths, rho of gold, a strip of 1 um.
  const double w = 20, s = 10, p = w + s, l = 800;
  std::array<double, 9> len{};
  len[1] = l / 2 - w / 2, len[2] = l - (2 * w + s), len[3] = l - (2 * w + s);
  for (int i = 4; i < 8; ++i)
    len[static_cast<size_t>(i)] = len[static_cast<size_t>(i - 2)] - 2 * p;
  len[8] = (len[6] - 2 * p) / 2 + p / 2;
  double wl = 0.0;
  for (int i = 1; i <= 8; ++i)
    wl += len[static_cast<size_t>(i)];
  const double rdc = 2.44e-8 * wl * 1e-6 / (w * 1e-6 * 1e-6);
  writeSubstrates();
  for (double f : {1e3, 1e6}) {
    ASSERT_EQ(eval(planar(2, f)), 0) << errorKey();
    EXPECT_NEAR(em().Y(1, 1).real(), 1.0 / rdc, 1e-3 / rdc) << f;
    EXPECT_NEAR(em().Y(1, 3).real(), -1.0 / rdc, 1e-3 / rdc) << f;
    EXPECT_LT(std::abs(em().Y(1, 2)), 1e-6 / rdc) << f;
    EXPECT_LT(std::abs(em().Y(1, 4)), 1e-6 / rdc) << f;
  }
}

TEST(PlanarTrf, MatrixIsSymmetricReciprocalAndPassive) {
  writeSubstrates();
  for (double n : {1.0, 2.5, 6.0})
    for (double f : {5e7, 1e9, 3e9, 8e9}) {
      const double side = std::max(kL, 4.0 * n * (kW + kS) + kW);
      ASSERT_EQ(eval(planar(n, f, side, side)), 0) << errorKey();
      // Terminal pairs (1, 2) and (3, 4) exchange the windings, (1, 3) and (2, 4) their ends.
      const int32_t pattern[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
      const Cplx first[4] = {em().Y(1, 1), em().Y(1, 2), em().Y(1, 3), em().Y(1, 4)};
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          EXPECT_EQ(em().Y(i + 1, j + 1), em().Y(j + 1, i + 1));
          EXPECT_EQ(em().Y(i + 1, j + 1), first[pattern[i][j]]);
          const Cplx want = 0.5 * static_cast<double>(common::currentElement().ElmTemp) *
                            (em().Y(i + 1, j + 1) + std::conj(em().Y(j + 1, i + 1)));
          EXPECT_LT(std::abs(em().C(i + 1, j + 1) - want), 1e-9 * std::abs(want) + 1e-15);
        }
      // The block structure's eigenvalues a +- b +- c +- d: their real parts are not negative.
      const Cplx a = em().Y(1, 1), b = em().Y(1, 2), c = em().Y(1, 3), d = em().Y(1, 4);
      EXPECT_EQ(em().Y(2, 4), c);
      EXPECT_EQ(em().Y(2, 3), d);
      for (const Cplx ev : {a + b + c + d, a + b - c - d, a - b + c - d, a - b - c + d})
        EXPECT_GE(ev.real(), -1e-12) << n << " " << f;
    }
}

} // namespace
} // namespace qjeng::test
