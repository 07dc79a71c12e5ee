// The port-parameter responses of the data manager: the element of the converted port matrix
// (taken in the dispatch), the input and output immittances of the terminated two-port, the
// reflection figures of one port, and the group delay over a pair of points.
#include <cmath>

#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/linear/responses/dm_get_data.h"

namespace qjeng::dm {

bool Evaluation::solveWith(const PortRelation &r, int32_t out, int32_t in, Cplx &value) {
  SolvedForm f;
  const int32_t o[1] = {out}, i[1] = {in};
  SolveRelation(r, o, i, tolerance(), f);
  if (!f.has(1, 1))
    return false;
  value = f.m(1, 1);
  return true;
}

void Evaluation::portImmittance() {
  const bool input = code_ == kCodeZin || code_ == kCodeYin;
  const bool impedance = code_ == kCodeZin || code_ == kCodeZout;
  if (related_) {
    // The other port terminated: v = -zt i there. What the one port left then states is its
    // immittance, where it states one.
    PortRelation r = relation_;
    const int32_t port = input ? 1 : 2, other = input ? 2 : 1;
    const int32_t row = r.addRow();
    r(row, r.v(other)) = 1.0;
    r(row, r.i(other)) = Cplx(input ? terms_[1] : terms_[0]);
    Cplx value;
    if (!solveWith(r, impedance ? r.v(port) : r.i(port), impedance ? r.i(port) : r.v(port), value))
      return absent(NoValue::kEntry);
    return put(0, value);
  }
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  const CplxF zt = input ? terms_[1] : terms_[0];
  const CplxF t = impedance ? zt : inverse(zt);
  if (input)
    return put(0, m11 - quotient(m12 * m21, m22 + t));
  put(0, m22 - quotient(m12 * m21, m11 + t));
}

void Evaluation::sameSide() {
  if (!form_.has(portI_, portI_))
    return absent(NoValue::kEntry);
  const Cplx v = form_.m(portI_, portI_);
  const double mag = std::abs(v);
  if (code_ == kCodeRho)
    return put(0, v);
  if (code_ == kCodeRtl)
    return put(0, Cplx(mag, 0.0));
  // A port that reflects everything has no finite standing-wave ratio.
  if (mag == 1.0)
    return absent(NoValue::kValue);
  put(0, Cplx(std::fabs((1.0 + mag) / (1.0 - mag)), 0.0));
}

void Evaluation::groupDelay() {
  const bool here = form_.has(portI_, portJ_);
  const CplxF current = here ? CplxF(form_.m(portI_, portJ_)) : CplxF(kResponseNoValue, kResponseNoValue);
  if (pairPhase_ == 0)
    return put(0, current);
  const CplxF kept = get();
  if (!here || kept.real() == kResponseNoValue)
    return absent(NoValue::kEntry);
  const float fNow = analysisFreq(point_), fBefore = analysisFreq(point_ - 1);
  const float delay =
      pairToggle_ == 1 ? GrpDelay(fNow, current, fBefore, kept) : GrpDelay(fBefore, kept, fNow, current);
  put(0, CplxF(delay, 0.0f));
}

} // namespace qjeng::dm
