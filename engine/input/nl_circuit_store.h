// The nonlinear circuit store as the reader uses it: while a file is read for a nonlinear
// analysis, or with probes, each circuit block keeps its ports and nonlinear elements here. With
// no store every operation does nothing: statuses 0, counts 0, `nlckt_find_ports` -1.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

void nlckt_reset(int32_t create, int32_t &status);
void nlckt_new_circuit(int32_t &status);
void nlckt_add_element(int32_t code, int32_t nameIndex, int32_t position, int32_t nodeCount, int32_t modelKey,
                       int32_t &status);
void nlckt_close_circuit(int32_t &hasNonlinear, int32_t nameIndex, int32_t position, int32_t portCount,
                         int32_t &nodeTotal, std::span<int32_t> renumberMap, int32_t &status);
void nlckt_instantiate(int32_t &hasNonlinear, int32_t circuitNo, int32_t connection, int32_t instanceName,
                       int32_t mapSize, int32_t &nodeCounter, std::span<int32_t> instanceMap,
                       int32_t &status);
int32_t nlckt_find_ports(int32_t circuitNo, int32_t &hasNonlinear, int32_t &portCount,
                         std::span<int32_t> portNodes);
// End of reading: the longest name of the current circuit against its limit; 0 when all fit,
// else its length with the kind (1 subcircuit, 2 device, 4 bias element, other a symbol).
int32_t nlckt_check_names(int32_t &kind, int32_t &limit);

} // namespace qjeng
