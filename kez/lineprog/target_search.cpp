// The syntheses' searches: a bracket on a geometric grid closed in by the Illinois rule in the
// logarithm of the dimension, and Newton's method for a pair in the logarithms of both dimensions
// and both figures (Broyden's update between differences).
#include "kez/lineprog/target_search.h"

#include <algorithm>
#include <cmath>

namespace kez::calc {

namespace {

// How far a figure lies from its target, relative to the target.
double miss(double value, double target) { return std::fabs(value - target) / target; }

struct Point {
  double u = 0; // the logarithm of the dimension
  double e = 0; // figure - target
};

// The halvings that seek the edge of what a model computes between two points of the grid.
constexpr int kEdgeSteps = 8;

} // namespace

SearchResult FindDimension(const Figure &figure, double target, const DimensionSearch &s) {
  SearchResult r;
  double nearest = HUGE_VAL;
  // nullopt: the model failed; a non-finite figure is no point of a bracket.
  const auto at = [&](double u) -> std::optional<double> {
    const double x = std::exp(u);
    const std::optional<double> v = figure(x);
    if (!v) {
      r.failed = true;
      return std::nullopt;
    }
    if (!std::isfinite(*v))
      return HUGE_VAL;
    if (miss(*v, target) < nearest) {
      nearest = miss(*v, target);
      r.x = x;
      r.value = *v;
    }
    r.found = r.found || miss(*v, target) <= s.tolerance;
    return *v - target;
  };
  // Illinois: regula falsi that halves the weight of an end kept twice. False when the model
  // failed.
  const auto closeIn = [&](Point a, Point b) {
    int kept = 0;
    for (int k = 0; k < s.steps && !r.found; ++k) {
      const double um = (a.u * b.e - b.u * a.e) / (b.e - a.e);
      const std::optional<double> em = at(std::isfinite(um) ? um : (a.u + b.u) / 2.0);
      if (!em)
        return false;
      if (!std::isfinite(*em))
        break;
      const Point m{um, *em};
      if ((m.e < 0) == (b.e < 0)) {
        b = a;
        kept = 0;
      } else if (++kept > 1) {
        b.e /= 2.0;
      }
      a = m;
      if (std::fabs(a.u - b.u) < 1e-12)
        break;
    }
    return true;
  };
  // Between a point that gives a figure and one that does not, the last points that give one are
  // sought by halving (the edge of what the model computes), and a bracket among them is closed in
  // on: a target met only close to that edge lies between two points of the grid. False when the
  // model failed.
  const auto alongEdge = [&](Point good, double uBad) {
    for (int k = 0; k < kEdgeSteps && !r.found; ++k) {
      const double um = (good.u + uBad) / 2.0;
      const std::optional<double> em = at(um);
      if (!em)
        return false;
      if (!std::isfinite(*em)) {
        uBad = um;
        continue;
      }
      const Point m{um, *em};
      if ((m.e < 0) != (good.e < 0))
        return closeIn(good, m);
      good = m;
    }
    return true;
  };
  const double uHi = std::log(s.hi), uLo = std::log(s.lo);
  const int n = std::max(s.grid, 2);
  std::optional<Point> before;
  for (int i = 0; i < n && !r.found; ++i) {
    const double u = uHi + (uLo - uHi) * i / (n - 1);
    const std::optional<double> e = at(u);
    if (!e)
      return r;
    const Point now{u, *e};
    if (before && std::isfinite(before->e) && std::isfinite(now.e) && (before->e < 0) != (now.e < 0)) {
      if (!closeIn(*before, now))
        return r;
    } else if (before && std::isfinite(before->e) != std::isfinite(now.e)) {
      if (!(std::isfinite(now.e) ? alongEdge(now, before->u) : alongEdge(*before, now.u)))
        return r;
    }
    before = now;
  }
  return r;
}

namespace {

using Vec = std::array<double, 2>;
using Mat = std::array<Vec, 2>; // rows: figures, columns: dimensions

bool solve(const Mat &J, const Vec &F, Vec &step) {
  const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
  const double scale = std::fabs(J[0][0] * J[1][1]) + std::fabs(J[0][1] * J[1][0]);
  if (!(std::fabs(det) > 1e-12 * scale))
    return false;
  step = {-(J[1][1] * F[0] - J[0][1] * F[1]) / det, -(-J[1][0] * F[0] + J[0][0] * F[1]) / det};
  return std::isfinite(step[0]) && std::isfinite(step[1]);
}

double norm(const Vec &v) { return std::max(std::fabs(v[0]), std::fabs(v[1])); }

} // namespace

SearchResult FindPair(const PairFigure &figure, const std::array<double, 2> &target, const PairSearch &s) {
  SearchResult r;
  double nearest = HUGE_VAL;
  // The logarithms of the figures less those of the targets; nullopt when the model failed.
  const auto at = [&](const Vec &u, Vec &F) -> bool {
    const std::optional<std::array<double, 2>> v = figure(std::exp(u[0]), std::exp(u[1]));
    if (!v) {
      r.failed = true;
      return false;
    }
    const double m = std::max(miss((*v)[0], target[0]), miss((*v)[1], target[1]));
    F = {std::log((*v)[0] / target[0]), std::log((*v)[1] / target[1])};
    if (!std::isfinite(F[0]) || !std::isfinite(F[1]) || !((*v)[0] > 0) || !((*v)[1] > 0)) {
      F = {HUGE_VAL, HUGE_VAL};
      return true;
    }
    if (m < nearest) {
      nearest = m;
      r.x = std::exp(u[0]);
      r.y = std::exp(u[1]);
      r.value = m;
    }
    r.found = r.found || m <= s.tolerance;
    return true;
  };
  constexpr double kDelta = 0.01;  // the step of the differences, in the logarithm
  constexpr double kLongest = 1.0; // the longest Newton step, in the logarithm (a factor e)
  const Vec uLo{std::log(s.xLo), std::log(s.yLo)}, uHi{std::log(s.xHi), std::log(s.yHi)};
  Vec u{std::clamp(std::log(s.x), uLo[0], uHi[0]), std::clamp(std::log(s.y), uLo[1], uHi[1])}, F{};
  if (!at(u, F) || r.found || !std::isfinite(F[0]))
    return r;
  Mat J{};
  const auto differences = [&]() {
    for (int j = 0; j < 2; ++j) {
      Vec v = u, Fj{};
      v[static_cast<std::size_t>(j)] += kDelta;
      if (!at(v, Fj))
        return false;
      for (int i = 0; i < 2; ++i)
        J[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
            (Fj[static_cast<std::size_t>(i)] - F[static_cast<std::size_t>(i)]) / kDelta;
    }
    return true;
  };
  if (!differences() || r.found)
    return r;
  bool fresh = true;
  // A step that failed with an updated Jacobian is taken again with one of differences; with one
  // of differences it ends the search (false).
  const auto renew = [&]() {
    if (fresh || !differences() || r.found)
      return false;
    fresh = true;
    return true;
  };
  for (int k = 0; k < s.steps && !r.found; ++k) {
    Vec step{};
    if (!solve(J, F, step)) {
      if (!renew())
        return r;
      continue;
    }
    const double longest = norm(step);
    if (longest > kLongest)
      for (double &d : step)
        d *= kLongest / longest;
    // Halve the step until it brings the figures closer; a step that never does renews the
    // Jacobian, and a renewed one that never does ends the search.
    bool better = false;
    Vec uNew{}, FNew{};
    for (int h = 0; h < 5 && !better; ++h) {
      uNew = {std::clamp(u[0] + step[0], uLo[0], uHi[0]), std::clamp(u[1] + step[1], uLo[1], uHi[1])};
      if (!at(uNew, FNew))
        return r;
      better = std::isfinite(FNew[0]) && norm(FNew) < norm(F);
      if (!better)
        for (double &d : step)
          d /= 2.0;
    }
    if (r.found)
      break;
    if (!better) {
      if (!renew())
        return r;
      continue;
    }
    // Broyden: J += (dF - J du) du^T / (du . du)
    const Vec du{uNew[0] - u[0], uNew[1] - u[1]};
    const Vec dF{FNew[0] - F[0], FNew[1] - F[1]};
    const double dd = du[0] * du[0] + du[1] * du[1];
    for (std::size_t i = 0; i < 2; ++i) {
      const double rest = dF[i] - (J[i][0] * du[0] + J[i][1] * du[1]);
      for (std::size_t j = 0; j < 2; ++j)
        J[i][j] += rest * du[j] / dd;
    }
    u = uNew;
    F = FNew;
    fresh = false;
  }
  return r;
}

SearchResult FindNestedPair(const PairFigure &figure, const std::array<double, 2> &target,
                            const NestedPairSearch &s) {
  SearchResult r;
  r.value = HUGE_VAL;
  // Every figure computed is judged against both targets: the nearest pair is the answer.
  const auto at = [&](double x, double y) -> std::optional<std::array<double, 2>> {
    const std::optional<std::array<double, 2>> v = figure(x, y);
    if (!v) {
      r.failed = true;
      return std::nullopt;
    }
    const double m = std::max(miss((*v)[0], target[0]), miss((*v)[1], target[1]));
    if (m < r.value) {
      r.value = m;
      r.x = x;
      r.y = y;
    }
    r.found = r.found || m <= s.tolerance;
    return v;
  };
  const double mean = std::sqrt(target[0] * target[1]), ratio = target[0] / target[1];
  // A mean within a quarter of the tolerance and a ratio within half of it put both figures within
  // it.
  DimensionSearch inner = s.x, outer = s.y;
  inner.tolerance = s.tolerance / 4.0;
  outer.tolerance = s.tolerance / 2.0;
  const Figure ratioAt = [&](double y) -> std::optional<double> {
    // Once a pair has met both targets the spacing's search is told it has met its own.
    if (r.found)
      return ratio;
    std::array<double, 2> last{NAN, NAN};
    const SearchResult width = FindDimension(
        [&](double x) -> std::optional<double> {
          const std::optional<std::array<double, 2>> v = at(x, y);
          if (!v)
            return std::nullopt;
          last = *v;
          return (*v)[0] > 0 && (*v)[1] > 0 ? std::sqrt((*v)[0] * (*v)[1]) : NAN;
        },
        mean, inner);
    if (width.failed)
      return std::nullopt;
    // No width gives the mean at this spacing: no point of the spacing's bracket.
    if (!width.found)
      return NAN;
    // The last figure computed is the width's answer: its search stops there.
    return last[0] / last[1];
  };
  const SearchResult spacing = FindDimension(ratioAt, ratio, outer);
  r.failed = r.failed || spacing.failed;
  if (!std::isfinite(r.value))
    r.value = 0;
  return r;
}

} // namespace kez::calc
