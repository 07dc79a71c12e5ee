// Bessel-Thomson filter elements: ideal matched two-ports with the maximally flat delay response of
// order n, the 3-dB point at the given edge, and the phase of the Bessel transfer function.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/poly_roots.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Cplx = std::complex<double>;

constexpr int32_t kTable = 101; // coefficient table c(0..100)
constexpr double kMaxLoss = 380.0;
constexpr int32_t kMaxSearch = 1000;
constexpr std::array<double, 10> kScale = {0.0, 1.0, 1.359, 1.753, 2.111, 2.424, 2.699, 2.947, 3.174, 3.386};

// The order-n polynomial at scale x: its coefficients and its roots (for the continuous phase).
struct Bessel {
  int32_t n = 0;
  std::array<double, kTable> c{};
  std::vector<Cplx> roots;
};

// b(k) of the reverse Bessel polynomial, b(n) = 1, by the ratio of neighbours.
std::array<double, kTable> reverseBessel(int32_t n) {
  std::array<double, kTable> b{};
  b[static_cast<size_t>(n)] = 1.0;
  for (int32_t k = n; k >= 1; --k)
    b[static_cast<size_t>(k - 1)] = b[static_cast<size_t>(k)] * k * (2.0 * n - k + 1) / (2.0 * (n - k + 1));
  return b;
}

void coefficients(int32_t n, double x, Bessel &p) {
  const auto b = reverseBessel(n);
  p.n = n;
  p.c.fill(0.0);
  double xk = 1.0;
  for (int32_t k = 0; k <= n; ++k, xk *= x)
    p.c[static_cast<size_t>(k)] = xk * b[static_cast<size_t>(k)] / b[0];
}

// Roots of the reverse Bessel polynomial divided by the scale: the poles of H.
bool poles(int32_t n, double x, Bessel &p) {
  const auto b = reverseBessel(n);
  std::vector<Cplx> r;
  if (!polynomialRoots(std::vector<double>(b.begin(), b.begin() + n + 1), r))
    return false;
  p.roots.clear();
  for (const Cplx &v : r)
    p.roots.push_back(v / x);
  return true;
}

// Loss in dB of the polynomial at ju (the transfer function is its reciprocal), capped.
double loss(const Bessel &p, double u) {
  double re = 0.0, im = 0.0, uk = 1.0;
  for (int32_t k = 0; k <= p.n; ++k, uk *= u) {
    const double term = p.c[static_cast<size_t>(k)] * uk;
    switch (k % 4) {
    case 0:
      re += term;
      break;
    case 1:
      im += term;
      break;
    case 2:
      re -= term;
      break;
    default:
      im -= term;
      break;
    }
  }
  const double a = 10.0 * std::log10(re * re + im * im);
  return a < kMaxLoss ? a : kMaxLoss;
}

// The full angle of the polynomial at ju: the sum over its poles, each term continuous because
// every pole lies in the left half-plane.
double phase(const Bessel &p, double u) {
  double sum = 0.0;
  for (const Cplx &r : p.roots)
    sum += std::arg(Cplx(0.0, u) - r);
  return sum;
}

// The scale that puts the 3-dB loss at u = 1.
bool scaleFor(int32_t n, double &x) {
  if (n <= 8) {
    x = kScale[static_cast<size_t>(n)];
    return true;
  }
  double lo = kScale[9];
  x = (n - 9) * (kScale[9] - kScale[8]) + kScale[9];
  Bessel p;
  for (int32_t step = 0; step < kMaxSearch; ++step) {
    coefficients(n, x, p);
    const double a = loss(p, 1.0);
    if (a == 3.0)
      return true;
    if (a < 3.0) {
      lo = x;
      x += 0.25;
    } else if (a > 3.0) {
      if (x - lo < 0.001) {
        x = (lo + x) / 2.0;
        return true;
      }
      x = (lo + x) / 2.0;
    }
  }
  return false;
}

enum Kind { kLow, kHigh, kPass, kReject };

void bessel(Kind kind, std::string_view routine) {
  const auto &e = common::currentElement();
  const double nValue = std::trunc(par(1));
  const double limit = kind == kLow ? 15.0 : 100.0;
  if (!(nValue >= 1.0 && nValue <= limit))
    return reportElementError(routine, mk::kFilterOrder);
  const auto n = static_cast<int32_t>(nValue);
  // A sweep evaluates one design at many frequencies: the last design is kept.
  static Bessel p;
  if (p.n != n) {
    double x = 0.0;
    p.n = 0;
    Bessel fresh;
    if (!scaleFor(n, x))
      return reportElementError(routine, mk::kElmNoConvergence, routine);
    coefficients(n, x, fresh);
    if (!poles(n, x, fresh))
      return reportElementError(routine, mk::kElmNoConvergence, routine);
    p = fresh;
  }
  // The filter's own angular frequency, kept to itself: the elements after it in the walk take
  // the point's ElmOmega, not this one.
  double w = common::kTwoPiSingle * e.ElmFreqD;
  double u = 0.0;
  if (kind == kLow) {
    u = w / (common::kTwoPiSingle * par(2));
  } else if (kind == kHigh) {
    if (w <= 1e-8)
      w = 1e-6;
    u = -(common::kTwoPiSingle * par(2)) / w;
  } else {
    if (w <= 1e-8)
      w = 1e-8;
    const double wl = common::kTwoPiSingle * par(2), wu = common::kTwoPiSingle * par(3);
    const double w0 = std::sqrt(wl * wu), b = wu - wl;
    const double x0 = w / w0 - w0 / w;
    if (kind == kPass)
      u = x0 * w0 / b;
    else // at the centre the limit: full stop-band loss
      u = x0 == 0.0 ? 1e30 : (b / x0) / w0;
  }
  const double a = loss(p, u);
  const double t = std::sqrt(std::pow(10.0, -a / 10.0));
  const double phi = -phase(p, u); // the angle of H = 1/P, continuous in frequency
  idealFilterOut(t, phi, std::max(1.0 - t * t, 0.0));
}

} // namespace

void idealFilterOut(double t, double phi, double reflected) {
  Mat23 s;
  s(2, 1) = s(1, 2) = std::polar(t, phi);
  s(1, 1) = s(2, 2) = std::polar(std::sqrt(reflected), phi + common::kHalfPiSingle);
  twoPortFromS(s, 50.0);
}

void BTLPF() { bessel(kLow, "BTLPF"); }
void BTHPF() { bessel(kHigh, "BTHPF"); }
void BTBPF() { bessel(kPass, "BTBPF"); }
void BTBRF() { bessel(kReject, "BTBRF"); }

} // namespace qjeng
