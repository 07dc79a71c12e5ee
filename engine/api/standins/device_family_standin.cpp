// The device families until the nonlinear device framework lands: no element selects a family.
#include "engine/api/seams/devices.h"

namespace qjeng {

int32_t DevFamilyOf(int32_t, int32_t) { return 0; }

} // namespace qjeng
