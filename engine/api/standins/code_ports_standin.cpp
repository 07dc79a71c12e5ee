// Port coding until the linear analysis provides it: the simple case exactly; any other case is
// flagged, with the distinct port nodes in order of appearance and no incidence.
#include <algorithm>

#include "common/msg/error_report.h"
#include "engine/api/seams/linear.h"

namespace qjeng {

namespace {
constexpr int32_t kTooManyPortNodes = 20585;
} // namespace

void CodePorts(std::span<const int32_t> pairs, std::span<int32_t> nodes, std::span<int32_t> incidence,
               int32_t n, int32_t &nd, int32_t &independent, std::span<int32_t> order, int32_t &simple) {
  (void)incidence;
  (void)order;
  simple = 0;
  // Each port takes two entries of pairs, plus node then minus node, so the clamp keeps both
  // lookups inside the span.
  n = std::min<int32_t>(n, static_cast<int32_t>(pairs.size() / 2));
  if (n < 1) {
    nd = n;
    return;
  }
  auto plus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p)]; };
  auto minus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p + 1)]; };
  // Simple means each minus node is 0 and the plus nodes are non-zero and distinct: 3,0,5,0
  // qualifies, while 3,0,3,0 fails on the repeat.
  bool isSimple = true;
  for (int32_t p = 0; p < n && isSimple; ++p) {
    isSimple = minus(p) == 0 && plus(p) != 0;
    for (int32_t q = 0; q < p && isSimple; ++q)
      isSimple = plus(q) != plus(p);
  }
  const auto capacity = static_cast<int32_t>(std::min<size_t>(nodes.size(), kMaxPortNodes));
  nd = 0;
  auto add = [&](int32_t node) {
    // Node 0 and nodes already listed succeed without taking a slot, so a full list still accepts
    // repeats.
    if (node == 0 || std::find(nodes.begin(), nodes.begin() + nd, node) != nodes.begin() + nd)
      return true;
    if (nd >= capacity)
      return false;
    nodes[static_cast<size_t>(nd++)] = node;
    return true;
  };
  for (int32_t p = 0; p < n; ++p) {
    if (!add(plus(p)) || (!isSimple && !add(minus(p)))) {
      common::SetRtn("CodePorts");
      common::errorWords().code = kTooManyPortNodes;
      common::MsgRptI(kTooManyPortNodes, common::kSevError, common::kModeDeliverNamed, common::kAbsentText,
                      kMaxPortNodes);
      return;
    }
  }
  if (isSimple)
    return;
  // The flag is 1 for the non-simple case. Pairs 1,2,2,3 give nodes 1,2,3, with nd and independent
  // both 3; the simple return above leaves independent unwritten.
  simple = 1;
  independent = nd;
}

} // namespace qjeng
