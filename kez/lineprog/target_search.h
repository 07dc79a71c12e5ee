// Searches of the syntheses whose model is a solver or has no closed inverse: one dimension for
// one figure (bracketed on a grid of the dimension's range, then closed in), and two dimensions
// for a pair's two impedances (Newton's method on the logarithms, with a Jacobian of differences,
// or one bracket inside another: the width for the impedances' mean, the spacing for their ratio).
#pragma once

#include <array>
#include <cmath>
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
  // The ranges the steps keep x and y in (a step that would leave one stops at its end).
  double xLo = 0, xHi = HUGE_VAL, yLo = 0, yHi = HUGE_VAL;
};

// The pair (x, y) whose two figures lie within the tolerance of both targets; value holds the
// larger relative miss of the nearest pair when none was found.
SearchResult FindPair(const PairFigure &figure, const std::array<double, 2> &target, const PairSearch &s);

// The ranges of a pair's two dimensions for FindNestedPair: x the strips' width, y their spacing.
struct NestedPairSearch {
  DimensionSearch x, y;
  double tolerance = 1e-3;
};

// The pair (x, y) whose two figures (the even- and odd-mode impedances) lie within the tolerance of
// both targets, by brackets on both ranges: for each trial spacing the width whose figures have
// the targets' geometric mean, and the spacing at which their ratio is the targets'. It meets
// every target of a pair whose mean falls with the width and whose ratio falls with the spacing
// (as coupled strips' do) inside the ranges; value holds the larger relative miss of the nearest
// pair when none was found.
SearchResult FindNestedPair(const PairFigure &figure, const std::array<double, 2> &target,
                            const NestedPairSearch &s);

} // namespace kez::calc
