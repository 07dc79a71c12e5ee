// The engine's side of the tabulated-data interpolation: the compiled circuit, the reader's error
// count, the DATA item's flag, the scratch unit, the keyed tables and the tabulated-data records.
#pragma once

namespace qjeng {

// Binds the engine's implementation for the interpolation; the extrapolation warning may be
// given again after it.
void BindInterpTarget();

} // namespace qjeng
