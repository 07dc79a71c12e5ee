// The coupled-line element: modal data or an edge-coupled pair on a substrate.
#include "engine/elements/coupled_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/microstrip.h"
#include "linephys/stripline.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;
namespace mk = common::msgkey;

// A length given in degrees is multiplied by this constant to get metres and divided by it again
// in the phase of CplMed, so it cancels there; both steps must keep the same value.
constexpr double kC = 299792512.0;
constexpr double kInch = 0.0254;
constexpr double kPerInchToPerMetre = 39.370079;

// sinh and cosh of a loss given as the ratio t = e^(alpha l).
void lossPair(double t, double &sh, double &ch) {
  // t must be above 0. No loss is t = 1, giving sh = 0 and ch = 1; t = 2 gives 0.75 and 1.25. ch^2
  // - sh^2 stays 1, which CplFill relies on for its denominator.
  sh = (t - 1.0 / t) / 2.0;
  ch = (t + 1.0 / t) / 2.0;
}

// Beyond this |Z0 Y| the pair is given as S at 50 ohms: near a multiple of 180 degrees of either
// mode its admittances grow as 1 / sin(theta) and would leave the other admittances at its nodes
// without digits (the admittance form's denominator is floored at 1e-16).
constexpr double kPoleY = 1e3;
constexpr double kZ0 = 50.0;

// S at 50 ohms of the pair from its modes: each mode a line of admittance y and gamma l =
// alpha l + j theta (sh, ch of alpha l) between 50-ohm ports, the pair the half-sum (even + odd) and
// half-difference of the modes, in the terminal order of the admittance form.
void coupledS50(double ye, double yo, double the, double tho, double she, double sho, double che,
                double cho) {
  ElementMatrix &em = elementMatrix();
  // Unlike coth and csch, these quotients stay finite where sinhG vanishes: a lossless mode at 180
  // degrees has den = -2 z kZ0, so reflect = 0 and pass = -1.
  auto mode = [](double y, double th, double sh, double ch, Cplx &reflect, Cplx &pass) {
    const double z = 1.0 / y, c = std::cos(th), sn = std::sin(th);
    const Cplx sinhG(sh * c, ch * sn), coshG(ch * c, sh * sn);
    const Cplx den = 2.0 * z * kZ0 * coshG + (z * z + kZ0 * kZ0) * sinhG;
    reflect = (z * z - kZ0 * kZ0) * sinhG / den;
    pass = 2.0 * z * kZ0 / den;
  };
  Cplx re, pe, ro, po;
  mode(ye, the, she, che, re, pe);
  mode(yo, tho, sho, cho, ro, po);
  const Cplx diag = (re + ro) / 2.0, near = (re - ro) / 2.0, through = (pe + po) / 2.0,
             across = (pe - po) / 2.0;
  for (int32_t i = 1; i <= 4; ++i)
    em.Y(i, i) = diag;
  em.Y(1, 2) = em.Y(2, 1) = em.Y(3, 4) = em.Y(4, 3) = near;
  em.Y(1, 4) = em.Y(4, 1) = em.Y(2, 3) = em.Y(3, 2) = through;
  em.Y(1, 3) = em.Y(3, 1) = em.Y(2, 4) = em.Y(4, 2) = across;
}

// A parameter that must be above 0, refused with its name.
bool positive(double v, std::string_view name, std::string_view routine) {
  // Written as a test for success so that a NaN, which fails every comparison, is refused as well.
  if (v > 0.0)
    return true;
  reportElementError(routine, mk::kElmParOutOfRange, name);
  return false;
}

// The static permittivities of the pair without thickness under a cover at 40 heights, and their
// values at fGHz, for the dispersion of the pair's own permittivities.
struct Reference {
  double e0e = 0, e0o = 0;
};

// Carries the frequency shift of the reference pair over to a pair with thickness and cover, by
// scaling the distance to er. refF = ref0 returns statics, and refF = er returns er. With er = 10,
// statics = 6, ref0 = 5 and refF = 7.5 the result is 10 - 4 * 2.5 / 5 = 8. er must differ from
// ref0, which is why MsCpl leaves before this for er near 1.
double dispersed(double er, double statics, double ref0, double refF) {
  return er - (er - statics) * (er - refF) / (er - ref0);
}

} // namespace

