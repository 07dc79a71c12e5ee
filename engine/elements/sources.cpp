// Sources, amplifiers and probes: the controlled sources, the operational amplifier, the gain
// block, the negative-impedance converter, the bias resistor, the impedance element with reference
// terminations and the two probes.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/elm_noise.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kTiny = 1e-16;
constexpr double kHuge = 1e16;
constexpr double kOpenBias = 999999995904.0; // 1e12 in single precision

void clearBlock(int32_t n) {
  ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      em.Y(i, j) = 0.0;
}

} // namespace

void idealTwoPort(double currentRatio, double voltageRatio) {
  ElementMatrix &em = elementMatrix();
  clearBlock(4);
  em.kind = 50;
  // Row and column 4 carry the output-port current i and the equation V2 - V4 = g (V1 - V3).
  em.Y(1, 4) = currentRatio;
  em.Y(2, 4) = -1.0;
  em.Y(3, 4) = -currentRatio;
  em.Y(4, 1) = -voltageRatio;
  em.Y(4, 2) = 1.0;
  em.Y(4, 3) = voltageRatio;
  em.Y(4, 4) = Cplx(1.0, 1.0); // exchange code: no exchange
}

namespace {

// Beyond this |50 Y| an element given by its S keeps it (at 50 ohms), as a line does near its poles.
constexpr double kPoleY = 1e3;

// S at the power-wave references zr renormalised to 50 ohms on every port: with the port voltages
// and currents V = (conj(z) a + z b)/sqrt(R), I = (a - b)/sqrt(R), the 50-ohm waves are P a and
// Q a, so S50 = Q P^-1. False where P is singular.
bool renormalisedTo50(const Mat23 &s, int32_t n, std::span<const Cplx> zr, Mat23 &out) {
  Mat23 p, q;
  for (int32_t i = 1; i <= n; ++i) {
    const Cplx z = zr[static_cast<size_t>(i - 1)];
    const double root = std::sqrt(std::abs(z.real()));
    if (!(root > 0.0))
      return false;
    const Cplx d1 = std::conj(z) / root, d2 = z / root, d3 = 1.0 / root;
    for (int32_t j = 1; j <= n; ++j) {
      const Cplx unit = i == j ? Cplx(1.0) : Cplx(0.0);
      p(i, j) = (d1 + 50.0 * d3) * unit + (d2 - 50.0 * d3) * s(i, j);
      q(i, j) = (d1 - 50.0 * d3) * unit + (d2 + 50.0 * d3) * s(i, j);
    }
  }
  Mat23 inverse;
  if (!smallInverse(p, n, inverse, 1e-300))
    return false;
  matMul(q, inverse, n, out);
  return true;
}

// True when S at 50 ohms has admittances within |50 Y| = kPoleY: (I - S)(I + S)^-1 bounded.
bool admittancesBounded(const Mat23 &s50, int32_t n) {
  Mat23 plus, minus, inverse, y;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      const Cplx unit = i == j ? Cplx(1.0) : Cplx(0.0);
      plus(i, j) = unit + s50(i, j);
      minus(i, j) = unit - s50(i, j);
    }
  if (!smallInverse(plus, n, inverse, 0.0))
    return false;
  matMul(minus, inverse, n, y);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      if (!(std::abs(y(i, j)) <= kPoleY))
        return false;
  return true;
}

} // namespace

bool portFormFromS(Mat23 &s, int32_t n, std::span<const Cplx> refs) {
  ElementMatrix &em = elementMatrix();
  // At and near a pole of the admittances (a transmission of -1 between matched ports, an
  // eigenvalue of S at -1 in general) the element keeps its S at 50 ohms: the admittances there
  // would leave the nodal matrix's sums no digit of the elements beside it.
  Mat23 s50;
  if (n <= 3 && renormalisedTo50(s, n, refs, s50) && !admittancesBounded(s50, n)) {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i) {
        em.Y(i, j) = s50(i, j);
        em.C(i, j) = 0.0;
      }
    em.kind = kKindS50;
    em.nTerm = n;
    return true;
  }
  int32_t kind = 2;
  if (failedIn([&] { DSTOY_MCV(n, kMatDim, s, refs, kind); }))
    return false;
  em.kind = kind == 2 ? 0 : kind;
  em.nTerm = n;
  em.Y.copyBlock(s, n);
  return true;
}

