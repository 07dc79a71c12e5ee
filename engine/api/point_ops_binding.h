// The binding of the analysis point's operations to the floors above the linear analysis.
#pragma once

namespace qjeng {

// Part of the engine's initialisation.
void BindFramePointOps();

} // namespace qjeng
