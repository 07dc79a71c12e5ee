// The full-wave solution of a slotted box's dominant mode (slot_modes.h).
#include "tools/kezline/slot_modes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>

#include "common/numeric/constants.h"

namespace slotmodes {

namespace {

using Complex = std::complex<double>;
using common::kPi;
constexpr double kLightMmGHz = 299.792458;
// A lossless guide's mode carries the power -(1/4) dR/dbeta, R the reaction of its slot fields
// (c^T K(beta) c, the admittances normalised to free space's: hence the wave impedance).
constexpr double kFreeSpaceImpedance = 376.730313668;
constexpr double kPowerPerReactionSlope = -1 / (4 * kFreeSpaceImpedance);

// A layer as a symmetric two-port between its bottom and top (currents into both ports), its
// admittances normalised to free space's: y11 = y22, y12 = y21.
struct TwoPort {
  Complex y11, y12;
};

TwoPort layerPort(double er, double kt2, double k0, double d, bool tm) {
  double ky2 = er * k0 * k0 - kt2;
  // At ky = 0 exactly the TM wave's admittance has no finite value: step aside.
  if (std::fabs(ky2) < 1e-12 * k0 * k0)
    ky2 = 1e-12 * k0 * k0;
  if (ky2 > 0) {
    const double ky = std::sqrt(ky2);
    const double y0 = tm ? er * k0 / ky : ky / k0;
    return {Complex(0, -y0 / std::tan(ky * d)), Complex(0, y0 / std::sin(ky * d))};
  }
  // Evanescent across the layer: coth and csch formed from exp(-g d), which keep their digits for
  // every thickness.
  const double g = std::sqrt(-ky2);
  const Complex y0 = tm ? Complex(0, er * k0 / g) : Complex(0, -g / k0);
  const double e = std::exp(-2 * g * d), om = -std::expm1(-2 * g * d);
  return {y0 * ((1 + e) / om), -y0 * (2 * std::exp(-g * d) / om)};
}

// At most this many layers, and so interfaces, in a box.
constexpr std::size_t kMaxLayers = 8;
using PlaneMatrix = std::array<std::array<double, kMaxLayers>, kMaxLayers>;

using InterfaceMatrix = std::array<std::array<Complex, kMaxLayers>, kMaxLayers>;

// The admittance matrix of the layers seen from every interface between them (the walls shorted),
// for one polarisation.
InterfaceMatrix interfaceAdmittances(const SlotBox &box, double kt2, double k0, bool tm) {
  const std::size_t L = box.layers.size(), n = L - 1; // interface k: the top of layer k
  InterfaceMatrix y{};
  for (std::size_t k = 0; k < L; ++k) {
    const TwoPort p = layerPort(box.layers[k].er, kt2, k0, box.layers[k].thickness, tm);
    if (k >= 1)
      y[k - 1][k - 1] += p.y11;
    if (k < n)
      y[k][k] += p.y11;
    if (k >= 1 && k < n) {
      y[k - 1][k] += p.y12;
      y[k][k - 1] += p.y12;
    }
  }
  return y;
}

// The admittance matrix of the layers seen from the slotted planes (the walls shorted, the other
// interfaces carrying no current), for one polarisation: the imaginary parts (all are imaginary).
PlaneMatrix planeAdmittances(const SlotBox &box, double kt2, double k0, bool tm) {
  const std::size_t n = box.layers.size() - 1;
  InterfaceMatrix y = interfaceAdmittances(box, kt2, k0, tm);
  // Kron's reduction of every interface without a slot.
  std::array<bool, kMaxLayers> keep{};
  for (int p : box.planes)
    keep[static_cast<std::size_t>(p)] = true;
  for (std::size_t m = 0; m < n; ++m) {
    if (keep[m])
      continue;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        if (i != m && j != m)
          y[i][j] -= y[i][m] * y[m][j] / y[m][m];
  }
  PlaneMatrix out{};
  for (std::size_t a = 0; a < box.planes.size(); ++a)
    for (std::size_t b = 0; b < box.planes.size(); ++b)
      out[a][b] = y[static_cast<std::size_t>(box.planes[a])][static_cast<std::size_t>(box.planes[b])].imag();
  return out;
}

double determinant(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  double det = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
        p = r;
    if (a[p][c] == 0)
      return 0;
    if (p != c) {
      std::swap(a[p], a[c]);
      det = -det;
    }
    det *= a[c][c];
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (std::size_t k = c; k < n; ++k)
        a[r][k] -= f * a[c][k];
    }
  }
  return det;
}

