// The plug-in model devices' evaluation on the present plan.
#include "engine/hb/solver/plugin_devices.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/udm_hb.h"

namespace qjeng {

namespace {

constexpr int32_t kUnavailableStatus = -1;

// What is not built yet answers with the system's "not available" message.
void NotAvailable(const char *what, int32_t &status) {
  common::MsgRptI(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver, what);
  status = kUnavailableStatus;
}

} // namespace

void UdmEvalHB(int32_t d, int32_t &status) {
  status = 0;
  const int32_t f = FamilyOfDevice(d);
  // The tests run from left to right: row(f) is read only once HasFamilyRow has accepted f, and d
  // must fit a row of the port table because it becomes a column index below.
  if (d < 1 || d > kUdmPortTableRow || !HasFamilyRow(f) ||
      devFamilyTable().row(f).group != DevPortGroup::kUser) {
    NotAvailable("A device that is not a plug-in model device", status);
    return;
  }
  const int32_t P = std::clamp(devFamilyTable().row(f).ports, 0, kUdmMaxPorts);
  const DevPorts ports = PortsOfDevice(d);
  // A flat table with one row per port and one column per device number, of which only column d is
  // filled. Port 2 of device 3 lands at index kUdmPortTableRow + 2.
  std::vector<int32_t> table(static_cast<size_t>(kUdmMaxPorts * kUdmPortTableRow), 0);
  auto voltages = std::make_unique<PortSpectrumSet>();
  for (int32_t i = 1; i <= P; ++i) {
    const int32_t h = ports.curr[static_cast<size_t>(i - 1)];
    const int32_t v = ports.volt[static_cast<size_t>(i - 1)];
    table[static_cast<size_t>((i - 1) * kUdmPortTableRow + d - 1)] = h;
    // The voltage is filed under the number of the current port h, though it is read from state v;
    // a pair with either number out of range leaves its entry as constructed.
    if (IsNlPort(h) && IsNlPort(v))
      voltages->at(h) = portState().at(v);
  }
  const common::SpectrumPlan &plan = common::spectrumPlan();
  const int32_t K = std::clamp(plan.H, 0, kPortLines);
  const int32_t L = std::clamp(plan.G, 0, kDevWaveHalf);
  // Index 0 is the DC entry and keeps its 0.0. The length covers the longer of the two line
  // ranges, so K = 3 and L = 8 give nine entries.
  std::vector<double> omega(static_cast<size_t>(std::max(K, L)) + 1, 0.0);
  for (int32_t l = 1; l < static_cast<int32_t>(omega.size()); ++l)
    omega[static_cast<size_t>(l)] = LineAngularFrequency(l);
  qjeng::UdmEvalHB(d, P, table, K, L, *voltages, portCurrent(), omega, status);
}

void UdmNewSpecList() {
  int32_t status = 0;
  // The status stays local, so a caller of this wrapper gets no sign of a failure from the call
  // itself.
  qjeng::UdmNewSpecList(status);
}
void UdmFreeSpecList() {
  int32_t status = 0;
  qjeng::UdmFreeSpecList(status);
}

} // namespace qjeng
