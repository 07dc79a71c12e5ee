// Substrate analyses of the coupled-line variants that circuit files cannot select (cpl 5 to 10):
// the asymmetric microstrip pair by its normal modes. The coplanar pairs are not carried yet.
#include "engine/elements/cpl_substrate.h"

#include <array>
#include <cmath>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "engine/api/seams/input.h"
#include "engine/api/standins/not_available.h"
#include "engine/elements/element_matrix.h"
#include "engine/elements/elm_lib.h"
#include "engine/elements/elm_models.h"
#include "engine/linear/matrix_kind.h"
#include "engine/linear/noise.h"
#include "linephys/coupled_line_admittance.h"
#include "linephys/coupled_microstrip.h"
#include "linephys/substrate.h"

namespace qjeng {

namespace {

constexpr int32_t kKeyKind = 20275;
constexpr int32_t kKeyMagnetic = 20322;
constexpr int32_t kKeyPermittivity = 20139;
constexpr int32_t kKeyDimension = 20354;
constexpr double kC = 299792512.0;
constexpr double kCmPerInch = 2.54;
constexpr double kCmPerMetre = 100.0;

bool ratioIn(double x) { return x >= 0.1 && x <= 10.0; }

} // namespace

void CplMsAna() {
  const auto &e = common::currentElement();
  const int32_t variant = e.ElmVariant;
  const double f = e.ElmFreqD;
  const double w1 = par(1), w2 = par(2), s = par(3);
  double len = variant == 6 ? 0.0 : par(4);
  const double el = variant == 6 ? par(4) : 0.0, f0 = variant == 6 ? par(5) : 0.0;
  const double refValue = std::trunc(variant == 6 ? par(6) : par(5));
  const auto &words = circuit().words;
  int32_t pos = refValue >= 1.0 && refValue <= kCompiledCircuitWords ? static_cast<int32_t>(refValue) : 0;
  if (pos == 0 || std::lround(words[static_cast<size_t>(pos) - 1]) != 1)
    return reportElementError("CplMsAna", kKeyKind);
  int32_t spec = 0;
  std::array<double, 7> sub{};
  double rough = 0.0;
  if (failedIn([&] { linephys::GetSub(words, pos, spec, sub, rough); }))
    return;
  if (sub[4] != 0.0 || sub[5] != 0.0 || sub[6] != 0.0)
    return reportElementError("CplMsAna", kKeyMagnetic);
  const double h = sub[0], er = sub[1], tand = sub[3];
  const double hc = sub[2] == 0.0 ? 40.0 * h : sub[2];
  if (er < 1.0 || er > 18.0)
    return reportElementError("CplMsAna", kKeyPermittivity);
  if (!(h > 0.0) || !ratioIn(w1 / h) || !ratioIn(w2 / h) || !ratioIn(s / h))
    return reportElementError("CplMsAna", kKeyDimension);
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
    len = el * kC / (360.0 * f0 * std::pow(at.eec * at.eepi, 0.25));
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

void CplSubstrateAnalysis() {
  const int32_t variant = common::currentElement().ElmVariant;
  if (variant == 5 || variant == 6)
    return CplMsAna();
  if (variant >= 7 && variant <= 10)
    return ReportNotAvailable("Coplanar coupled-line analysis");
  reportElementError("Cpl", 20397);
}

} // namespace qjeng
