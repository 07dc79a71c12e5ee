// The share of the highest-order lines of the spectrum plan, and the warning once per run.
#include "engine/hb/setup/plan_truncation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/line_accuracy.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

struct PlanTruncationWords {
  bool warned = false;
};
PlanTruncationWords gWords;

int32_t Order(const LineIndices &k) { return std::abs(k[0]) + std::abs(k[1]) + std::abs(k[2]); }

// Whether line l (1..H) lies on the plan's edge: its order the highest the plan keeps; in a mixer
// plan its harmonic of tone 1 or its sideband at the plan's limit.
bool OnEdge(int32_t l, int32_t highest) {
  const LineIndices &k = hbSpectrum().harmonics[static_cast<size_t>(l)];
  const HbState &st = hbState();
  if (IsBoxType(hbCtl().IMD))
    return std::abs(k[0] + k[1]) >= st.NO || std::abs(k[1]) >= st.NB;
  return Order(k) >= highest;
}

} // namespace

PlanEdge PlanEdgeShare() {
  PlanEdge worst;
  const HbSpectrum &sp = hbSpectrum();
  // The distinct lines: a coincident product is the same line again.
  const int32_t H = std::clamp(std::min(sp.DistinctCount, sp.lines), 0, kPortLines);
  const int32_t states = std::clamp(hbDims().states, 0, kMaxNlPorts);
  if (H < 1 || states < 1)
    return worst;
  int32_t highest = 0;
  for (int32_t l = 1; l <= H; ++l)
    highest = std::max(highest, Order(sp.harmonics[static_cast<size_t>(l)]));
  // The largest value of any port, its DC value included: an undriven circuit's lines are
  // round-off beside it.
  double all = 0.0;
  for (int32_t s = 1; s <= states; ++s) {
    all = std::max(all, std::abs(portState().at(s).dc));
    for (int32_t l = 1; l <= H; ++l)
      all = std::max(all, std::abs(portState().at(s).line(l)));
  }
  for (int32_t s = 1; s <= states; ++s) {
    double largest = 0.0, edge = 0.0;
    for (int32_t l = 1; l <= H; ++l) {
      const double m = std::abs(portState().at(s).line(l));
      largest = std::max(largest, m);
      if (OnEdge(l, highest))
        edge = std::max(edge, m);
    }
    if (!(largest > kLineFloor * all))
      continue;
    const double share = edge / largest;
    if (share > worst.share)
      worst = PlanEdge{s, share};
  }
  return worst;
}

std::string PlanLimit() {
  const HbState &st = hbState();
  const int32_t type = hbCtl().IMD;
  if (IsDiamondType(type))
    return "INTM " + std::to_string(st.MAXOR);
  if (IsBoxType(type))
    return "HARM " + std::to_string(st.NO) + " " + std::to_string(st.NB);
  return "HARM " + std::to_string(st.NH);
}

int32_t NextOrderLines() {
  const HbState &st = hbState();
  const int32_t type = hbCtl().IMD;
  const double f1 = st.toneFreq[0], f2 = st.toneFreq[1];
  // The products of the raised plan at a frequency of 0 or above, DC left out, as the line table
  // counts them.
  int32_t n = 0;
  if (IsDiamondType(type)) {
    const int32_t M = st.MAXOR + 1;
    for (int32_t i = -M; i <= M; ++i)
      for (int32_t j = -(M - std::abs(i)); j <= M - std::abs(i); ++j)
        n += (i != 0 || j != 0) && i * f1 + j * f2 >= 0.0 ? 1 : 0;
    return n;
  }
  if (IsBoxType(type)) {
    const int32_t NO = st.NO + 1, NB = st.NB + 1;
    for (int32_t i = -NO; i <= NO; ++i)
      for (int32_t j = -NB; j <= NB; ++j)
        n += (i != 0 || j != 0) && i * f1 + j * (f2 - f1) >= 0.0 ? 1 : 0;
    return n;
  }
  return st.NH + 1;
}

void ResetPlanTruncation() { gWords = PlanTruncationWords{}; }

void CheckPlanTruncation() {
  if (gWords.warned)
    return;
  const PlanEdge edge = PlanEdgeShare();
  if (!(edge.share > kTruncationShare))
    return;
  gWords.warned = true;
  const int32_t next = NextOrderLines();
  if (next > kMaxSpectralLines)
    common::MsgRptD(mk::kHbPlanTruncatedAtCap, common::kSevWarning, common::kModeDeliver, PlanLimit(),
                    common::kAbsentText, edge.port, next, edge.share);
  else
    common::MsgRptD(mk::kHbPlanTruncated, common::kSevWarning, common::kModeDeliver, PlanLimit(),
                    common::kAbsentText, edge.port, common::kAbsentInt, edge.share);
}

} // namespace qjeng
