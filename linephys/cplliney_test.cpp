// Coupled-line four-port: the admittance matrix against the even/odd closed forms and the general
// modal solution of two coupled lines, reciprocity, losslessness and passivity, the quarter-wave
// coupler's scattering matrix, the targets of both programs, and the bounded node-pair log.
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include <gtest/gtest.h>

#include "common/linalg/small_matrix.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/coupled_microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;
using Cplx = std::complex<double>;
using Mat4 = std::array<Cplx, 16>; // column-major, ld 4

// Lengths are in cm throughout. The reference phase has to use the same rounded constants as
// CplLineY: 2.99792458e10 would shift it by 1.4e-7 relative, far beyond the 1e-12 comparisons
// below.
constexpr double kLightCm = 2.997925e10;

class CplLine : public ::testing::Test {
protected:
  // The error words are shared by the whole process, so a flag left by an earlier test would fail
  // the flag() == 0 checks here.
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }
};

// Takes 1-based port numbers, as in Y14: at(y, 1, 4) reads element 0 + 3 * 4 = 12.
Cplx at(const Mat4 &y, int i, int j) { return y[(i - 1) + (j - 1) * 4]; }

// Passes its own target, so the shared coupledLineTargets() binding plays no part. Errors go only
// to the error words; a caller that cares must check flag().
Mat4 admittance(const ModePair &m, double alphaC, double alphaPi, double L, double f) {
  Mat4 y{};
  CplLineY(MatrixTarget{y, 4}, m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, alphaC, alphaPi, L, f);
  return y;
}

// Complex electrical length (alpha + j beta) L, with alpha in nepers per cm and beta = 2 pi f
// sqrt(ee) / c.
Cplx theta(double alpha, double ee, double L, double f) {
  return Cplx(alpha, common::kTwoPiNineDigits * f * std::sqrt(ee) / kLightCm) * L;
}

// Equal strips: voltage ratios +1 and -1 make the c mode the even one and the pi mode the odd one,
// and both strips share each mode's impedance.
ModePair symmetricPair(double Ze, double Zo, double eee, double eeo) {
  ModePair m;
  m.Rc = 1.0;
  m.Rpi = -1.0;
  m.X = 1.0;
  m.Zc1 = m.Zc2 = Ze;
  m.Zpi1 = m.Zpi2 = Zo;
  m.eec = eee;
  m.eepi = eeo;
  return m;
}

// An unequal microstrip pair of the normal-mode model (1 and 2.5 strip widths, 25 mil alumina).
ModePair unequalPair() {
  ModePair m;
  ZNSMsDc(0.0635, 0.15875, 0.0, 0.0635, 2.54, 0.03, 9.8, m);
  return m;
}

