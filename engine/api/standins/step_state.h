// Switch of the sweep-grid stand-in, for the scripted library and tests.
#pragma once

#include <cstdint>

namespace qjeng {

// The number SweepPoints answers (1 until set).
void SetSweepPointsStandin(int32_t points);

} // namespace qjeng
