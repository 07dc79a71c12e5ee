// The share of the highest-order lines of the spectrum plan, and the warning once per run.
#include "engine/hb/setup/plan_truncation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <utility>
#include <vector>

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

// Whether line l (1..H) lies on the plan's edge: its order one of the two highest the plan keeps;
// in a mixer plan its harmonic of tone 1 or its sideband at the plan's limit or one below it.
bool OnEdge(int32_t l, int32_t highest) {
  const LineIndices &k = hbSpectrum().harmonics[static_cast<size_t>(l)];
  const HbState &st = hbState();
  if (IsBoxType(hbCtl().IMD))
    return std::abs(k[0] + k[1]) >= st.NO - 1 || std::abs(k[1]) >= st.NB - 1;
  return Order(k) >= highest - 1;
}

} // namespace

OrderAdvice AdviseOrder(int32_t port) {
  OrderAdvice advice;
  const HbState &st = hbState();
  const HbSpectrum &sp = hbSpectrum();
  const int32_t type = hbCtl().IMD;
  const int32_t NH = st.NH;
  if (IsDiamondType(type) || IsBoxType(type) || NH < 4 || port < 1 ||
      port > std::min(hbDims().states, kMaxNlPorts))
    return advice;
  // The largest line of each order, then the envelope over two neighbouring orders: a symmetric
  // circuit carries next to nothing at every other harmonic.
  std::vector<double> order(static_cast<size_t>(NH) + 1, 0.0);
  const int32_t H = std::clamp(std::min(sp.DistinctCount, sp.lines), 0, kPortLines);
  for (int32_t l = 1; l <= H; ++l) {
    const int32_t k = Order(sp.harmonics[static_cast<size_t>(l)]);
    if (k >= 1 && k <= NH)
      order[static_cast<size_t>(k)] =
          std::max(order[static_cast<size_t>(k)], std::abs(portState().at(port).line(l)));
  }
  // The envelope at order k: the larger of orders k and k - 1, and the order that holds it.
  auto envelope = [&](int32_t k) {
    const double here = order[static_cast<size_t>(k)], below = order[static_cast<size_t>(k - 1)];
    return here >= below ? std::pair{here, k} : std::pair{below, k - 1};
  };
  double largest = 0.0;
  for (int32_t k = 1; k <= NH; ++k)
    largest = std::max(largest, order[static_cast<size_t>(k)]);
  const auto [top, topOrder] = envelope(NH);
  const auto [mid, midOrder] = envelope(std::max(2, NH / 2));
  if (!(largest > 0.0) || !(top > 0.0) || !(mid > top) || !(topOrder > midOrder))
    return advice;
  // A power of the order, not a geometric fall: a switching waveform's lines fall as a power, and
  // a geometric fit over the kept orders falls short (HARM 9 of a hard-switched pair asked for 14
  // where 19 were needed); for lines that fall geometrically the power asks for more than enough.
  // From the bound at the highest order, which the warning gives.
  const double power = std::log(mid / top) / std::log(static_cast<double>(topOrder) / midOrder);
  // The envelope's order where it passes below the share, and the orders above it the plan keeps.
  const double needed =
      std::ceil(topOrder * std::pow(top / (kTruncationShare * largest), 1.0 / power)) + (NH - topOrder);
  if (!std::isfinite(needed) || !(power > 0.0))
    return advice;
  advice.order = std::max(NH + 1, static_cast<int32_t>(std::min(needed, 1e6)));
  advice.power = power;
  return advice;
}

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
  else if (const OrderAdvice advice = AdviseOrder(edge.port);
           advice.order > 0 && advice.order <= kMaxSpectralLines)
    common::MsgRptD(mk::kHbPlanTruncatedOrder, common::kSevWarning, common::kModeDeliver, PlanLimit(),
                    common::kAbsentText, edge.port, advice.order, edge.share, advice.power);
  else
    common::MsgRptD(mk::kHbPlanTruncated, common::kSevWarning, common::kModeDeliver, PlanLimit(),
                    common::kAbsentText, edge.port, common::kAbsentInt, edge.share);
}

} // namespace qjeng
