// Two-terminal elements of the dispatcher: the small-signal diode, the matched delay line and the
// matched phase shifter.
#include <array>
#include <cmath>
#include <complex>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/line_elements.h"
#include "engine/network/element_matrix.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/noise.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

using Cplx = std::complex<double>;

// The diode's noise is that of its admittance at the reference temperature of measured data.
constexpr float kDiodeNoiseTemp = 298.0f;

// A matched two-port whose transmission turns by the fraction c of a period, at r0 (50 when not
// positive) on both ports: a lossless line of impedance r0 and electrical length 2 pi c, so that
// at and near every multiple of half a period, where its admittances have a pole, it is given as
// the line is.
void matchedShift(double c, double r0) {
  Cplx gl(0.0, 2.0 * common::kPi * c);
  LineChain(r0 > 0.0 ? r0 : 50.0, gl);
  ChainToTwoPort(common::currentElement().ElmTemp);
}

} // namespace

void Diod() {
  const auto &e = common::currentElement();
  ElementMatrix &em = elementMatrix();
  const int32_t variant = e.ElmVariant;
  // Variant 4 has no linear model; higher ones have no list at all.
  if (variant < 1 || variant > 3)
    return reportElementError("Diod", mk::kKezOneEngineKind);
  const double cj = par(1), rj = par(2), rs = par(3), lp = par(4), cp = par(5), cb = par(6), beam = par(8);
  const double w = e.ElmOmega;
  const Cplx z = rs + rj / Cplx(1.0, w * cj * rj);
  const bool beamLead = beam == 1.0;
  const double cChip = beamLead ? cb : cp, cPack = beamLead ? cp : 0.0;
  const Cplx n = (1.0 - w * w * lp * cChip) * z + Cplx(0.0, w * lp);
  em.nTerm = 2;
  if (n == Cplx(0.0))
    return shortElement();
  const double a = 1.0 - w * w * lp * cPack;
  const Cplx y = (a + Cplx(0.0, w) * z * (a * cChip + cPack)) / n;
  em.kind = 0;
  em.Y(1, 1) = em.Y(2, 2) = y;
  em.Y(1, 2) = em.Y(2, 1) = -y;
  PasNoi(kDiodeNoiseTemp);
}

void DlyElm() {
  const auto &e = common::currentElement();
  const double cycles = e.ElmFreqD * par(1);
  const double c = cycles - std::trunc(cycles);
  if (c == 0.0)
    return shortElement();
  matchedShift(c, par(2));
}

void PshElm() {
  const auto &e = common::currentElement();
  float p = static_cast<float>(par(1));
  if (p == 180.0f)
    p = 179.99989f;
  else if (p == -180.0f)
    p = -179.99989f;
  const double c0 = static_cast<double>(p) / 360.0;
  const double c = c0 - std::trunc(c0);
  if (c == 0.0 || e.ElmFreqD == 0.0)
    return shortElement();
  matchedShift(c, par(2));
}

} // namespace qjeng