// The Galerkin system of one box at one frequency, its basis transforms computed once.
class Galerkin {
public:
  Galerkin(const SlotBox &box, double fGHz, const Settings &s)
      : box_(box), k0_(2 * kPi * fGHz / kLightMmGHz) {
    full_ = box.slot >= box.width;
    nx_ = full_ ? 1 : s.exBasis;
    nz_ = full_ ? 0 : s.ezBasis;
    const int terms = full_ ? 1
                      : s.terms > 0
                          ? s.terms
                          : static_cast<int>(std::min(20000.0, std::max(200.0, 20.0 * box.width / box.slot)));
    const double half = box.slot / 2;
    for (int n = 0; n < terms; ++n) {
      const double alpha = 2 * kPi * n / box.width;
      const double x = alpha * half;
      alpha_.push_back(alpha);
      weight_.push_back((n == 0 ? 1.0 : 2.0) / box.width);
      std::vector<double> fx, fz;
      for (int i = 0; i < nx_; ++i)
        fx.push_back(full_ ? box.width : half * kPi * (i % 2 ? -1 : 1) * std::cyl_bessel_j(2.0 * i, x));
      for (int k = 0; k < nz_; ++k)
        fz.push_back(n == 0 ? 0.0
                            : half * kPi * (2 * k + 2) * (k % 2 ? -1 : 1) *
                                  std::cyl_bessel_j(2.0 * k + 2, x) / x);
      ex_.push_back(fx);
      ez_.push_back(fz);
    }
  }

  double k0() const { return k0_; }

  double det(double beta) const { return determinant(matrix(beta)); }

  // The voltage across the first slotted plane's slot of a field with the coefficients c: the
  // integral of Ex across the slot, the zeroth Fourier term of its basis functions.
  double voltage(const std::vector<double> &c) const {
    double v = 0;
    for (int i = 0; i < nx_; ++i)
      v += c[static_cast<std::size_t>(i)] * ex_[0][static_cast<std::size_t>(i)];
    return v;
  }

  // The longitudinal current on the half of the box on one side of the slots' centre line, by
  // Ampere's law the integral of H normal to the planes along that line from wall to wall. Only
  // the waves TE to the planes have that component: kt E_TE/(k0 eta0) in each Fourier term, E_TE
  // the voltage of its transmission line, which the slot fields set at the slotted planes and
  // the rule of no current sets at the other interfaces; across a layer of thickness d the line's
  // voltage integrates to (V_bottom + V_top) tan(ky d/2)/ky.
  double current(const std::vector<double> &c, double beta) const {
    const std::size_t P = box_.planes.size(), per = static_cast<std::size_t>(nx_ + nz_);
    const std::size_t L = box_.layers.size(), n = L - 1;
    double I = 0;
    for (std::size_t t = 0; t < alpha_.size(); ++t) {
      const double a = alpha_[t], kt2 = a * a + beta * beta, kt = std::sqrt(kt2);
      std::array<double, kMaxLayers> V{};
      std::array<bool, kMaxLayers> set{};
      for (std::size_t p = 0; p < P; ++p) {
        const std::size_t first = box_.sameField ? 0 : p * per;
        double ex = 0, ez = 0;
        for (int i = 0; i < nx_; ++i)
          ex += c[first + static_cast<std::size_t>(i)] * ex_[t][static_cast<std::size_t>(i)];
        for (int k = 0; k < nz_; ++k)
          ez += c[first + static_cast<std::size_t>(nx_ + k)] * ez_[t][static_cast<std::size_t>(k)];
        const auto at = static_cast<std::size_t>(box_.planes[p]);
        V[at] = (beta * ex - a * ez) / kt;
        set[at] = true;
      }
      // The interfaces without a slot: Y_uu V_u = -Y_us V_s, by Gaussian elimination.
      const InterfaceMatrix y = interfaceAdmittances(box_, kt2, k0_, false);
      std::vector<std::size_t> free;
      for (std::size_t m = 0; m < n; ++m)
        if (!set[m])
          free.push_back(m);
      if (!free.empty()) {
        const std::size_t u = free.size();
        std::vector<std::vector<double>> A(u, std::vector<double>(u + 1, 0.0));
        for (std::size_t r = 0; r < u; ++r) {
          for (std::size_t k = 0; k < u; ++k)
            A[r][k] = y[free[r]][free[k]].imag();
          for (std::size_t m = 0; m < n; ++m)
            if (set[m])
              A[r][u] -= y[free[r]][m].imag() * V[m];
        }
        for (std::size_t col = 0; col < u; ++col) {
          std::size_t piv = col;
          for (std::size_t r = col + 1; r < u; ++r)
            if (std::fabs(A[r][col]) > std::fabs(A[piv][col]))
              piv = r;
          std::swap(A[piv], A[col]);
          for (std::size_t r = col + 1; r < u; ++r) {
            const double f = A[r][col] / A[col][col];
            for (std::size_t k = col; k <= u; ++k)
              A[r][k] -= f * A[col][k];
          }
        }
        for (std::size_t r = u; r-- > 0;) {
          double v = A[r][u];
          for (std::size_t k = r + 1; k < u; ++k)
            v -= A[r][k] * V[free[k]];
          V[free[r]] = v / A[r][r];
        }
      }
      double s = 0;
      for (std::size_t k = 0; k < L; ++k) {
        const double Va = k == 0 ? 0.0 : V[k - 1], Vb = k == n ? 0.0 : V[k];
        const double d = box_.layers[k].thickness, ky2 = box_.layers[k].er * k0_ * k0_ - kt2;
        double across = d / 2;
        if (ky2 > 1e-12 * k0_ * k0_)
          across = std::tan(std::sqrt(ky2) * d / 2) / std::sqrt(ky2);
        else if (ky2 < -1e-12 * k0_ * k0_)
          across = std::tanh(std::sqrt(-ky2) * d / 2) / std::sqrt(-ky2);
        s += (Va + Vb) * across;
      }
      I += weight_[t] * kt * s / (k0_ * kFreeSpaceImpedance);
    }
    return I;
  }

