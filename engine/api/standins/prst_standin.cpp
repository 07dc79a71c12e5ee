// The parasitic two-ports of marked blocks until the nonlinear device evaluation framework lands:
// a marked block arises only with nonlinear devices, which are not available either.
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/api/seams/devices.h"

namespace qjeng {

namespace {
DevicePortList gDevicePorts;
void DevicesNotAvailable() {
  common::SetErrFlag(1);
  common::msg_report_key_plain(common::kSevError, common::msgkey::kNotAvailable,
                               std::string("Nonlinear device evaluation framework"));
}
} // namespace

DevicePortList &devicePortList() { return gDevicePorts; }
void AddPortTerm(NodalMatrix &, int32_t, int32_t &) { DevicesNotAvailable(); }
void AddPrstYM(NodalMatrix &, int32_t, int32_t &) { DevicesNotAvailable(); }

void AddPrst(int32_t &kept, std::span<int32_t> positionMap, int32_t n) {
  (void)kept;
  (void)positionMap;
  (void)n;
  DevicesNotAvailable();
}

} // namespace qjeng
