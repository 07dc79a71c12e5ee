// The sweep table's tone entries until the output and sweep set-up lands: nothing is registered.
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void AddExcitation(int32_t, int32_t, int32_t, double, double, int32_t, int32_t &status) { status = 0; }

} // namespace qjeng
