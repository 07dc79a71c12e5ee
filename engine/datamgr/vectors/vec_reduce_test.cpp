// Reductions, the moving average and the line crossing against plain computations.
#include "engine/datamgr/vectors/vec_reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/datamgr/vectors/vec_test_support.h"

namespace qjeng::dm {
namespace {

using testing::ComplexVec;
using testing::Details;
using testing::Re;
using testing::RealVec;
using testing::RegionVec;
using testing::Text;

// The reductions skip undefined points; without a regular point there is no value at all (never a
// start value standing in for one), and large values neither overflow the sums nor count as markers.
TEST(VecReduce, ReductionsSkipSpecialPoints) {
  // The expected result in both cases without a regular point: the empty vector and the one
  // holding only 4e36 and 9e36.
  const double u = kSpecialNoValue;
  // Average and RMS divide by the number of regular points: {3, 4e36, 1} gives (3 + 1) / 2 = 2 and
  // sqrt((9 + 1) / 2) = sqrt(5). The square of 1e300 does not fit a double, so that row fails if
  // the RMS sums plain squares.
  const struct {
    std::vector<double> values;
    double min, max, avg, rms;
  } cases[] = {
      {{3, 4e36, 1}, 1, 3, 2, std::sqrt(5.0)},
      {{-5, -7}, -7, -5, -6, std::sqrt(37.0)},
      {{3, 4e36, 4}, 3, 4, 3.5, std::sqrt(12.5)},
      {{}, u, u, u, u},
      {{4e36, 9e36}, u, u, u, u},
      {{1e300, 3e300}, 1e300, 3e300, 2e300, std::sqrt(5.0) * 1e300},
      {{-6.55e86}, -6.55e86, -6.55e86, -6.55e86, 6.55e86},
  };
  for (const auto &c : cases) {
    const DmVector v = RealVec(c.values);
    // Minimum and maximum are points of the input and must match exactly, while average and RMS
    // may differ by a few units in the last place.
    EXPECT_EQ(vecMin(v), c.min);
    EXPECT_EQ(vecMax(v), c.max);
    EXPECT_DOUBLE_EQ(vecAvg(v), c.avg);
    EXPECT_DOUBLE_EQ(vecRms(v), c.rms);
  }
}

// The plain moving average of 2h+1 points, with half weights on the outer two for an even window,
// narrowing symmetrically at the ends.
std::vector<double> Reference(const std::vector<double> &v, size_t w) {
  const size_t n = v.size(), h = w / 2;
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    // The reach is cut to the distance to the nearer end: with n = 10 and w = 4, point 1 has d = 1
    // and averages points 0 to 2.
    const size_t d = std::min({h, i, n - 1 - i});
    double sum = 0, weight = 0;
    for (size_t j = i - d; j <= i + d; ++j) {
      // Half weights apply only where the window has its full reach. For w = 4 they are 0.5, 1, 1,
      // 1, 0.5, which sum to 4.
      const double g = (w % 2 == 0 && d == h && (j == i - d || j == i + d)) ? 0.5 : 1.0;
      sum += g * v[j];
      weight += g;
    }
    // Dividing by the summed weights instead of w keeps the narrowed windows at the ends correct.
    out[i] = sum / weight;
  }
  return out;
}

TEST(VecReduce, MovingAverage) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-10, 10);
  std::vector<double> values(10);
  for (double &x : values)
    x = u(gen);

  DmVector v = RealVec(values, "S21", "dB");
  vecMsmooth(v, 0.01); // w = 0: nothing, not even the name
  EXPECT_EQ(Re(v), values);
  EXPECT_EQ(Text(v.name), "S21");

  vecMsmooth(v, 0.3); // w = 3
  // An end point has neighbours on one side only, so its window shrinks to itself and the value
  // stays exact.
  EXPECT_EQ(Re(v)[0], values[0]);
  EXPECT_NEAR(Re(v)[1], (values[0] + values[1] + values[2]) / 3, 1e-12);
  EXPECT_EQ(Re(v)[9], values[9]);
  EXPECT_EQ(Text(v.name), "MSMOOTH");
  EXPECT_EQ(Text(v.unit), "dB");

  DmVector even = RealVec(values);
  vecMsmooth(even, 0.4); // w = 4
  EXPECT_NEAR(Re(even)[5], (values[3] / 2 + values[4] + values[5] + values[6] + values[7] / 2) / 4, 1e-12);
  // Point 1 reaches only one neighbour each way, so the half weights drop out and the divisor is
  // 3.
  EXPECT_NEAR(Re(even)[1], (values[0] + values[1] + values[2]) / 3, 1e-12);

  for (double fraction : {0.2, 0.25, 0.5, 0.7, 1.0, 3.0}) {
    DmVector s = RealVec(values);
    vecMsmooth(s, fraction);
    // The window is the rounded share of the ten points, capped at ten: 0.25 gives 2.5 + 0.5 = 3,
    // and 3.0 gives 30, cut to 10.
    const auto w = std::min<size_t>(static_cast<size_t>(10 * fraction + 0.5), 10);
    const std::vector<double> want = Reference(values, w);
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_NEAR(Re(s)[i], want[i], 1e-12) << fraction << " " << i;
    // Equal points must stay equal for each window, which fails if the weights are not normalised.
    DmVector constant = RealVec(std::vector<double>(10, 2.5));
    vecMsmooth(constant, fraction);
    for (double x : Re(constant))
      EXPECT_NEAR(x, 2.5, 1e-15);
  }
}

