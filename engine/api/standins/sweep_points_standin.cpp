// The source-sweep grid until the harmonic-balance control lands: one point.
#include "engine/core/seams/hbctl.h"

namespace qjeng {

int32_t SweepPoints() { return 1; }

} // namespace qjeng