void CplFill(double ye, double yo, double the, double tho, double she, double sho, double che, double cho) {
  ElementMatrix &em = elementMatrix();
  auto mode = [](double y, double th, double sh, double ch, Cplx &s, Cplx &t) {
    const double c = std::cos(th), sn = std::sin(th);
    // sinh^2(alpha l) + sin^2(theta) written as ch^2 - cos^2(theta). Without loss it is
    // sin^2(theta), so the floor acts once |sin(theta)| drops below 1e-8.
    const double d = std::max(ch * ch - c * c, 1e-16);
    // The 0.5 of the half-sum and half-difference of the modes is taken here, so the sums below
    // carry no division. s is y/2 coth(gamma l) and t is -y/2 csch(gamma l); a lossless 90 degree
    // mode gives s = 0 and t = j y/2.
    const double yp = y * 0.5 / d;
    s = yp * Cplx(sh * ch, -sn * c);
    t = yp * Cplx(-sh * c, ch * sn);
  };
  Cplx se, te, so, to;
  mode(ye, the, she, che, se, te);
  mode(yo, tho, sho, cho, so, to);
  const Cplx diag = se + so, near = se - so, through = te + to, across = te - to;
  for (int32_t i = 1; i <= 4; ++i)
    em.Y(i, i) = diag;
  em.Y(1, 2) = em.Y(2, 1) = em.Y(3, 4) = em.Y(4, 3) = near;
  em.Y(1, 4) = em.Y(4, 1) = em.Y(2, 3) = em.Y(3, 2) = through;
  em.Y(1, 3) = em.Y(3, 1) = em.Y(2, 4) = em.Y(4, 2) = across;
}

void MsCpl(double w, double s, double h, double hu, double &len, double f0, double t, double er, double tand,
           double rs, double delta, CplModes &out) {
  const double f = common::currentElement().ElmFreqD;
  const double fGHz = f * 1e-9;
  out = CplModes{};
  // Ratios to the substrate height feed the linephys formulas. t arrives in inches while the other
  // lengths are in metres, so it is divided by the height in inches.
  const double u = w / h, g = s / h, hc = hu / h, hIn = h / kInch, th = t / hIn;
  const double wIn = w / kInch, sIn = s / kInch;
  double ees = 0, eos = 0, zes = 0, zos = 0;
  // The closed forms serve covers higher than two substrate heights. CplConf takes the closer
  // ones; it is given no thickness and returns the impedances before the permittivities, the
  // reverse of the header's struct order.
  if (hu > 2.0 * h) {
    if (failedIn([&] { linephys::EffDc2(u, g, hc, th, er, ees, eos); }) ||
        failedIn([&] { linephys::ZCplDc(u, g, hc, th, er, zes, zos); }))
      return;
  } else if (linephys::CplConf(u, g, hc, er, zes, zos, ees, eos) != 0) {
    return reportElementError("MsCpl", mk::kCplLowCoverFailed);
  }
  // The CplConf call is not wrapped in failedIn, so an error raised there without a nonzero return
  // is picked up here.
  if (common::errorWords().ErrFlag != 0)
    return;
  if (ees < 1.0 || eos < 1.0 || zes <= 1.0 || zos <= 1.0)
    return reportElementError("MsCpl", mk::kCplElmStatic);
  // Stored before the dispersion steps because the early return below hands back these static
  // values, with the attenuations left at the zeros of the reset.
  out.ee = ees;
  out.eo = eos;
  out.ze = zes;
  out.zo = zos;
  if (fGHz < 0.001 || er < 1.05) {
    // Without dispersion an electrical length still needs its physical length: the static
    // permittivities give it.
    if (f0 != 0.0)
      len = len * kC / (360.0 * f0 * std::pow(ees * eos, 0.25));
    return;
  }
  Reference ref;
  if (failedIn([&] { linephys::EffDc2(u, g, 40.0, 0.0, er, ref.e0e, ref.e0o); }))
    return;
  // The physical length follows from the permittivities at f0, not at the current frequency;
  // otherwise the line would change its length over a sweep.
  if (f0 != 0.0) {
    double e0eF0 = 0, e0oF0 = 0;
    if (failedIn([&] { linephys::Eeff2N(u, g, hIn, er, ref.e0e, ref.e0o, f0 * 1e-9, e0eF0, e0oF0); }))
      return;
    const double eeF0 = dispersed(er, ees, ref.e0e, e0eF0), eoF0 = dispersed(er, eos, ref.e0o, e0oF0);
    len = len * kC / (360.0 * f0 * std::pow(eeF0 * eoF0, 0.25));
  }
  double e0eF = 0, e0oF = 0;
  if (failedIn([&] { linephys::Eeff2N(u, g, hIn, er, ref.e0e, ref.e0o, fGHz, e0eF, e0oF); }))
    return;
  out.ee = dispersed(er, ees, ref.e0e, e0eF);
  out.eo = dispersed(er, eos, ref.e0o, e0oF);
  // Starts from the static impedances zes and zos and overwrites the ones stored in out. It takes
  // lengths in inches, unlike the ratios used above.
  if (failedIn(
          [&] { linephys::Z0FQ2N(wIn, sIn, t, hIn, hc, er, zes, zos, e0oF, eos, fGHz, out.ze, out.zo); }))
    return;
  // The conductor loss is computed from the static impedances, the dielectric loss from the
  // dispersed permittivities, so out.ee and out.eo must be final by now.
  if (failedIn([&] { linephys::CLosCpl(u, g, th, hc, h * 100.0, rs, delta, zes, zos, out.ace, out.aco); }) ||
      failedIn([&] { linephys::DLosCpl(fGHz, er, tand, out.ee, out.eo, out.ade, out.ado); }))
    return;
  // The loss routines' results are per inch; CplModes promises nepers per metre.
  constexpr double kScale = 39.37008;
  out.ace *= kScale;
  out.aco *= kScale;
  out.ade *= kScale;
  out.ado *= kScale;
}

