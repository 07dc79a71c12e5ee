// Elliptic (Cauer) filter elements: ideal matched two-ports designed from ripple, attenuation and
// band edges, with the minimum-phase elliptic transfer function's magnitude and full angle.
#include "engine/elements/elliptic_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/elliptic.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/poly_roots.h"
#include "engine/input/elements/element_types.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

constexpr int32_t kMaxOrder = 41; // 20 zeros

double completeK(double k) {
  double result = 0.0;
  int32_t flag = 0;
  common::EllipKAgm(result, k, flag);
  return result;
}

// Coefficients (lowest first) of the product of the polynomial by (y - r).
std::vector<double> timesRoot(const std::vector<double> &p, double r) {
  std::vector<double> q(p.size() + 1, 0.0);
  for (size_t i = 0; i < p.size(); ++i) {
    q[i + 1] += p[i];
    q[i] -= r * p[i];
  }
  return q;
}

std::vector<double> square(const std::vector<double> &p) {
  std::vector<double> q(2 * p.size() - 1, 0.0);
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = 0; j < p.size(); ++j)
      q[i + j] += p[i] * p[j];
  return q;
}

// The elliptic elements report under the keyword the dispatcher registered.
std::string_view keyword() { return ElementKeyword(common::currentElement().ElmType); }

// The refusal of a parameter.
void refuse(std::string_view name) { reportElementError(keyword(), mk::kElmParOutOfRange, name); }

} // namespace

bool designElliptic(double amax, double amin, double k, EllipticDesign &d, int32_t &key) {
  d = EllipticDesign{};
  d.k = k;
  d.eps2 = std::pow(10.0, amax / 10.0) - 1.0;
  const double k1 = std::sqrt(d.eps2 / (std::pow(10.0, amin / 10.0) - 1.0));
  const double kk = completeK(k), kkp = completeK(std::sqrt(1.0 - k * k));
  const double k1k = completeK(k1), k1p = completeK(std::sqrt(1.0 - k1 * k1));
  const double ratio = kk * k1p / (kkp * k1k);
  if (!(ratio < kMaxOrder)) {
    key = mk::kFilterOrder;
    return false;
  }
  d.n = static_cast<int32_t>(ratio) + 1;
  const int32_t m = d.n / 2;
  const bool odd = d.n - 2 * m == 1;
  for (int32_t i = 1; i <= m; ++i) {
    const double u = kk * (odd ? 2.0 * i : 2.0 * i - 1.0) / d.n;
    const double si = common::JacSn(u, k);
    d.s.push_back(si);
    d.w.push_back(1.0 / (k * si));
    d.h *= (1.0 - si * si) / (1.0 - d.w.back() * d.w.back());
  }
  // Poles: the left-half-plane roots of A(X)^2 + eps^2 B(X)^2 with X = s/j, in Y = X^2:
  // (h prod (Y - W^2))^2 + eps^2 Y^(n - 2m) prod (Y - s^2)^2.
  std::vector<double> a{d.h}, b{1.0};
  for (int32_t i = 0; i < m; ++i) {
    a = timesRoot(a, d.w[static_cast<size_t>(i)] * d.w[static_cast<size_t>(i)]);
    b = timesRoot(b, d.s[static_cast<size_t>(i)] * d.s[static_cast<size_t>(i)]);
  }
  std::vector<double> p = square(a), q = square(b);
  if (odd)
    q.insert(q.begin(), 0.0);
  p.resize(std::max(p.size(), q.size()), 0.0);
  for (size_t i = 0; i < q.size(); ++i)
    p[i] += d.eps2 * q[i];
  std::vector<Cplx> ys;
  if (!polynomialRoots(p, ys)) {
    key = mk::kElmNoConvergence;
    return false;
  }
  for (const Cplx &y : ys) {
    Cplx s = Cplx(0.0, 1.0) * std::sqrt(y);
    if (s.real() > 0.0)
      s = -s;
    d.poles.push_back(s);
  }
  return true;
}

double ellipticR(const EllipticDesign &d, double x) {
  double r = d.n % 2 == 1 ? x : 1.0;
  for (size_t i = 0; i < d.s.size(); ++i)
    r *= (x * x - d.s[i] * d.s[i]) / (x * x - d.w[i] * d.w[i]);
  return r / d.h;
}

namespace {

enum Kind { kLow, kHigh, kPass, kReject };

void elliptic(Kind kind) {
  const auto &e = common::currentElement();
  const double amax = par(1), amin = par(2);
  if (!(amax > 0.0))
    return refuse("AMAX");
  if (!(amin > amax))
    return refuse("AMIN");
  double k = 0.0, fc = 0.0, f0sq = 0.0, band = 0.0;
  if (kind == kLow || kind == kHigh) {
    fc = par(3);
    const double fs = par(4);
    if (!(fc > 0.0 && fc < fs))
      return refuse("FC");
    k = fc / fs;
  } else {
    double fl = par(3), fa = par(4), fb = par(5), fh = par(6);
    if (!(fl > 0.0 && fa > 0.0 && fb > fa))
      return refuse("FA");
    if (!(fh - fl > fb - fa))
      return refuse("FH");
    // Geometric symmetry of the edges about the centre.
    const double pp = std::sqrt(fl * fa * fb * fh);
    if (fh * fl <= fa * fb) {
      fa = pp / fb;
      fl = fb * fa / fh;
    } else {
      fb = pp / fa;
      fh = fb * fa / fl;
    }
    band = fb - fa;
    f0sq = fa * fb;
    k = band / (fh - fl);
    if (!(k > 0.0 && k < 1.0))
      return refuse("FH");
  }
  // A sweep evaluates one design at many frequencies: the last design is kept.
  static EllipticDesign d;
  static std::array<double, 3> designedFor{-1.0, -1.0, -1.0};
  const std::array<double, 3> wanted{amax, amin, k};
  if (wanted != designedFor) {
    int32_t key = 0;
    designedFor = {-1.0, -1.0, -1.0};
    if (!designElliptic(amax, amin, k, d, key))
      return key == mk::kFilterOrder ? reportElementError(keyword(), key)
                                     : reportElementError(keyword(), key, keyword());
    designedFor = wanted;
  }
  double f = e.ElmFreqD;
  if (kind != kLow && f < 1e-8)
    f = 1e-8;
  double x = 0.0;
  bool stop = false; // the band-reject centre: full stop-band loss
  switch (kind) {
  case kLow:
    x = f / fc;
    break;
  case kHigh:
    x = fc / f;
    break;
  case kPass:
    x = (f * f - f0sq) / (f * band);
    break;
  default:
    stop = f * f == f0sq;
    x = stop ? 0.0 : f * band / (f * f - f0sq);
    break;
  }
  double t = 0.0, phi = 0.0;
  if (!stop) {
    const double r = ellipticR(d, x);
    t = std::isfinite(r) ? 1.0 / std::sqrt(1.0 + d.eps2 * r * r) : 0.0;
    // The full angle of H: the zeros' real factors and every left-half-plane pole.
    for (double wi : d.w)
      phi += wi * wi - x * x < 0.0 ? common::kPi : 0.0;
    for (const Cplx &p : d.poles)
      phi -= std::arg(Cplx(0.0, x) - p);
  }
  idealFilterOut(t, phi, std::max(std::abs(1.0 - t * t), 1e-30));
}

} // namespace

void ELLPF() { elliptic(kLow); }
void ELHPF() { elliptic(kHigh); }
void ELBPF() { elliptic(kPass); }
void ELBRF() { elliptic(kReject); }

} // namespace qjeng
