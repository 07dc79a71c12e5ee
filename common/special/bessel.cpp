// Bessel functions of orders 0 and 1 (polynomial fits up to 8, asymptotic forms above), J of any
// real order by backward recurrence, and the Gamma function.
#include "common/special/bessel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string_view>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"

namespace common {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Y0 and Y1 at x = 0, where both are -infinity.
constexpr double kYAtZero = -1e30;
constexpr double kEulerGamma = 0.5772156649;
// Boundary between the polynomial fits and the asymptotic forms.
constexpr double kPolyLimit = 8.0;

std::array<double, kBesJTableSize> gBesJTable{};

// Horner sum of c[0] + c[1]*y + c[2]*y^2 + ...
double poly(std::initializer_list<double> c, double y) {
  double sum = 0.0;
  for (auto it = std::rbegin(c); it != std::rend(c); ++it)
    sum = sum * y + *it;
  return sum;
}

double j0Poly(double y) {
  return poly({0.9999999239, -15.99998451, 63.99948114, -113.7710305, 113.7331097, -72.64714746, 31.96354762,
               -9.97944524, 2.104397833, -0.2312777615},
              y);
}

double j1Poly(double x, double y) {
  return (x / 8.0) * poly({3.99999302, -31.99957355, 85.32568265, -113.7152334, 90.74401028, -47.8124477,
                           17.31003982, -4.1145741, 0.49673964},
                          y);
}

double p0(double a) { return poly({1.0, -0.18, 0.735, -9.60498, 187.046893}, a); }
double q0(double a) { return poly({-0.2, 0.3, -2.3814, 46.378332, -1083.424881}, a); }
double q0y(double a) { return poly({-0.2, 0.3, -2.3814, 46.378332, -1083.42488}, a); }
double p1(double a) { return poly({1.0, 0.3, -0.945, 11.35134, -214.058903}, a); }
double q1(double a) { return poly({0.6, -0.42, 2.9106, -53.51346, 1224.152588}, a); }
double q1y(double a) { return poly({0.6, -0.42, 2.9106, -53.51346, 1224.15259}, a); }

// Entry of every order-0/1 function: clears the numeric-error flag; a negative argument is
// reported (key 159 with the routine's name and x) and sets the flag.
bool negativeArgument(std::string_view name, double x) {
  CurrentElement &el = currentElement();
  el.ElmNumErr = 0;
  if (!(x < 0.0))
    return false;
  auto args = msglist_new();
  msglist_add_cstr(args.get(), name);
  msglist_add_real(args.get(), static_cast<float>(x));
  msg_report_key_args(kSevError, msgkey::kBesselNegArg, args.get());
  el.ElmNumErr = 1;
  return true;
}

// Terms of the asymptotic forms above 8.
struct Asym {
  double r, a, s, c;
};
Asym asym(double x) {
  const double r = 0.625 / x;
  return {r, r * r, std::sin(x), std::cos(x)};
}

// J of order nu (0 <= nu < 2 here) for large x from the modulus and phase series.
double jAsymptotic(double nu, double x) {
  const double t = 1.0 / (x * x);
  const double g = nu * nu - 0.25;
  const double g2 = g * g, g3 = g2 * g, g4 = g3 * g, g5 = g4 * g;
  const double m =
      1.0 +
      t * (0.25 * g + t * (0.15625 * g2 - 0.375 * g +
                           t * (0.1171875 * g3 - 1.15625 * g2 + 1.875 * g +
                                t * (0.09521484375 * g4 - 2.38671875 * g3 + 14.2265625 * g2 - 19.6875 * g +
                                     t * (0.08093261719 * g5 - 4.100585937 * g4 + 58.224609375 * g3 -
                                          277.875 * g2 + 354.375 * g)))));
  const double theta =
      1.0 +
      t * (0.5 * g + t * (0.0416666666 * g2 - 0.25 * g +
                          t * (0.0125 * g3 - 0.35 * g2 + 0.75 * g +
                               t * (0.000558035718 * g4 - 0.4241071428 * g3 + 3.60267857 * g2 - 5.625 * g +
                                    t * (0.0030381944 * g5 - 0.486111 * g4 + 10.28645833 * g3 - 58.0 * g2 +
                                         78.75 * g)))));
  const double w = std::sqrt(x * kHalfPiSixteenDigits);
  return m / w * std::cos(x * theta - (nu + 0.5) * kHalfPiSixteenDigits);
}

double besJFail(double value) {
  gBesJTable.fill(0.0);
  return value;
}

} // namespace