void CplMed(double &ye, double &yo, double &the, double &tho, double &she, double &che, double &sho,
            double &cho) {
  const auto &e = common::currentElement();
  const int32_t variant = e.ElmVariant;
  const double f = e.ElmFreqD, fGHz = f * 1e-9;
  const double w = par(1), s = par(2);
  double len = par(3);
  const double f0 = variant == 4 ? par(4) : 0.0;
  // Variant 4 inserts the frequency f0 ahead of the substrate reference, which moves the reference
  // from parameter 4 to 5.
  const double refValue = std::trunc(variant == 4 ? par(5) : par(4));
  if (!positive(w, "W", "CplMed") || !positive(s, "S", "CplMed"))
    return;
  const auto &words = circuit().words;
  // A 1-based position in the circuit words. Anything outside the array, NaN included, becomes 0
  // and is then treated as kind 1, so the words are not indexed with it.
  int32_t pos = refValue >= 1.0 && refValue <= kCompiledCircuitWords ? static_cast<int32_t>(refValue) : 0;
  const int32_t kind = pos != 0 ? static_cast<int32_t>(std::trunc(words[static_cast<size_t>(pos) - 1])) : 1;
  if (kind != 1 && kind != 2)
    return reportElementError("CplMed", mk::kElmLineVariant);
  int32_t spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return;
  if (kind == 1 && (sub[4] != 0.0 || sub[5] != 0.0 || sub[6] != 0.0))
    return reportElementError("CplMed", mk::kCplElmMagnetic);
  const double er = sub[1];
  if (er < 1.0)
    return reportElementError("CplMed", mk::kMsSubstrateEr);
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] { linephys::GetRes(words, pos, spec, fGHz, rough, layers, thick, rs, spare, delta); }))
    return;
  CplModes m;
  if (kind == 1) {
    // The slots of sub depend on the kind: microstrip has height, er, cover height and loss
    // tangent in 0 to 3, stripline has spacing, er and loss tangent in 0 to 2. A cover height of 0
    // stands for none and becomes 40 h, which selects the closed forms in MsCpl.
    const double h = sub[0], tand = sub[3];
    const double hu = sub[2] == 0.0 ? 40.0 * h : sub[2];
    if (failedIn([&] { MsCpl(w, s, h, hu, len, f0, thick, er, tand, rs, delta, m); }))
      return;
  } else {
    const double b = sub[0], tand = sub[2], bIn = b / kInch;
    const double wb = w / b, sb = s / b, tb = thick / bIn;
    if (failedIn([&] { linephys::CopLan(wb, sb, tb, er, m.ze, m.zo); }) ||
        failedIn([&] { linephys::CplStpLs(bIn, wb, sb, tb, er, rs, m.ze, m.zo, m.ace, m.aco); }))
      return;
    const double ad = tand * 0.266172 * fGHz * std::sqrt(er);
    // Both stripline modes see the same permittivity, so their electrical lengths are equal and
    // the power 0.25 below reduces to sqrt(er).
    m.ee = m.eo = er;
    m.ace *= kPerInchToPerMetre;
    m.aco *= kPerInchToPerMetre;
    m.ade = m.ado = ad * kPerInchToPerMetre;
    if (variant == 4)
      len = len * kC / (360.0 * f0 * std::pow(m.ee * m.eo, 0.25));
  }
  // Checked before the reciprocals below; on this and the earlier returns the output arguments
  // keep the caller's values.
  if (!positive(m.ze, "ZE", "CplMed") || !positive(m.zo, "ZO", "CplMed"))
    return;
  const double omega = e.ElmOmega;
  ye = 1.0 / m.ze;
  yo = 1.0 / m.zo;
  the = len * omega * std::sqrt(m.ee) / kC;
  tho = len * omega * std::sqrt(m.eo) / kC;
  lossPair(std::exp((m.ade + m.ace) * len), she, che);
  lossPair(std::exp((m.ado + m.aco) * len), sho, cho);
}

