// The uniform transmission line (kez) and the shared line routines.
#include "engine/elements/line_elements.h"

#include <algorithm>
#include <cmath>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/conv_yza.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/driver/line_driver.h"
#include "linephys/line_model_block.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Cplx = std::complex<double>;

constexpr double kC = 299792512.0;
constexpr double kDbToNp = 0.115129255;
constexpr double kDefaultF = 1e9;

void refuse(int32_t key) { reportElementError("KezImp", key); }

// The loss term's frequency scaling, with F <= 0 meaning 1 GHz.
double lossScale(double f, double fRef) { return std::sqrt(std::abs(f / (fRef <= 0.0 ? kDefaultF : fRef))); }

} // namespace

void KezImp(Cplx &z0, Cplx &gl) {
  const auto &e = common::currentElement();
  const double f = e.ElmFreqD, w = e.ElmOmega;
  const int32_t variant = e.ElmVariant;
  if (variant < 1 || variant > 17)
    return refuse(mk::kElmLineVariant);
  if (variant <= 3) {
    const double z = par(1);
    // A zero impedance has no line: C = sinh(gamma l)/Z0 would be infinite.
    if (z == 0.0)
      return reportElementError("KezImp", mk::kElmParOutOfRange, "Z");
    if (variant == 3) {
      const double el = par(2), fRef = par(3), a = par(4);
      if (fRef == 0.0)
        return refuse(mk::kElmRefFreq);
      const double beta = el * common::kRadPerDeg * f / fRef;
      const double alpha = std::abs(el * a / 360.0) * kDbToNp * std::sqrt(std::abs(f / fRef));
      z0 = z;
      gl = Cplx(alpha, beta);
      return;
    }
    const double p = par(2), k = par(3), a = par(4), fRef = par(5);
    double beta = 0.0;
    if (variant == 1) {
      if (k < 1.0)
        return refuse(mk::kMsSubstrateEr);
      beta = w * std::sqrt(k) / kC;
    } else {
      if (k <= 1e-37)
        return refuse(mk::kElmVelocity);
      beta = w / (k * kC);
    }
    const double alpha = std::abs(a) * kDbToNp * lossScale(f, fRef);
    z0 = z;
    gl = Cplx(alpha * p, beta * p);
    return;
  }
  if (variant > 5)
    return refuse(mk::kKezOneEngineKind);
  linephys::LineMod &lm = linephys::lineMod();
  lm = linephys::LineMod{};
  lm.variant = 0;
  lm.nSections = 1;
  lm.sec[0].w = par(1);
  if (variant == 4) {
    lm.elecLenFlag = 0;
    lm.sec[0].L = par(2);
    lm.subPos = static_cast<int32_t>(std::trunc(par(3)));
  } else {
    lm.elecLenFlag = 1;
    lm.sec[0].E = par(2);
    lm.sec[0].F = par(3);
    lm.subPos = static_cast<int32_t>(std::trunc(par(4)));
  }
  if (failedIn([&] { linephys::KezOne(circuit().words); }))
    return;
  z0 = lm.sec[0].Zc;
  gl = lm.sec[0].gammaL;
}

void LineChain(Cplx z0, Cplx &gl) {
  ElementMatrix &em = elementMatrix();
  double x = gl.real();
  if (static_cast<float>(x) > kMaxLineNepers)
    x = kMaxLineNepers;
  const double y = gl.imag();
  const double ex = std::exp(x);
  const double ch = (ex + 1.0 / ex) / 2.0, sh = (ex - 1.0 / ex) / 2.0;
  const Cplx coshG(ch * std::cos(y), sh * std::sin(y));
  const Cplx sinhG(sh * std::cos(y), ch * std::sin(y));
  em.Y(1, 1) = coshG;
  em.Y(2, 2) = coshG;
  em.Y(1, 2) = z0 * sinhG;
  em.Y(2, 1) = sinhG / z0;
  gl = sinhG;
}

namespace {

// Beyond this |Z0 Y| a two-terminal line is given as S at 50 ohms: within about 3 degrees of a
// multiple of 180 its admittances grow as 1 / sin(theta), and where they are large against the
// other admittances at its nodes the sums of the nodal matrix keep only their own digits (at a
// whole multiple of 180 degrees, 1e14 against a capacitor's 6e-3 keeps none of the capacitor).
constexpr double kPoleY = 1e3;
// The same for a line with its return conductor, lower: its admittance form puts every entry on both
// conductors' terminals, and a lossy line at a pole between the two bounds (|Z0 Y| about 700, both
// far ends grounded) still cost S of the circuit around it 1e-6.
constexpr double kPoleYReturn = 1e2;
constexpr double kZ0 = 50.0;

// S at 50 ohms of the chain matrix (A, B, C, D), which every line has, pole or none.
void chainToS50(Cplx a, Cplx b, Cplx c, Cplx d) {
  ElementMatrix &em = elementMatrix();
  const Cplx bn = b / kZ0, cn = c * kZ0;
  const Cplx den = a + bn + cn + d;
  em.Y(1, 1) = (a + bn - cn - d) / den;
  em.Y(1, 2) = 2.0 * (a * d - b * c) / den;
  em.Y(2, 1) = 2.0 / den;
  em.Y(2, 2) = (-a + bn - cn + d) / den;
}

// S at 50 ohms of the four-terminal line: signal conductor 1-2, return conductor 3-4, its admittance
// form [[Y, -Y + wP], [-Y + wP, Y]] with P = [[1, -1], [-1, 1]]. The conductors' common mode sees a
// series admittance w from end to end; their difference, the line of chain (A, B, C, D) with -w/2
// across its ends, seen from 100 ohms. With Q = B Y_line - (w/2) B P, which stays bounded at the
// line's poles, its S is 2 adj(B I + r Q) / den - I where den = det(B I + r Q) / B, the factor B
// taken out by hand. A terminal's entries with itself and the other terminal of its conductor are the
// half-sum of the modes', with the other conductor's terminals their half-difference.
void chainToS50FourTerminal(Cplx a, Cplx b, Cplx c, Cplx d, Cplx w) {
  ElementMatrix &em = elementMatrix();
  const double r = 2.0 * kZ0;
  const Cplx g = -w / 2.0, gb = g * b, det = a * d - b * c;
  const Cplx den = b + r * (a + d + 2.0 * gb) + r * r * (c + g * (a + d - det - 1.0));
  const Cplx odd[2][2] = {{2.0 * (b + r * (a + gb)) / den - 1.0, 2.0 * r * (det + gb) / den},
                          {2.0 * r * (1.0 + gb) / den, 2.0 * (b + r * (d + gb)) / den - 1.0}};
  const Cplx series = 2.0 * kZ0 * w;
  const Cplx evenDiag = 1.0 / (1.0 + series), evenOff = series / (1.0 + series);
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) {
      const Cplx even = i == j ? evenDiag : evenOff, o = odd[i][j];
      em.Y(i + 1, j + 1) = em.Y(i + 3, j + 3) = (even + o) / 2.0;
      em.Y(i + 1, j + 3) = em.Y(i + 3, j + 1) = (even - o) / 2.0;
    }
}

