// The reader of the display file's name groups, which the results side and the DC pre-analysis's
// restart read.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// One name group of a display or restart file: the device number and family, the first list (nv
// integers into states), the second (np integers into ports) and m values; a count larger than its
// buffer, or any unreadable line, gives status -1. The DC pre-analysis reads its restart records
// through it.
namespace dm {
void RdNamRec(int32_t unit, int32_t &device, int32_t &family, int32_t &nv, std::span<int32_t> states,
              int32_t &np, std::span<int32_t> ports, int32_t &m, std::span<double> values, int32_t &status);
} // namespace dm

} // namespace qjeng
