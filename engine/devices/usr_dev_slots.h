// The sixteen compiled-in user device slots. The solver's user-device evaluation picks a slot by
// the device's slot number 1..16 and calls its set-up entry, later its evaluation entry. Both take
// the same twelve arguments: nine double arrays (the set-up's outputs; argument 5 the device port
// voltages, 7 the port currents, 9 the values to the auxiliary equations), the number of auxiliary
// equations, a further integer and the error flag. Every slot is empty: its set-up puts the
// arguments into a neutral state (first elements 0.0, an auxiliary count of 0 raised to 1, argument
// 11 = 0, no error) and its evaluation only reports success. A user routine compiled into the
// engine takes the place of its slot's two entries.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

using UsrDevArray = std::span<double>;
// One entry: arrays 1..9, the auxiliary-equation count, argument 11, the error flag.
using UsrDevRoutine = void(UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
                           UsrDevArray, UsrDevArray, UsrDevArray, int32_t &auxCount, int32_t &arg11,
                           int32_t &errorFlag);
using UsrDevEntry = UsrDevRoutine *;
inline constexpr int32_t kUsrDevSlots = 16;

// The entries of slots 1..16.
UsrDevRoutine UsrDevSetup01, UsrDevSetup02, UsrDevSetup03, UsrDevSetup04, UsrDevSetup05, UsrDevSetup06,
    UsrDevSetup07, UsrDevSetup08, UsrDevSetup09, UsrDevSetup10, UsrDevSetup11, UsrDevSetup12, UsrDevSetup13,
    UsrDevSetup14, UsrDevSetup15, UsrDevSetup16;
UsrDevRoutine UsrDevEval01, UsrDevEval02, UsrDevEval03, UsrDevEval04, UsrDevEval05, UsrDevEval06,
    UsrDevEval07, UsrDevEval08, UsrDevEval09, UsrDevEval10, UsrDevEval11, UsrDevEval12, UsrDevEval13,
    UsrDevEval14, UsrDevEval15, UsrDevEval16;

struct UsrDevPair {
  UsrDevEntry setup = nullptr;
  UsrDevEntry eval = nullptr;
};
// Slot s's two entries; both null outside 1..16.
UsrDevPair UsrDevSlot(int32_t s);
// Whether slot s (1..16) still holds the empty set-up: no user routine was compiled into its place
// (nor installed by a test). False outside 1..16.
bool UsrDevSlotEmpty(int32_t s);
// Tests: puts other entries into slot s (1..16); null entries restore the slot's own.
void InstallUsrDevSlot(int32_t s, UsrDevEntry setup, UsrDevEntry eval);

} // namespace qjeng
