// The full-wave solution of the slotted box against exact and published truths: the empty
// rectangular waveguide's cut-off and impedances, the transcendental equations of a waveguide
// loaded with a dielectric slab on one wall and in its middle, Gupta's closed form of the open
// slot line within the 2 % it states (the box made large against the slot's field), and its own
// basis and Fourier series raised.
#include "tools/kezline/slot_modes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"

namespace {

using namespace slotmodes;
using common::kPi;
constexpr double kLightMmGHz = 299.792458;

double k0Of(double fGHz) { return 2 * kPi * fGHz / kLightMmGHz; }

// The root of f in [lo, hi] by bisection (f changes sign there).
double bisect(const std::function<double(double)> &f, double lo, double hi) {
  const bool low = f(lo) < 0;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    ((f(mid) < 0) == low ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

TEST(SlotModes, EmptyWaveguideAboveItsCutoff) {
  // The slot as wide as the box: a waveguide of height A whose field lies across the box.
  for (double f : {22.0, 30.0, 40.0}) {
    const double A = 7.112;
    const SlotBox box{3.556, {{2.0, 1.0}, {A - 2.0, 1.0}}, 3.556, {0}};
    const double exact = 1 - std::pow(kPi / (A * k0Of(f)), 2);
    EXPECT_NEAR(DominantKeff(box, f), exact, 1e-9) << f;
  }
}

TEST(SlotModes, SlabLoadedWaveguide) {
  // A slab of thickness t and permittivity er on the bottom wall of a guide of height A, its field
  // parallel to the slab: k1 cot(k1 t) + k2 cot(k2 (A - t)) = 0, k1^2 = er k0^2 - beta^2,
  // k2^2 = k0^2 - beta^2, here times sin(k1 t) sin(k2 (A - t)) so that it has no poles (sinh where
  // the field decays in the air). The dominant mode is its first root below er.
  struct Case {
    double t, A, er, f;
  };
  for (const Case c : {Case{0.5, 7.112, 2.22, 30}, Case{1.0, 7.112, 9.8, 25}, Case{0.254, 3.0, 3.0, 60}}) {
    const double k0 = k0Of(c.f), d = c.A - c.t;
    const auto equation = [&](double keff) {
      const double k1 = k0 * std::sqrt(c.er - keff), air = 1 - keff;
      if (air >= 0) {
        const double k2 = k0 * std::sqrt(air);
        return k1 * std::cos(k1 * c.t) * std::sin(k2 * d) + k2 * std::sin(k1 * c.t) * std::cos(k2 * d);
      }
      const double g = k0 * std::sqrt(-air);
      return k1 * std::cos(k1 * c.t) * std::sinh(g * d) + g * std::sin(k1 * c.t) * std::cosh(g * d);
    };
    double hi = c.er * (1 - 1e-9), lo = hi;
    while ((equation(lo) < 0) == (equation(hi) < 0) && lo > 0)
      lo -= 1e-4 * c.er;
    const double exact = bisect(equation, lo, lo + 1e-4 * c.er);
    const SlotBox box{2.0, {{c.t, c.er}, {c.A - c.t, 1.0}}, 2.0, {0}};
    EXPECT_NEAR(DominantKeff(box, c.f) / exact - 1, 0, 1e-8) << c.t << " " << c.er;
  }
}

TEST(SlotModes, OpenSlotLineAgainstGupta) {
  // lambda'/lambda0 = 0.923 - 0.448 log er + 0.2 u - (0.29 u + 0.047) log(100 h/lambda0) for
  // W/h = u from 0.02 to 0.2, and 0.987 - 0.483 log er + u (0.111 - 0.0022 er) - (0.121 + 0.094 u
  // - 0.0032 er) log(100 h/lambda0) for u from 0.2 to 1, er 9.7 to 20.
  const auto gupta = [](double u, double er, double r) {
    if (u < 0.2)
      return 0.923 - 0.448 * std::log10(er) + 0.2 * u - (0.29 * u + 0.047) * std::log10(100 * r);
    return 0.987 - 0.483 * std::log10(er) + u * (0.111 - 0.0022 * er) -
           (0.121 + 0.094 * u - 0.0032 * er) * std::log10(100 * r);
  };
  struct Case {
    double er, u, r;
  };
  for (const Case c :
       {Case{9.7, 0.5, 0.05}, Case{12.9, 0.15, 0.05}, Case{20, 1.0, 0.04}, Case{12.9, 0.5, 0.06}}) {
    const double h = 0.635, W = c.u * h, f = kLightMmGHz * c.r / h;
    // The walls 6 substrate heights from the slot, the covers 10 above and below it.
    const SlotBox box{W + 12 * h, {{10 * h, 1.0}, {h, c.er}, {10 * h, 1.0}}, W, {1}};
    const double ratio = 1 / std::sqrt(DominantKeff(box, f));
    EXPECT_NEAR(ratio / gupta(c.u, c.er, c.r) - 1, 0, 0.02) << c.er << " " << c.u << " " << c.r;
  }
}

TEST(SlotModes, ImpedanceOfTheEmptyWaveguide) {
  // The slot as wide as the box (b) in a plane y0 up a guide of height A: Ex = sin(pi y/A) /
  // sin(pi y0/A) across the box, V = b, P = (beta/(2 k0 eta0)) b (A/2) / sin^2(pi y0/A), and the
  // current on one side of the box's centre line I = (beta/(k0 eta0)) (2A/pi) / sin(pi y0/A).
  constexpr double kEta0 = 376.730313668;
  for (double y0 : {2.0, 3.556})
    for (double f : {25.0, 35.0}) {
      const double A = 7.112, b = 3.556;
      const DominantMode m = Dominant({b, {{y0, 1.0}, {A - y0, 1.0}}, b, {0}}, f);
      const double beta = k0Of(f) * std::sqrt(m.keff), s = std::sin(kPi * y0 / A);
      const double P = beta / (2 * k0Of(f) * kEta0) * b * (A / 2) / (s * s);
      const double I = beta / (k0Of(f) * kEta0) * (2 * A / kPi) / s;
      EXPECT_NEAR(m.Z / (b * b / (2 * P)) - 1, 0, 1e-6) << y0 << " " << f;
      EXPECT_NEAR(m.Zvi / (b / I) - 1, 0, 1e-6) << y0 << " " << f;
      EXPECT_NEAR(m.Zpi / (2 * P / (I * I)) - 1, 0, 1e-6) << y0 << " " << f;
    }
}

TEST(SlotModes, TiedSlotsTakeTheModeEvenAboutTheMiddle) {
  // Two slots as wide as the box on the faces of a slab in the middle of a guide of height A: the
  // mode even about the middle obeys k1 tan(k1 t/2) = k2 cot(k2 d), d = (A - t)/2, here times
  // cos(k1 t/2) sin(k2 d) (sinh where the field decays in the air).
  struct Case {
    double t, er, f;
  };
  for (const Case c : {Case{0.5, 2.22, 30}, Case{1.0, 9.8, 25}, Case{2.0, 3.0, 40}}) {
    const double A = 7.112, d = (A - c.t) / 2, k0 = k0Of(c.f);
    const auto equation = [&](double keff) {
      const double k1 = k0 * std::sqrt(c.er - keff), air = 1 - keff, x = k1 * c.t / 2;
      if (air >= 0) {
        const double k2 = k0 * std::sqrt(air);
        return k1 * std::sin(x) * std::sin(k2 * d) - k2 * std::cos(x) * std::cos(k2 * d);
      }
      const double g = k0 * std::sqrt(-air);
      return k1 * std::sin(x) * std::sinh(g * d) - g * std::cos(x) * std::cosh(g * d);
    };
    double hi = c.er * (1 - 1e-9), lo = hi;
    while ((equation(lo) < 0) == (equation(hi) < 0) && lo > 0)
      lo -= 1e-4 * c.er;
    const double exact = bisect(equation, lo, lo + 1e-4 * c.er);
    const SlotBox box{2.0, {{d, 1.0}, {c.t, c.er}, {d, 1.0}}, 2.0, {0, 1}, true};
    EXPECT_NEAR(DominantKeff(box, c.f) / exact - 1, 0, 1e-8) << c.t << " " << c.er;
  }
  // A bilateral fin line on a thick substrate of higher permittivity at a high frequency: the
  // largest beta of the box belongs to the mode whose slot fields are opposite on the two faces
  // (its currents cancel on either side of the slots' centre line); tied, the slots give the
  // fin line's own mode, of lower permittivity, that carries a current.
  const double A = 9.26, H = 0.28, B1 = 6.46;
  const SlotBox free{B1, {{(A - H) / 2, 1.0}, {H, 3.24}, {(A - H) / 2, 1.0}}, 0.42, {0, 1}};
  SlotBox tied = free;
  tied.sameField = true;
  const double f = 0.578 * kLightMmGHz / B1;
  const DominantMode odd = Dominant(free, f), even = Dominant(tied, f);
  EXPECT_GT(odd.keff, 2.2);
  EXPECT_GT(odd.Zvi, 1e6 * even.Zvi);
  EXPECT_NEAR(even.keff, 1.40, 0.01);
}

TEST(SlotModes, SlotLineImpedanceAgainstGupta) {
  // Z0 for u = W/h from 0.02 to 0.2: 72.62 - 35.19 log er + 50 (u - 0.02)(u - 0.1)/u + log(100 u)
  // (44.28 - 19.58 log er) - (0.32 log er - 0.11 + u (1.07 log er + 1.44)) (11.4 - 6.07 log er -
  // 100 h/lambda0)^2; from 0.2 to 1: 113.19 - 53.55 log er + 1.25 u (114.59 - 51.88 log er) +
  // 20 (u - 0.2)(1 - u) - (0.15 + 0.23 log er + u (-0.79 + 2.07 log er)) (10.25 - 5 log er +
  // u (2.1 - 1.42 log er) - 100 h/lambda0)^2; er 9.7 to 20, within the 2 % stated.
  const auto gupta = [](double u, double er, double r) {
    const double l = std::log10(er), x = 100 * r;
    if (u < 0.2)
      return 72.62 - 35.19 * l + 50 * (u - 0.02) * (u - 0.1) / u + std::log10(100 * u) * (44.28 - 19.58 * l) -
             (0.32 * l - 0.11 + u * (1.07 * l + 1.44)) * std::pow(11.4 - 6.07 * l - x, 2);
    return 113.19 - 53.55 * l + 1.25 * u * (114.59 - 51.88 * l) + 20 * (u - 0.2) * (1 - u) -
           (0.15 + 0.23 * l + u * (-0.79 + 2.07 * l)) * std::pow(10.25 - 5 * l + u * (2.1 - 1.42 * l) - x, 2);
  };
  struct Case {
    double er, u, r;
  };
  for (const Case c : {Case{9.7, 0.5, 0.05}, Case{12.9, 0.15, 0.05}, Case{20, 1.0, 0.04},
                       Case{12.9, 0.5, 0.06}, Case{11, 0.05, 0.04}}) {
    const double h = 0.635, W = c.u * h, f = kLightMmGHz * c.r / h;
    const SlotBox box{W + 12 * h, {{10 * h, 1.0}, {h, c.er}, {10 * h, 1.0}}, W, {1}};
    EXPECT_NEAR(Dominant(box, f).Z / gupta(c.u, c.er, c.r) - 1, 0, 0.02) << c.er << " " << c.u << " " << c.r;
  }
}

TEST(SlotModes, SettlesAsItsBasisAndSeriesGrow) {
  // A unilateral and a bilateral fin line in a WR-28 guide.
  const SlotBox unilateral{3.556, {{3.302, 1.0}, {0.254, 2.22}, {3.556, 1.0}}, 0.3, {1}};
  const SlotBox bilateral{3.556, {{3.429, 1.0}, {0.254, 2.22}, {3.429, 1.0}}, 0.3, {0, 1}};
  for (const SlotBox &box : {unilateral, bilateral}) {
    const double k = DominantKeff(box, 32);
    Settings more;
    more.exBasis = 6;
    more.ezBasis = 5;
    more.terms = 4 * 20 * 12;
    EXPECT_NEAR(DominantKeff(box, 32, more) / k - 1, 0, 1e-3);
    EXPECT_GT(k, 0.5);
    EXPECT_LT(k, 2.22);
  }
}

TEST(SlotModes, FindsTheLargestRootBesideAPoleOfItsDeterminant) {
  // A slot beyond its substrate's bound (H/lambda0 0.094 on ER 18): the box's largest root lies
  // 0.026 in Keff above a pole of the determinant (a mode of the box below the slot's metal),
  // the two inside one step of a grid of 400, where the determinant has the same sign at both
  // ends. The truth: a plain scan of the determinant on a grid ten times as fine, each change of
  // sign closed in on and kept where the determinant falls as the bracket closes (a root), not
  // where it grows (a pole).
  const double er = 18.021759, f = 84.0149384;
  const SlotBox box{
      3.84798384, {{0.850344777, 1.0}, {0.337198019, er}, {0.0134898648, 1.0}}, 0.0582168028, {1}};
  const auto det = [&](double keff) { return Determinants(box, f, {keff})[0]; };
  constexpr int kSteps = 1000;
  const double bottom = 10.4;
  std::vector<double> keffs;
  for (int i = 0; i <= kSteps; ++i)
    keffs.push_back(er * (1 - 1e-9) - (er - bottom) * i / kSteps);
  const std::vector<double> d = Determinants(box, f, keffs);
  std::vector<double> roots, poles;
  for (std::size_t i = 1; i < keffs.size(); ++i) {
    if ((d[i] < 0) == (d[i - 1] < 0))
      continue;
    double lo = keffs[i], hi = keffs[i - 1];
    const bool low = d[i] < 0;
    for (int k = 0; k < 40; ++k) {
      const double mid = (lo + hi) / 2;
      ((det(mid) < 0) == low ? lo : hi) = mid;
    }
    const double closed = std::max(std::fabs(det(lo)), std::fabs(det(hi)));
    (closed < std::max(std::fabs(d[i]), std::fabs(d[i - 1])) ? roots : poles).push_back((lo + hi) / 2);
  }
  ASSERT_FALSE(roots.empty());
  const double largest = roots.front();
  // A pole of the determinant shares the coarse grid's step with it.
  const double coarseStep = 2 * std::sqrt(er) * (std::sqrt(er) / 400) * std::sqrt(largest / er);
  EXPECT_TRUE(std::any_of(poles.begin(), poles.end(), [&](double p) {
    return p < largest && p > largest - coarseStep;
  })) << largest;
  const DominantMode m = Dominant(box, f);
  EXPECT_NEAR(m.keff, largest, 1e-6);
  // Its field is the substrate's more than the slot's: a fraction of an ohm.
  EXPECT_GT(m.Z, 0.03);
  EXPECT_LT(m.Z, 0.1);
}

} // namespace
