// Open ends: the open-ended coupled section of coupled-line filters, the open end of a strip or of
// a coaxial inner conductor, and the end conductance of a microstrip open end.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/special/hyperbolic.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/coupled_lines.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/driver/line_driver.h"
#include "linephys/line_model_block.h"
#include "linephys/microstrip.h"
#include "linephys/microstrip_element.h"
#include "linephys/stripline.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

// Metres per second, like every length handled below; values held per inch are converted through
// kInch.
constexpr double kC = 299792512.0;
constexpr double kInvC2 = 1.1126496906e-17;
constexpr double kEps0 = 8.8541853e-12;
constexpr double kInch = 0.0254;

// The substrate at a reference: its kind (0 when the reference lies outside the array) and values.
struct Substrate {
  int32_t kind = 0;
  int32_t pos = 0;
  int32_t spec = 0;
  // For kind 1 OCpl reads height, er, cover height (0 for no cover) and loss tangent from f[0] to
  // f[3]; for kind 2 ground spacing, er and loss tangent from f[0] to f[2].
  std::array<double, 7> f{};
  double rough = 0.0;
};

int32_t kindAt(double ref) {
  const double r = std::trunc(ref);
  // The negated test also sends a NaN reference to 0, before the cast to an integer index.
  if (!(r >= 1.0 && r <= kCompiledCircuitWords))
    return 0;
  return static_cast<int32_t>(std::trunc(circuit().at(static_cast<int32_t>(r))));
}

bool readSubstrate(double ref, Substrate &s) {
  // The clamp keeps a huge reference within int32_t, so that the cast is defined.
  s.pos = static_cast<int32_t>(std::clamp(std::trunc(ref), -1.0, 1e9));
  return !failedIn([&] { linephys::GetSub(circuit().words, s.pos, s.spec, s.f, s.rough); });
}

// tanh(x)/z0 of an open end's length extension x = gamma dl.
Cplx endAdmittance(double alpha, double beta, double dl, double z0) {
  // For a short extension tanh(x) is close to x, which gives a capacitive end of about j beta
  // dl/z0. The function is odd, so a negative dl gives the exactly negated admittance.
  Cplx th;
  common::CTanh(th, Cplx(alpha * dl, beta * dl));
  return th / z0;
}

} // namespace

// Eliminates the two open terminals: Y = Ykk - Yko (Yoo + yend)^-1 Yok, with old terminal 1
// becoming 1 and old 3 becoming 2. On false the element matrix is unchanged.
bool reduceOpenEnds(Cplx yend) {
  ElementMatrix &em = elementMatrix();
  // Terminals 2 and 4 end open, loaded by the end admittance: keep 1 and 3.
  const Cplx b22 = em.Y(2, 2) + yend, b44 = em.Y(4, 4) + yend, b24 = em.Y(2, 4), b42 = em.Y(4, 2);
  const Cplx det = b22 * b44 - b24 * b42;
  const std::array<int32_t, 2> kept{1, 3}, open{2, 4};
  // The adjugate of the loaded 2 x 2 block; the division by det follows once per entry of red.
  const Cplx adj[2][2] = {{b44, -b24}, {-b42, b22}};
  Cplx red[2][2];
  bool finite = det != Cplx(0.0);
  for (int32_t i = 0; i < 2 && finite; ++i)
    for (int32_t j = 0; j < 2; ++j) {
      Cplx sum = 0.0;
      for (int32_t k = 0; k < 2; ++k)
        for (int32_t l = 0; l < 2; ++l)
          sum += em.Y(kept[static_cast<size_t>(i)], open[static_cast<size_t>(k)]) * adj[k][l] *
                 em.Y(open[static_cast<size_t>(l)], kept[static_cast<size_t>(j)]);
      red[i][j] = em.Y(kept[static_cast<size_t>(i)], kept[static_cast<size_t>(j)]) - sum / det;
      finite = finite && std::isfinite(red[i][j].real()) && std::isfinite(red[i][j].imag());
    }
  // A near-singular block gives no usable reduction either.
  if (!finite)
    return false;
  // Clearing has to wait until red is complete, since the sums read all four rows. Terminals 3 and
  // 4 must not leave remnants in what is now a two-terminal element.
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i)
      em.Y(i, j) = 0.0;
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j)
      em.Y(i + 1, j + 1) = red[i][j];
  return true;
}

