// The oscillator search and the single-tone switch as the run controller enters them, over the run
// arrays. The oscillator room above the run control fills the entries in at engine initialisation
// (engine/hb/osc/osc_entry.h), so that the run control links nothing of it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"

namespace qjeng {

struct OscEntries {
  // The oscillator search of one point, with the run arrays; status 0, -101 when it did not
  // converge, 1501 on a stop, any other value on failure.
  void (*search)(const HbArrays &arrays, std::span<double> work1, std::span<double> work2,
                 int32_t &status) = nullptr;
  // The spectrum switched to the LO tone alone (the multi-tone plan kept), and back.
  void (*toOneTone)(int32_t &status) = nullptr;
  void (*restoreTones)(int32_t &status) = nullptr;
};
OscEntries &oscEntries();

} // namespace qjeng
