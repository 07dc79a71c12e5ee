// Write-back of optimised variable values into the circuit text and the circuit file.
#pragma once

namespace qjeng {

// Rewrites every optimised value in the line buffer, then replaces the circuit file (the run's
// directory and work-file name) with the buffer's text in one step and announces it to the host.
// A value that cannot be placed (key 198) or whose unit is unknown (key 199) stops the update:
// nothing is written or announced. A failed write reports key 2010038 and leaves the file as it
// was.
void UpdCkt();

} // namespace qjeng
