// Partial capacitances of the edge-coupled coplanar pair.
//
// Each layer of height H above (or below) the strip plane is mapped onto the upper half plane by
// zeta = cosh(pi z / H), z measured from the symmetry plane of the pair (the map of the layered
// coplanar lines of Veyres and Fouad Hanna, 1980, and Ghione and Naldi, 1987). The strip plane
// goes to [1, inf), the symmetry plane to [-1, 1] and the far side of the layer to (-inf, -1].
// A two-conductor problem on the real axis, conductors [p1, p2] and [p3, p4] in cyclic order, has
// C/eps = K(k)/K(k') with k^2 the cross ratio (p2-p1)(p4-p3)/((p3-p1)(p4-p2)) (the standard
// elliptic-integral result for two collinear conductors, e.g. Simons, Coplanar Waveguide Circuits,
// Components, and Systems, ch. 2). It holds for every layer except the open layer of the
// partial-capacitance method in the odd mode, where the grounded symmetry plane and the outer
// ground are separated by the magnetic wall: there the Schwarz-Christoffel derivative
// (zeta - q) / sqrt(prod(zeta - p_i)) with the zero q placed so that both grounds keep one
// potential maps the layer onto a parallel-plate region, and C/eps is the flux from the strip over
// the potential step across the gap.
//
// All differences of mapped points are taken in logarithms of sinh and cosh of the original
// coordinates u = pi x / H, so that wide strips over thin layers neither overflow nor cancel.
#include "engine/elements/coplanar_pair.h"

#include <array>
#include <cmath>
#include <limits>

#include "common/numeric/constants.h"
#include "common/special/quadrature.h"

namespace qjeng::coplanar {

namespace {

using common::kHalfPi;
using common::kPi;

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLn4 = 1.38629436111989061883;
constexpr double kEta0 = 376.730313668; // free-space wave impedance, ohm
constexpr int kAgmMaxSteps = 40;
constexpr double kSmallModulus = 1e-9; // below it K(k) = pi/2 and K(k') = ln(4/k) to double precision
constexpr int kGradedLevels = 18;      // halvings of the panels towards an edge singularity
constexpr double kPanelWidth = 1.0;    // widest quadrature panel in u = pi x / H
constexpr double kTopReach = 90.0;     // the far wall's integrand has fallen by e^-45 beyond c + this

double logSinh(double x) {
  return x < 20.0 ? std::log(std::sinh(x)) : x - kLn2 + std::log1p(-std::exp(-2.0 * x));
}
double logCosh(double x) {
  const double ax = std::abs(x);
  return ax - kLn2 + std::log1p(std::exp(-2.0 * ax));
}

// A mapped point: cosh(u) of a point of the strip plane, -1 (where the symmetry plane meets the
// far side of the layer) or infinity.
struct Pt {
  enum Kind { coshU, minusOne, infinity } kind = coshU;
  double u = 0.0;
};

// log |P - Q| for two distinct finite mapped points.
double logGap(const Pt &p, const Pt &q) {
  if (p.kind == Pt::minusOne)
    return kLn2 + 2.0 * logCosh(q.u / 2.0); // cosh u + 1
  if (q.kind == Pt::minusOne)
    return kLn2 + 2.0 * logCosh(p.u / 2.0);
  return kLn2 + logSinh((p.u + q.u) / 2.0) + logSinh(std::abs(p.u - q.u) / 2.0);
}

// Arithmetic-geometric mean of 1 and x (0 < x <= 1), bounded.
bool agm(double x, double &m) {
  double a = 1.0, b = x;
  for (int step = 0; step < kAgmMaxSteps; ++step) {
    if (std::abs(a - b) <= 1e-15 * a) {
      m = a;
      return true;
    }
    const double an = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = an;
  }
  return false;
}

// K(k)/K(k') from log k and log k', both taken from the cross ratio so that neither modulus is
// found by cancellation. K(k) = pi / (2 agm(1, k')), hence K(k)/K(k') = agm(1, k)/agm(1, k').
Status ellipticRatio(double logK, double logKp, double &ratio) {
  if (logK < std::log(kSmallModulus)) {
    ratio = kHalfPi / (kLn4 - logK);
    return Status::ok;
  }
  if (logKp < std::log(kSmallModulus)) {
    ratio = (kLn4 - logKp) / kHalfPi;
    return Status::ok;
  }
  double mk = 0.0, mkp = 0.0;
  if (!agm(std::exp(logK), mk) || !agm(std::exp(logKp), mkp))
    return Status::noConvergence;
  ratio = mk / mkp;
  return Status::ok;
}

// C/eps between the conductors [p1, p2] and [p3, p4] (cyclic order on the real axis).
Status twoConductors(const Pt &p1, const Pt &p2, const Pt &p3, const Pt &p4, double &ratio) {
  // An infinite point appears once above and once below the fraction bar: its factors cancel.
  auto term = [](const Pt &p, const Pt &q) {
    return p.kind == Pt::infinity || q.kind == Pt::infinity ? 0.0 : logGap(p, q);
  };
  const double denominator = term(p3, p1) + term(p4, p2);
  const double logK2 = term(p2, p1) + term(p4, p3) - denominator;
  const double logKp2 = term(p3, p2) + term(p4, p1) - denominator;
  return ellipticRatio(0.5 * logK2, 0.5 * logKp2, ratio);
}

const common::GaussRule *gaussRule() {
  static common::GaussRule rule;
  static const bool ready = common::GaussLegendre16(rule);
  return ready ? &rule : nullptr;
}

// Sum of the Gauss-Legendre rule over [lo, hi] split into `refine` equal panels.
template <class F> double panel(const common::GaussRule &rule, F &&f, double lo, double hi, int refine) {
  double sum = 0.0;
  const double step = (hi - lo) / refine;
  for (int r = 0; r < refine; ++r) {
    const double mid = lo + (r + 0.5) * step, half = 0.5 * step;
    for (int i = 0; i < common::kGaussPoints; ++i)
      sum += half * rule.w[static_cast<size_t>(i)] * f(mid + half * rule.x[static_cast<size_t>(i)]);
  }
  return sum;
}

// Integral of f over [lo, hi] in panels no wider than kPanelWidth.
template <class F> double uniform(const common::GaussRule &rule, F &&f, double lo, double hi, int refine) {
  if (!(hi > lo))
    return 0.0;
  const int n = static_cast<int>(std::ceil((hi - lo) / kPanelWidth));
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += panel(rule, f, lo + (hi - lo) * i / n, lo + (hi - lo) * (i + 1) / n, refine);
  return sum;
}

// Integral over the piece of length len next to an inverse-square-root singularity at e, on the
// side sgn (+1: above e). With u = e + sgn tau^2 the singularity disappears; the panels halve
// towards tau = 0 so that further branch points just beyond e are resolved. f takes u and the
// exact distance |u - e|.
template <class F>
double nearEdge(const common::GaussRule &rule, F &&f, double e, double sgn, double len, int refine) {
  const double T = std::sqrt(len);
  auto g = [&](double tau) { return 2.0 * tau * f(e + sgn * tau * tau, tau * tau); };
  double sum = panel(rule, g, 0.0, T * std::ldexp(1.0, -kGradedLevels), refine);
  for (int k = kGradedLevels; k > 0; --k)
    sum += panel(rule, g, T * std::ldexp(1.0, -k), T * std::ldexp(1.0, 1 - k), refine);
  return sum;
}

// The odd-mode open layer. Branch points on the strip plane at u_a, u_b, u_c (the others, -1 and 1,
// cancel against the map's own derivative).
class OpenOdd {
public:
  OpenOdd(const HalfPair &p, double H, int refine, const common::GaussRule &rule)
      : rule_(rule), refine_(refine), u_{kPi * p.a / H, kPi * p.b / H, kPi * p.c / H} {}

