// The source-sweep grid as a test sets it.
#include "engine/core/seams/hbctl.h"
#include "engine/core/testing/switches.h"

namespace qjeng {

namespace {
int32_t gSweepPoints = 1;
} // namespace

int32_t SweepPoints() { return gSweepPoints; }
void doubles::SetSweepPoints(int32_t points) { gSweepPoints = points; }

} // namespace qjeng
