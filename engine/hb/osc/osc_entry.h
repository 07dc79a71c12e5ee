// The run controller's entries to the oscillator search and the single-tone switch, over the run
// arrays (what engine/hb/control/osc_entry.h's table holds).
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/control/osc_entry.h"

namespace qjeng {

void OscSearch(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
void ToOneTone(int32_t &status);
void RestoreTones(int32_t &status);

// Gives the run control these entries. The engine's initialisation calls it.
void BindOscEntries();

} // namespace qjeng