  bool solve(OpenOddSolution &out) {
    // The far side of the layer, zeta = -cosh u: the zero q that makes the potential step along it
    // vanish (both grounds at one potential). Linear in q.
    auto top = [&](double u) {
      double s = 0.0;
      for (double ui : u_)
        s += kLn2 + logCosh((u + ui) / 2.0) + logCosh((u - ui) / 2.0);
      return -0.5 * s;
    };
    const double reach = u_[2] + kTopReach;
    const double j0 = uniform(
        rule_, [&](double u) { return std::exp(top(u)); }, 0.0, reach, refine_);
    const double j1 = uniform(
        rule_, [&](double u) { return std::exp(logCosh(u) + top(u)); }, 0.0, reach, refine_);
    q_ = -j1 / j0;
    out.q = q_;
    out.gapV = segment(0.0, u_[0], -1, 0);
    out.charge = segment(u_[0], u_[1], 0, 1);
    out.slotV = segment(u_[1], u_[2], 1, 2);
    return std::isfinite(out.q) && std::isfinite(out.gapV) && std::isfinite(out.charge) && out.gapV > 0.0 &&
           out.charge > 0.0;
  }

private:
  // log of |zeta - q| / sqrt(prod |zeta - cosh u_i|) on the strip plane, zeta = cosh u; for the
  // branch point `end` the distance d = |u - u_end| is given exactly.
  double logIntegrand(double u, int end, double d) const {
    const double lc = logCosh(u);
    double s = lc + std::log1p(-q_ * std::exp(-lc)); // cosh u - q, q < -1
    for (int i = 0; i < 3; ++i) {
      const double diff = i == end ? d : std::abs(u - u_[static_cast<size_t>(i)]);
      s -= 0.5 * (kLn2 + logSinh((u + u_[static_cast<size_t>(i)]) / 2.0) + logSinh(diff / 2.0));
    }
    return s;
  }

