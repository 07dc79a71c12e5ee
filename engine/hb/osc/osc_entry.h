// The run controller's entries to the oscillator search and the single-tone switch, over the run
// arrays. The oscillator room stands below the run control, which calls them directly.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"

namespace qjeng {

// The oscillator search of one point, with the run arrays; status 0, -101 when it did not
// converge, 1501 on a stop, any other value on failure.
void OscSearch(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
// The spectrum switched to the LO tone alone (the multi-tone plan kept), and back.
void ToOneTone(int32_t &status);
void RestoreTones(int32_t &status);

} // namespace qjeng
