// Comparisons of double-precision values within a tolerance relative to the first argument.
#pragma once

#include <cstdint>

namespace qjeng {

// Comparisons within 1e-6 relative to the first argument: |a - b| <= |a| 1e-6; a >= b; a <= b.
bool RelEq(double a, double b);
bool RelGe(double a, double b);
bool RelLe(double a, double b);

} // namespace qjeng
