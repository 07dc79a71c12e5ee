// Single-precision coefficients of the line models, widened to double.
//
// The line models' published coefficients (30.666, 0.7528, pi, ...) enter the arithmetic as the
// nearest single-precision value widened to double, so that results agree digit for digit with
// the long-standing reference results of the calculators. Every line model writes such a
// coefficient as sp(30.666).
#pragma once

namespace linephys {

constexpr double sp(double x) { return static_cast<double>(static_cast<float>(x)); }

} // namespace linephys
