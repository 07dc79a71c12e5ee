// The field solution of the line tests against exact and published truths: Cohn's exact
// zero-thickness stripline and edge-coupled stripline (conformal mapping, complete elliptic
// integrals by the arithmetic-geometric mean), Hammerstad and Jensen's static microstrip within the
// accuracy they state, the parallel-plate limits of a broadside pair and a covered strip, and the
// exact mappings of the coplanar waveguide on and between shields.
#include "tools/kezline/field_solution.h"

#include <cmath>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"

namespace {

using namespace fieldsolution;
using Real = long double;
constexpr Real kPi = common::kPiLongDouble;

Real agm(Real a, Real b) {
  for (int i = 0; i < 100 && std::fabs(a - b) > 1e-18L * a; ++i) {
    const Real m = (a + b) / 2;
    b = std::sqrt(a * b);
    a = m;
  }
  return (a + b) / 2;
}

// K(k')/K(k) from k and k' formed apart.
Real ratio(Real k, Real kp) { return agm(1, k) / agm(1, kp); }

// Impedances from the capacitance per permittivity C/eps = 4 K(k)/K(k') of a strip and its images
// (Cohn), with the same vacuum impedance as the field solution.
double fromModulus(Real k, Real kp, double er) {
  return static_cast<double>(kEta0 / 4 * ratio(k, kp) / std::sqrt(static_cast<Real>(er)));
}

TEST(FieldSolution, CentredStriplineAgainstCohn) {
  for (double wb : {0.01, 0.02, 0.05, 0.1, 0.3, 1.0, 2.0, 5.0, 10.0}) {
    const Real x = kPi * wb / 2;
    const double exact = fromModulus(1 / std::cosh(x), std::tanh(x), 2.2);
    const Mode m = Stripline(wb * 1.6, 1.6, 2.2);
    EXPECT_NEAR(m.Z / exact - 1, 0, 1e-4) << "W/B " << wb;
    EXPECT_NEAR(m.keff, 2.2, 1e-12);
  }
}

TEST(FieldSolution, EdgeCoupledStriplineAgainstCohn) {
  for (double wb : {0.05, 0.3, 1.0, 3.0})
    for (double sb : {0.02, 0.1, 0.5, 2.0}) {
      const Real a1 = kPi * wb / 2, a2 = kPi * (wb + sb) / 2;
      const Real ke = std::tanh(a1) * std::tanh(a2), ko = std::tanh(a1) / std::tanh(a2);
      // k' of each modulus formed from the hyperbolic functions, where it keeps its digits.
      const Real kpe = std::sqrt(std::cosh(a2 - a1) * std::cosh(a1 + a2)) / (std::cosh(a1) * std::cosh(a2));
      const Real kpo = std::sqrt(std::sinh(a2 - a1) * std::sinh(a1 + a2)) / (std::cosh(a1) * std::sinh(a2));
      const PairModes p = EdgeCoupledStripline(wb, sb, 1.0, 3.0);
      // Each mode of one strip: the whole line's capacitance is twice the single strip's image pair.
      EXPECT_NEAR(p.even.Z / fromModulus(kpe, ke, 3.0) - 1, 0, 1.5e-4) << wb << " " << sb;
      EXPECT_NEAR(p.odd.Z / fromModulus(kpo, ko, 3.0) - 1, 0, 1.5e-4) << wb << " " << sb;
    }
}

// Hammerstad and Jensen 1980: the air impedance within 0.01 % for W/H up to 1 and 0.03 % up to
// 1000, the effective permittivity within 0.2 % for ER up to 128 and W/H 0.01 to 100.
TEST(FieldSolution, MicrostripAgainstHammerstadAndJensen) {
  for (double u : {0.02, 0.1, 0.5, 1.0, 3.0, 10.0, 40.0})
    for (double er : {2.2, 9.8, 50.0}) {
      const double f = 6 + (2 * kPi - 6) * std::exp(-std::pow(30.666 / u, 0.7528));
      const double z01 = kEta0 / (2 * kPi) * std::log(f / u + std::sqrt(1 + 4 / (u * u)));
      const double a = 1 + std::log((std::pow(u, 4) + std::pow(u / 52, 2)) / (std::pow(u, 4) + 0.432)) / 49 +
                       std::log(1 + std::pow(u / 18.1, 3)) / 18.7;
      const double b = 0.564 * std::pow((er - 0.9) / (er + 3), 0.053);
      const double ee = (er + 1) / 2 + (er - 1) / 2 * std::pow(1 + 10 / u, -a * b);
      const Mode m = Microstrip(u * 0.5, 0.5, er, 0.0);
      EXPECT_NEAR(m.Z * std::sqrt(m.keff) / z01 - 1, 0, u <= 1 ? 2e-4 : 4e-4) << u << " " << er;
      EXPECT_NEAR(m.keff / ee - 1, 0, 2.2e-3) << u << " " << er;
    }
}

// Strips much wider than their spacings: the parallel-plate capacitances plus the fringing of
// their edges, 2 x (2/pi) ln 2 per edge pair for a strip midway between two planes.
TEST(FieldSolution, WideStripsApproachTheirParallelPlates) {
  const double er = 4.0;
  // A strip of width 40 midway between planes 1 apart: C/eps = 4 w/b + 4 (2 ln 2)/pi.
  const double c = 4 * 40.0 + 8 * std::log(2.0) / kPi;
  EXPECT_NEAR(Stripline(40.0, 1.0, er).Z, kEta0 / (std::sqrt(er) * c), 1e-4 * kEta0 / (std::sqrt(er) * c));
  // Broadside strips 0.2 apart, far wider than the planes: the odd mode holds its field between the
  // strips, C/eps -> 2 w/s + 2 w/(b - s) and fringing that no longer grows with w.
  const PairModes near = BroadsideCoupledStripline(40.0, 0.2, 1.0, er);
  const PairModes far = BroadsideCoupledStripline(80.0, 0.2, 1.0, er);
  const double slope = kEta0 / std::sqrt(er) * (1 / far.odd.Z - 1 / near.odd.Z) / 40.0;
  EXPECT_NEAR(slope, 2 / 0.2 + 2 / 0.8, 1e-6);
}

// A coplanar waveguide in air midway between its ground plane and a cover h apart from it, the
// side grounds at the planes' potential: the slots' plane is a magnetic wall, and each half maps
// exactly onto a parallel-plate capacitor, C/eps = 4 K(k)/K(k'), k = tanh(pi a/2h)/tanh(pi b/2h)
// for the strip's half-width a and the slot's far edge b.
// K(k)/K(k') of one side of a coplanar line whose shield is d from the slots' plane, the strip's
// half-width a and the slot's far edge b.
Real halfMapping(Real a, Real b, Real d) {
  const Real A = kPi * a / (2 * d), B = kPi * b / (2 * d);
  const Real k = std::tanh(A) / std::tanh(B);
  const Real kp = std::sqrt(std::sinh(B - A) * std::sinh(B + A)) / (std::cosh(A) * std::sinh(B));
  return ratio(k, kp);
}

TEST(FieldSolution, ConductorBackedCoplanarInAirAgainstItsConformalMapping) {
  const auto half = halfMapping;
  for (double w : {0.1, 1.0, 5.0})
    for (double g : {0.05, 0.5, 3.0}) {
      const double exact = static_cast<double>(kEta0 / (4 * half(w / 2, w / 2 + g, 1)));
      const Mode m = ConductorBackedCoplanar(w, g, 1.0, 1.0, 1.0);
      EXPECT_NEAR(m.Z / exact - 1, 0, 1.5e-4) << w << " " << g;
    }
}

// A coplanar waveguide between an upper and a lower shield, each d from the slots' plane, with one
// medium filling each side: the slots' plane is a magnetic wall again (the potential of each side
// is the same, whatever its permittivity), so each side maps exactly, C/eps0 = 2 er K(k)/K(k').
// In air (the substrate's permittivity 1, the lower shield HL below it) and with the substrate
// filling the lower side (HL 0); the strips and shields from wide against each other to a strip
// 1/10,000 of the box around it, whose grid spans ten decades of cell size.
TEST(FieldSolution, CoplanarBetweenShieldsAgainstItsConformalMapping) {
  struct Case {
    double w, g, d, er;
  };
  const Case cases[] = {{1.0, 0.5, 1.0, 1.0},   {0.1, 0.05, 2.0, 1.0},   {5.0, 0.2, 0.5, 1.0},
                        {1.0, 0.5, 1.0, 9.8},   {0.3, 3.0, 1.0, 2.2},    {2.0, 0.05, 0.1, 50.0},
                        {0.002, 0.05, 20, 1.0}, {0.002, 0.05, 20, 12.0}, {4.0, 0.001, 0.002, 3.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "W " << c.w << " G " << c.g << " d " << c.d << " ER " << c.er);
    const double side = static_cast<double>(halfMapping(c.w / 2, c.w / 2 + c.g, c.d));
    // In air: the substrate a fifth of the way down to the lower shield.
    const Mode air = Coplanar(c.w, c.g, 0.2 * c.d, 1.0, c.d, 0.8 * c.d, 0.0);
    EXPECT_NEAR(air.Z / (kEta0 / (4 * side)) - 1, 0, 1.5e-4);
    EXPECT_NEAR(air.keff, 1.0, 1e-12);
    // The substrate d thick on the lower shield, air d high above it.
    const Mode filled = Coplanar(c.w, c.g, c.d, c.er, c.d, 0.0, 0.0);
    EXPECT_NEAR(filled.Z / (kEta0 / (2 * side * std::sqrt(2 * (1 + c.er)))) - 1, 0, 1.5e-4);
    EXPECT_NEAR(filled.keff / ((1 + c.er) / 2) - 1, 0, 1e-4);
  }
}

} // namespace

namespace {

TEST(FieldSolution, AsymmetricPairOfEqualStripsIsTheSymmetricPair) {
  for (double s : {0.2, 1.0}) {
    const fieldsolution::NormalModes n = fieldsolution::AsymmetricCoupledMicrostrip(0.6, 0.6, s, 0.635, 9.8);
    const fieldsolution::PairModes p = fieldsolution::CoupledMicrostrip(0.6, s, 0.635, 9.8, 0.0);
    EXPECT_NEAR(n.zc1 / p.even.Z - 1, 0, 2e-3) << s;
    EXPECT_NEAR(n.zc2 / p.even.Z - 1, 0, 2e-3) << s;
    EXPECT_NEAR(n.zp1 / p.odd.Z - 1, 0, 2e-3) << s;
    EXPECT_NEAR(n.keffC / p.even.keff - 1, 0, 2e-3) << s;
    EXPECT_NEAR(n.keffP / p.odd.keff - 1, 0, 2e-3) << s;
  }
}

} // namespace
