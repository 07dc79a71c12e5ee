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

// K(k)/K'(k) by the arithmetic-geometric mean over the whole open interval, k' formed as
// sqrt((1 - k)(1 + k)). k outside (0, 1) or NaN: key 20008 reported, status 157, detail 1,
// result NaN. akk rounds its result to single precision.
double akkd(double k);
float akk(float k);

// A modulus with its complement formed apart, so that neither loses digits: near k = 1 the
// complement 1 - k^2 cannot be had from k (tanh x rounds to 1 long before sech x underflows).
// k*k + kp*kp = 1, both in [0, 1].
struct EllipModulus {
  double k = 0.0, kp = 1.0;
};
EllipModulus ModulusOf(double k);                    // kp = sqrt((1 - k)(1 + k)); k in [0, 1]
EllipModulus TanhModulus(double x);                  // tanh x, sech x; x >= 0
EllipModulus SechModulus(double x);                  // sech x, tanh x; x >= 0
EllipModulus TanhRatioModulus(double a, double b);   // tanh a / tanh b, 0 <= a <= b
EllipModulus SinhRatioModulus(double a, double b);   // sinh a / sinh b, 0 <= a <= b
EllipModulus TanhProductModulus(double a, double b); // tanh a * tanh b; a, b >= 0

// The arithmetic-geometric mean of 1 and x, 0 <= x <= 1 (0 for x = 0).
double Agm1(double x);
// K(k) = pi/(2 M(1, k')) and K'(k) = K(k') = pi/(2 M(1, k)); infinite where the mean is 0.
double EllipKOf(const EllipModulus &m);
double EllipKpOf(const EllipModulus &m);
// K(k)/K'(k) = M(1, k)/M(1, k'): 0 at k = 0, infinite at k' = 0; digits kept at both ends.
double EllipRatio(const EllipModulus &m);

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
