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
  std::erase_if(out, [](double x) { return Special(x); });
  return out;
}

} // namespace

double vecMin(const DmVector &v) {
  double m = kMinOfNothing;
  for (double x : Regular(v))
    m = x <= m ? x : m;
  return m;
}

double vecMax(const DmVector &v) {
  double m = kMaxOfNothing;
  for (double x : Regular(v))
    m = x >= m ? x : m;
  return m;
}

double vecAvg(const DmVector &v) {
  const Values values = Regular(v);
  if (values.empty())
    return kSpecialNoValue;
  double sum = 0.0;
  for (double x : values)
    sum += x;
  return sum / static_cast<double>(values.size());
}

double vecRms(const DmVector &v) {
  if (v.count <= 0)
    return kSpecialPolePlus;
  const Values values = Regular(v);
  if (values.empty())
    return kSpecialNoValue;
  double sum = 0.0;
  for (double x : values)
    sum += x * x;
  return std::sqrt(sum / static_cast<double>(values.size()));
}

void vecMsmooth(DmVector &v, double fraction) {
  if (v.radius || v.inside || v.startAngle || v.endAngle) {
    Refusal("Msmooth is not valid for Regional/Circular/Arc Data, function not performed  \n");
    return;
  }
  const size_t n = Points(v);
  const double span = static_cast<double>(n) * fraction + 0.5;
  if (!v.re || n == 0 || !(span >= 2.0))
    return;
  const size_t w = static_cast<size_t>(std::min(span, static_cast<double>(n))), h = w / 2;
  const bool even = w % 2 == 0;

  Values source = Column(v.re, n);
  if (v.im) {
    const Values im = Column(v.im, n);
    for (size_t j = 0; j < n; ++j)
      source[j] = std::sqrt(source[j] * source[j] + im[j] * im[j]);
  }
  Values smoothed(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t d = std::min({h, i, n - i - 1});
    double sum = 0.0, weight = 0.0;
    for (size_t j = i - d; j <= i + d; ++j) {
      const bool outer = even && d == h && (j == i - h || j == i + h);
      sum += outer ? source[j] / 2.0 : source[j];
      weight += outer ? 0.5 : 1.0;
    }
    smoothed[i] = sum / weight;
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
  const double dx = xs[1] - xs[0];
  if (dx == 0.0)
    return undefined("Intersection needs two different x values \n");
  const double m1 = (a[1] - a[0]) / dx, m2 = (b[1] - b[0]) / dx;
  const double c1 = a[0] - m1 * xs[0], c2 = b[0] - m2 * xs[0];
  if (m1 - m2 == 0.0)
    return undefined("Error: Curves(lines) are parrallel ; no solution possible\n");
  const double xi = (c2 - c1) / (m1 - m2);
  return Built(nullptr, Values(1, wantY ? c1 + xi * m1 : xi));
}

} // namespace qjeng::dm
