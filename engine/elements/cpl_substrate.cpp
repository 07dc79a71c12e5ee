// Substrate analyses of the coupled-line variants that circuit files cannot select (cpl 5 to 10):
// the asymmetric microstrip pair by its normal modes, and the coplanar pairs (grounded, with
// strips of two widths; open, symmetric) by the partial capacitances of coplanar_pair.h.
#include "engine/elements/cpl_substrate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/elements/coplanar_pair.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr double kC = 299792512.0;
constexpr double kCmPerInch = 2.54;
constexpr double kCmPerMetre = 100.0;

bool ratioIn(double x) { return x >= 0.1 && x <= 10.0; }

// Position of the substrate record named by the reference value, 0 when it is not one.
int32_t substratePos(double refValue) {
  const double ref = std::trunc(refValue);
  return ref >= 1.0 && ref <= kCompiledCircuitWords ? static_cast<int32_t>(ref) : 0;
}

// Length of a line given by its electrical length e (degrees) at f0 (Hz) and the permittivities
// of its two modes, in metres.
double lengthOfDegrees(double e, double f0, double ee1, double ee2) {
  return e * kC / (360.0 * f0 * std::pow(ee1 * ee2, 0.25));
}

} // namespace

void CplMsAna() {
  const auto &e = common::currentElement();
  const int32_t variant = e.ElmVariant;
  const double f = e.ElmFreqD;
  const double w1 = par(1), w2 = par(2), s = par(3);
  double len = variant == 6 ? 0.0 : par(4);
  const double el = variant == 6 ? par(4) : 0.0, f0 = variant == 6 ? par(5) : 0.0;
  const auto &words = circuit().words;
  int32_t pos = substratePos(variant == 6 ? par(6) : par(5));
  if (pos == 0 || static_cast<int32_t>(std::trunc(words[static_cast<size_t>(pos) - 1])) != 1)
    return reportElementError("CplMsAna", mk::kCplSubstrateKind);
  int32_t spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return;
  if (sub[4] != 0.0 || sub[5] != 0.0 || sub[6] != 0.0)
    return reportElementError("CplMsAna", mk::kCplElmMagnetic);
  const double h = sub[0], er = sub[1], tand = sub[3];
  const double hc = sub[2] == 0.0 ? 40.0 * h : sub[2];
  if (er < 1.0 || er > 18.0)
    return reportElementError("CplMsAna", mk::kMsSubstrateEr);
  if (!(h > 0.0) || !ratioIn(w1 / h) || !ratioIn(w2 / h) || !ratioIn(s / h))
    return reportElementError("CplMsAna", mk::kCplPairDimension);
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] { linephys::GetRes(words, pos, spec, f * 1e-9, rough, layers, thick, rs, spare, delta); }))
    return;
  const double cm = kCmPerMetre, w1c = w1 * cm, w2c = w2 * cm, sc = s * cm, hcm = h * cm, hccm = hc * cm;
  const double tcm = thick * kCmPerInch;
  if (variant == 6) {
    linephys::ModePair at{};
    if (failedIn([&] { linephys::CplMsMod(f0, w1c, w2c, tcm, hcm, hccm, sc, er, at); }))
      return;
    len = lengthOfDegrees(el, f0, at.eec, at.eepi);
  }
  linephys::ModePair m{};
  if (failedIn([&] { linephys::CplMsMod(f, w1c, w2c, tcm, hcm, hccm, sc, er, m); }))
    return;
  linephys::ModeLosses loss{};
  if (layers > 0 && failedIn([&] {
        linephys::CplMsLos(w1c, w2c, tcm, hcm, hccm, sc, er, rs, delta, m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec,
                           m.eepi, f, tand, loss);
      }))
    return;
  if (failedIn([&] {
        linephys::CplLineY(m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, loss.alphaCc + loss.alphaDc,
                           loss.alphaCpi + loss.alphaDpi, len * cm, f);
      }))
    return;
  ElementMatrix &em = elementMatrix();
  em.nTerm = 4;
  em.kind = 0;
  PasNoi(e.ElmTemp);
}

