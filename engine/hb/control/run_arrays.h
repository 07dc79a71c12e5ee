// The work arrays of a harmonic-balance run: the sizes the array store allocates them by, and the
// allocation with the run it makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qjeng {

// The sizes a1 .. a18 the array store allocates the run arrays by (hb_run_with_arrays): the HbDims
// sizes with the states and the device ports of the run.
inline constexpr size_t kRunSizeCount = 18;
std::array<int32_t, kRunSizeCount> HbRunSizes();

// Sizes and allocates the harmonic-balance work arrays and runs the point solve with them; status
// non-zero on failure.
void AllocHbArrays(int32_t &status);

} // namespace qjeng
