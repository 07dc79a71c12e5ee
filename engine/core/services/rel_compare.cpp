// Comparisons of double-precision values within a tolerance relative to the first argument, which
// the optimisers and the harmonic-balance sweep controller share.
#include <cmath>

namespace qjeng {

namespace {
constexpr double kRelTolerance = 1e-6;
} // namespace

bool RelEq(double a, double b) { return std::fabs(a - b) <= std::fabs(a) * kRelTolerance; }
bool RelGe(double a, double b) { return RelEq(a, b) || a > b; }
bool RelLe(double a, double b) { return a < b || RelEq(a, b); }

} // namespace qjeng
