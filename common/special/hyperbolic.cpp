// Guarded hyperbolic functions, E1, the phase in degrees, complex reciprocals that report a
// singular value, and comparisons with a relative tolerance.
#include "common/special/hyperbolic.h"

#include <cmath>
#include <limits>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"

namespace common {

namespace {

// Half the clamp bounds 2x in the complex tanh: beyond it tanh is +-1 in double precision.
constexpr double kHalfClamp = 43.74911880493164;
// Floor of the complex tanh's denominator cosh 2x + cos 2y (zero at x = 0, y = pi/2).
constexpr double kTanhDenFloor = 1e-11;
// Stand-in for an infinite cotangent.
constexpr double kHuge = 1e38;
// |x| from which e^x and e^-x leave the single range: E1 is not formed.
constexpr float kExpIntLimit = 174.0f;
// Beyond 1e19 the squares of a single complex overflow; the reciprocal is then scaled by 1e-37.
constexpr float kRecipBig = 1e19f;
constexpr float kRecipTinyF = 1e-35f;
constexpr double kRecipTinyD = 1e-38;
constexpr double kRecipScale = static_cast<double>(1e-37f);

// -Ei(y) for y > 3, by the ascending series, which converges for every y and has no cancellation
// there (all terms positive).
double minusEi(double y) {
  double sum = 0.0, term = 1.0;
  for (int k = 1; k < 1000; ++k) {
    term *= y / k;
    const double add = term / k;
    sum += add;
    if (add < 1e-17 * sum)
      break;
  }
  return -(0.5772156649015329 + std::log(y) + sum);
}

void reportSingular(std::string_view caller) {
  errorWords().code = msgkey::kZeroReciprocal;
  MsgRptI(msgkey::kZeroReciprocal, kSevError, kModeDeliver, caller, currentElement().ElmType);
}

// mode 0: a ~ b; 1: a > b or a ~ b; 2: a < b or a ~ b.
template <class T> int32_t relCompare(T a, T b, int32_t mode, T tol) {
  const bool near = std::fabs(a - b) <= std::fabs(a) * tol;
  switch (mode) {
  case 0:
    return near ? kTrue : kFalse;
  case 1:
    return (a > b || near) ? kTrue : kFalse;
  case 2:
    return (a < b || near) ? kTrue : kFalse;
  default:
    return kFalse;
  }
}

} // namespace

double ClampArg(double x) {
  if (x > kHypClamp)
    return kHypClamp;
  if (x < -kHypClamp)
    return -kHypClamp;
  return x;
}

double DCosh(double &x) {
  x = ClampArg(x);
  return (std::exp(x) + std::exp(-x)) / 2.0;
}

double DSinh(double &x) {
  x = ClampArg(x);
  return (std::exp(x) - std::exp(-x)) / 2.0;
}

void CSinh(std::complex<double> &result, std::complex<double> z) {
  result = {std::sinh(z.real()) * std::cos(z.imag()), std::cosh(z.real()) * std::sin(z.imag())};
}

void CCosh(std::complex<double> &result, std::complex<double> z) {
  result = {std::cosh(z.real()) * std::cos(z.imag()), std::sinh(z.real()) * std::sin(z.imag())};
}

void CTanh(std::complex<double> &result, std::complex<double> z) {
  const double x2 = 2.0 * z.real();
  if (x2 > kHalfClamp) {
    result = {1.0, 0.0};
    return;
  }
  if (x2 < -kHalfClamp) {
    result = {-1.0, -0.0};
    return;
  }
  const double y2 = 2.0 * z.imag();
  double d = std::cosh(x2) + std::cos(y2);
  if (d < kTanhDenFloor)
    d = kTanhDenFloor;
  result = {std::sinh(x2) / d, std::sin(y2) / d};
}

void CCsch(std::complex<double> &result, std::complex<double> z) {
  const double x = ClampArg(z.real());
  const std::complex<double> s{std::sinh(x) * std::cos(z.imag()), std::cosh(x) * std::sin(z.imag())};
  result = 1.0 / s;
}

void CCoth(std::complex<double> &result, std::complex<double> z) {
  std::complex<double> t;
  CTanh(t, z);
  if (t == std::complex<double>(0.0, 0.0)) {
    result = {kHuge, kHuge};
    return;
  }
  result = 1.0 / t;
}

double DCot(double x) {
  const double t = std::tan(x);
  return t == 0.0 ? kHuge : 1.0 / t;
}

float Coth(float x) {
  const float t = static_cast<float>(std::tanh(static_cast<double>(x)));
  return t == 0.0f ? static_cast<float>(kHuge) : 1.0f / t;
}

void ExpInt(float x, float &result, int32_t &flag) {
  flag = 0;
  if (std::fabs(x) >= kExpIntLimit) {
    flag = 1;
    return;
  }
  if (x >= 1.0f) {
    // Rational fit of x e^x E1(x) in f = 1/x.
    const float f = 1.0f / x;
    const float e = std::exp(-x);
    const float num = f * (0.2709479f + f * (2.052156f + f * (3.377358f + f)));
    const float den = 0.2709496f + f * (2.593888f + f * (6.945239f + f * (5.716943f + f * 1.072553f)));
    result = f * e * (1.0f - num / den);
    return;
  }
  if (x >= -3.0f) {
    // E1(0) is +infinity; the large positive stand-in keeps its sign.
    if (x == 0.0f) {
      result = 1e36f;
      return;
    }
    const float h =
        0.9999999f +
        x * (-0.2500001f +
             x * (0.05555682f +
                  x * (-0.01041576f +
                       x * (0.001664156f +
                            x * (-0.0002335379f +
                                 x * (0.00002928433f + x * (-1.766345e-6f + x * 7.122452e-7f)))))));
    result = x * h - std::log(std::fabs(x)) - 0.5772157f;
    return;
  }
  if (x < -3.0f) {
    // The principal value -Ei(-x), evaluated accurately; it leaves the single range near x = -93.
    const double v = minusEi(-static_cast<double>(x));
    result = v < -std::numeric_limits<float>::max() ? -std::numeric_limits<float>::infinity()
                                                    : static_cast<float>(v);
    return;
  }
  result = x; // NaN
}

void CPhase(float im, float re, float &phase) {
  if (im != 0.0f && re != 0.0f) {
    phase = std::atan(im / re) * kDegPerRadSingleQuotient;
    if (im < 0.0f && re < 0.0f)
      phase -= 180.0f;
    if (im > 0.0f && re < 0.0f)
      phase += 180.0f;
    return;
  }
  if (im == 0.0f) {
    phase = re < 0.0f ? 180.0f : 0.0f;
    return;
  }
  phase = im > 0.0f ? 90.0f : (im < 0.0f ? -90.0f : 0.0f);
}

void CRecip(std::string_view caller, std::complex<float> &z, int32_t &flag) {
  flag = 0;
  const float a = z.real();
  const float b = z.imag();
  float s;
  if (std::fabs(a) > kRecipBig || std::fabs(b) > kRecipBig) {
    s = 1e-37f;
  } else {
    const float q = a * a + b * b;
    if (q < kRecipTinyF) {
      flag = 1;
      reportSingular(caller);
      return;
    }
    s = 1.0f / q;
  }
  z = {s * a, -s * b};
}

void ZRecip(std::string_view caller, std::complex<double> &z, int32_t &flag) {
  flag = 0;
  const double a = z.real();
  const double b = z.imag();
  // Zero is tested before the one-part branches, which would divide by it.
  if (a == 0.0 && b == 0.0) {
    flag = 1;
    reportSingular(caller);
    return;
  }
  if (b == 0.0) {
    z = {1.0 / a, 0.0};
    return;
  }
  if (a == 0.0) {
    z = {0.0, -1.0 / b};
    return;
  }
  double s;
  if (std::fabs(a) > kRecipBig || std::fabs(b) > kRecipBig) {
    s = kRecipScale;
  } else {
    const double q = a * a + b * b;
    if (q < kRecipTinyD) {
      flag = 1;
      reportSingular(caller);
      return;
    }
    s = 1.0 / q;
  }
  z = {s * a, -s * b};
}

void RecipErr(std::string_view caller) { reportSingular(caller); }

int32_t RelCmp(float a, float b, int32_t mode) { return relCompare(a, b, mode, 1e-6f); }
int32_t DRelCmp(double a, double b, int32_t mode) { return relCompare(a, b, mode, 1e-13); }
int32_t RelCmpT(float a, float b, int32_t mode, float tol) { return relCompare(a, b, mode, tol); }
int32_t DRelCmpT(double a, double b, int32_t mode, double tol) { return relCompare(a, b, mode, tol); }

} // namespace common
