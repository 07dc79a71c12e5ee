// The multi-section taper: a tapered microstrip or stripline cut into uniform sections whose
// widths follow one of four profiles, their chain matrices cascaded.
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "linephys/line_model_block.h"
#include "linephys/microstrip.h"
#include "linephys/stripline.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

constexpr double kMmPerMetre = 1000.0;
constexpr double kMmPerInch = 25.4;
constexpr double kWaveMmGHz = 300.0;      // free-space wavelength at 1 GHz, the section count's scale
constexpr double kLightMmGHz = 299.79251; // the same for the phase constant
constexpr double kGyroMHzPerGauss = 2.8;
constexpr double kMinLength = 1e-10;       // metres
constexpr double kMaxEndImpedance = 200.0; // ohms; the synthesis has no narrow enough strip above
constexpr double kCoverHeights = 50.0;     // a missing cover stands this many heights above

// The taper's line: substrate kind (1 microstrip, 2 stripline), its values in millimetres and
// gigahertz, and the profile's end values (impedances or widths).
struct TaperLine {
  int32_t kind = 0;
  linephys::MsSectionBlock ms;
  double b = 0.0, er = 1.0, t = 0.0, fG = 0.0;
  double x1 = 0.0, x2 = 0.0;
};

// Impedance, attenuation per millimetre and the permittivity the wave sees for a width in mm.
// False after a report of the section models.
bool sectionOf(const TaperLine &ln, double w, double &z, double &alpha, double &eps) {
  if (ln.kind == 1) {
    linephys::MsSectionBlock sec = ln.ms;
    double ee = 0.0, eef = 0.0, mu = 1.0;
    if (failedIn([&] { linephys::MsSecZ(sec, w, z, ee, eef, mu); }))
      return false;
    eps = eef * mu;
    // The loss routine divides the speed of light in m/s by its frequency word: given in
    // kilohertz, the quotient is the wavelength in millimetres and the attenuation is per mm.
    sec.F = common::currentElement().ElmFreqD * 1e-3;
    return !failedIn([&] { alpha = linephys::MsSecLos(sec, z, ee, mu, w); });
  }
  eps = ln.er;
  return !failedIn([&] { linephys::StpZLoss(w, ln.b, ln.t, ln.er, ln.fG, z, alpha); });
}

// Width in mm of a strip of impedance z.
bool widthOf(const TaperLine &ln, double z, double &w) {
  if (ln.kind == 1) {
    linephys::MsSectionBlock sec = ln.ms;
    double eef = 0.0, mu = 1.0;
    return !failedIn([&] { linephys::MsSecSyn(sec, z, w, eef, mu); });
  }
  double alpha = 0.0;
  return !failedIn([&] { linephys::StpWLoss(w, ln.b, ln.t, ln.er, ln.fG, z, alpha); });
}

// Profile value s of the way along: linear or exponential between the end values.
double profileAt(const TaperLine &ln, bool exponential, double s) {
  return exponential ? ln.x1 * std::exp(s * std::log(ln.x2 / ln.x1)) : ln.x1 + s * (ln.x2 - ln.x1);
}

bool TapSect(const TaperLine &ln, int32_t code, int32_t n, int32_t i, double &w, double &z, double &alpha,
             double &beta) {
  const bool exponential = code == 3 || code == 4, impedance = code == 2 || code == 4;
  const double v = (profileAt(ln, exponential, static_cast<double>(i - 1) / n) +
                    profileAt(ln, exponential, static_cast<double>(i) / n)) /
                   2.0;
  w = v;
  if (impedance && !widthOf(ln, v, w))
    return false;
  double eps = 1.0;
  if (!sectionOf(ln, w, z, alpha, eps))
    return false;
  beta = 2.0 * common::kPi * ln.fG / (kLightMmGHz / std::sqrt(eps));
  return true;
}

// Reads the substrate at P5 into the line; false after a report.
bool readTaperSubstrate(TaperLine &ln) {
  const auto &words = circuit().words;
  const double ref = std::trunc(par(5));
  ln.kind = ref >= 1.0 && ref <= linephys::kEngineCircuitWords
                ? static_cast<int32_t>(std::trunc(words[static_cast<size_t>(ref) - 1]))
                : 0;
  if (ln.kind != 1 && ln.kind != 2) {
    reportElementError("Taper", mk::kMsOrSlSubstrate);
    return false;
  }
  int32_t pos = static_cast<int32_t>(ref), spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); })) {
    reportElementError("Taper", mk::kLngElmSubstrate);
    return false;
  }
  const double fMHz = common::currentElement().ElmFreqD * 1e-6;
  ln.fG = fMHz * 1e-3;
  ln.er = sub[1];
  if (ln.er < 1.0) {
    reportElementError("Taper", mk::kMsSubstrateEr);
    return false;
  }
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] { linephys::GetRes(words, pos, spec, ln.fG, rough, layers, thick, rs, spare, delta); }))
    return false;
  ln.t = layers > 0 ? thick * kMmPerInch : 0.0;
  if (ln.kind == 2) {
    ln.b = sub[0] * kMmPerMetre;
    linephys::LineMod &lm = linephys::lineMod();
    lm.tand = sub[2];
    lm.metalFlag = layers > 0 ? 1 : 0;
    lm.Rs = rs;
    return true;
  }
  const double msat = sub[4], mrem = sub[5];
  if (msat > 0.0 && !(kGyroMHzPerGauss * msat < fMHz && (mrem <= 0.0 || msat <= mrem))) {
    reportElementError("Taper", mk::kTaperMagnetic);
    return false;
  }
  linephys::MsSectionBlock &ms = ln.ms;
  ms = linephys::MsSectionBlock{};
  ms.H = sub[0] * kMmPerMetre;
  ms.HC = sub[2] == 0.0 ? kCoverHeights * ms.H : sub[2] * kMmPerMetre;
  ms.T = ln.t;
  ms.F = ln.fG;
  ms.er = ln.er;
  ms.tand = sub[3];
  ms.Rs = rs;
  ms.metal = layers > 0 ? 1 : 0;
  ms.magKind = mrem > 0.0 ? 2 : msat > 0.0 ? 1 : 0;
  ms.Ms = msat;
  ms.Mr = mrem;
  ms.Fs = kGyroMHzPerGauss * msat;
  ms.tanm = sub[6];
  return true;
}

} // namespace

