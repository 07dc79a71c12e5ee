// The grid routines of the DC characteristic that the MOSFET's bias grid uses. They belong to the
// DC characteristic curves; the family routine reaches them only through these declarations.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// n points from low to high (split at zero when the range holds it), denser at the ends with the
// default point count; scale 1e4 and above spaces them in full.
void BiasGrid(double low, double high, double scale, int32_t n, std::span<double> grid);
// n gate voltages ending at top, starting at bottom, the steps from a multiple of 0.5 below top.
void GateGrid(double top, double bottom, int32_t n, std::span<double> grid);

} // namespace qjeng
