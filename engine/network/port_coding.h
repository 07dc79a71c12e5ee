// Coding of the ports of a circuit: the distinct port nodes, the dependent ports (signed sums of
// others) and the port-to-node incidence.
#pragma once

#include <array>
#include <cstdint>

#include <span>

namespace qjeng {

// Port coding. `pairs` holds the (+ node, - node) pair of each of the n ports; out come the
// distinct port nodes in coding order (`nodes`, 23 entries), their number nd, and, outside the
// simple case (every port to ground on its own node: simple 0), simple 1 with the independent
// port count, the port order and the incidence matrix (23 entries per port column). More than 23
// distinct nodes: key 20585 and the error flag.
inline constexpr int32_t kMaxPortNodes = 23;
void CodePorts(std::span<const int32_t> pairs, std::span<int32_t> nodes, std::span<int32_t> incidence,
               int32_t n, int32_t &nd, int32_t &independent, std::span<int32_t> order, int32_t &simple);

// A chain of earlier candidate ports from the - node of `port` to its + node: signed port numbers
// in path, or pathLen -1 when there is none. pairs: (+, -) per port; flags: one per port.
void PortLoop(std::span<const int32_t> flags, std::span<int32_t> path, int32_t &pathLen,
              std::span<const int32_t> pairs, int32_t port);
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