// Driving both strips alike or in opposition separates the modes, so the near-end entries are half
// the sum and half the difference of coth/Ze and coth/Zo. The odd mode gets 1.5 times the loss so
// that exchanged attenuations would show.
TEST_F(CplLine, SymmetricPairGivesEvenAndOddModes) {
  const double Ze = 65.0, Zo = 38.0, eee = 6.9, eeo = 5.7, L = 1.3, f = 4.2e9;
  for (double alpha : {0.0, 0.02}) {
    const Mat4 y = admittance(symmetricPair(Ze, Zo, eee, eeo), alpha, 1.5 * alpha, L, f);
    const Cplx cothE = 1.0 / std::tanh(theta(alpha, eee, L, f));
    const Cplx cothO = 1.0 / std::tanh(theta(1.5 * alpha, eeo, L, f));
    const Cplx y11 = (cothE / Ze + cothO / Zo) / 2.0;
    const Cplx y12 = (cothE / Ze - cothO / Zo) / 2.0;
    EXPECT_LT(std::abs(at(y, 1, 1) - y11), 1e-12 * std::abs(y11)) << alpha;
    EXPECT_LT(std::abs(at(y, 1, 2) - y12), 1e-12 * std::abs(y12)) << alpha;
    EXPECT_LT(std::abs(at(y, 4, 4) - y11), 1e-12 * std::abs(y11)) << alpha;
    EXPECT_LT(std::abs(at(y, 2, 2) - y11), 1e-12 * std::abs(y11)) << alpha;
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(CplLine, MatchesTheModalSolutionOfCoupledLines) {
  // Y of a two-line section from its modes: voltages V = Mv a, currents I = Mi a; end A block
  // Mi coth(G L) Mv^-1, transfer block -Mi csch(G L) Mv^-1 (ports ordered A1, A2, B1, B2).
  const ModePair m = unequalPair();
  ASSERT_EQ(flag(), 0);
  // With a ratio of 1 this would only repeat the symmetric case.
  ASSERT_NE(m.Rc, 1.0);
  const double aC = 0.01, aPi = 0.03, L = 2.0, f = 3e9;
  const Mat4 y = admittance(m, aC, aPi, L, f);
  const Cplx th[2] = {theta(aC, m.eec, L, f), theta(aPi, m.eepi, L, f)};
  // Rows are strips and columns are modes: in each mode strip 1 carries 1 V and strip 2 the mode's
  // ratio. The inverse below exists only while Rc and Rpi differ, since det = Rpi - Rc.
  const Cplx Mv[2][2] = {{1.0, 1.0}, {m.Rc, m.Rpi}};
  const Cplx Mi[2][2] = {{1.0 / m.Zc1, 1.0 / m.Zpi1}, {m.Rc / m.Zc2, m.Rpi / m.Zpi2}};
  const Cplx det = Mv[0][0] * Mv[1][1] - Mv[0][1] * Mv[1][0];
  const Cplx MvInv[2][2] = {{Mv[1][1] / det, -Mv[0][1] / det}, {-Mv[1][0] / det, Mv[0][0] / det}};
  // Reads right to left: MvInv splits the port voltages into modes, fn carries each mode along the
  // line, and Mi turns the result into strip currents. The transfer term is negative because
  // currents count as flowing into the section at both ends.
  auto block = [&](bool transfer, int r, int c) {
    Cplx sum = 0.0;
    for (int k = 0; k < 2; ++k) {
      const Cplx fn = transfer ? -1.0 / std::sinh(th[k]) : 1.0 / std::tanh(th[k]);
      sum += Mi[r][k] * fn * MvInv[k][c];
    }
    return sum;
  };
  // Port p of the four-port is (end, line): 1 = (A, 1), 2 = (A, 2), 3 = (B, 2), 4 = (B, 1).
  const int end[4] = {0, 0, 1, 1};
  const int line[4] = {0, 1, 1, 0};
  for (int p = 0; p < 4; ++p) {
    for (int q = 0; q < 4; ++q) {
      const Cplx expected = block(end[p] != end[q], line[p], line[q]);
      // The tolerance is relative to Y11, not to the entry itself, so a small entry is not held to
      // more digits than the sums can give.
      EXPECT_LT(std::abs(at(y, p + 1, q + 1) - expected), 1e-10 * std::abs(at(y, 1, 1)))
          << "Y" << p + 1 << q + 1;
    }
  }
}

TEST_F(CplLine, ReciprocalLosslessAndPassive) {
  const ModePair m = unequalPair();
  const Mat4 lossless = admittance(m, 0.0, 0.0, 1.7, 6e9);
  const Mat4 lossy = admittance(m, 0.02, 0.05, 1.7, 6e9);
  double scale = std::abs(at(lossless, 1, 1));
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      EXPECT_LT(std::abs(at(lossless, i, j) - at(lossless, j, i)), 1e-12 * scale) << i << j;
      EXPECT_LT(std::abs(at(lossy, i, j) - at(lossy, j, i)), 1e-12 * scale) << i << j;
      // Without loss theta is purely imaginary, and so are its coth and csch; a real part could
      // only be rounding.
      EXPECT_LT(std::abs(at(lossless, i, j).real()), 1e-12 * scale) << i << j;
    }
  }
  // Passive: the power taken in, Re(v^H Y v), is not negative for any excitation.
  uint32_t seed = 12345;
  // A fixed seed keeps the excitations repeatable. The product wraps modulo 2^32; the top 24 bits
  // divided by 2^24 give [0, 1), shifted to [-0.5, 0.5).
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  };
  for (int trial = 0; trial < 200; ++trial) {
    std::array<Cplx, 4> v;
    for (Cplx &e : v)
      e = Cplx(next(), next());
    Cplx power = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        power += std::conj(v[i]) * lossy[i + 4 * j] * v[j];
    EXPECT_GT(power.real(), -1e-12 * scale) << trial;
  }
}

