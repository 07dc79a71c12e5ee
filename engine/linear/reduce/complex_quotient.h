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
// routine takes its alternate order, (small * (a / large) + b) / denom and the like, two more
// divisions a quotient. With small zero, denom is large itself, and for a finite a / large the
// product is a zero whose sign is the product of the three signs; so the quotient is formed from
// the signs and two divisions by large. The rescaling does not change it: a nonzero part is
// added to a zero exactly, and a zero sum keeps its sign.
class ComplexQuotient {
public:
  explicit ComplexQuotient(std::complex<double> den) : den_(den) {
    const double c = den.real(), d = den.imag(), ac = std::fabs(c), ad = std::fabs(d);
    partFirst_ = ac < ad; // the routine's first branch: the real part is the smaller
    small_ = partFirst_ ? c : d;
    large_ = partFirst_ ? d : c;
    const double big = partFirst_ ? ad : ac;
    if (!(ac < kBig && ad < kBig && big >= kTinyDivisor))
      return; // mode_ stays kCall
    ratio_ = small_ / large_;
    denom_ = small_ * ratio_ + large_;
    // The routine scales all four parts up when a part of the dividend is subnormal or zero
    // and the divisor is not large; the ratio is the same, the denominator is formed again.
    scalable_ = big < kScaleLimit;
    if (scalable_)
      denomScaled_ = (small_ * kUpScale) * ratio_ + large_ * kUpScale;
    if (std::fabs(ratio_) > kMin)
      mode_ = kPlain;
    else if (small_ == 0.0)
      mode_ = kZeroSmall;
    else
      mode_ = kAlternate;
    signs_ = small_ * std::copysign(1.0, large_);
  }

  std::complex<double> operator()(std::complex<double> num) const {
#if defined(__GNUC__) && !defined(__clang__) && !defined(__FP_FAST_FMA) && !defined(__FAST_MATH__)
    double a = num.real(), b = num.imag();
    const double aa = std::fabs(a), ab = std::fabs(b);
    if (mode_ == kZeroSmall) {
      if (aa < kScaleLimit && ab < kScaleLimit) {
        const double sa = signs_ * std::copysign(1.0, a), sb = signs_ * std::copysign(1.0, b);
        if (partFirst_)
          return {(sa + b) / large_, (sb - a) / large_};
        return {(sb + a) / large_, (b - sa) / large_};
      }
    } else if (mode_ != kCall) {
      double small = small_, large = large_, denom = denom_;
      if (scalable_ && ((aa < kMin && ab < kScaleLimit) || (ab < kMin && aa < kScaleLimit))) {
        a *= kUpScale;
        b *= kUpScale;
        small *= kUpScale;
        large *= kUpScale;
        denom = denomScaled_;
      }
      double x, y;
      if (mode_ == kPlain) {
        if (partFirst_) {
          x = (a * ratio_ + b) / denom;
          y = (b * ratio_ - a) / denom;
        } else {
          x = (b * ratio_ + a) / denom;
          y = (b - a * ratio_) / denom;
        }
      } else {
        const double sa = small * (a / large), sb = small * (b / large);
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

  // kCall: the routine itself; kPlain: Smith's main order; kAlternate: its order for a subnormal
  // ratio; kZeroSmall: that order with the divisor's smaller part zero.
  enum Mode : unsigned char { kCall, kPlain, kAlternate, kZeroSmall };

  std::complex<double> den_;
  double small_ = 0.0, large_ = 0.0, ratio_ = 0.0, denom_ = 0.0, denomScaled_ = 0.0;
  double signs_ = 0.0; // small_ with the sign of large_ multiplied in
  Mode mode_ = kCall;
  bool partFirst_ = false, scalable_ = false;
};

} // namespace qjeng
