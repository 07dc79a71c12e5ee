// Complete elliptic integrals K(k) and E(k), the ratio K(k)/K'(k) and the Jacobian elliptic
// function sn(u, k) for the conformal-mapping formulas of the line models. k is the modulus
// (not m = k*k); k' = sqrt(1 - k*k).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace common {

// K(i/100) and E(i/100), i = 0..100, to 12 significant digits; K(1) is held as 1e20.
inline constexpr int kEllipTableSize = 101;
extern const std::array<double, kEllipTableSize> EllipKTable;
extern const std::array<double, kEllipTableSize> EllipETable;

// Moduli of the Landen descent: a modulus below 1 never needs more.
inline constexpr int kJacSnModuli = 11;

double EllipK(double k);    // polynomial + log approximation, |error| < 3e-5
double EllipK2(double k);   // ten-coefficient approximation, |error| < 2e-8; 50 when k >= 1
double EllipKTab(double k); // table interpolation, needs 0 <= k <= 1
double EllipETab(double k); // table interpolation, needs 0 <= k <= 1

// Arithmetic-geometric mean. k >= 1 gives result 1e37 (flag 1 when k > 1). Returns 0.
int32_t EllipKAgm(double &result, double k, int32_t &flag);
// General complete integral of (a cos^2 + b sin^2)/sqrt(cos^2 + k'^2 sin^2); (1, 1) gives K,
// (1, k'^2) gives E. Returns 0.
int32_t EllipCel(double &result, double k, double a, double b, int32_t &flag);

// K(k)/K'(k). k outside (0, 1) or NaN: key 20008 reported, status 157, detail 1, result NaN.
double akkd(double k);
float akk(float k);

// Logarithmic approximation of K'(k)/K(k). Its two forms are applied on the opposite sides of
// the usual split (the small-modulus form for k' <= 0.5), so it is close only near k = 0.86 and
// errs by 0.7 % at k = 0.1 and 2 % at 0.999; nothing in the system calls it.
double EllipRatioLn(double k);

double JacSn(double u, double k);
// sn(u, k) that can reuse the descent of an earlier call with the same k: with reuse != 0 and
// savedU >= 1e-5 only the ascent runs on the moduli kept in the caller's array.
double JacSnInc(double u, double k, int32_t reuse, double &reduced, double &savedU, int32_t &count,
                std::span<double> moduli, double &savedReduced);

} // namespace common