// End conductance g at the current element's frequency, with its parts gs and gsw. When the line
// model fails, the function returns before g is assigned, so callers must check the error flag
// first.
void MsOpenG(double w, double h, double t, double er, double z0, double eeff, double &gs, double &gsw,
             double &g) {
  const double f = common::currentElement().ElmFreqD;
  // The substrate height in free-space wavelengths; every branch below compares it with the onset
  // xc. For er = 4, a = 1.2947 and xc = 1.2947/8 = 0.1618.
  const double x = f * h / kC;
  double a = 1.35 - 0.35 * (er - 1.0) / 19.0;
  if (er >= 7.0)
    a = std::sqrt(a);
  const double xc = a / (4.0 * std::sqrt(er));
  const double fc = kC / (4.0 * h * std::sqrt(er));
  // Rises with the cube of x/xc from 1 to er/2.8 and stays there beyond the onset; for er = 9.8
  // the end value is 3.5.
  const double ff = x <= xc ? 1.0 + (er / 2.8 - 1.0) * std::pow(x / xc, 3) : er / 2.8;
  const double g0 = ff * 160.0 * std::pow(common::kPi * x / z0, 2) / eeff;
  const double k = 1.0 + 0.047 * er;
  if (x >= xc) {
    // The strip at the surface-wave onset.
    linephys::MsElmResult at{};
    linephys::MsElm(fc, w, h, er, 40.0 * h, t, 0.0, 0.0, 0.0, 0.0, 0, 0.0, at);
    if (common::errorWords().ErrFlag != 0)
      return;
    const double q = er < 7.0 ? 1.2 * er : 0.5 * er;
    // 57.14286 is 160/2.8, so at x = xc this is the expression of g0 with the impedance and
    // permittivity of the line computed above. Beyond it gs decays by powers of ten, and the floor
    // keeps it positive.
    gs = std::pow(10.0, -q * (x - xc)) * 57.14286 * er * std::pow(common::kPi * xc / at.Z0, 2) / at.ee;
    gs = std::max(gs, 1e-6);
  } else {
    gs = k * g0;
  }
  const double aa = 0.8 * std::sqrt(2.0 / er);
  double eta0 = 0.0, p = 1.0;
  if (x <= 0.0 || x > xc) {
    // Beyond the onset eta0 falls linearly from aa and reaches 0.18 at 1.25 xc, while p falls from
    // 1.16 to 1 at 1.125 xc.
    eta0 = aa - 4.0 * (x - xc) * (aa - 0.18) / xc;
    p = x > 1.125 * xc ? 1.0 : 1.16 - 1.28 * (x - xc) / xc;
  } else {
    // Below the onset eta0 runs from 1 at x = 0 to aa at xc.
    eta0 = aa - (x - xc) * (1.0 - aa) / xc;
    const double r = xc * (0.02 * er + 0.48);
    // p dips from 1 to 0.8 at r, then climbs to 1.16 at xc; for er = 4, r is 0.56 xc. From er = 26
    // on r is not below xc, so the branch dividing by xc - r is not entered.
    p = x > r ? 0.8 + 0.36 * (x - r) / (xc - r) : 1.0 - 0.2 * x / r;
  }
  // The linear fall of eta0 continues past zero at high frequency; the floor keeps the divisions
  // by eta finite.
  const double eta = std::max(p * eta0, 1e-6);
  gsw = (1.0 - eta) * gs / eta;
  // Below the onset g equals gs + gsw. The other form continues it, because eta is 1.16 aa at xc.
  g = x <= xc ? gs / eta : k * g0 / (1.16 * aa);
  // The end never conducts more than a matched load on the line would.
  g = std::min(g, 1.0 / z0);
}