bool twoPortFromS(Mat23 &s, double ref) {
  const std::array<Cplx, 2> refs{Cplx(ref), Cplx(ref)};
  return portFormFromS(s, 2, refs);
}

void CSource() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t type = e.ElmType;
  if (type < 17 || type > 20)
    return reportElementError("CSource", mk::kElmNotSource);
  const double r1 = std::max(par(1), kTiny), r2 = std::max(par(2), kTiny);
  const double value = par(3), phase = par(4), fc = par(5);
  double g = 0.0;
  switch (type) {
  case 17: // ccg: current gain b
    g = value / r1;
    break;
  case 18: // vcg: transconductance
    g = value;
    break;
  case 19: // vvg: voltage gain
    g = r2 > kHuge ? 0.0 : value / r2;
    break;
  default: // cvg: transresistance
    g = value / (r1 * r2);
    break;
  }
  const double f = e.ElmFreqD;
  const double t = reducedDelay(f, par(6));
  const double x = std::abs(fc) > kTiny ? f / fc : 0.0;
  em.kind = 4;
  em.nTerm = 4;
  em.Y(1, 1) = 1.0 / r1;
  em.Y(1, 2) = 0.0;
  em.Y(2, 2) = r2 <= kHuge ? 1.0 / r2 : 0.0;
  em.Y(2, 1) =
      g * std::exp(Cplx(0.0, -(e.ElmOmega * t + phase / common::kDegPerRadSevenDigits))) / Cplx(1.0, x);
}

void OPA() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const double a = par(1), fp = par(4);
  if (a == 0.0)
    return reportElementError("OPA", mk::kOpaGain);
  const double r1 = par(2) == 0.0 ? 1e12 : par(2), r2 = par(3) == 0.0 ? 0.001 : par(3);
  const double g1 = 1.0 / r1, g2 = 1.0 / r2;
  const double f = e.ElmFreqD;
  const double t = reducedDelay(f, par(5));
  const Cplx pole = fp == 0.0 ? Cplx(1.0) : Cplx(1.0, f / fp);
  const Cplx gain = a * std::exp(Cplx(0.0, -e.ElmOmega * t)) / pole;
  // Terminals: 1 non-inverting input, 3 inverting input, 2 output, 4 common. The output is a
  // source A (V1 - V3) behind r2, so the current into terminal 2 is g2 (V2 - V4 - A (V1 - V3)).
  const Cplx rows[4][4] = {
      {g1, 0.0, 0.0, -g1},
      {-g2 * gain, g2, g2 * gain, -g2},
      {0.0, 0.0, g1, -g1},
      {-g1 + g2 * gain, -g2, -g1 - g2 * gain, 2.0 * g1 + g2},
  };
  em.kind = 0;
  em.nTerm = e.ElmFirstPar;
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j)
      em.Y(i, j) = rows[i - 1][j - 1];
}

