// The element reader: one element line of a circuit block into an element record.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// Reads the element line whose keyword (type `type`) is field `field`, of `count` fields, into
// the current circuit; errors go to the reader's error flag.
void RdElmLine(int32_t type, int32_t field, int32_t count);

// Names the element of the current line, whose record is at `position`: 0 stored, 10 the name is
// already used up to this line, 5 the line has no such record or a name already.
int32_t NameElement(std::string_view name, int32_t position);

// The description an unavailable element type is refused with.
std::string_view ElementDescription(int32_t type);

// The marker of a name parameter's entry: 2000 + the element type.
inline constexpr int32_t kNameMarkerBase = 2000;

} // namespace qjeng
