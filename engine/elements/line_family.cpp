// The line-like elements built on the uniform line's routines: open and short stubs, the
// right-angle bend, the coaxial cable and the exponentially tapered line.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/hyperbolic.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/line_elements.h"
#include "engine/network/conv_yza.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/driver/line_driver.h"
#include "linephys/line_model_block.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

constexpr double kC = 299792512.0;
constexpr double kDbToNp = 0.115129255;
constexpr double kTapDbToNp = 0.1151; // the taper's own factor

// At zero frequency (and wherever a line has no length) the element is a short along both
// conductors: terminals (1, 2) and (3, 4), four terminals, kind 0.
void shortBothConductors() {
  ElementMatrix &em = elementMatrix();
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i)
      em.Y(i, j) = 0.0;
  shortElement();
  linephys::AddNodePair(3, 4);
  em.nTerm = 4;
  em.kind = 0;
}

// The sectioned taper's cascade, coupled to the return conductor through the equivalent uniform
// line: Z = sqrt(B/C) and gamma l = asinh(sqrt(B C)), or the mean end impedance when C vanishes.
void multiSectionTap() {
  ElementMatrix &em = elementMatrix();
  int32_t mode = 1;
  double h = 0.0, er = 0.0, t = 0.0, extra = 0.0, zMean = 0.0;
  if (failedIn([&] { Taper(mode, h, er, t, extra, zMean); }))
    return;
  const Cplx b = em.Y(1, 2), c = em.Y(2, 1);
  Cplx v = std::abs(c) <= 1e-20 ? Cplx(zMean) : std::sqrt(b / c) * std::asinh(std::sqrt(b * c));
  em.kind = 0;
  LineChainToY(v);
}

} // namespace

void Stubs() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t type = e.ElmType;
  if (type != 26 && type != 27)
    return reportElementError("Stubs", mk::kElmNotStub);
  Cplx z0, gl;
  if (failedIn([&] { KezImp(z0, gl); }))
    return;
  // tanh(gamma l), +-1 beyond the attenuation where it is 1 in double precision. The library's
  // complex tanh floors its denominator, which turns a lossless quarter-wave stub (a pole of tanh)
  // into a near-open branch; std::tanh keeps the pole's magnitude.
  const Cplx th =
      2.0 * std::abs(gl.real()) > kMaxLineNepers ? Cplx(gl.real() > 0.0 ? 1.0 : -1.0) : std::tanh(gl);
  em.Y(1, 1) = type == 26 ? th / z0 : z0 * th;
  em.kind = type == 26 ? -1 : -2;
  em.nTerm = e.ElmFirstPar;
  // At a pole of its input admittance (a shorted stub of a multiple of 180 degrees, an open one of
  // 90 plus a multiple of 180) a lossless stub is a short, but tan of gamma l rounded there is a
  // few steps of gamma l, not zero: an impedance of 1e-13 ohm whose admittance, eliminated beside
  // the circuit's others, would leave them no digit. Within that rounding it is the short.
  const double rounding = 16.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(gl));
  if (type == 26 ? std::abs(th) * rounding >= 1.0 : std::abs(th) <= rounding) {
    em.Y(1, 1) = 0.0;
    em.kind = -2;
  }
}

void Bend() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  if (e.ElmVariant != 1)
    return reportElementError("Bend", mk::kKezOneEngineKind);
  em.nTerm = 2;
  em.kind = 0;
  if (e.ElmFreqD == 0.0)
    return shortElement();
  const double w = par(1);
  const double ref = std::trunc(par(3));
  if (ref > linephys::kEngineCircuitWords)
    return reportElementError("Bend", mk::kElmSubstrateRef);
  const auto &words = circuit().words;
  const int32_t kind = ref >= 1.0 ? static_cast<int32_t>(std::trunc(words[static_cast<size_t>(ref) - 1])) : 0;
  if (kind != 1 && kind != 2)
    return reportElementError("Bend", mk::kKezOneEngineKind);
  if (kind == 2 && e.ElmFreqD < 1e7)
    return shortElement();
  int32_t pos = static_cast<int32_t>(ref), spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return reportElementError("Bend", mk::kElmSubstrateRef);
  const double h = kind == 1 ? sub[0] : sub[0] / 2.0, er = sub[1];
  if (er >= 128.0)
    return reportElementError("Bend", mk::kBendEr);
  const double r = w / h;
  // The limit allows for the single-precision rounding of w and h.
  if (!(r >= 0.225 * (1.0 - 1e-6)))
    return reportElementError("Bend", mk::kBendWidth);
  // Equivalent length of the bend's path.
  const double d = (0.52 + 0.65 * std::exp(-1.35 * r)) * 2.0 * std::sqrt(2.0) * w;
  const double a = 0.5 * d / std::cos(common::kPi / 4.0) - w;
  const double b = 0.293 * (w - a);
  const double len = 2.0 * (a + b * std::tanh(r) / (1.0 + 0.03 * (std::sqrt(er) - 1.0)));
  linephys::LineMod &lm = linephys::lineMod();
  lm = linephys::LineMod{};
  lm.variant = kind;
  lm.subPos = static_cast<int32_t>(ref);
  lm.nSections = 1;
  lm.sec[0].w = w;
  lm.sec[0].L = len;
  if (failedIn([&] { linephys::KezOne(words); }))
    return;
  Cplx gl = lm.sec[0].gammaL;
  LineChain(Cplx(lm.sec[0].Zc.real(), 0.0), gl);
  ChainToTwoPort(e.ElmTemp);
}

