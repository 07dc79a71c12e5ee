// The engine's side of the instrument link: its data functions and the measured data.
#pragma once

#include <cstdint>

namespace qjeng {

// Non-zero when the instrument link is enabled and its data functions were found.
int32_t LoadVNAFunctions();

// Asks the instrument for its point count, keeps and answers it (-1 when there are no data).
int32_t GetVNANumPoints();

// Re-reads the measured data into the buffers: 0 on success, -1 when the instrument has no data
// or the read failed (the buffers keep what they held).
int32_t ReadVNAData();

} // namespace qjeng