void gainBlock() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const double lfc0 = par(1), hfc0 = par(2), oswr = par(3), iswr = par(4), gainDb = par(5);
  const double lrof = par(6), hrof = par(7), pg = par(8), pin = par(9), pout = par(10), ro = par(11);
  const double bel = par(12), fmin = par(13), mgo = par(14), pgo = par(15), rn = par(16);
  Mat23 s;
  s(1, 1) = std::polar((iswr - 1.0) / (iswr + 1.0), pin * common::kRadPerDegEightDigits);
  s(2, 2) = std::polar((oswr - 1.0) / (oswr + 1.0), pout * common::kRadPerDegEightDigits);
  const double g0 = std::pow(10.0, gainDb / 20.0);
  double lfc = lfc0, hfc = hfc0;
  if (lrof != 0.0)
    lfc *= std::pow(2.0, -bel / lrof);
  if (hrof != 0.0)
    hfc *= std::pow(2.0, bel / hrof);
  const double f = e.ElmFreqD;
  double mag = g0;
  if (lfc != 0.0 && f <= lfc)
    mag = g0 * std::pow(f / lfc, lrof * 0.05 / 0.30103);
  else if (hfc != 0.0 && f > hfc)
    mag = g0 * std::pow(hfc / f, hrof * 0.05 / 0.30103);
  s(2, 1) = std::polar(mag, pg * common::kRadPerDegEightDigits);
  if (!twoPortFromS(s, ro))
    return;
  const double fRatio = std::pow(10.0, fmin / 10.0);
  const bool given = fRatio > 1.0 || mgo > 0.0;
  // Given as S at 50 ohms (no admittances at the point): its noise parameters are left out; without
  // them it carries the thermal noise of its loss, as in the admittance form.
  if (em.kind == kKindS50) {
    if (!given)
      BosmaNoiS50(2);
    return;
  }
  if (given) {
    const Cplx gamma = std::polar(mgo, pgo * common::kRadPerDegEightDigits);
    const Cplx yopt = (1.0 - gamma) / ((1.0 + gamma) * noiseRefZ());
    double cvv = 0.0, cii = 0.0;
    Cplx cvi, cvi2;
    NoiChain(50.0 * rn, yopt.real(), yopt.imag(), fRatio, cvv, cvi, cvi2, cii);
    const Cplx y11 = em.Y(1, 1), y21 = em.Y(2, 1);
    em.C(1, 1) = std::norm(y11) * cvv - 2.0 * (y11 * cvi).real() + cii;
    em.C(1, 2) = (cvv * y11 - std::conj(cvi)) * std::conj(y21);
    em.C(2, 1) = std::conj(em.C(1, 2));
    em.C(2, 2) = std::norm(y21) * cvv;
  } else {
    std::array<Cplx, 4> work{};
    HermNoi(2, work, 2);
  }
}

void negImpConverter() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  double k1 = std::max(std::abs(par(2)), 1e-5), k2 = std::max(std::abs(par(3)), 1e-5);
  if (e.ElmVariant == 2)
    k2 = -k2;
  else
    k1 = -k1;
  const double g1 = 1.0 / k1;
  idealTwoPort(k2, g1);
  em.nTerm = e.ElmFirstPar;
}

void biasResistor() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  double r = par(1);
  if (e.ElmVariant == 2)
    r = par(1) > 0.0 ? 1.0 / par(1) : kOpenBias;
  if (r < 1e-4)
    return shortElement();
  const double c = ambientTemp() / r;
  em.kind = 2;
  em.Y(1, 1) = r;
  em.C(1, 1) = c;
  em.C(2, 2) = c;
  em.C(1, 2) = -c;
  em.C(2, 1) = -c;
}

void refTermImpedance() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const double r = refTermZ();
  Cplx z(par(1), par(2));
  switch (e.ElmTermSel) {
  case 1:
    z = Cplx(0.0, r);
    break;
  case 2:
    z = r;
    break;
  case 3:
    z = Cplx(0.0, -r);
    break;
  default:
    break;
  }
  em.kind = -2;
  em.nTerm = e.ElmFirstPar;
  em.Y(1, 1) = z;
}

void currentProbe() { shortElement(); }

void voltageProbe() {
  ElementMatrix &em = elementMatrix();
  em.kind = -1;
  em.nTerm = common::currentElement().ElmFirstPar;
  em.Y(1, 1) = 0.0;
}

} // namespace qjeng
