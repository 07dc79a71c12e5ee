// The selection of a device's user-defined model: the registry's model of the device's family,
// given the element's values.
#include "engine/devices/udm/udm_sel_dev.h"

#include <algorithm>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/records/dev_check.h"
#include "engine/devices/records/dev_records.h"
#include "engine/devices/udm/udm_registry.h"

namespace qjeng {

namespace {

// The first list positions of a user-defined model's element are not model parameters.
constexpr int32_t kUdmFirstParam = 3;

} // namespace

void UdmSelDev(int32_t device, int32_t &status) {
  status = 0;
  const int32_t f = FamilyOfDevice(device);
  if (!HasFamilyRow(f)) {
    status = -1;
    return;
  }
  const DevFamilyRow &row = devFamilyTable().row(f);
  SelectUdm(row.code, status);
  if (status != 0)
    return;
  LoadDeviceElement(device, status);
  if (status != 0)
    return;
  const ElementParams params = CurrentElementParams();
  std::vector<double> values;
  for (int32_t k = kUdmFirstParam; k <= params.count(); ++k)
    values.push_back(static_cast<double>(params.at(k)));
  SetUdmParams(values, status);
  if (status != 0)
    return;
  LabelPorts(device, std::min(row.ports, 3), " ");
}

} // namespace qjeng
