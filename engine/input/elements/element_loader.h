// Element loading: the walk over the compiled circuit that fills the current element with every
// value looked up anew, the ambient temperature and the state tables.
#pragma once

#include <cstdint>

namespace qjeng {

// The ambient temperature when the circuit does not define "tambient", kelvin.
inline constexpr float kDefaultAmbient = 298.0f;
// The ambient temperature in kelvin ("tambient", 298 when not defined); status 0, or 1 with the
// error flag set.
float GetTAmbient(int32_t &status);
// Replaces ElmPar(index) by the value the state table referenced by ElmPar(index + 1) gives it.
void StateCkt(int32_t index);

// Advances the element walk to the next record of the compiled circuit.
void NxtElm();

} // namespace qjeng