TEST(VecReduce, MovingAverageOfComplexAndRegionData) {
  // Complex points are averaged by magnitude, here 5, 1 and 10, and the result is real.
  DmVector c = ComplexVec({3, 0, 6}, {4, 1, 8});
  vecMsmooth(c, 1.0); // w = 3
  EXPECT_FALSE(c.im.has_value());
  EXPECT_NEAR(Re(c)[1], (5 + 1 + 10) / 3.0, 1e-12);
  EXPECT_EQ(Re(c)[0], 5.0);

  common::MessageCapture capture;
  DmVector region = RegionVec();
  region.SetName("R");
  vecMsmooth(region, 1.0);
  EXPECT_EQ(Details(capture),
            std::vector<std::string>{
                "Msmooth is not valid for Regional/Circular/Arc Data, function not performed  \n"});
  EXPECT_EQ(Text(region.name), "R");
  EXPECT_TRUE(region.IsRegion());

  DmVector empty;
  vecMsmooth(empty, 1.0);
  EXPECT_EQ(empty.count, 0);
  // 3 * 1e300 is beyond the range of size_t, so the cap has to act before the conversion to an
  // integer.
  DmVector huge = RealVec({1, 2, 3});
  vecMsmooth(huge, 1e300); // the window is capped at the points
  EXPECT_NEAR(Re(huge)[1], 2.0, 1e-15);
}

TEST(VecReduce, LineCrossing) {
  // The third x value has no curve point beside it; the crossing uses the first two.
  const DmVector x = RealVec({0, 1, 5}), up = RealVec({0, 1}), down = RealVec({1, 0});
  const DmVector xi = vecIntersect(up, down, x, false), yi = vecIntersect(up, down, x, true);
  EXPECT_EQ(xi.count, 1);
  EXPECT_DOUBLE_EQ(Re(xi)[0], 0.5);
  EXPECT_DOUBLE_EQ(Re(yi)[0], 0.5);
  EXPECT_EQ(Text(xi.name), "<none>");
  // y = 2x + 1 and y = -x + 4 cross at (1, 3), seen through x = 2 and 4.
  const DmVector x2 = RealVec({2, 4}), a = RealVec({5, 9}), b = RealVec({2, 0});
  // The slopes are (9 - 5) / 2 = 2 and (0 - 2) / 2 = -1. The crossing at x = 1 lies outside 2 to
  // 4, so the lines must be extended beyond their points.
  EXPECT_DOUBLE_EQ(Re(vecIntersect(a, b, x2, false))[0], 1.0);
  EXPECT_DOUBLE_EQ(Re(vecIntersect(a, b, x2, true))[0], 3.0);

  const struct {
    DmVector y1, y2, x;
    // The text after the common lead line, compared exactly, including its spelling and the space
    // before the newline.
    const char *detail;
  } bad[] = {
      {up, RealVec({2, 3}), x, "Error: Curves(lines) are parrallel ; no solution possible\n"},
      {up, down, RealVec({1, 1}), "Intersection needs two different x values \n"},
      {RealVec({1}), down, x, "Intersection needs two points of each curve \n"},
      {up, down, RealVec({}), "Intersection needs two points of each curve \n"},
  };
  for (const auto &c : bad) {
    // A new capture for each case keeps the reports of earlier cases out of the comparison.
    common::MessageCapture capture;
    const DmVector out = vecIntersect(c.y1, c.y2, c.x, false);
    // A refused crossing still returns a vector, with one undefined point.
    EXPECT_EQ(Re(out), std::vector<double>{kSpecialNoValue});
    EXPECT_EQ(Details(capture), std::vector<std::string>{c.detail});
  }
}

} // namespace
} // namespace qjeng::dm