TEST_F(CplLine, QuarterWaveCouplerScattering) {
  // A TEM coupler (equal mode velocities), lossless, 90 degrees long, referred to sqrt(Ze Zo).
  const double C = 0.3162, Z0 = 50.0;
  // Chosen so that Ze Zo = Z0^2 and (Ze - Zo) / (Ze + Zo) = C: here about 69.37 and 36.04 ohms.
  const double Ze = Z0 * std::sqrt((1 + C) / (1 - C)), Zo = Z0 * std::sqrt((1 - C) / (1 + C));
  const double f = 5e9, ee = 6.5;
  // Solves beta L = pi/2, giving about 0.588 cm. The same rounded constants as in theta() are
  // needed, or the length would miss 90 degrees by more than the 1e-9 checks allow.
  const double L = (common::kPi / 2.0) / (common::kTwoPiNineDigits * f * std::sqrt(ee) / kLightCm);
  const Mat4 y = admittance(symmetricPair(Ze, Zo, ee, ee), 0.0, 0.0, L, f);
  // S = (I + Z0 Y)^-1 (I - Z0 Y).
  std::vector<common::CplxD> a(16), inv(16), s(16, 0.0);
  for (int k = 0; k < 16; ++k) {
    // In a 4 by 4 column-major array the diagonal sits at 0, 5, 10 and 15.
    const double id = (k % 5 == 0) ? 1.0 : 0.0;
    a[k] = id + Z0 * y[k];
  }
  common::ZInvLU(4, 4, a, inv);
  ASSERT_EQ(flag(), 0);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        s[i + 4 * j] += inv[i + 4 * k] * (((k == j) ? 1.0 : 0.0) - Z0 * y[k + 4 * j]);
  const double coupling = (Ze - Zo) / (Ze + Zo);
  EXPECT_NEAR(coupling, C, 1e-4);
  EXPECT_LT(std::abs(s[0]), 1e-9);                                       // S11: matched
  EXPECT_NEAR(std::abs(s[1]), coupling, 1e-9);                           // S21: coupled port
  EXPECT_LT(std::abs(s[2]), 1e-9);                                       // S31: isolated port
  EXPECT_NEAR(std::abs(s[3]), std::sqrt(1 - coupling * coupling), 1e-9); // S41: through
  // Coupled and through waves are in quadrature.
  EXPECT_NEAR(std::abs(std::arg(s[1] / s[3])), common::kPi / 2.0, 1e-9);
}

TEST_F(CplLine, LongLossyLineStaysFinite) {
  const ModePair m = symmetricPair(60.0, 40.0, 7.0, 5.5);
  // 2 * 500 = 1000 and 3 * 500 = 1500 nepers: sinh and cosh would overflow a double near 710. The
  // coth tends to 1, leaving the mean of 1/60 and 1/40, and the transfer terms underflow to
  // exactly zero.
  const Mat4 y = admittance(m, 2.0, 3.0, 500.0, 1e9); // a thousand nepers
  ASSERT_EQ(flag(), 0);
  EXPECT_NEAR(at(y, 1, 1).real(), (1.0 / 60.0 + 1.0 / 40.0) / 2.0, 1e-12);
  EXPECT_NEAR(at(y, 1, 1).imag(), 0.0, 1e-12);
  EXPECT_EQ(at(y, 1, 4), Cplx(0.0, 0.0));
  for (const Cplx &e : y)
    EXPECT_TRUE(std::isfinite(e.real()) && std::isfinite(e.imag()));
}

TEST_F(CplLine, RefusesModesThatGiveNoMatrix) {
  struct Case {
    const char *what;
    double Zc1, Zpi1, Rc, Rpi, L;
    int32_t ld;
  };
  // Each row breaks one condition and keeps the rest valid; all must give the same message code.
  const Case cases[] = {
      {"equal ratios", 50, 40, 1.0, 1.0, 1.0, 4},      {"zero ratio", 50, 40, 0.0, -1.0, 1.0, 4},
      {"zero impedance", 0, 40, 1.0, -1.0, 1.0, 4},    {"zero length", 50, 40, 1.0, -1.0, 0.0, 4},
      {"target too small", 50, 40, 1.0, -1.0, 1.0, 3},
  };
  for (const Case &c : cases) {
    // Cleared per case, otherwise the first refusal would satisfy the checks of all later ones.
    common::errorWords() = {};
    Mat4 y;
    // The fill value shows that a refusal comes before anything is written.
    y.fill(Cplx(7.0, 7.0));
    CplLineY(MatrixTarget{y, c.ld}, c.Zc1, c.Zpi1, c.Rc, c.Rpi, 6.0, 5.0, 0.0, 0.0, c.L, 1e9);
    EXPECT_EQ(code(), key::kCplLineYModes) << c.what;
    EXPECT_EQ(flag(), 1) << c.what;
    for (const Cplx &e : y)
      EXPECT_EQ(e, Cplx(7.0, 7.0)) << c.what;
  }
}

