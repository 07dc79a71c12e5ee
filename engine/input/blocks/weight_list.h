// The weight list of the goal blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace qjeng {

// Reads "w" and the plain numbers after it (at most maxCount, at most the span's size) from the
// field after the cursor, leaving the cursor on the last number read. Without a "w" nothing is
// consumed and count is 0; a "w" without a number is reader error 157 and stops the reading.
void RdWList(int32_t maxCount, int32_t fieldCount, std::span<float> values, int32_t &count);

} // namespace qjeng
