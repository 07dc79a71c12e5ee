// The grid routines of the characteristic routines: the spacing of the points along a curve and
// the bias grids built from it.
#include <algorithm>
#include <cmath>

#include "engine/core/options/run_options.h"
#include "engine/devices/dc/dc_sweep.h"

namespace qjeng {

namespace {

// The default points per curve selects the end-dense spacing.
constexpr int32_t kEndDensePoints = 30;
constexpr double kLargeScale = 1e4;
constexpr double kJoinSmall = 0.8;
constexpr double kJoinLarge = 1.0;
constexpr double kGateStep = 0.5;

// Writes value k (0-based) of a grid that has room for it.
void Put(std::span<double> grid, int32_t k, double v) {
  if (k >= 0 && static_cast<size_t>(k) < grid.size())
    grid[static_cast<size_t>(k)] = v;
}

} // namespace

int32_t CurvePoints() {
  const double v = std::trunc(runOptions().maxncvpnts);
  return std::isfinite(v) && std::abs(v) < 1e9 ? static_cast<int32_t>(v) : 0;
}

double CurveSpacing(int32_t k, int32_t n, double f) {
  if (n <= 1)
    return 1.0;
  k = std::clamp(k, 1, n);
  if (CurvePoints() != kEndDensePoints)
    return static_cast<double>(k - 1) / (n - 1);
  const double g = static_cast<double>(k) / n;
  if (k <= n * f)
    return g * g / f;
  return 1.0 - (1.0 - g) * (1.0 - g) / (1.0 - f);
}

void BiasGrid(double low, double high, double scale, int32_t n, std::span<double> grid) {
  const double f = scale >= kLargeScale ? kJoinLarge : kJoinSmall;
  int32_t nBelow = 0;
  if (low < 0.0) {
    nBelow = high > 0.0 ? n / 2 : n;
    const double lowEnd = high > 0.0 ? 0.0 : high;
    for (int32_t k = 1; k <= nBelow; ++k)
      Put(grid, k - 1, lowEnd + CurveSpacing(nBelow - k + 1, nBelow, f) * (low - lowEnd));
  }
  if (high > 0.0) {
    const double start = std::max(low, 0.0);
    const int32_t nAbove = n - nBelow;
    for (int32_t k = 1; k <= nAbove; ++k)
      Put(grid, nBelow + k - 1, start + CurveSpacing(k, nAbove, f) * (high - start));
  }
}

void BiasGridQuad(double a, double b, int32_t n, std::span<double> grid) {
  const double lower = std::min(a, b), upper = std::max(a, b);
  if (lower < 0.0 && upper > 0.0) {
    const auto nLow = static_cast<int32_t>(std::lround(n * std::abs(lower) / (upper - lower)));
    const int32_t nHigh = n - nLow;
    for (int32_t k = 1; k <= nLow; ++k)
      Put(grid, k - 1, CurveSpacing(nLow - k + 1, nLow, kJoinLarge) * lower);
    for (int32_t k = 1; k <= nHigh; ++k)
      Put(grid, nLow + k - 1, CurveSpacing(k, nHigh, kJoinLarge) * upper);
    return;
  }
  const double from = lower < 0.0 ? upper : lower;
  const double to = lower < 0.0 ? lower : upper;
  for (int32_t k = 1; k <= n; ++k)
    Put(grid, k - 1, from + CurveSpacing(k, n, kJoinLarge) * (to - from));
}

void GateGrid(double top, double bottom, int32_t n, std::span<double> grid) {
  // The half-volt step at or below bottom, reached in one step rather than a loop.
  const double b = top <= bottom ? top : top - kGateStep * std::ceil((top - bottom) / kGateStep);
  Put(grid, 0, bottom);
  for (int32_t k = 2; k <= n; ++k)
    Put(grid, k - 1, b + (k - 1) * (top - b) / (n - 1));
  if (n >= 2 && grid.size() >= 2 && grid[1] < grid[0])
    std::swap(grid[0], grid[1]);
}

} // namespace qjeng
