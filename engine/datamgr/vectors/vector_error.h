// The error report of the vector operations: they report what they cannot handle and go on with a
// fallback result, so an expression is never stopped by its data.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng::dm {

// The status the operations hand to vectorOpError: -1 for every category and area.
int32_t errorCategoryCode(std::string_view category, std::string_view area);

// Reports "Error in vector or vector array operation:" and, on the next line, the whole detail
// text, as an error. The status is not used.
void vectorOpError(int32_t status, std::string_view detail);

} // namespace qjeng::dm
