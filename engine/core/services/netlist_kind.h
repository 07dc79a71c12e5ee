// Whether a circuit file holds a linear or a nonlinear circuit, from a scan of its lines before
// any reading: an analysis-type comment decides at once, else the blocks it holds.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// 1 linear, 0 nonlinear; -1 the file does not exist, -2 it cannot be opened (or is not a regular
// file), -3 a read failed, -4 neither an analysis-type comment nor a linear block with a frequency
// block was found.
int32_t NetlistKind(std::string_view path);

} // namespace qjeng