// The two-terminal line of chain (a, b, c, d), its admittances already in Y(1..2, 1..2), with its
// passive noise: as they are, or as S at 50 ohms at and near a pole.
void twoTerminalForm(Cplx a, Cplx b, Cplx c, Cplx d, float temperature) {
  ElementMatrix &em = elementMatrix();
  em.kind = 0;
  em.nTerm = 2;
  const double big = kZ0 * std::max({std::abs(em.Y(1, 1)), std::abs(em.Y(1, 2)), std::abs(em.Y(2, 1)),
                                     std::abs(em.Y(2, 2))});
  if (big <= kPoleY)
    return PasNoi(temperature);
  chainToS50(a, b, c, d);
  em.kind = kKindS50;
  PasNoiS50(temperature);
}

} // namespace

void LineChainToY(Cplx &v) {
  ElementMatrix &em = elementMatrix();
  const auto &e = common::currentElement();
  const Cplx a = em.Y(1, 1), b = em.Y(1, 2), c = em.Y(2, 1), d = em.Y(2, 2);
  int32_t kind = 2;
  if (failedIn([&] { DATOY_MCV(kMatDim, em.Y, kind); }))
    return;
  em.nTerm = 4;
  if (kind != 2) {
    // No admittance form (a line of no length): shorts along both conductors.
    for (int32_t j = 1; j <= 4; ++j)
      for (int32_t i = 1; i <= 4; ++i) {
        em.Y(i, j) = 0.0;
        em.C(i, j) = 0.0;
      }
    shortElement();
    linephys::AddNodePair(3, 4);
    return;
  }
  if (e.ElmNode[2] == 0 && e.ElmNode[3] == 0) {
    v = 0.0;
    return twoTerminalForm(a, b, c, d, e.ElmTemp);
  }
  em.kind = 0;
  const Cplx w = std::abs(v) != 0.0 ? 1e-6 / v : Cplx(0.0);
  v = 0.0;
  const double big = kZ0 * std::max({std::abs(em.Y(1, 1)), std::abs(em.Y(1, 2)), std::abs(em.Y(2, 1)),
                                     std::abs(em.Y(2, 2))});
  if (!(big <= kPoleYReturn)) {
    chainToS50FourTerminal(a, b, c, d, w);
    em.kind = kKindS50;
    PasNoiS50(e.ElmTemp);
    return;
  }
  const Cplx y11 = em.Y(1, 1), y12 = em.Y(1, 2), y21 = em.Y(2, 1), y22 = em.Y(2, 2);
  em.Y(1, 3) = em.Y(3, 1) = -y11 + w;
  em.Y(1, 4) = em.Y(3, 2) = -y12 - w;
  em.Y(2, 3) = em.Y(4, 1) = -y21 - w;
  em.Y(2, 4) = em.Y(4, 2) = -y22 + w;
  em.Y(3, 3) = y11;
  em.Y(3, 4) = y12;
  em.Y(4, 3) = y21;
  em.Y(4, 4) = y22;
  PasNoi(e.ElmTemp);
}

void ChainToTwoPort(float temperature) {
  ElementMatrix &em = elementMatrix();
  const Cplx a = em.Y(1, 1), b = em.Y(1, 2), c = em.Y(2, 1), d = em.Y(2, 2);
  if (a == 1.0 && b == 0.0 && c == 0.0 && d == 1.0) {
    // The identity (no length): a short along the conductor.
    shortElement();
    em.nTerm = 2;
    return;
  }
  int32_t kind = 2;
  if (failedIn([&] { DATOY_MCV(kMatDim, em.Y, kind); }))
    return;
  if (kind == 2)
    return twoTerminalForm(a, b, c, d, temperature);
  // No admittance form (B = 0: the ends tied through a shunt path): its S at 50 ohms.
  em.Y(1, 1) = em.Y(1, 2) = em.Y(2, 1) = em.Y(2, 2) = 0.0;
  chainToS50(a, b, c, d);
  em.kind = kKindS50;
  em.nTerm = 2;
  PasNoiS50(temperature);
}

void LineElm() {
  Cplx z0, gl;
  if (failedIn([&] { KezImp(z0, gl); }))
    return;
  Cplx v = z0 * gl;
  if (failedIn([&] { LineChain(z0, gl); }))
    return;
  LineChainToY(v);
}

} // namespace qjeng