void CoaxLine(double di, double dOut, double er, double tand, double rho, double &z0, double &alpha,
              double &alphaD, double &alphaC, double &beta) {
  const double f = common::currentElement().ElmFreqD;
  z0 = 60.0 * std::log(dOut / di) / std::sqrt(er);
  const double rs = std::sqrt(f * 1.256637006e-6 * common::kPi * rho);
  alphaC = (2.0 * rs * (1.0 / di + 1.0 / dOut) / (2.0 * common::kPi)) / (2.0 * z0);
  alphaD = f * common::kPi * std::sqrt(er) * tand / kC;
  alpha = alphaC + alphaD;
  beta = 2.0 * common::kPi * f / (kC / std::sqrt(er));
}

void Cab() {
  const auto &e = common::currentElement();
  const double f = e.ElmFreqD;
  if (f == 0.0)
    return shortBothConductors();
  const int32_t variant = e.ElmVariant;
  double z0 = 0.0, alpha = 0.0, beta = 0.0, alphaD = 0.0, alphaC = 0.0, p = 0.0;
  if (variant == 1 || variant == 2) {
    const double z = par(1), k = par(3), c1 = par(4), c2 = par(5);
    p = par(2);
    double vf = 0.0;
    if (variant == 1) {
      if (k < 1.0)
        return reportElementError("Cab", mk::kTemErBelowOne);
      vf = 1.0 / std::sqrt(k);
    } else {
      if (!(k > 0.0 && k <= 1.0))
        return reportElementError("Cab", mk::kCabElmVelocity);
      vf = k;
    }
    if (z <= 0.0)
      return reportElementError("Cab", mk::kTemZ0NotPositive);
    if (p == 0.0)
      return reportElementError("Cab", mk::kCabElmLength);
    z0 = z;
    beta = 2.0 * common::kPi * f / (vf * kC);
    alphaC = std::sqrt(std::abs(f * 1e-9)) * c1 * kDbToNp;
    alphaD = std::abs(f * 1e-9) * c2 * kDbToNp;
    alpha = alphaC + alphaD;
  } else {
    const double di = par(1), dOut = par(2), er = par(4), tand = par(5), rb = par(6);
    p = par(3);
    if (dOut <= di)
      return reportElementError("Cab", mk::kCabDNotBelowDo);
    // The logarithm and the root below need both positive.
    if (di <= 0.0)
      return reportElementError("Cab", mk::kElmParOutOfRange, "DI");
    if (er <= 0.0)
      return reportElementError("Cab", mk::kElmParOutOfRange, "ER");
    CoaxLine(di, dOut, er, tand, rb * 1e-8, z0, alpha, alphaD, alphaC, beta);
  }
  const Cplx zc(z0, z0 * (alphaD - alphaC) / beta);
  const double al = alpha * p, bl = beta * p;
  // The uniform line's chain matrix, whose attenuation limit keeps a very lossy cable finite.
  Cplx gl(al, bl);
  LineChain(zc, gl);
  Cplx v = zc * Cplx(al, bl);
  LineChainToY(v);
}

void Tap() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t variant = e.ElmVariant;
  if (variant < 1 || variant > 10)
    return reportElementError("Tap", mk::kTapLineVariant);
  if (e.ElmFreqD == 0.0)
    return shortBothConductors();
  if (variant >= 3)
    return multiSectionTap();
  const double r1 = par(1), r2 = par(2), p = par(3), k = par(4), a = par(5);
  if (r1 <= 0.0)
    return reportElementError("Tap", mk::kTapLineR1);
  if (k <= 0.0)
    return reportElementError("Tap", mk::kTapLineKV);
  if (r2 <= 0.0)
    return reportElementError("Tap", mk::kTapLineR2);
  const double w = e.ElmOmega;
  const double l = std::log(r1 / r2);
  const double al = kTapDbToNp * a * p;
  const double bl = variant == 1 ? p * w * std::sqrt(k) / kC : p * w / (k * kC);
  const Cplx gl(al, bl);
  const double x = al * al - bl * bl + l * l / 4.0, y = 2.0 * al * bl;
  const double mod = std::hypot(x, y);
  double half = common::kPi / 4.0;
  if (x != 0.0)
    half = (std::atan(y / x) + (x < 0.0 ? common::kPi : 0.0)) / 2.0;
  const Cplx q = std::sqrt(mod) * Cplx(std::cos(half), std::sin(half));
  Cplx v = ((r1 + r2) / 2.0) * q;
  double qr = q.real();
  const double sh = common::DSinh(qr), ch = common::DCosh(qr);
  const Cplx sinhQ(sh * std::cos(q.imag()), ch * std::sin(q.imag()));
  const Cplx coshQ(ch * std::cos(q.imag()), sh * std::sin(q.imag()));
  const Cplx s = mod == 0.0 ? Cplx(1.0) : sinhQ * std::conj(q) / mod;
  const double r = std::sqrt(r1 / r2), g = std::sqrt(r1 * r2);
  em.Y(1, 1) = r * (coshQ - s * l / 2.0);
  em.Y(2, 2) = (coshQ + s * l / 2.0) / r;
  em.Y(1, 2) = g * s * gl;
  em.Y(2, 1) = s * gl / g;
  em.kind = 0;
  LineChainToY(v);
}

} // namespace qjeng
