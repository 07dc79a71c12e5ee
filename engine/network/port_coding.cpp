// Port coding: distinct port nodes, dependent ports and the incidence of nodes and ports.
#include <algorithm>
#include <array>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/port_coding.h"

namespace qjeng {

void CodePorts(std::span<const int32_t> pairs, std::span<int32_t> nodes, std::span<int32_t> incidence,
               int32_t n, int32_t &nd, int32_t &independent, std::span<int32_t> order, int32_t &simple) {
  simple = 0;
  n = std::min<int32_t>(n, static_cast<int32_t>(pairs.size() / 2));
  if (n < 1) {
    nd = n;
    return;
  }
  auto plus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p - 2)]; };
  auto minus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p - 1)]; };
  const auto capacity = static_cast<int32_t>(std::min<size_t>(nodes.size(), kMaxPortNodes));
  bool isSimple = n <= capacity;
  for (int32_t p = 1; p <= n && isSimple; ++p) {
    isSimple = minus(p) == 0 && plus(p) != 0;
    for (int32_t q = 1; q < p && isSimple; ++q)
      isSimple = plus(q) != plus(p);
  }
  if (isSimple) {
    for (int32_t p = 1; p <= n; ++p)
      nodes[static_cast<size_t>(p - 1)] = plus(p);
    nd = n;
    return;
  }
  simple = 1;
  nd = 0;
  independent = 0;
  std::vector<int32_t> mark(static_cast<size_t>(n), 0);
  std::vector<int32_t> path(static_cast<size_t>(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    int32_t len = 0;
    PortLoop(mark, path, len, pairs, i);
    if (len > 0) {
      mark[static_cast<size_t>(i - 1)] = 0;
    } else {
      mark[static_cast<size_t>(i - 1)] = 1;
      ++independent;
    }
  }
  bool tooMany = false;
  auto listed = [&](int32_t node) {
    return std::find(nodes.begin(), nodes.begin() + nd, node) != nodes.begin() + nd;
  };
  auto add = [&](int32_t node) {
    if (nd >= capacity) {
      tooMany = true;
      return;
    }
    nodes[static_cast<size_t>(nd++)] = node;
  };
  std::vector<int32_t> slot(static_cast<size_t>(n) + 1, 0); // order slot of each port
  int32_t lastFree = n;
  for (int32_t i = 1; i <= n && !tooMany; ++i) {
    if (mark[static_cast<size_t>(i - 1)] == 0) {
      slot[static_cast<size_t>(i)] = lastFree--;
      continue;
    }
    const int32_t fresh = plus(i) != 0 && !listed(plus(i))     ? plus(i)
                          : minus(i) != 0 && !listed(minus(i)) ? minus(i)
                                                               : 0;
    if (fresh == 0) {
      mark[static_cast<size_t>(i - 1)] = -1;
      continue;
    }
    add(fresh);
    slot[static_cast<size_t>(i)] = nd;
  }
  int32_t next = nd;
  for (int32_t i = 1; i <= n; ++i)
    if (mark[static_cast<size_t>(i - 1)] == -1)
      slot[static_cast<size_t>(i)] = ++next;
  for (int32_t i = 1; i <= n && !tooMany; ++i)
    for (int32_t node : {plus(i), minus(i)})
      if (node != 0 && !listed(node) && !tooMany)
        add(node);
  if (tooMany) {
    common::errorWords().code = common::msgkey::kOver23Terminals;
    common::SetRtn("CodePorts");
    common::MsgRptI(common::msgkey::kOver23Terminals, common::kSevError, common::kModeDeliverNamed,
                    common::kAbsentText, kMaxPortNodes);
    common::errorWords().ErrFlag = 1;
    return;
  }
  for (int32_t i = 1; i <= n; ++i)
    if (slot[static_cast<size_t>(i)] >= 1 &&
        slot[static_cast<size_t>(i)] <= static_cast<int32_t>(order.size()))
      order[static_cast<size_t>(slot[static_cast<size_t>(i)] - 1)] = i;
  if (nd == 0)
    return;
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t p = order[static_cast<size_t>(k - 1)];
    for (int32_t j = 1; j <= nd; ++j) {
      const auto at = static_cast<size_t>((k - 1) * kMaxPortNodes + (j - 1));
      if (at >= incidence.size())
        continue;
      const int32_t node = nodes[static_cast<size_t>(j - 1)];
      incidence[at] = plus(p) == minus(p) ? 0 : node == plus(p) ? 1 : node == minus(p) ? -1 : 0;
    }
  }
}

void PortLoop(std::span<const int32_t> flags, std::span<int32_t> path, int32_t &pathLen,
              std::span<const int32_t> pairs, int32_t port) {
  auto plus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p - 2)]; };
  auto minus = [&](int32_t p) { return pairs[static_cast<size_t>(2 * p - 1)]; };
  pathLen = 0;
  if (plus(port) == minus(port)) {
    pathLen = 1;
    path[0] = 0;
    return;
  }
  std::vector<int32_t> untaken;
  for (int32_t p = 1; p < port; ++p)
    if (flags[static_cast<size_t>(p - 1)] != 0)
      untaken.push_back(p);
  const auto budget = static_cast<int32_t>(2 * untaken.size() + 1);
  const auto capacity = static_cast<int32_t>(path.size());
  std::vector<int32_t> from; // node at the start of each step
  int32_t cur = minus(port), drops = 0;
  while (cur != plus(port)) {
    int32_t step = 0;
    for (size_t idx = 0; idx < untaken.size() && step == 0; ++idx) {
      const int32_t c = untaken[idx];
      if (minus(c) == cur)
        step = c;
      else if (plus(c) == cur)
        step = -c;
      if (step != 0) {
        untaken[idx] = untaken.front();
        untaken.erase(untaken.begin());
      }
    }
    if (step != 0 && pathLen < capacity) {
      path[static_cast<size_t>(pathLen++)] = step;
      from.push_back(cur);
      cur = step > 0 ? plus(step) : minus(-step);
      continue;
    }
    if (pathLen == 0) {
      pathLen = -1;
      return;
    }
    --pathLen;
    cur = from.back();
    from.pop_back();
    if (++drops >= budget)
      return;
  }
}

} // namespace qjeng
