// The per-device processing: the check its family's row names, then the host's stop poll.
#include "engine/devices/drivers/chk_nl_model.h"

#include <array>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/services/callbacks.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// A family with a record needs device numbers 1..10.
void RunFamily(const DevFamilySpec &row, int32_t device, std::span<double> tabData, int32_t &status) {
  // row.missing supplies the text of the message. This test runs before DeviceRecord, so a family
  // without a check is refused under that text even for a device number past the records.
  if (row.check == nullptr) {
    common::MsgRptD(mk::kNotAvailable, common::kSevError, common::kModeDeliver, row.missing);
    status = -1;
    return;
  }
  if (DeviceRecord(device) == nullptr) {
    common::MsgRptD(mk::kDevTableRef, common::kSevError, common::kModeDeliver, "device", common::kAbsentText,
                    device);
    status = -1;
    return;
  }
  row.check(device, tabData, status);
}

} // namespace

void ChkNLModel(int32_t device, std::span<double> tabData, int32_t &status) {
  status = 0;
  common::SetErrFlag(0);
  const int32_t f = FamilyOfDevice(device);
  // A family without a row is no error: status stays 0 and nothing is reported.
  if (const DevFamilySpec *row = DeviceFamily(f))
    RunFamily(*row, device, tabData, status);
  // The poll comes last and overwrites what the check left, so a stop replaces a -1 as well as a
  // 0, while the messages of the check have already been reported.
  if (PollAbort() == 1)
    status = common::kStopStatus;
}

void device_params_with_scratch(int32_t device, int32_t &status) {
  status = 0;
  ChkNLModel(device, modelScratch(), status);
}

} // namespace qjeng
