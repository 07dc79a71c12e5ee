// The run word of the harmonic-balance control, which the run drivers clear around a run when the
// host asks for it. Kept apart from the run entry so that whatever links the drivers without the
// entry (the scripted library) links this alone.
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/control/run_entry.h"

namespace qjeng {

void ClrRunWord(int32_t /*on*/) { hbCtl().runWord = 0; }

} // namespace qjeng
