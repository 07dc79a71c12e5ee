// Reductions, smoothing and the line intersection of data vectors.
#include "engine/datamgr/vectors/vec_reduce.h"

#include <algorithm>
#include <cmath>

#include "engine/datamgr/vectors/vec_support.h"

namespace qjeng::dm {

using namespace vecops;

namespace {

// The regular values of re, in order.
Values Regular(const DmVector &v) {
  Values out = Column(v.re, Points(v));
  // Without this a marker such as 4e36 could win the maximum or swamp the mean and the RMS;
  // callers must expect an empty result.
  std::erase_if(out, [](double x) { return Special(x); });
  return out;
}

} // namespace

double vecMin(const DmVector &v) {
  const Values values = Regular(v);
  // The empty case must be caught first, since min_element then returns the end iterator, which
  // must not be dereferenced.
  return values.empty() ? kSpecialNoValue : *std::ranges::min_element(values);
}

double vecMax(const DmVector &v) {
  const Values values = Regular(v);
  return values.empty() ? kSpecialNoValue : *std::ranges::max_element(values);
}

// The mean of the values scaled by the largest size, so that no sum overflows.
double vecAvg(const DmVector &v) {
  const Values values = Regular(v);
  if (values.empty())
    return kSpecialNoValue;
  // The projection only steers the comparison: the result is the element itself, sign included,
  // hence the fabs at each later use. For {-8, 2} scale is -8, the sum is -1 + 0.25 = -0.75, and
  // -0.75 / 2 * 8 gives the mean -3.
  const double scale = std::ranges::max(values, {}, [](double x) { return std::fabs(x); });
  if (scale == 0.0)
    return 0.0;
  double sum = 0.0;
  for (double x : values)
    sum += x / std::fabs(scale);
  return sum / static_cast<double>(values.size()) * std::fabs(scale);
}

double vecRms(const DmVector &v) {
  const Values values = Regular(v);
  if (values.empty())
    return kSpecialNoValue;
  double scale = 0.0;
  for (double x : values)
    scale = std::max(scale, std::fabs(x));
  // All values are zero here, and dividing by scale would give NaN.
  if (scale == 0.0)
    return 0.0;
  double sum = 0.0;
  for (double x : values)
    sum += (x / scale) * (x / scale);
  // Each scaled square is at most 1, so values like 3e200 and 4e200 do not overflow: sqrt((0.5625
  // + 1) / 2) * 4e200 is about 3.54e200.
  return std::sqrt(sum / static_cast<double>(values.size())) * scale;
}

void vecMsmooth(DmVector &v, double fraction) {
  if (v.radius || v.inside || v.startAngle || v.endAngle) {
    Refusal("Msmooth is not valid for Regional/Circular/Arc Data, function not performed  \n");
    return;
  }
  const size_t n = Points(v);
  const double span = static_cast<double>(n) * fraction + 0.5;
  // Written as a negation so that a NaN fraction also leaves v unchanged.
  if (!v.re || n == 0 || !(span >= 2.0))
    return;
  // Clamping to n before the cast keeps an oversized span from overflowing size_t. Ten points at
  // 0.4 give span 4.5, w = 4 and h = 2.
  const size_t w = static_cast<size_t>(std::min(span, static_cast<double>(n))), h = w / 2;
  const bool even = w % 2 == 0;

  Values source = Column(v.re, n);
  if (v.im) {
    const Values im = Column(v.im, n);
    for (size_t j = 0; j < n; ++j)
      source[j] = Special(source[j]) || Special(im[j]) ? kSpecialNoValue : std::hypot(source[j], im[j]);
  }
  // A window that holds an undefined point has no mean.
  Values smoothed(n);
  for (size_t i = 0; i < n; ++i) {
    // The reach is cut equally on both sides, so the mean stays centred on i; the first and last
    // points keep their own value.
    const size_t d = std::min({h, i, n - i - 1});
    double sum = 0.0, weight = 0.0;
    bool undefined = false;
    for (size_t j = i - d; j <= i + d; ++j) {
      // Halving applies only at full reach: w = 4 weighs five points 0.5, 1, 1, 1, 0.5, which sum
      // to 4, while a narrowed window weighs its points equally.
      const bool outer = even && d == h && (j == i - h || j == i + h);
      undefined = undefined || Special(source[j]);
      sum += outer ? source[j] / 2.0 : source[j];
      weight += outer ? 0.5 : 1.0;
    }
    smoothed[i] = undefined ? kSpecialNoValue : Defined(sum / weight);
  }
  v.SetName("MSMOOTH");
  v.re = std::move(smoothed);
  v.im.reset();
}

DmVector vecIntersect(const DmVector &y1, const DmVector &y2, const DmVector &x, bool wantY) {
  const auto undefined = [](const char *detail) {
    Refusal(detail);
    return Built(nullptr, Values(1, kSpecialNoValue));
  };
  constexpr size_t kLinePoints = 2;
  if (Points(y1) < kLinePoints || Points(y2) < kLinePoints || Points(x) < kLinePoints)
    return undefined("Intersection needs two points of each curve \n");
  const Values a = Column(y1.re, kLinePoints), b = Column(y2.re, kLinePoints), xs = Column(x.re, kLinePoints);
  for (const Values *values : {&a, &b, &xs})
    if (std::ranges::any_of(*values, [](double value) { return Special(value); }))
      return Built(nullptr, Values(1, kSpecialNoValue));
  const double dx = xs[1] - xs[0];
  if (dx == 0.0)
    return undefined("Intersection needs two different x values \n");
  const double m1 = (a[1] - a[0]) / dx, m2 = (b[1] - b[0]) / dx;
  const double c1 = a[0] - m1 * xs[0], c2 = b[0] - m2 * xs[0];
  // Coincident lines end here too, as their slopes are equal.
  if (m1 - m2 == 0.0)
    return undefined("Error: Curves(lines) are parrallel ; no solution possible\n");
  // The crossing may lie outside the two x values. With x {0, 1}, y1 {0, 2} and y2 {3, 1}, xi = (3
  // - 0) / (2 + 2) = 0.75 and y is 1.5.
  const double xi = (c2 - c1) / (m1 - m2);
  return Built(nullptr, Values(1, Defined(wantY ? c1 + xi * m1 : xi)));
}

} // namespace qjeng::dm
