// The element reader: one element line of a circuit block into an element record.
#pragma once

#include <cstdint>

namespace qjeng {

// Reads the element line whose keyword (type `type`) is field `field`, of `count` fields, into
// the current circuit; errors go to the reader's error flag.
void RdElmLine(int32_t type, int32_t field, int32_t count);

} // namespace qjeng