void Taper(int32_t &mode, double &h, double &er, double &t, double &extra, double &zMean) {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  (void)mode; // only the parameter form of mode 1 has a caller
  const bool byImpedance = e.ElmVariant < 7;
  const double x1 = par(1), x2 = par(2), len = par(3) * kMmPerMetre, profile = par(4);
  if (byImpedance) {
    if (!(x1 < kMaxEndImpedance && x2 < kMaxEndImpedance))
      return reportElementError("Taper", mk::kTaperImpedance);
    if (!(x1 > 0.0))
      return reportElementError("Taper", mk::kElmParOutOfRange, "Z1");
    if (!(x2 > 0.0))
      return reportElementError("Taper", mk::kElmParOutOfRange, "Z2");
  } else if (!(x1 > 0.0 && x2 > 0.0)) {
    return reportElementError("Taper", mk::kTaperWidth);
  }
  if (!(par(3) > kMinLength))
    return reportElementError("Taper", mk::kTaperLength);
  if (!(profile >= 1.0 && profile <= 4.0) || profile != std::trunc(profile))
    return reportElementError("Taper", mk::kElmParOutOfRange, "P4");
  // P4 = 1..4 (linear impedance, exponential impedance, linear width, exponential width) as the
  // section routine's codes (1 linear width, 2 linear impedance, 3 exponential width, 4 exp. impedance).
  constexpr std::array<int32_t, 4> kCodeOfProfile{2, 4, 1, 3};
  const int32_t code = kCodeOfProfile[static_cast<size_t>(profile) - 1];
  TaperLine ln;
  if (!readTaperSubstrate(ln))
    return;
  h = ln.kind == 1 ? ln.ms.H : ln.b;
  er = ln.er;
  t = ln.t;
  extra = ln.kind == 1 ? ln.ms.HC : 0.0;
  double w1 = x1 * kMmPerMetre, w2 = x2 * kMmPerMetre;
  if (byImpedance && (!widthOf(ln, x1, w1) || !widthOf(ln, x2, w2)))
    return;
  // Both ends through the section model: the width-given ends get their impedances, and the
  // wider end its permittivity for the wavelength.
  double z1 = 0.0, z2 = 0.0, alpha = 0.0, eps1 = 1.0, eps2 = 1.0;
  if (!sectionOf(ln, w1, z1, alpha, eps1) || !sectionOf(ln, w2, z2, alpha, eps2))
    return;
  // The profile runs between the given impedances, or those of the given widths; a width profile
  // between the given or the synthesised widths.
  const bool impedanceProfile = code == 2 || code == 4;
  ln.x1 = !impedanceProfile ? w1 : byImpedance ? x1 : z1;
  ln.x2 = !impedanceProfile ? w2 : byImpedance ? x2 : z2;
  const double lambda = kWaveMmGHz / std::sqrt(w1 >= w2 ? eps1 : eps2) / ln.fG;
  if (!(std::max(w1, w2) < lambda / 2.0))
    return reportElementError("Taper", mk::kTaperWideEnd);
  // Section count: finer where the widths differ more per wavelength; below half a wavelength of
  // width difference it stays under 71.
  const double r = std::abs(w2 - w1) / lambda;
  const int32_t n = std::max(1, static_cast<int32_t>(100.0 * (r > 1.0 ? r : std::sqrt(r))));
  const double ell = len / n;
  Cplx a(1.0), b(0.0), c(0.0), d(1.0);
  for (int32_t i = 1; i <= n; ++i) {
    double w = 0.0, zs = 0.0, al = 0.0, be = 0.0;
    if (!TapSect(ln, code, n, i, w, zs, al, be))
      return;
    const Cplx gl = Cplx(al, be) * ell;
    const Cplx ch = std::cosh(gl), sh = std::sinh(gl);
    const Cplx sb = zs * sh, sc = sh / zs;
    const Cplx na = a * ch + b * sc, nb = a * sb + b * ch, nc = c * ch + d * sc, nd = c * sb + d * ch;
    a = na, b = nb, c = nc, d = nd;
  }
  em.Y(1, 1) = a;
  em.Y(1, 2) = b;
  em.Y(2, 1) = c;
  em.Y(2, 2) = d;
  zMean = (z1 + z2) / 2.0;
}

} // namespace qjeng
