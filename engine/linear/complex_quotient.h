// Complex quotients by one divisor, with the bits of the compiler's run-time complex division.
#pragma once

#include <cfloat>
#include <cmath>
#include <complex>

namespace qjeng {

// Divides values by one divisor and gives, bit for bit, what `num / den` of std::complex<double>
// gives. GCC hands that division to its run-time routine (Smith's method: the ratio of the
// divisor's smaller part to its larger, then two quotients by one denominator, with rescaling by
// powers of two near the ends of the range). An elimination step divides a few values by one
// pivot, so the ratio and the denominator, which depend on the divisor alone, are formed once
// here, and the rest is the routine's arithmetic in its order, without the call. Divisors whose
// rescaling depends on the divisor alone (the largest part at or above half the range or below
// DBL_EPSILON, zero, infinite or NaN), and quotients with a NaN part (the routine recovers some
// into infinities or zeros, and the bits of a NaN depend on the order of its operands), go to the
// routine itself.
//
// The pivot of a lossless network is purely imaginary (or purely real): its ratio is zero and the
// routine takes its alternate order, small * (num / large) + ..., two more divisions a quotient.
// For a finite num / large that product is a zero whose sign is the product of the three signs, so
// it is formed without the divisions.
class ComplexQuotient {
public:
  explicit ComplexQuotient(std::complex<double> den) : den_(den) {
    const double c = den.real(), d = den.imag(), ac = std::fabs(c), ad = std::fabs(d);
    partFirst_ = ac < ad; // the routine's first branch: the real part is the smaller
    small_ = partFirst_ ? c : d;
    large_ = partFirst_ ? d : c;
    big_ = partFirst_ ? ad : ac;
    direct_ = ac < kBig && ad < kBig && big_ >= kTinyDivisor;
    if (!direct_)
      return;
    ratio_ = small_ / large_;
    denom_ = small_ * ratio_ + large_;
    // The routine scales all four parts up when a part of the dividend is subnormal or zero
    // and the divisor is not large; the ratio is the same, the denominator is formed again.
    if (big_ < kScaleLimit)
      denomScaled_ = (small_ * kUpScale) * ratio_ + large_ * kUpScale;
    plain_ = std::fabs(ratio_) > kMin;
  }

  std::complex<double> operator()(std::complex<double> num) const {
#if defined(__GNUC__) && !defined(__clang__) && !defined(__FP_FAST_FMA) && !defined(__FAST_MATH__)
    if (direct_) {
      double a = num.real(), b = num.imag(), small = small_, large = large_, denom = denom_;
      const double aa = std::fabs(a), ab = std::fabs(b);
      if (big_ < kScaleLimit && ((aa < kMin && ab < kScaleLimit) || (ab < kMin && aa < kScaleLimit))) {
        a *= kUpScale;
        b *= kUpScale;
        small *= kUpScale;
        large *= kUpScale;
        denom = denomScaled_;
      }
      double x, y;
      if (plain_) {
        if (partFirst_) {
          x = (a * ratio_ + b) / denom;
          y = (b * ratio_ - a) / denom;
        } else {
          x = (b * ratio_ + a) / denom;
          y = (b - a * ratio_) / denom;
        }
      } else {
        // small * (a / large) and small * (b / large), zeros when small is and the quotients
        // are finite: parts below the scaling limit over a divisor of at least DBL_EPSILON.
        double sa, sb;
        if (small == 0.0 && aa < kScaleLimit && ab < kScaleLimit) {
          const double sl = small * std::copysign(1.0, large);
          sa = sl * std::copysign(1.0, a);
          sb = sl * std::copysign(1.0, b);
        } else {
          sa = small * (a / large);
          sb = small * (b / large);
        }
        if (partFirst_) {
          x = (sa + b) / denom;
          y = (sb - a) / denom;
        } else {
          x = (sb + a) / denom;
          y = (b - sa) / denom;
        }
      }
      if (!std::isnan(x) && !std::isnan(y))
        return {x, y};
    }
#endif
    return num / den_;
  }

private:
  static constexpr double kBig = DBL_MAX / 2;               // halving from here
  static constexpr double kTinyDivisor = DBL_EPSILON;       // scaling up below this
  static constexpr double kMin = DBL_MIN;                   // a subnormal ratio or dividend part
  static constexpr double kScaleLimit = kBig * DBL_EPSILON; // parts that stay finite scaled up
  static constexpr double kUpScale = 1.0 / DBL_EPSILON;     // 2^52

  std::complex<double> den_;
  double small_ = 0.0, large_ = 0.0, big_ = 0.0, ratio_ = 0.0, denom_ = 0.0, denomScaled_ = 0.0;
  bool partFirst_ = false, direct_ = false, plain_ = false;
};

} // namespace qjeng