const std::array<double, kBesJTableSize> &BesJTable() { return gBesJTable; }

double BESSJ0L(double x) {
  if (negativeArgument("BESSJ0L", x))
    return 0.0;
  if (x == 0.0)
    return 1.0;
  if (x <= kPolyLimit)
    return j0Poly(x * x * 0.015625);
  const Asym z = asym(x);
  return (p0(z.a) * (z.s + z.c) - z.r * q0(z.a) * (z.s - z.c)) / std::sqrt(kPi * x);
}

double BESSJ1(double x) {
  if (negativeArgument("BESSJ1", x))
    return 0.0;
  if (x == 0.0)
    return 0.0;
  if (x <= kPolyLimit)
    return j1Poly(x, x * x * 0.015625);
  const Asym z = asym(x);
  return (p1(z.a) * (z.s - z.c) + z.r * q1(z.a) * (z.s + z.c)) / std::sqrt(kPi * x);
}

double BESSN0(double x) {
  if (negativeArgument("BESSN0", x))
    return 0.0;
  if (x == 0.0)
    return kYAtZero; // ln 0 would be formed
  if (x <= kPolyLimit) {
    const double y = x * x * 0.015625;
    const double n0 = poly({-2.16e-7, -15.99995595, 95.99852132, -208.573329, 236.909282, -165.7784312,
                            78.14288062, -25.70916588, 5.630542628, -0.634413251},
                           y);
    return kTwoOverPiTenDigits * (j0Poly(y) * (std::log(x / 2.0) + kEulerGamma) - n0);
  }
  const Asym z = asym(x);
  return kInvSqrtPiNineDigits / std::sqrt(x) * (p0(z.a) * (z.s - z.c) + z.r * q0y(z.a) * (z.s + z.c));
}

double BESSN1(double x) {
  if (negativeArgument("BESSN1", x))
    return 0.0;
  if (x == 0.0)
    return kYAtZero;
  if (x <= kPolyLimit) {
    const double y = x * x * 0.015625;
    const double n1 = poly({1.999999133, -39.99993522, 142.2207988, -222.8004727, 198.65226, -114.6236581,
                            46.0658485, -13.26697967, 2.605359107, -0.2692287739},
                           y);
    return kTwoOverPiTenDigits *
           (j1Poly(x, y) * (std::log(x / 2.0) + kEulerGamma) - (x / 8.0) * n1 - 1.0 / x);
  }
  const Asym z = asym(x);
  return kInvSqrtPiNineDigits / std::sqrt(x) * (z.r * q1y(z.a) * (z.s - z.c) - p1(z.a) * (z.s + z.c));
}

double BesJNu(double x, double nu) {
  auto &tab = gBesJTable;
  tab.fill(0.0);
  // Outside the domain; also keeps NaN and infinities away from the integer conversions below.
  if (!(x > 0.0) || !std::isfinite(x) || !std::isfinite(nu))
    return besJFail(kNaN);
  const double nFloor = std::floor(nu);
  const double mu = nu - nFloor;
  // Orders of 150 and more are past the table: J is taken as 0 there.
  if (std::fabs(nFloor) >= kBesJTableSize)
    return 0.0;
  const int n = static_cast<int>(nFloor);
  const int absN = n < 0 ? -n : n;
  const double twoOverX = 2.0 / x;

  if (x >= 50.0) {
    tab[0] = jAsymptotic(mu, x);
    tab[1] = jAsymptotic(mu + 1.0, x);
    for (int k = 1; k <= n - 1; ++k)
      tab[k + 1] = (k + mu) * twoOverX * tab[k] - tab[k - 1];
  } else {
    const int n0 = std::max(absN + 10, static_cast<int>(x + 25.0));
    const int cap = x >= 1.0 ? static_cast<int>(39.0 * std::pow(x, static_cast<double>(1.0f / 3.0f)))
                             : static_cast<int>(172.69388 / (3.6888795 - std::log(x)));
    const int top = 2 * (std::min(n0, cap) / 2) + 1;
    if (top >= kBesJTableSize - 1)
      return 0.0;
    tab[top] = 1e-37;
    tab[top + 1] = 0.0;
    for (int i = top; i >= 1; --i)
      tab[i - 1] = (i + mu) * twoOverX * tab[i] - tab[i + 1];
    if (x < 10.0) {
      // Sum of (mu + 2k) Gamma(mu + k) / (k! Gamma(mu + 1)) J(mu + 2k) = (x/2)^mu / Gamma(mu + 1).
      double sum = tab[0];
      double w = mu + 2.0;
      for (int k = 1; k <= top / 2; ++k) {
        sum += w * tab[2 * k];
        w *= (mu + 2.0 * k + 2.0) * (mu + k) / ((k + 1.0) * (mu + 2.0 * k));
      }
      const double scale = GammaInc(mu + 1.0, 0.0) * std::pow(twoOverX, mu) * sum;
      for (int i = 0; i < top; ++i)
        tab[i] /= scale;
    } else {
      const double a0 = jAsymptotic(mu, x);
      const double a1 = jAsymptotic(mu + 1.0, x);
      const double scale = std::fabs(a0) > std::fabs(a1) ? tab[0] / a0 : tab[1] / a1;
      tab[0] = a0;
      tab[1] = a1;
      for (int i = 2; i < top; ++i)
        tab[i] /= scale;
    }
    // The recurrence ran from 'top' down; orders above it are negligible and stay 0.
    for (int i = top; i < kBesJTableSize; ++i)
      tab[i] = 0.0;
  }
  if (n >= 0)
    return tab[n];
  // Negative orders: J(mu - k) by the recurrence toward lower orders, stored upward.
  tab[1] = mu * twoOverX * tab[0] - tab[1];
  for (int k = 1; k <= absN - 1; ++k)
    tab[k + 1] = (mu - k) * twoOverX * tab[k] - tab[k - 1];
  return tab[absN];
}

