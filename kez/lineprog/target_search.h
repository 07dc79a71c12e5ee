// Searches of the syntheses whose model is a solver or has no closed inverse: one dimension for
// one figure (bracketed on a grid of the dimension's range, then closed in), and two dimensions
// for a pair's two impedances (Newton's method on the logarithms, with a Jacobian of differences).
#pragma once

#include <array>
#include <functional>
#include <optional>

namespace kez::calc {

// The figure of one trial dimension; nullopt when the model failed (it has said why).
using Figure = std::function<std::optional<double>(double)>;

struct DimensionSearch {
  double lo = 0, hi = 0; // the dimension's range, both above 0
  int grid = 8;          // points of the geometric grid that brackets the target
  double tolerance = 1e-3;
  int steps = 40; // evaluations that close in on one bracket
};

struct SearchResult {
  bool failed = false; // a model failed, and has said so
  bool found = false;
  // The dimension found; when none was, the one whose figure came nearest the target, and that
  // figure (0 when no figure was computed).
  double x = 0, y = 0;
  double value = 0;
};

// The dimension in [lo, hi] whose figure lies within the tolerance of target. The grid is taken
// from hi down, and the first bracket found is closed in on, so that where several widths give
// the target the widest is taken.
SearchResult FindDimension(const Figure &figure, double target, const DimensionSearch &s);

// The two figures of a pair of trial dimensions; nullopt when the model failed (it has said why).
using PairFigure = std::function<std::optional<std::array<double, 2>>(double, double)>;

struct PairSearch {
  double x = 0, y = 0; // the start, both above 0
  double tolerance = 1e-3;
  int steps = 30; // Newton steps, each of three evaluations at most
};

// The pair (x, y) whose two figures lie within the tolerance of both targets; value holds the
// larger relative miss of the nearest pair when none was found.
SearchResult FindPair(const PairFigure &figure, const std::array<double, 2> &target, const PairSearch &s);

} // namespace kez::calc
