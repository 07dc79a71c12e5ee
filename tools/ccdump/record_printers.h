// ccdump's printers of the block records: one per directory code, each record in directory order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ccdump {

// Prints the records of the pairs (code, start) whose code has a printer.
void PrintBlockRecords(const std::vector<std::pair<int32_t, int32_t>> &pairs);

// Loads harmonic-balance files with a spectrum that passes tone 1's list through as the spectral
// lines, and says so.
void UsePassThroughSpectrum();

} // namespace ccdump