namespace {

constexpr double kLossWaveImpedance = 376.734; // of the incremental-inductance rule
constexpr double kPerInchToPerCm = 0.3937;
constexpr double kDefaultCover = 40.0; // substrate heights, for a cover (or lower shield) of 0

// Modes of the coplanar pair of strips w1 and w2 (geo in centimetres, its own width unused): even
// and odd with voltage ratios +1 and -1 for equal strips; otherwise the normal modes from the
// capacitance matrices that the symmetric pairs of each width give (CapNs, NSPAR).
bool coplanarModes(std::string_view routine, coplanar::Geometry geo, double w1, double w2,
                   linephys::ModePair &out) {
  auto symmetric = [&](double w, coplanar::Modes &m) {
    geo.w = w;
    if (coplanar::symmetricModes(geo, m) == coplanar::Status::ok)
      return true;
    reportElementError(routine, mk::kElmNoConvergence, routine);
    return false;
  };
  coplanar::Modes m1, m2;
  if (!symmetric(w1, m1))
    return false;
  if (w1 == w2) {
    out = linephys::ModePair{1.0, -1.0, 1.0, m1.Ze, m1.Ze, m1.Zo, m1.Zo, m1.ee, m1.eo};
    return true;
  }
  if (!symmetric(w2, m2))
    return false;
  double C11 = 0.0, C22 = 0.0, C12 = 0.0, Ca11 = 0.0, Ca22 = 0.0, Ca12 = 0.0;
  linephys::CapNs(m1.Ze, m1.Zo, m1.ee, m1.eo, m2.Ze, m2.Zo, m2.ee, m2.eo, C11, C22, C12);
  linephys::CapNs(m1.Ze * std::sqrt(m1.ee), m1.Zo * std::sqrt(m1.eo), 1.0, 1.0, m2.Ze * std::sqrt(m2.ee),
                  m2.Zo * std::sqrt(m2.eo), 1.0, 1.0, Ca11, Ca22, Ca12);
  linephys::ModePair m;
  if (failedIn([&] { linephys::NSPAR(geo.er, Ca11, Ca22, Ca12, C11, C22, C12, m); }))
    return false;
  out = m;
  return true;
}

// Conductor attenuation of each mode (nepers per centimetre) by the incremental-inductance rule:
// every conducting wall recedes, and the loss follows from the change of the modal impedances.
bool coplanarConductorLoss(std::string_view routine, const coplanar::Geometry &geo, double w1, double w2,
                           const linephys::ModePair &m, double Rs, double delta, double &alphaC,
                           double &alphaPi) {
  double dr = delta / 10.0;
  // A dimension not above twice the recession takes a tenth of itself (the air gap over the
  // strips too, which shrinks from both sides).
  for (double dim : {geo.t, geo.s, geo.g, geo.h, geo.cover - geo.t})
    if (dim <= 2.0 * dr)
      dr = dim / 10.0;
  coplanar::Geometry r = geo;
  r.t += dr;
  r.s -= dr;
  r.g -= dr;
  r.h -= dr;
  r.cover -= dr;
  linephys::ModePair mr;
  if (!coplanarModes(routine, r, w1 + dr, w2 + dr, mr))
    return false;
  // The rule weighs the change of the mode's inductance, Z sqrt(ee) (its impedance with the
  // dielectric taken away), against the impedance Z of the mode: the change of Z alone would leave
  // out the factor sqrt(ee).
  auto alpha = [&](double z, double ee, double zr, double eer) {
    const double change = z * std::sqrt(ee) - zr * std::sqrt(eer);
    return std::max(0.0, (2.0 * Rs / kLossWaveImpedance) * (change / dr) / (2.0 * z));
  };
  alphaC = alpha(m.Zc1, m.eec, mr.Zc1, mr.eec);
  alphaPi = alpha(m.Zpi1, m.eepi, mr.Zpi1, mr.eepi);
  return true;
}

// The coplanar pair of cpl variants 7, 8 (grounded, strips w1 and w2 on substrate kind 6) and 9,
// 10 (open, equal strips w on kind 5): parameters, ranges, the static modes, losses, Y.
void coplanarPair(std::string_view routine, bool grounded) {
  const auto &e = common::currentElement();
  const double f = e.ElmFreqD;
  const bool byDegrees = e.ElmVariant == 8 || e.ElmVariant == 10;
  int32_t k = 1;
  const double w1 = par(k++);
  const double w2 = grounded ? par(k++) : w1;
  const double s = par(k++), g = par(k++);
  double len = 0.0, el = 0.0, f0 = 0.0;
  if (byDegrees) {
    el = par(k++);
    f0 = par(k++);
  } else {
    len = par(k++);
  }
  const auto &words = circuit().words;
  int32_t pos = substratePos(par(k));
  const int32_t kind = grounded ? 6 : 5;
  if (pos == 0 || static_cast<int32_t>(std::trunc(words[static_cast<size_t>(pos) - 1])) != kind)
    return reportElementError(routine, mk::kCplSubstrateKind);
  int32_t spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return;
  // Kind 6: h, er, tand, upper distance, box width. Kind 5: h, er, box width, lower and upper
  // distance, tand. Neither carries magnetic values; the box width is not used.
  const double h = sub[0], er = sub[1];
  const double tand = grounded ? sub[2] : sub[5];
  const double upper = grounded ? sub[3] : sub[4], lower = grounded ? 0.0 : sub[3];
  const double cover = upper == 0.0 ? kDefaultCover * h : upper;
  const double below = lower == 0.0 ? kDefaultCover * h : lower;
  const bool erIn = er >= 1.0 && (!grounded || er <= 18.0);
  auto widthIn = [&](double w) { return w / h >= 0.001 && w / h < 20.0; };
  const bool dimsIn = h > 0.0 && widthIn(w1) && widthIn(w2) && s / h >= 0.02 && s / h < 10.0 &&
                      g / h >= 0.01 && g / h <= 5.0 && cover > 0.0 && below > 0.0;
  if (!erIn || !dimsIn)
    return reportElementError(routine, mk::kCplCoplanarRange);
  if (byDegrees && !(f0 > 0.0))
    return reportElementError(routine, mk::kElmParOutOfRange, "f");
  int32_t layers = 0;
  double thick = 0.0, rs = 0.0, spare = 0.0, delta = 0.0;
  if (failedIn([&] { linephys::GetRes(words, pos, spec, f * 1e-9, rough, layers, thick, rs, spare, delta); }))
    return;
  const double cm = kCmPerMetre;
  const double t = layers > 0 ? thick * kCmPerInch : 0.0;
  if (!(t < cover * cm))
    return reportElementError(routine, mk::kCplCoplanarRange);
  const coplanar::Geometry geo{0.0, s * cm, g * cm, t, h * cm, er, cover * cm, below * cm, grounded};
  linephys::ModePair m;
  if (!coplanarModes(routine, geo, w1 * cm, w2 * cm, m))
    return;
  if (byDegrees)
    len = lengthOfDegrees(el, f0, m.eec, m.eepi);
  double acC = 0.0, acPi = 0.0, adC = 0.0, adPi = 0.0;
  if (layers > 0 && t > 0.0 && delta > 0.0 &&
      !coplanarConductorLoss(routine, geo, w1 * cm, w2 * cm, m, rs, delta, acC, acPi))
    return;
  if (tand > 0.0) {
    linephys::DLosCpl(f * 1e-9, er, tand, m.eec, m.eepi, adC, adPi);
    adC *= kPerInchToPerCm;
    adPi *= kPerInchToPerCm;
  }
  if (failedIn([&] {
        linephys::CplLineY(m.Zc1, m.Zpi1, m.Rc, m.Rpi, m.eec, m.eepi, acC + adC, acPi + adPi, len * cm, f);
      }))
    return;
  ElementMatrix &em = elementMatrix();
  em.nTerm = 4;
  em.kind = 0;
  PasNoi(e.ElmTemp);
}

} // namespace

void CplGCPWAna() { coplanarPair("CplGCPWAna", true); }

void CplCPWAna() { coplanarPair("CplCPWAna", false); }

void CplSubstrateAnalysis() {
  const int32_t variant = common::currentElement().ElmVariant;
  if (variant == 5 || variant == 6)
    return CplMsAna();
  if (variant == 7 || variant == 8)
    return CplGCPWAna();
  if (variant == 9 || variant == 10)
    return CplCPWAna();
  reportElementError("Cpl", mk::kCplElmVariant);
}

} // namespace qjeng
