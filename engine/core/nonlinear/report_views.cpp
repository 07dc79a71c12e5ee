// The report-side views over the harmonic-balance blocks.
#include "engine/core/nonlinear/report_views.h"

#include <algorithm>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// Copies selected fields of the shared run blocks into small structs returned by value, so a later
// change to a block does not reach a result already handed out.
HbOptCounts hbOptCounts() {
  HbOptCounts c;
  c.plain = PlainOptVars();
  c.sources = static_cast<int32_t>(std::ranges::count_if(rfSourceTable().optimised, IsOn));
  return c;
}

SvLimits svLimits() {
  SvLimits v;
  // Held to both maxima because j indexes both tables from 1; entry 0 of the result is state 1.
  const int32_t states = std::clamp(hbDims().states, 0, std::min(kMaxHbStates, kMaxNlPorts));
  for (int32_t j = 1; j <= states; ++j) {
    const DcLimit &l = dcLimitTable().at(j);
    v.states.push_back({IsOn(l.limited), l.lo, l.hi, portState().at(j).dc});
  }
  return v;
}

PointFailFlags pointFailFlags() {
  const HbState &s = hbState();
  return {IsOn(s.pointFailed), IsOn(s.pointTooFar), IsOn(s.retryFromStart)};
}

bool analysisKind7() { return IsOn(analysisFlags().Stability); }

} // namespace qjeng
