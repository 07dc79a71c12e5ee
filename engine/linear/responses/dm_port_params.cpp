// The port-parameter responses of the data manager: the element of the converted port matrix
// (taken in the dispatch), the input and output immittances of the terminated two-port, the
// reflection figures of one port, and the group delay over a pair of points.
#include <algorithm>
#include <array>
#include <cmath>

#include "engine/linear/figures/twoport_figures.h"
#include "engine/linear/responses/dm_evaluation.h"
#include "engine/linear/responses/dm_get_data.h"

namespace qjeng::dm {

bool Evaluation::solveWith(const PortRelation &r, int32_t out, int32_t in, bool waveUnits, Cplx &value) {
  SolvedForm f;
  const int32_t o[1] = {out}, i[1] = {in};
  if (waveUnits)
    SolveInWaveUnits(r, o, i, tolerance(), f);
  else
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
    // immittance, where it states one: in the units of S's waves where S exists (v' + zt / 50 i' =
    // 0 there), so that an immittance S does not fix within its precision has no value.
    PortRelation r;
    const bool inUnits = WaveUnitRelation(relation_, tolerance(), r);
    if (!inUnits)
      r = relation_;
    const int32_t port = input ? 1 : 2, other = input ? 2 : 1;
    const int32_t row = r.addRow();
    const Cplx zt(input ? terms_[1] : terms_[0]);
    r(row, r.v(other)) = 1.0;
    r(row, r.i(other)) = inUnits ? zt / kWaveUnitRef : zt;
    Cplx value;
    if (!solveWith(r, impedance ? r.v(port) : r.i(port), impedance ? r.i(port) : r.v(port), inUnits, value))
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
  // A port that reflects everything, to the precision of S, has no finite standing-wave ratio.
  if (WithinRounding(1.0 - mag, entryScale(form_), tolerance()))
    return absent(NoValue::kValue);
  put(0, Cplx(std::fabs((1.0 + mag) / (1.0 - mag)), 0.0));
}

double Evaluation::entryScale(const SolvedForm &s) {
  double scale = 1.0;
  for (int32_t j = 1; j <= s.ins; ++j)
    for (int32_t i = 1; i <= s.outs; ++i)
      if (s.has(i, j))
        scale = std::max(scale, std::abs(s.m(i, j)));
  return scale;
}

bool Evaluation::negligible(const SolvedForm &s, int32_t r, int32_t c) const {
  return WithinRounding(std::abs(s.m(r, c)), entryScale(s), tolerance());
}

bool Evaluation::sAtTerminations(SolvedForm &s) {
  if (!related_ || portCount_ != 2)
    return false;
  const std::array<Cplx, 2> refs{Cplx(terms_[0]), Cplx(terms_[1])};
  return FormOfRelation(relation_, kKindS, refs, tolerance(), s);
}

bool Evaluation::transmitsForward() {
  SolvedForm s;
  if (!sAtTerminations(s))
    return true;
  // Where the ports do not fix S21 nothing passes from port 1 to port 2 either.
  return s.has(2, 1) && !negligible(s, 2, 1);
}

bool Evaluation::inputShorted() {
  SolvedForm s;
  if (!sAtTerminations(s))
    return false;
  return s.has(1, 1) && WithinRounding(std::abs(1.0 + s.m(1, 1)), entryScale(s), tolerance());
}

// The first point of a pair leaves the entry in the slot for the second: the entry, or the mark
// of an entry that does not exist or that is 0 there (its phase is then no phase).
namespace {
const CplxF kNoEntryMark(kResponseNoValue, kResponseNoValue), kZeroEntryMark(kResponseNoValue, 0.0f);
} // namespace

void Evaluation::groupDelay() {
  const bool here = form_.has(portI_, portJ_);
  const bool zero = here && negligible(form_, portI_, portJ_);
  const CplxF current = !here ? kNoEntryMark : zero ? kZeroEntryMark : CplxF(form_.m(portI_, portJ_));
  if (pairPhase_ == 0)
    return put(0, current);
  const CplxF kept = get();
  if (!here || kept == kNoEntryMark)
    return absent(NoValue::kEntry);
  if (zero || kept == kZeroEntryMark)
    return absent(NoValue::kNoPhase);
  const float fNow = analysisFreq(point_), fBefore = analysisFreq(point_ - 1);
  const float delay =
      pairToggle_ == 1 ? GrpDelay(fNow, current, fBefore, kept) : GrpDelay(fBefore, kept, fNow, current);
  put(0, CplxF(delay, 0.0f));
}

} // namespace qjeng::dm