void Cpl() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t variant = e.ElmVariant;
  if (variant < 1 || variant > 10) {
    reportElementError("Cpl", mk::kCplElmVariant);
    common::SetErrFlag(32);
    return;
  }
  if (variant >= 5)
    return reportElementError("Cpl", mk::kKezOneEngineKind);
  const double f = e.ElmFreqD, omega = e.ElmOmega;
  double ye = 0, yo = 0, the = 0, tho = 0, she = 0, sho = 0, che = 1, cho = 1;
  if (variant <= 2) {
    const double ze = par(1), zo = par(2);
    if (!positive(ze, "ZE", "Cpl") || !positive(zo, "ZO", "Cpl"))
      return;
    ye = 1.0 / ze;
    yo = 1.0 / zo;
    double lossE = 0.0, lossO = 0.0;
    if (variant == 1) {
      const double p = par(3), ke = par(4), ko = par(5), ae = par(6), ao = par(7), fr = par(8);
      the = omega * p * std::sqrt(ke) / kC;
      tho = omega * p * std::sqrt(ko) / kC;
      // Attenuation in dB per unit length grows with the square root of frequency from its value
      // at fr, or at 1 GHz when fr is not positive. With ae = 0.5, p = 0.1 and f = 4 fr the loss
      // is 0.5 * 0.1 * 2 = 0.1 dB.
      const double scale = p * std::sqrt(f / (fr > 0.0 ? fr : 1e9));
      lossE = ae * scale;
      lossO = ao * scale;
    } else {
      const double el = par(3), fr = par(4), ae = par(5), ao = par(6);
      if (!positive(fr, "F", "Cpl"))
        return;
      the = tho = f * common::kRadPerDeg * el / fr;
      // Here the loss is per wavelength at fr: el = 90, ae = 0.4 and f = 4 fr give 0.25 * 2 * 0.4
      // = 0.2 dB.
      const double scale = (el / 360.0) * std::sqrt(std::abs(f / fr));
      lossE = ae * scale;
      lossO = ao * scale;
    }
    // 10^(dB/20) is the amplitude ratio e^(alpha l) that lossPair expects.
    lossPair(std::pow(10.0, lossE / 20.0), she, che);
    lossPair(std::pow(10.0, lossO / 20.0), sho, cho);
  } else if (failedIn([&] { CplMed(ye, yo, the, tho, she, che, sho, cho); })) {
    return;
  }
  // CplFill takes both sinh values and then both cosh values, while CplMed returns them mode by
  // mode. All are doubles, so a swapped order would compile silently.
  if (failedIn([&] { CplFill(ye, yo, the, tho, she, sho, che, cho); }))
    return;
  em.nTerm = 4;
  em.kind = 0;
  // |Z0 Y| of each mode's csch(gamma l) / 2, |sinh(gamma l)|^2 being sinh^2(alpha l) + sin^2(theta): the
  // admittance form's entries without the floor of its denominator.
  const auto poleMeasure = [](double y, double th, double sh) {
    return kZ0 * y / (2.0 * std::sqrt(sh * sh + std::sin(th) * std::sin(th)));
  };
  const double big = std::max(poleMeasure(ye, the, she), poleMeasure(yo, tho, sho));
  // The negated comparison also sends a NaN measure to the S form. For a lossless 50 ohm mode the
  // limit is passed when |sin(theta)| is below 5e-4, about 0.03 degrees from a multiple of 180.
  if (f >= 1e-37 && !(big <= kPoleY)) {
    // Overwrites the admittances CplFill has just stored; kind must change with them, so that the
    // entries are read as S, and the noise call has to match.
    coupledS50(ye, yo, the, tho, she, sho, che, cho);
    em.kind = kKindS50;
    PasNoiS50(e.ElmTemp);
    return;
  }
  // At zero frequency theta is 0 and the admittances are meaningless, so the matrix is cleared and
  // the two ends of each line are paired instead. No noise is computed on this path.
  if (f < 1e-37) {
    for (int32_t j = 1; j <= 4; ++j)
      for (int32_t i = 1; i <= 4; ++i)
        em.Y(i, j) = 0.0;
    linephys::AddNodePair(1, 4);
    linephys::AddNodePair(2, 3);
    return;
  }
  PasNoi(e.ElmTemp);
}

} // namespace qjeng