double GammaInc(double a, double x) {
  if (x > 0.0) {
    // Upper incomplete gamma Gamma(a, x); no routine of the system reaches it.
    const bool nonPositiveInt = a <= 0.0 && a == std::floor(a);
    if (nonPositiveInt) {
      if (a < -1000.0)
        return kNaN;
      // Gamma(0, x) = E1(x), then Gamma(a, x) = (Gamma(a + 1, x) - x^a e^-x) / a downward.
      double e1;
      if (x <= 1.2) {
        double sum = 0.0, term = 1.0;
        for (int k = 1; k < 200; ++k) {
          term *= -x / k;
          sum += term / k;
          if (std::fabs(term / k) < 1e-8 * std::fabs(sum))
            break;
        }
        e1 = -0.57721566490153 - std::log(x) - sum;
      } else {
        double f = 0.0; // continued fraction of E1, 15 terms
        for (int k = 15; k >= 1; --k)
          f = k / (1.0 + k / (x + f));
        e1 = std::exp(-x) / (x + f);
      }
      double g = e1;
      for (double b = 0.0; b > a; b -= 1.0)
        g = (g - std::pow(x, b - 1.0) * std::exp(-x)) / (b - 1.0);
      return g;
    }
    if (x <= 1.2) {
      // Gamma(a) - gamma(a, x), gamma(a, x) = x^a sum (-x)^k / (k! (a + k)).
      double sum = 1.0 / a, term = 1.0;
      for (int k = 1; k < 200; ++k) {
        term *= -x / k;
        const double add = term / (a + k);
        sum += add;
        if (std::fabs(add) < 1e-8 * std::fabs(sum))
          break;
      }
      return GammaInc(a, 0.0) - std::pow(x, a) * sum;
    }
    double f = 0.0; // Legendre's continued fraction, 15 terms
    for (int k = 15; k >= 1; --k)
      f = k * (k - a) / (x + 2.0 * k + 1.0 - a - f);
    return std::exp(-x) * std::pow(x, a) / (x + 1.0 - a - f);
  }
  // Gamma(a): a is brought into [1, 2] by the recurrences; beyond these bounds Gamma overflows
  // or vanishes in double precision, and the loops would only count.
  if (a > 172.0)
    return std::numeric_limits<double>::infinity();
  if (a < -190.0)
    return 0.0;
  double factor = 1.0;
  bool divide = false;
  while (a > 2.0) {
    a -= 1.0;
    factor *= a;
  }
  while (a < 1.0) {
    factor *= a;
    a += 1.0;
    divide = true;
  }
  const double z = a - 1.0;
  const double g =
      poly({0.999999994449, -0.577214221929, 0.988993777502, -0.906423856339, 0.972412235384, -0.932820410927,
            0.824625288008, -0.598819086933, 0.320331518459, -0.107918998528, 0.016833766386},
           z);
  return divide ? g / factor : g * factor;
}

} // namespace common
