// The statistical sampler and the sensitivity stepper over the toleranced parameters of the
// statistics store. StatSample and SensStep (declared in engine/core/seams/optim.h, which the
// command-stack reset also calls) put a sample or a step into the compiled circuit and keep the
// nominal and sampled values in the store's areas.
//
// StatSample(k): 0 puts the nominal values back; 1 starts an evaluation (the nominals are read from
// the circuit, which keeps them for sample 1, and the statistics seed starts at 3948756, so every
// evaluation draws the same samples); 2, 3, ... draw the next sample. SensStep(k): 0 the nominal
// values back; 1 the nominal values, saved; 2..mm+1 parameter k-1 moved up, mm+2..2mm+1 parameter
// k-mm-1 moved down (mm the response model's parameter count). Both take their calls in order and
// answer status 1 otherwise.
#pragma once

#include <cstdint>

namespace qjeng {

// The most normal pairs a truncated normal draw tries before it fails.
inline constexpr int32_t kMaxNormalPairs = 10000;

// A standard normal deviate truncated to [a, b], from the generator on `seed`: b when a >= b, 2
// when a > 2, -2 when b < -2; otherwise the first deviate of a pair that lies in [a, b]. False,
// with the message given, when no pair of kMaxNormalPairs has one.
bool TruncNormal(int32_t &seed, double a, double b, double &d);

// Puts statistical sample k into the circuit (0: the nominal values back); status 0 or 1.
void StatSample(int32_t k, int32_t &status);

// Puts sensitivity step k into the circuit (0: the nominal values back); status 0 or 1.
void SensStep(int32_t k, int32_t &status);

} // namespace qjeng