  // The Galerkin matrix at beta: the reaction of basis function i's field on function j's, per
  // plane; the currents that no slot may carry.
  std::vector<std::vector<double>> matrix(double beta) const {
    const std::size_t P = box_.planes.size(), per = static_cast<std::size_t>(nx_ + nz_);
    std::vector<std::vector<double>> K(P * per, std::vector<double>(P * per, 0.0));
    for (std::size_t n = 0; n < alpha_.size(); ++n) {
      const double a = alpha_[n], kt2 = a * a + beta * beta;
      const auto yTM = planeAdmittances(box_, kt2, k0_, true), yTE = planeAdmittances(box_, kt2, k0_, false);
      for (std::size_t p = 0; p < P; ++p)
        for (std::size_t q = 0; q < P; ++q) {
          const double m = yTM[p][q], e = yTE[p][q];
          const double gxx = (a * a * m + beta * beta * e) / kt2, gxz = a * beta * (m - e) / kt2,
                       gzz = (beta * beta * m + a * a * e) / kt2;
          const double w = weight_[n];
          for (int i = 0; i < nx_ + nz_; ++i)
            for (int j = 0; j < nx_ + nz_; ++j) {
              const bool xi = i < nx_, xj = j < nx_;
              const double fi =
                  xi ? ex_[n][static_cast<std::size_t>(i)] : ez_[n][static_cast<std::size_t>(i - nx_)];
              const double fj =
                  xj ? ex_[n][static_cast<std::size_t>(j)] : ez_[n][static_cast<std::size_t>(j - nx_)];
              const double g = xi && xj ? gxx : (!xi && !xj ? gzz : gxz);
              K[p * per + static_cast<std::size_t>(i)][q * per + static_cast<std::size_t>(j)] +=
                  w * fi * g * fj;
            }
        }
    }
    if (!box_.sameField || P == 1)
      return K;
    // One field in every slot: the system folded onto the first plane's functions.
    std::vector<std::vector<double>> F(per, std::vector<double>(per, 0.0));
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t q = 0; q < P; ++q)
        for (std::size_t i = 0; i < per; ++i)
          for (std::size_t j = 0; j < per; ++j)
            F[i][j] += K[p * per + i][q * per + j];
    return F;
  }

private:
  const SlotBox &box_;
  double k0_;
  bool full_ = false;
  int nx_ = 1, nz_ = 0;
  std::vector<double> alpha_, weight_;
  std::vector<std::vector<double>> ex_, ez_;
};

} // namespace

