// The device query of the DC annotation until the harmonic-balance control lands: every device
// reads as family 0 with no names, so nothing is added to the device tables.
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void DcOpDevInfo(int32_t /*device*/, int32_t &family, int32_t &nameCount, std::vector<int32_t> &voltageNames,
                 std::vector<int32_t> &currentNames, int32_t &status) {
  family = 0;
  nameCount = 0;
  voltageNames.clear();
  currentNames.clear();
  status = 0;
}

} // namespace qjeng