  // Integral over [lo, hi] of the strip-plane integrand; lo is the branch point u_{endLo} unless
  // endLo < 0, hi the branch point u_{endHi}.
  double segment(double lo, double hi, int endLo, int endHi) const {
    const bool singLo = endLo >= 0;
    const double len = std::min(1.0, singLo ? 0.5 * (hi - lo) : hi - lo);
    double sum = nearEdge(
        rule_, [&](double u, double d) { return std::exp(logIntegrand(u, endHi, d)); }, hi, -1.0, len,
        refine_);
    double inner = hi - len;
    if (singLo) {
      sum += nearEdge(
          rule_, [&](double u, double d) { return std::exp(logIntegrand(u, endLo, d)); }, lo, 1.0, len,
          refine_);
      sum += uniform(
          rule_, [&](double u) { return std::exp(logIntegrand(u, -1, 0.0)); }, lo + len, inner, refine_);
    } else {
      sum += uniform(
          rule_, [&](double u) { return std::exp(logIntegrand(u, -1, 0.0)); }, lo, inner, refine_);
    }
    return sum;
  }

  const common::GaussRule &rule_;
  int refine_;
  std::array<double, 3> u_;
  double q_ = -1.0;
};

} // namespace

Status openOddSolution(const HalfPair &p, double H, int refine, OpenOddSolution &out) {
  const common::GaussRule *rule = gaussRule();
  if (rule == nullptr)
    return Status::noConvergence;
  OpenOdd layer(p, H, refine < 1 ? 1 : refine, *rule);
  return layer.solve(out) ? Status::ok : Status::noConvergence;
}

Status layerRatio(const HalfPair &p, double H, Top top, Mode mode, double &ratio, int refine) {
  const Pt A{Pt::coshU, kPi * p.a / H}, B{Pt::coshU, kPi * p.b / H}, C{Pt::coshU, kPi * p.c / H};
  const Pt plusOne{Pt::coshU, 0.0}, minusOne{Pt::minusOne, 0.0}, inf{Pt::infinity, 0.0};
  if (top == Top::ground) // the ground runs from c through the far side (and the odd wall) back
    return twoConductors(A, B, C, mode == Mode::even ? minusOne : plusOne, ratio);
  if (mode == Mode::even) // magnetic walls all round but the outer ground
    return twoConductors(A, B, C, inf, ratio);
  OpenOddSolution sol;
  const Status st = openOddSolution(p, H, refine, sol);
  if (st == Status::ok)
    ratio = sol.charge / sol.gapV;
  return st;
}

Status symmetricModes(const Geometry &geo, Modes &out, int refine) {
  const HalfPair p{0.5 * geo.s, 0.5 * geo.s + geo.w, 0.5 * geo.s + geo.w + geo.g};
  std::array<double, 2> z{}, ee{};
  for (int m = 0; m < 2; ++m) {
    const Mode mode = m == 0 ? Mode::even : Mode::odd;
    double up = 0.0, sub = 0.0;
    Status st = layerRatio(p, geo.cover - geo.t, Top::ground, mode, up, refine);
    // The side walls of thick strips face each other across the slot (and, in the odd mode, the
    // symmetry plane across half the gap) as parallel plates in air.
    const double walls = geo.t / geo.g + (mode == Mode::odd ? geo.t / p.a : 0.0);
    double air = 0.0, dielectric = 0.0;
    if (geo.backed) {
      if (st == Status::ok)
        st = layerRatio(p, geo.h, Top::ground, mode, sub, refine);
      air = up + sub + walls;
      dielectric = up + geo.er * sub + walls;
    } else {
      // Below the strips: air down to the lower shield, plus the substrate's excess permittivity
      // in a layer of height h closed by a magnetic wall.
      double low = 0.0;
      if (st == Status::ok)
        st = layerRatio(p, geo.h + geo.below, Top::ground, mode, low, refine);
      if (st == Status::ok && geo.er != 1.0)
        st = layerRatio(p, geo.h, Top::open, mode, sub, refine);
      air = up + low + walls;
      dielectric = air + (geo.er - 1.0) * sub;
    }
    if (st != Status::ok)
      return st;
    ee[static_cast<size_t>(m)] = dielectric / air;
    z[static_cast<size_t>(m)] = kEta0 / std::sqrt(dielectric * air);
    if (!std::isfinite(z[static_cast<size_t>(m)]) || !(z[static_cast<size_t>(m)] > 0.0) ||
        !std::isfinite(ee[static_cast<size_t>(m)]))
      return Status::noConvergence;
  }
  out = Modes{z[0], z[1], ee[0], ee[1]};
  return Status::ok;
}

} // namespace qjeng::coplanar
