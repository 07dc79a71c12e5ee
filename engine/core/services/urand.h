// The uniform generator URAND of Forsythe, Malcolm and Moler on 32-bit seeds, and the standard
// normal pairs of the polar method drawn from it: the statistics seed serves the sampler and the
// element models (StatUniform, NormalPair), the random search's seed word of RandState the random
// search (NormalPairOpt). The generators stand on the ground floor so that every floor above calls
// them directly.
#pragma once

#include <cstdint>

namespace qjeng {

// One step of the generator on `seed`; a single-precision value in [0, 1). The first call of a run
// (RandState's M2 still 0) computes the generator's constants. Seed 0 starts from the increment.
float Urand(int32_t &seed);

// Two independent standard normal deviates from the random search's seed word.
void NormalPairOpt(double &first, double &second);

// A uniform deviate in [0, 1) from the statistics seed (StatOpt element 57).
double StatUniform();

// Two independent standard normal deviates (polar method) from the uniform generator on `seed`.
void NormalPair(int32_t &seed, double &first, double &second);

} // namespace qjeng
