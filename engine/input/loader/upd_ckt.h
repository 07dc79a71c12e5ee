// Write-back of optimised variable values into the circuit text and the circuit file.
#pragma once

#include <cstdint>

namespace qjeng {

// Rewrites every optimised value in the line buffer, then replaces the circuit file (the run's
// directory and work-file name) with the buffer's text in one step and announces it to the host.
// A value that cannot be placed (key 198) or whose unit is unknown (key 199) stops the update:
// nothing is written or announced. A failed write reports key 2010038 and leaves the file as it
// was.
void UpdCkt();

// How many updates have failed in this process so far (a value refused, a write refused): a
// caller that saves again after a step that saved learns whether that save failed, and does not
// repeat a refusal the user has been told of.
int32_t UpdCktFailures();

} // namespace qjeng
