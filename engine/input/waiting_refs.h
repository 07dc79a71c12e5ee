// Words of the compiled circuit that wait for a circuit or data item defined later in the file:
// each holds the index of the next waiting word (0 ends the chain), the circuit table's position
// word of the item holding the head. When the item is defined, every word of its chain receives
// the item's position.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// Links the word at `word` to the end of the chain of circuit-table entry `entry` (0-based) and
// clears it. False, with the lookup reported and counted, when the entry lies outside the table or
// a link of the chain leaves 1..50,000 or the chain does not end within 50,000 steps.
bool AppendWaiting(int32_t entry, int32_t word);

// Reports that a value looked up by a reader lies outside its table (what it was and the value),
// counted in the reader's error count.
void ReportLookupOutside(std::string_view what, int32_t value);

} // namespace qjeng
