// The structure table and the equivalent stub pair of the options dialogue (SynOptions, declared
// in syn_levels.h), for the dialogue and its tests.
#pragma once

#include <cstdint>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

// The triple of the structure table at index k (1, 4, 7, ... 76; the sign is ignored); zero
// counts for an index outside the table.
StructureTriple StructureOf(int32_t k);

// One row of a suggestion list: total, unit, high-pass and low-pass elements, and "No" for a
// positive index or "Yes" (a transformer adjusts the termination) for a negative one.
void ShowSuggestion(int32_t k);

// The two stubs of length theta that replace a stub parasitic of length thetaP (both at f2,
// degrees) over the band f1..f2, and the band over which the pair keeps its minimum elements.
struct StubPair {
  double A = 0.0;
  double B = 0.0;
  double F1m = 0.0; // GHz
  double F2m = 0.0;
  bool bandValid = false; // every value finite and both band edges above 0
};
// kind 1..4 (OS, SS, OP, SP); z the parasitic's characteristic impedance in ohms.
StubPair StubPairOf(int32_t kind, double theta, double thetaP, double f1, double f2, double z);

} // namespace qjeng
