// The solver's services as they answer when no bench is installed: each calls its owner on the
// floors below (the linear solve, the circuit input, the device evaluation, the element models and
// the tabulated data) or in the solver's own room. A test or hbbench installs a bench in their
// place.
#include "engine/hb/solver/hb_services.h"

#include <algorithm>
#include <complex>
#include <memory>
#include <span>
#include <vector>

#include "common/current_element.h"
#include "common/interp/data_interp.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/udm_hb.h"
#include "engine/elements/fet_model.h"
#include "engine/hb/solver/user_devices.h"
#include "engine/input/elements/element_loader.h"
#include "engine/linear/solve/solve.h"
#include "engine/network/element_matrix.h"

namespace qjeng {

namespace {

constexpr int32_t kUnavailableStatus = -1;

// What is not built yet answers with the system's "not available" message.
void NotAvailable(const char *what, int32_t &status) {
  common::MsgRptI(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver, what);
  status = kUnavailableStatus;
}

// Plug-in model device d on the present plan: the voltage of each of its ports is the state that
// carries it, its currents go to the port currents, and with derivatives wanted its spectra record
// covers the Jacobian's grid.
void PluginDeviceEval(int32_t d, int32_t &status) {
  status = 0;
  const int32_t f = FamilyOfDevice(d);
  if (d < 1 || d > kUdmPortTableRow || !HasFamilyRow(f) ||
      devFamilyTable().row(f).group != DevPortGroup::kUser) {
    NotAvailable("A device that is not a plug-in model device", status);
    return;
  }
  const int32_t P = std::clamp(devFamilyTable().row(f).ports, 0, kUdmMaxPorts);
  const DevPorts ports = PortsOfDevice(d);
  std::vector<int32_t> table(static_cast<size_t>(kUdmMaxPorts * kUdmPortTableRow), 0);
  auto voltages = std::make_unique<PortSpectrumSet>();
  for (int32_t i = 1; i <= P; ++i) {
    const int32_t h = ports.curr[static_cast<size_t>(i - 1)];
    const int32_t v = ports.volt[static_cast<size_t>(i - 1)];
    table[static_cast<size_t>((i - 1) * kUdmPortTableRow + d - 1)] = h;
    if (IsNlPort(h) && IsNlPort(v))
      voltages->at(h) = portState().at(v);
  }
  const common::SpectrumPlan &plan = common::spectrumPlan();
  const int32_t K = std::clamp(plan.H, 0, kPortLines);
  const int32_t L = std::clamp(plan.G, 0, kDevWaveHalf);
  std::vector<double> omega(static_cast<size_t>(std::max(K, L)) + 1, 0.0);
  for (int32_t l = 1; l < static_cast<int32_t>(omega.size()); ++l)
    omega[static_cast<size_t>(l)] = LineAngularFrequency(l);
  qjeng::UdmEvalHB(d, P, table, K, L, *voltages, portCurrent(), omega, status);
}

// The services in force when no bench is installed: each calls its owner directly.
HbServices gDirect;
HbServices *gInstalled = nullptr;

} // namespace

HbServices *installedHbServices() { return gInstalled; }
void SetHbServices(HbServices *services) { gInstalled = services; }
HbServices &hbServices() { return gInstalled != nullptr ? *gInstalled : gDirect; }

void HbServices::SolveFreq() { qjeng::SolveFreq(); }
double HbServices::GetTAmbient(int32_t &status) { return qjeng::GetTAmbient(status); }
void HbServices::EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
  qjeng::EvDev(d, x, y, status);
}
void HbServices::UdmEvalHB(int32_t d, int32_t &status) { PluginDeviceEval(d, status); }
void HbServices::UdmNewSpecList() {
  int32_t status = 0;
  qjeng::UdmNewSpecList(status);
}
void HbServices::UdmFreeSpecList() {
  int32_t status = 0;
  qjeng::UdmFreeSpecList(status);
}
void HbServices::UserElementEval(int32_t k, int32_t &status) { UserDeviceEval(k, status); }

const UdmSpecRec *HbServices::UdmFindSpecRec(int32_t d) { return qjeng::UdmFindSpecRec(d); }
int32_t HbServices::TDataCount() {
  int32_t count = 0;
  tdata_count(count);
  return count;
}
void HbServices::TDataDims(int32_t k, int32_t &first, int32_t &second, int32_t &status) {
  tdata_get_dims(k, first, second, status);
}
void HbServices::DataInterp(int32_t count, int32_t source, int32_t &kind, int32_t n, int32_t mode,
                            int32_t &key) {
  common::DataInterp(count, source, kind, n, mode, key);
}
void HbServices::SetParVal(double x, int32_t k) { qjeng::SetParVal(x, k); }
void HbServices::GetPortV(int32_t p, std::span<double> w) { qjeng::GetPortV(p, w); }
void HbServices::GetPortdVdt(int32_t p, std::span<double> w) { qjeng::GetPortdVdt(p, w); }
void HbServices::GetPortVDly(int32_t p, std::span<double> w) { qjeng::GetPortVDly(p, w); }
void HbServices::GetDevTdV(std::span<double> w, std::span<const std::complex<double>> X) {
  qjeng::GetDevTdV(w, X);
}

void HbServices::FetIntY(std::span<double, 21> v, std::span<std::complex<double>, 4> nm) {
  std::complex<double> a, b;
  qjeng::FetIntY(common::currentElement().ElmOmega, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                 v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20], 1, a, b);
  const ElementMatrix &em = elementMatrix();
  nm[0] = em.C(1, 1);
  nm[1] = em.C(2, 1);
  nm[2] = em.C(1, 2);
  nm[3] = em.C(2, 2);
}

} // namespace qjeng
