// Complete elliptic integrals, the ratio K/K' and the Jacobian sn by Landen's descent.
#include "common/special/elliptic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"

namespace common {

namespace {

// Modulus above which K is taken from its logarithmic limit 0.5*ln(16/(1 - k^2)).
constexpr double kLogLimitK = 0.99999;
// Result of the AGM and the general integral when k >= 1 (K is infinite there).
constexpr double kInfiniteK = 1e37;
// Ratio b/a of the Gauss transformation at which one last arithmetic mean suffices.
constexpr double kAgmRatioDone = 0.9999;
// A modulus below this leaves sn(v, k) = sin(v) within the accuracy wanted.
constexpr double kLandenStop = 1e-8;

// The logarithmic form for k near 1 and the three-term fit elsewhere.
double ellipKFit(double k, bool logBranch) {
  const double m1 = 1.0 - k * k;
  if (logBranch)
    return 0.5 * std::log(16.0 / m1);
  return (1.3862944 + 0.1119723 * m1 + 0.0725296 * m1 * m1) +
         (0.5 + 0.1213478 * m1 + 0.0288729 * m1 * m1) * std::log(1.0 / m1);
}

// Linear interpolation in a 101-entry table at c = 100*k, 0 <= k < 1.
double tableAt(const std::array<double, kEllipTableSize> &table, double k) {
  const double c = 100.0 * k;
  const int i = static_cast<int>(c);
  return table[i] + (table[i + 1] - table[i]) * (c - i);
}

// Next modulus of the descending Landen transformation, (1 - k')/(1 + k') written without
// the cancellation of 1 - k' for a small modulus.
double nextLanden(double k) {
  const double kp = std::sqrt((1.0 + k) * (1.0 - k));
  return k * k / ((1.0 + kp) * (1.0 + kp));
}

// tanh u as (1 - e)/(1 + e), e = exp(-2|u|), which cannot overflow.
double tanhByExp(double u) {
  const double e = std::exp(-2.0 * std::fabs(u));
  return std::copysign((1.0 - e) / (1.0 + e), u);
}

// Ascent from the sine at the bottom of the descent through moduli[count-1] .. moduli[0].
double landenAscent(double s, std::span<const double> moduli, int count) {
  for (int j = count - 1; j >= 0; --j)
    s = (1.0 + moduli[j]) * s / (1.0 + moduli[j] * s * s);
  return s;
}

// Descent from u: fills moduli[0..], divides v by 1 + k at each level while the next modulus is
// at least kLandenStop, then once more by one plus the last modulus formed. Returns the number of
// levels of the ascent; v is the reduced argument.
int landenDescent(double u, double k, std::span<double> moduli, double &v) {
  const int room = static_cast<int>(moduli.size());
  v = u;
  if (room < 2)
    return 0;
  moduli[0] = nextLanden(k);
  moduli[1] = nextLanden(moduli[0]);
  int m = 0;
  // Never more than room - 2 levels, so the modulus formed on the way stays inside the array.
  while (moduli[m] >= kLandenStop && m + 2 < room) {
    v /= 1.0 + moduli[m];
    ++m;
    moduli[m + 1] = nextLanden(moduli[m]);
  }
  v /= 1.0 + moduli[m + 1];
  return m;
}

// Range error of the ratio: status 157, detail 1, code 20008 and the message. The caller gets
// NaN so that a value computed from a rejected modulus cannot pass for a plausible one.
double ratioRangeError() {
  ErrorWords &ew = errorWords();
  ew.detail = 1;
  ew.code = msgkey::kEllipModulusRange;
  ew.status = 157;
  MsgRptI(msgkey::kEllipModulusRange, kSevError, kModeDeliver);
  return std::numeric_limits<double>::quiet_NaN();
}

// -expm1(-2x) = 1 - exp(-2x), exact in its digits for a small x.
double oneLessExp2(double x) { return -std::expm1(-2.0 * x); }

} // namespace

double EllipK(double k) { return ellipKFit(k, k >= kLogLimitK); }

double EllipK2(double k) {
  const double m1 = 1.0 - k * k;
  if (m1 <= 0.0)
    return 50.0;
  const double a =
      1.38629436112 + m1 * (0.09666344259 + m1 * (0.03590092383 + m1 * (0.03742563713 + m1 * 0.01451196212)));
  const double b =
      0.5 + m1 * (0.12498593597 + m1 * (0.06880248576 + m1 * (0.03328355346 + m1 * 0.00441787012)));
  return a + b * std::log(1.0 / m1);
}

double EllipKTab(double k) {
  if (!(k >= 0.0))
    return std::numeric_limits<double>::quiet_NaN(); // also NaN
  if (k > 0.99)
    return ellipKFit(k, k > kLogLimitK);
  return tableAt(EllipKTable, k);
}

double EllipETab(double k) {
  if (!(k >= 0.0))
    return std::numeric_limits<double>::quiet_NaN();
  if (k > 0.9999)
    return EllipETable[kEllipTableSize - 1];
  return tableAt(EllipETable, k);
}

int32_t EllipKAgm(double &result, double k, int32_t &flag) {
  flag = 0;
  const double q = (1.0 - k) + (1.0 - k) * k;
  if (q <= 0.0) {
    result = kInfiniteK;
    if (q < 0.0)
      flag = 1;
    return 0;
  }
  double a = 1.0;
  double b = std::sqrt(q);
  // The ratio converges quadratically; the iteration bound is only a backstop.
  for (int it = 0; it < 64 && b / a < kAgmRatioDone; ++it) {
    const double mean = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = mean;
  }
  result = kPi / (2.0 * (0.5 * (a + b)));
  return 0;
}

int32_t EllipCel(double &result, double k, double a, double b, int32_t &flag) {
  flag = 0;
  const double q = (1.0 - k) + (1.0 - k) * k;
  if (q <= 0.0) {
    if (q < 0.0)
      flag = 1;
    result = b > 0.0 ? kInfiniteK : (b < 0.0 ? -kInfiniteK : a);
    return 0;
  }
  // Gauss transformation of the general integral with p = 1: the means (g, kc) converge as in
  // the AGM while the numerator pair (a, b) and p are carried along.
  double kc = std::sqrt(q);
  double e = kc;
  double g = 1.0; // arithmetic mean
  double p = 1.0;
  for (int it = 0; it < 64; ++it) {
    const double f = a;
    a += b / p;
    const double ep = e / p;
    b = 2.0 * (b + f * ep);
    p += ep;
    const double previous = g;
    g += kc;
    if (!(kc / previous < kAgmRatioDone))
      break;
    kc = 2.0 * std::sqrt(e);
    e = kc * g;
  }
  result = (kPi / 2.0) * (b + a * g) / (g * (g + p));
  return 0;
}

double akkd(double k) {
  ErrorWords &ew = errorWords();
  ew.status = 0;
  ew.detail = 0;
  if (!(k > 0.0 && k < 1.0))
    return ratioRangeError();
  return EllipRatio(ModulusOf(k));
}

float akk(float k) {
  ErrorWords &ew = errorWords();
  ew.status = 0;
  ew.detail = 0;
  if (!(k > 0.0f && k < 1.0f))
    return static_cast<float>(ratioRangeError());
  return static_cast<float>(EllipRatio(ModulusOf(static_cast<double>(k))));
}

EllipModulus ModulusOf(double k) { return {k, std::sqrt((1.0 - k) * (1.0 + k))}; }

EllipModulus TanhModulus(double x) {
  // tanh x = (1 - e)/(1 + e) and sech x = 2 sqrt(e)/(1 + e) with e = exp(-2x).
  const double e = std::exp(-2.0 * x);
  return {oneLessExp2(x) / (1.0 + e), 2.0 * std::exp(-x) / (1.0 + e)};
}

EllipModulus SechModulus(double x) {
  const EllipModulus t = TanhModulus(x);
  return {t.kp, t.k};
}

EllipModulus TanhRatioModulus(double a, double b) {
  // k' = sqrt(sinh(b - a) sinh(b + a))/(cosh a sinh b), written with exp(-2x) terms only.
  const double ea = std::exp(-2.0 * a), eb = std::exp(-2.0 * b);
  const double k = (oneLessExp2(a) / (1.0 + ea)) / (oneLessExp2(b) / (1.0 + eb));
  const double kp =
      2.0 * std::exp(-a) * std::sqrt(oneLessExp2(b - a) * oneLessExp2(b + a)) / ((1.0 + ea) * oneLessExp2(b));
  return {k, kp};
}

EllipModulus SinhRatioModulus(double a, double b) {
  // sinh a/sinh b = exp(a - b)(1 - exp(-2a))/(1 - exp(-2b)); k' = sqrt(sinh(b - a) sinh(b + a))/sinh b.
  if (a <= 0.0)
    return {0.0, 1.0};
  const double k = std::exp(a - b) * oneLessExp2(a) / oneLessExp2(b);
  const double kp = std::sqrt(oneLessExp2(b - a) * oneLessExp2(b + a)) / oneLessExp2(b);
  return {k, kp};
}

EllipModulus TanhProductModulus(double a, double b) {
  // k' = sqrt(cosh(b - a) cosh(b + a))/(cosh a cosh b), symmetric in a and b.
  if (a > b)
    std::swap(a, b);
  const double ea = std::exp(-2.0 * a), eb = std::exp(-2.0 * b);
  const double k = (oneLessExp2(a) / (1.0 + ea)) * (oneLessExp2(b) / (1.0 + eb));
  const double kp = 2.0 * std::exp(-a) *
                    std::sqrt((1.0 + std::exp(-2.0 * (b - a))) * (1.0 + std::exp(-2.0 * (a + b)))) /
                    ((1.0 + ea) * (1.0 + eb));
  return {k, kp};
}

double Agm1(double x) {
  if (!(x > 0.0))
    return 0.0;
  double a = 1.0, b = x;
  // Quadratic convergence once a and b are close; from x = 1e-300 about 15 means are taken.
  for (int it = 0; it < 80 && a - b > 1e-15 * a; ++it) {
    const double mean = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = mean;
  }
  return 0.5 * (a + b);
}

double EllipKOf(const EllipModulus &m) {
  const double mean = Agm1(m.kp);
  return mean > 0.0 ? kPi / (2.0 * mean) : std::numeric_limits<double>::infinity();
}

double EllipKpOf(const EllipModulus &m) {
  const double mean = Agm1(m.k);
  return mean > 0.0 ? kPi / (2.0 * mean) : std::numeric_limits<double>::infinity();
}

double EllipRatio(const EllipModulus &m) {
  const double meanKp = Agm1(m.kp);
  return meanKp > 0.0 ? Agm1(m.k) / meanKp : std::numeric_limits<double>::infinity();
}

double EllipRatioLn(double k) {
  const double m = k > 1.0 ? 1.0 : k * k;
  const double kp = std::sqrt(1.0 - m);
  if (kp > 0.5) {
    const double sk = std::sqrt(k);
    return kPiFifteenDigits / std::log(2.0 * (1.0 + sk) / (1.0 - sk));
  }
  const double skp = std::sqrt(kp);
  return std::log(2.0 * (1.0 + skp) / (1.0 - skp)) / kPiFifteenDigits;
}

double JacSn(double u, double k) {
  std::array<double, kJacSnModuli> moduli{};
  if (nextLanden(k) >= 1.0)
    return tanhByExp(u); // |k| = 1
  double v = 0.0;
  const int levels = landenDescent(u, k, moduli, v);
  return landenAscent(std::sin(v), moduli, levels);
}

double JacSnInc(double u, double k, int32_t reuse, double &reduced, double &savedU, int32_t &count,
                std::span<double> moduli, double &savedReduced) {
  if (k > 0.999998)
    return tanhByExp(u);
  if (k < 0.002)
    return std::sin(u);
  if (reuse != 0 && savedU >= 1e-5) {
    // Same modulus as the saved descent: the reduced argument scales with u.
    reduced = u * savedReduced / savedU;
    const int levels = std::clamp(count - 1, 0, static_cast<int>(moduli.size()));
    return landenAscent(std::sin(reduced), moduli, levels);
  }
  savedU = u;
  const int levels = landenDescent(u, k, moduli, reduced);
  count = levels + 1;
  savedReduced = reduced;
  return landenAscent(std::sin(reduced), moduli, levels);
}

} // namespace common
