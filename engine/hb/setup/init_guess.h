// The start of a harmonic-balance run: the start state of every state (the user's NVAR entries, a
// previous solution, or the family values with a geometric fall-off over the lines) with the box
// each DC value is scaled into (DcLimitTable, hb_blocks.h). The work arrays of the run are sized
// where the run starts (engine/hb/control/run_arrays.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qjeng {

// The distance of a DC limit from the start value when the user gives none.
inline constexpr double kDefaultDcSpan = 10.0;
// Start values: a present value below this magnitude counts as none.
inline constexpr double kStartFloor = 1e-12;
// The first harmonic of every state, the fall-off per line index and the DC floor.
inline constexpr double kStartLine1Re = 0.002;
inline constexpr double kStartLine1Im = 0.0001;
inline constexpr double kStartFallOff = 0.01;
inline constexpr double kStartDc = 0.001;

// The built-in families' values at the device temperature come from their rows (FamilyStart,
// engine/devices/dev_families.h).

// The states of the run as the elaboration counted them (at most 10).
int32_t HbStateCount();

void HbInitGuess(int32_t &status);

} // namespace qjeng