namespace {

// The voltage at the top of a stack of layers (first up to last, exclusive) shorted at its bottom
// and driven there with unit current, for one polarisation and the transverse wave number kt:
// zero where the stack, shorted at its top too, resonates. Formed with sin(ky d)/ky and cos(ky d)
// (sinh and cosh where the wave decays across a layer), it is free of poles in kt^2.
double shortedStackVoltage(const std::vector<Layer> &layers, std::size_t first, std::size_t last, double kt2,
                           double k0, bool tm) {
  double v = 0, i = 1;
  for (std::size_t k = first; k < last; ++k) {
    const double er = layers[k].er, d = layers[k].thickness, ky2 = er * k0 * k0 - kt2;
    double c = 1, s = d; // cos(ky d), sin(ky d)/ky
    if (ky2 > 0) {
      const double ky = std::sqrt(ky2);
      c = std::cos(ky * d);
      s = std::sin(ky * d) / ky;
    } else if (ky2 < 0) {
      const double g = std::sqrt(-ky2);
      c = std::cosh(g * d);
      s = std::sinh(g * d) / g;
    }
    // The line's chain matrix with the voltage taken imaginary: sin/y0 and y0 sin, y0 = ky/k0
    // (TE) or er k0/ky (TM).
    const double series = tm ? ky2 * s / (er * k0) : k0 * s, shunt = tm ? er * k0 * s : ky2 * s / k0;
    const double vNext = c * v + series * i;
    i = c * i - shunt * v;
    v = vNext;
  }
  return v;
}

// The poles of the box's determinant as s = beta/k0, below sqrt(top): the modes of the box with
// its slots closed, each region between two metal planes (walls or slotted planes) resonating
// across its height at kt, with alpha_n = 2 pi n/width across the box: beta^2 = kt^2 - alpha_n^2.
// Between two values of a grid a root may lie so close to a pole that the determinant has the
// same sign at both; the scan parts them at every pole.
std::vector<double> determinantPoles(const SlotBox &box, double k0, double top) {
  constexpr int kSteps = 4000;
  std::vector<std::size_t> cuts{0};
  for (int p : box.planes)
    cuts.push_back(static_cast<std::size_t>(p) + 1);
  cuts.push_back(box.layers.size());
  std::sort(cuts.begin(), cuts.end());
  const double most = top * k0 * k0;
  std::vector<double> resonances;
  for (std::size_t r = 0; r + 1 < cuts.size(); ++r) {
    if (cuts[r] == cuts[r + 1])
      continue;
    for (bool tm : {false, true}) {
      const auto v = [&](double kt2) {
        return shortedStackVoltage(box.layers, cuts[r], cuts[r + 1], kt2, k0, tm);
      };
      double hi = most, vHi = v(hi);
      for (int i = 1; i <= kSteps; ++i) {
        double lo = most * (1 - static_cast<double>(i) / kSteps), vLo = v(lo);
        if (!std::isfinite(vLo) || !std::isfinite(vHi) || (vLo < 0) == (vHi < 0)) {
          hi = lo;
          vHi = vLo;
          continue;
        }
        const double below = lo;
        double up = hi;
        for (int k = 0; k < 100 && up - lo > 1e-15 * most; ++k) {
          const double mid = (lo + up) / 2, vm = v(mid);
          if ((vm < 0) == (vLo < 0)) {
            lo = mid;
            vLo = vm;
          } else {
            up = mid;
          }
        }
        resonances.push_back((lo + up) / 2);
        hi = below;
        vHi = v(below);
      }
    }
  }
  std::vector<double> poles;
  for (const double kt2 : resonances)
    for (int n = 0;; ++n) {
      const double alpha = 2 * kPi * n / box.width, beta2 = kt2 - alpha * alpha;
      if (!(beta2 > 0))
        break;
      poles.push_back(std::sqrt(beta2) / k0);
    }
  return poles;
}

// The root s = sqrt(keff) of the dominant mode: from the largest permittivity down, the first
// change of sign of the determinant that is a root, not a pole (where the determinant grows
// without bound as the bracket closes); NaN when there is none. The grid takes in values just
// above and below every pole of the determinant.
double dominantRoot(const Galerkin &g, const SlotBox &box) {
  double top = 1;
  for (const Layer &l : box.layers)
    top = std::max(top, l.er);
  constexpr int kSteps = 400;
  constexpr double kBesidePole = 1e-8;
  const double sTop = std::sqrt(top) * (1 - 1e-9), sBottom = 1e-6;
  std::vector<double> grid;
  for (int i = 1; i <= kSteps; ++i)
    grid.push_back(std::sqrt(top) * (1 - static_cast<double>(i) / kSteps) + sBottom);
  for (const double pole : determinantPoles(box, g.k0(), top))
    for (const double s : {pole * (1 + kBesidePole), pole * (1 - kBesidePole)})
      if (s < sTop && s > sBottom)
        grid.push_back(s);
  std::sort(grid.begin(), grid.end(), std::greater<>());
  const auto betaAt = [&](double s) { return g.k0() * s; };
  double sHigh = sTop, dHigh = g.det(betaAt(sHigh));
  for (const double sLow : grid) {
    const double dLow = g.det(betaAt(sLow));
    if ((dLow < 0) != (dHigh < 0)) {
      double lo = sLow, hi = sHigh, dl = dLow, dh = dHigh;
      for (int k = 0; k < 60 && hi - lo > 1e-13; ++k) {
        const double mid = (lo + hi) / 2, dm = g.det(betaAt(mid));
        if ((dm < 0) == (dl < 0)) {
          lo = mid;
          dl = dm;
        } else {
          hi = mid;
          dh = dm;
        }
      }
      if (std::max(std::fabs(dl), std::fabs(dh)) <= std::max(std::fabs(dLow), std::fabs(dHigh)))
        return (lo + hi) / 2;
    }
    sHigh = sLow;
    dHigh = dLow;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

// The slot field's coefficients at a root: the null vector of the Galerkin matrix, its first
// coefficient 1 (the others from the remaining rows by Gaussian elimination).
std::vector<double> nullVector(std::vector<std::vector<double>> K) {
  const std::size_t n = K.size();
  std::vector<double> c(n, 0.0);
  c[0] = 1;
  if (n == 1)
    return c;
  const std::size_t m = n - 1;
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t k = 0; k < m; ++k)
      a[r][k] = K[r + 1][k + 1];
    a[r][m] = -K[r + 1][0];
  }
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t p = col;
    for (std::size_t r = col + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[p][col]))
        p = r;
    std::swap(a[p], a[col]);
    for (std::size_t r = col + 1; r < m; ++r) {
      const double f = a[r][col] / a[col][col];
      for (std::size_t k = col; k <= m; ++k)
        a[r][k] -= f * a[col][k];
    }
  }
  for (std::size_t r = m; r-- > 0;) {
    double v = a[r][m];
    for (std::size_t k = r + 1; k < m; ++k)
      v -= a[r][k] * c[k + 1];
    c[r + 1] = v / a[r][r];
  }
  return c;
}