// Computes the mode admittances, angles and loss terms of the coupled section and the admittance
// of one open end. Lengths come in metres. On an error out is not written.
void MSLCOPEN(int kind, double w, double s, double p, double t, double h, double hu, double b, double er,
              double rs, double delta, double tand, OpenSectionModes &out) {
  const auto &e = common::currentElement();
  const double f = e.ElmFreqD, omega = e.ElmOmega;
  CplModes m;
  Cplx yend;
  if (kind == 1) {
    // No cover (0) is a cover far away for the single strip as for the pair below.
    const double cover = hu == 0.0 ? 40.0 * h : hu;
    linephys::MsElmResult line{};
    if (failedIn([&] { linephys::MsElm(f, w, h, er, cover, t, tand, 0.0, 0.0, 0.0, 0, 0.0, line); }))
      return;
    double dl = 0.0;
    if (failedIn([&] { dl = linephys::DLMSOPEN(w, h, er, line.ee); }))
      return;
    double g = 0.0;
    if (hu > 40.0 * h) {
      double gs = 0.0, gsw = 0.0;
      if (failedIn([&] { MsOpenG(w, h, t, er, line.Z0, line.ee, gs, gsw, g); }))
        return;
    }
    const double beta = omega * std::sqrt(line.ee * kInvC2);
    yend = g + endAdmittance(line.alphaD, beta, dl, line.Z0);
    double len = p;
    // MsCpl takes the strip thickness in inches, unlike MsElm above, which takes it in metres.
    if (failedIn([&] { MsCpl(w, s, h, cover, len, 0.0, t / kInch, er, tand, rs, delta, m); }))
      return;
  } else if (kind == 2) {
    double z0 = 0.0;
    if (failedIn([&] { linephys::StpZ0(w, b, t, er, z0); }))
      return;
    const double dl = linephys::StpOpen(w, b, er);
    // The factor applies per inch and GHz; the result is per metre. With er = 2.2, tand = 0.001
    // and 3 GHz it is 0.0466.
    const double ad = std::sqrt(er) * tand * 0.266172 * 1e-9 * f / kInch;
    yend = endAdmittance(ad, omega * std::sqrt(er * kInvC2), dl, z0);
    const double bIn = b / kInch;
    if (failedIn([&] { linephys::CopLan(w / b, s / b, t / b, er, m.ze, m.zo); }) ||
        failedIn([&] { linephys::CplStpLs(bIn, w / b, s / b, t / b, er, rs, m.ze, m.zo, m.ace, m.aco); }))
      return;
    // The conductor losses come per inch because bIn was in inches; the exponentials below
    // multiply by p in metres.
    m.ace /= kInch;
    m.aco /= kInch;
    // One dielectric fills the whole cross-section, so both modes share its loss and permittivity.
    m.ade = m.ado = ad;
    m.ee = m.eo = er;
  } else {
    return reportElementError("MSLCOPEN", mk::kLngElmSubKind);
  }
  out.ye = 1.0 / m.ze;
  out.yo = 1.0 / m.zo;
  // Angles in radians: er = 2.2, p = 0.018 and 3 GHz give 1.679.
  out.the = std::sqrt(m.ee) * omega * p / kC;
  out.tho = std::sqrt(m.eo) * omega * p / kC;
  // One exponential per mode supplies both hyperbolic functions; without loss it is 1, giving sinh
  // 0 and cosh 1.
  const double te = std::exp((m.ade + m.ace) * p), to = std::exp((m.ado + m.aco) * p);
  out.she = (te - 1.0 / te) / 2.0;
  out.che = (te + 1.0 / te) / 2.0;
  out.sho = (to - 1.0 / to) / 2.0;
  out.cho = (to + 1.0 / to) / 2.0;
  out.yendRe = yend.real();
  out.yendIm = yend.imag();
}

void OCpl() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  em.nTerm = 2;
  em.kind = 0;
  // Up to and including 20 MHz the section counts as fully open. This returns before the
  // parameters are examined, so bad dimensions are not reported here.
  if (e.ElmFreqD <= 2e7) {
    for (int32_t j = 1; j <= 2; ++j)
      for (int32_t i = 1; i <= 2; ++i)
        em.Y(i, j) = 0.0;
    return;
  }
  const double w = par(1), s = par(2), p = par(3), ref = par(4);
  const double fGHz = e.ElmFreqD * 1e-9;
  // The kind is read first because it decides the meaning of the substrate values; a reference
  // outside the array yields 0 and is refused below.
  const int32_t kind = kindAt(ref);
  Substrate sub;
  double h = 0.0, hu = 0.0, b = 0.0, er = 0.0, tand = 0.0;
  if (kind == 1) {
    if (!readSubstrate(ref, sub))
      return reportElementError("OCpl", mk::kLngElmSubstrate);
    h = sub.f[0];
    er = sub.f[1];
    hu = sub.f[2];
    tand = sub.f[3];
    if (w / h < 0.1 || w / h > 10.0)
      return reportElementError("OCpl", mk::kLngBendHeight);
    if (s / h < 0.1)
      return reportElementError("OCpl", mk::kOcplGap);
    if (er < 1.0 || er > 128.0)
      return reportElementError("OCpl", mk::kOcplEr);
  } else if (kind == 2) {
    if (!readSubstrate(ref, sub))
      return;
    b = sub.f[0];
    er = sub.f[1];
    tand = sub.f[2];
  } else {
    return reportElementError("OCpl", mk::kLngElmSubKind);
  }
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] {
        linephys::GetRes(circuit().words, sub.pos, sub.spec, fGHz, sub.rough, layers, thick, rs, spare,
                         delta);
      }))
    return;
  OpenSectionModes m;
  // GetRes delivers the thickness in inches.
  if (failedIn([&] { MSLCOPEN(kind, w, s, p, thick * kInch, h, hu, b, er, rs, delta, tand, m); }))
    return;
  // Fills the four-terminal matrix that reduceOpenEnds then shrinks to the two connected ends.
  if (failedIn([&] { CplFill(m.ye, m.yo, m.the, m.tho, m.she, m.sho, m.che, m.cho); }))
    return;
  if (!reduceOpenEnds(Cplx(m.yendRe, m.yendIm)))
    return reportElementError("OCpl", mk::kOcplEnds);
  // Has to follow the reduction, since the noise is derived from the final two-terminal matrix.
  PasNoi(e.ElmTemp);
}

