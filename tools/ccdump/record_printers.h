// ccdump's printers of the block records: one per directory code, each record in directory order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ccdump {

// Prints the records of the pairs (code, start) whose code has a printer.
void PrintBlockRecords(const std::vector<std::pair<int32_t, int32_t>> &pairs);

// The nonlinear records as their accessors give them: the sources, the NOUT entries with kind and
// unit code, the port terminations and the NVAR sub-entries.
void PrintAccessors();

} // namespace ccdump
