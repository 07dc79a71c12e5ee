// Coding of the ports of a circuit: the distinct port nodes, the dependent ports (signed sums of
// others) and the port-to-node incidence. CodePorts itself is declared with the engine's seams.
#pragma once

#include <array>
#include <cstdint>

#include "engine/api/seams/linear.h"

namespace qjeng {

struct PortCoding {
  int32_t simple = 0; // 0: every port to ground on a node of its own
  int32_t nd = 0;     // distinct port nodes
  std::array<int32_t, kMaxPortNodes> nodes{};
  int32_t independent = 0;
  std::array<int32_t, kMaxPortNodes> order{};
  std::array<int32_t, kMaxPortNodes * kMaxPortNodes> incidence{}; // 23 nodes per port column
};

// CodePorts over a PortCoding; pairs holds (+ node, - node) per port.
inline void CodePorts(std::span<const int32_t> pairs, int32_t n, PortCoding &coding) {
  CodePorts(pairs, coding.nodes, coding.incidence, n, coding.nd, coding.independent, coding.order,
            coding.simple);
}

} // namespace qjeng