void Openn() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const double f = e.ElmFreqD, omega = e.ElmOmega;
  // Handled before the variant and parameter checks, so an open end at zero frequency accepts any
  // parameters.
  if (f == 0.0) {
    em.kind = -1;
    em.Y(1, 1) = 0.0;
    return;
  }
  const int32_t variant = e.ElmVariant;
  if (variant == 2) {
    const double r1 = par(1), r2 = par(2), s = par(3), er = par(4);
    if (r1 >= r2)
      return reportElementError("Openn", mk::kCabDNotBelowDo);
    // Rejects zero and NaN too, ahead of the divisions by s.
    if (!(s > 0.0))
      return reportElementError("Openn", mk::kElmParOutOfRange, "S");
    // The face of the inner conductor against the wall as a parallel plate, and the fringe of its
    // rim while the wall lies closer than the outer conductor.
    const double fringe = s < r2 - r1 ? 4.0 * r1 * std::log((r2 - r1) / s) : 0.0;
    // With r1 = 1 mm, r2 = 2.3 mm, s = 0.1 mm and er = 1 the plate gives 0.03142 and the fringe
    // 0.01026, together 0.369 pF. The fringe reaches 0 at s = r2 - r1, so c has no step there.
    const double c = kEps0 * er * (common::kPi * r1 * r1 / s + fringe);
    em.kind = -1;
    em.Y(1, 1) = Cplx(0.0, omega * c);
    return;
  }
  if (variant != 1)
    return reportElementError("Openn", mk::kKezOneEngineKind);
  const double w = par(1), ref = par(3);
  const bool neg = std::trunc(par(2)) == 2.0;
  linephys::LineMod &lm = linephys::lineMod();
  // The block is shared by the line elements, so values left by an earlier one must be cleared
  // before KezOne reads it.
  lm = linephys::LineMod{};
  lm.subPos = static_cast<int32_t>(std::clamp(std::trunc(ref), -1.0, 1e9));
  lm.nSections = 1;
  lm.sec[0].w = w;
  // Only the line's impedance, permittivity and propagation are wanted, hence no length.
  lm.sec[0].L = 0.0;
  if (failedIn([&] { linephys::KezOne(circuit().words); }))
    return;
  const linephys::LineSection &sec = lm.sec[0];
  const int32_t kind = lm.variant;
  const double sign = neg ? -1.0 : 1.0;
  Cplx y;
  if (kind == 1) {
    const double h = lm.h, er = lm.er;
    if (w / h < 0.01 || w / h > 100.0)
      return reportElementError("Openn", mk::kMsWidthRatio);
    double dl = 0.0;
    // The sign reverses the extension here and the conductance below, so the negated end cancels a
    // plain one exactly.
    if (failedIn([&] { dl = sign * linephys::DLMSOPEN(w, h, er, sec.ee); }))
      return;
    y = endAdmittance(sec.alphaD, sec.beta, dl, sec.Z0);
    Substrate sub;
    if (!readSubstrate(ref, sub))
      return;
    // Only an uncovered microstrip gets the end conductance.
    if (sub.f[2] == 0.0) {
      double gs = 0.0, gsw = 0.0, g = 0.0;
      if (failedIn([&] { MsOpenG(w, h, lm.t, er, sec.Z0, sec.ee, gs, gsw, g); }))
        return;
      y += sign * g;
    }
  } else if (kind == 2) {
    const double dl = sign * linephys::StpOpen(w, lm.h, sec.ee);
    y = endAdmittance(sec.alphaD, sec.beta, dl, sec.Z0);
  } else {
    return reportElementError("Openn", mk::kMsOrSlSubstrate);
  }
  // Stored last, so that a refused strip leaves the element matrix as it was.
  em.kind = -1;
  em.Y(1, 1) = y;
}

} // namespace qjeng
