// The set-up of a harmonic-balance run over a read circuit, in its fixed order: the circuit
// store's elaboration (engine/input/nlstore/circuit_setup.h) with this room's steps between its
// parts. The first call after a read does the whole work; later calls of the same run repeat only
// the steps that depend on option and source values.
#pragma once

#include <cstdint>

namespace qjeng {

// status 0 on success, 1501 (kStatusStopped) when a step was stopped by the host, -1 for every
// other failure.
void CktSetup(int32_t &status);

} // namespace qjeng
