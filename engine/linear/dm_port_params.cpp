// The port-parameter responses of the data manager: the element of the converted port matrix
// (taken in the dispatch), the input and output immittances of the terminated two-port, the
// reflection figures of one port, and the group delay over a pair of points.
#include <cmath>

#include "engine/linear/dm_evaluation.h"
#include "engine/linear/twoport_figures.h"

namespace qjeng::dm {

namespace {

constexpr float kVSWRInfinite = 1e38f;

} // namespace

void Evaluation::portImmittance() {
  const CplxF m11 = at(1, 1), m12 = at(1, 2), m21 = at(2, 1), m22 = at(2, 2);
  if (reduced_) {
    if (code_ <= kCodeZout)
      return put(0, std::abs(m11) <= kSmall ? CplxF(kLarge, 0.0f) : 1.0f / m11);
    return put(0, m11);
  }
  const bool input = code_ == kCodeZin || code_ == kCodeYin;
  const CplxF zt = input ? terms_[1] : terms_[0];
  const CplxF t = code_ <= kCodeZout ? zt : inverse(zt);
  const CplxF det = m11 * m22 - m12 * m21;
  if (input)
    return put(0, code_ == kCodeZin && zFromY_ ? quotient(1.0f + t * m22, m11 + t * det)
                                               : m11 - quotient(m12 * m21, m22 + t));
  put(0, code_ == kCodeZout && zFromY_ ? quotient(1.0f + t * m11, m22 + t * det)
                                       : m22 - quotient(m12 * m21, m11 + t));
}

void Evaluation::sameSide() {
  const CplxF v = at(portI_, portI_);
  const float mag = std::abs(v);
  if (code_ == kCodeRho)
    return put(0, v);
  if (code_ == kCodeRtl)
    return put(0, CplxF(mag, 0.0f));
  put(0, CplxF(mag == 1.0f ? kVSWRInfinite : std::fabs((1.0f + mag) / (1.0f - mag)), 0.0f));
}

void Evaluation::groupDelay() {
  const CplxF current = at(portI_, portJ_);
  if (pairPhase_ == 0)
    return put(0, current);
  const CplxF kept = get();
  const float fNow = analysisFreq(point_), fBefore = analysisFreq(point_ - 1);
  const float delay =
      pairToggle_ == 1 ? GrpDelay(fNow, current, fBefore, kept) : GrpDelay(fBefore, kept, fNow, current);
  put(0, CplxF(delay, 0.0f));
}

} // namespace qjeng::dm