double reaction(const Galerkin &g, const std::vector<double> &c, double beta) {
  const auto K = g.matrix(beta);
  double r = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t j = 0; j < c.size(); ++j)
      r += c[i] * K[i][j] * c[j];
  return r;
}

} // namespace

double DominantKeff(const SlotBox &box, double fGHz, const Settings &settings) {
  const Galerkin g(box, fGHz, settings);
  const double s = dominantRoot(g, box);
  return s * s;
}

std::vector<double> Determinants(const SlotBox &box, double fGHz, const std::vector<double> &keffs,
                                 const Settings &settings) {
  const Galerkin g(box, fGHz, settings);
  std::vector<double> d;
  for (const double keff : keffs)
    d.push_back(g.det(g.k0() * std::sqrt(keff)));
  return d;
}

DominantMode Dominant(const SlotBox &box, double fGHz, const Settings &settings) {
  const Galerkin g(box, fGHz, settings);
  const double s = dominantRoot(g, box);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  DominantMode mode{s * s, kNaN, kNaN, kNaN};
  if (std::isnan(s))
    return mode;
  const double beta = g.k0() * s;
  const std::vector<double> c = nullVector(g.matrix(beta));
  const double v = g.voltage(c), h = beta * 1e-5;
  const double dR = (reaction(g, c, beta + h) - reaction(g, c, beta - h)) / (2 * h);
  const double power = kPowerPerReactionSlope * dR, I = std::fabs(g.current(c, beta));
  mode.Z = v * v / (2 * power);
  mode.Zvi = std::fabs(v) / I;
  mode.Zpi = 2 * power / (I * I);
  return mode;
}

} // namespace slotmodes