TEST_F(CplLine, WritesTheBoundTargetOfEitherProgram) {
  const ModePair m = symmetricPair(60.0, 40.0, 7.0, 5.5);
  const Mat4 ref = admittance(m, 0.01, 0.01, 1.0, 2e9);
  for (int32_t ld : {kElementMatrixDim, kLangeNetLd}) {
    std::vector<Cplx> storage(static_cast<size_t>(ld) * ld, Cplx(-1.0, 0.0));
    // The target is a view of storage, which lives for one pass only, so each pass binds anew and
    // the binding is dropped after the loop.
    coupledLineTargets().matrix = MatrixTarget{storage, ld};
    CplLineY(m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, 0.01, 0.01, 1.0, 2e9);
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j)
        EXPECT_EQ(storage[(i - 1) + (j - 1) * ld], at(ref, i, j)) << ld;
    // Neighbours just outside the 4 by 4 block must keep their fill, as the bound matrix is larger
    // than the block.
    EXPECT_EQ(storage[4], Cplx(-1.0, 0.0)) << ld;                           // (5, 1)
    EXPECT_EQ(storage[static_cast<size_t>(4 * ld)], Cplx(-1.0, 0.0)) << ld; // (1, 5)
  }
  coupledLineTargets() = {};
  EXPECT_EQ(flag(), 0);
}

TEST_F(CplLine, NodePairLogIsBounded) {
  const std::array<int32_t, 4> nodeMap{11, 0, 13, 14};
  for (int32_t capacity : {kPivLogCapacity, kLangePairCapacity}) {
    common::errorWords() = {};
    int32_t count = 0;
    std::vector<int32_t> first(capacity, -9), second(capacity, -9);
    coupledLineTargets().pairs = NodePairLog{&count, capacity, first, second, nodeMap};
    // Cycles through (1,4), (2,3), (3,2), (4,1), which nodeMap turns into (11,14), (0,13), (13,0),
    // (14,11). Node 0 is stored like any other.
    for (int32_t k = 0; k < capacity; ++k)
      ASSERT_EQ(AddNodePair(1 + k % 4, 4 - k % 4), kPairStored);
    EXPECT_EQ(count, capacity);
    EXPECT_EQ(first[0], 11);
    EXPECT_EQ(second[0], 14);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(second[1], 13);
    EXPECT_EQ(flag(), 0);
    const int32_t lastFirst = first.back();
    // The 558th / 1451st pair: flag 20, nothing stored, the count stays at the capacity.
    for (int extra = 0; extra < 2; ++extra) {
      // Tried twice to show that a full log stays full and its count does not creep past the
      // capacity.
      EXPECT_EQ(AddNodePair(1, 3), kPairLogFull) << capacity;
      EXPECT_EQ(count, capacity);
      EXPECT_EQ(flag(), 20);
      EXPECT_EQ(code(), 0); // no message
      EXPECT_EQ(first.back(), lastFirst);
    }
  }
  // An index outside the node map stores nothing and leaves the count.
  int32_t count = 0;
  std::vector<int32_t> first(4), second(4);
  NodePairLog log{&count, 4, first, second, nodeMap};
  EXPECT_EQ(AddNodePair(log, 0, 1), kPairBadIndex);
  EXPECT_EQ(AddNodePair(log, 1, 5), kPairBadIndex);
  EXPECT_EQ(count, 0);
  // Drops the pointers to this test's locals. With nothing bound, even indices within 1 to 4 are
  // refused.
  coupledLineTargets() = {};
  EXPECT_EQ(AddNodePair(1, 2), kPairBadIndex);
}

} // namespace
