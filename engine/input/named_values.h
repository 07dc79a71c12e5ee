// Named values: a name followed by a value, a range, an expression or a variable.
#pragma once

#include <cstdint>

namespace qjeng {

// Defines the value named by circuit-table entry `entry` from field `field` on, of `count`
// fields; errors go to the reader's error flag.
void DefValue(int32_t entry, int32_t field, int32_t count);

} // namespace qjeng
