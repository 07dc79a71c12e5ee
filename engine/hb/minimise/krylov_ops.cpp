// The live Newton-Krylov steps of the minimisers' road: the device framework's evaluation with
// derivatives, the block preconditioner and the derivative step.
#include <algorithm>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/drivers/dev_deriv.h"
#include "engine/devices/drivers/ev_all_dev.h"
#include "engine/hb/minimise/block_precond.h"
#include "engine/hb/minimise/stage_ops.h"
#include "engine/hb/solver/subnet/lincalc.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {

int32_t StatesOf(int32_t d) {
  const int32_t f = FamilyOfDevice(d);
  return HasFamilyRow(f) ? std::clamp(devFamilyTable().row(f).unknowns, 0, kDevSlots) : 0;
}

// The position in the unknown vector of each entry of the device framework's vector (device after
// device, per line the real parts of its states then their imaginary parts, then the DC values);
// empty when the unknown vector's layout does not cover them all.
std::vector<size_t> DeviceOrder(size_t n) {
  UnknownIndexTable &t = unknownIndexTable();
  const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
  std::vector<int32_t> layoutOf(static_cast<size_t>(H) + 1, 0);
  for (int32_t i = 1; i <= H; ++i)
    if (const int32_t l = t.kperm(i); l >= 1 && l <= H)
      layoutOf[static_cast<size_t>(l)] = i;
  std::vector<size_t> order;
  bool complete = true;
  const auto add = [&](int32_t s, int32_t e) {
    const int32_t p = s >= 1 && s <= kMaxHbStates && e >= 1 && e <= kMaxStateEntries ? t.at(s, e) : 0;
    complete = complete && p >= 1 && static_cast<size_t>(p) <= n;
    order.push_back(complete ? static_cast<size_t>(p - 1) : 0);
  };
  const int32_t count = nlDevTab().count;
  for (int32_t d = 1; d <= count && complete; ++d) {
    const DevPorts ports = PortsOfDevice(d);
    for (int32_t l = 1; l <= H; ++l)
      for (int32_t part = 0; part < 2; ++part)
        for (int32_t v = 0; v < StatesOf(d); ++v)
          add(ports.volt[static_cast<size_t>(v)], 2 * layoutOf[static_cast<size_t>(l)] - 1 + part);
  }
  for (int32_t d = 1; d <= count && complete; ++d) {
    const DevPorts ports = PortsOfDevice(d);
    for (int32_t v = 0; v < StatesOf(d); ++v)
      add(ports.volt[static_cast<size_t>(v)], 2 * H + 1);
  }
  if (!complete)
    order.clear();
  return order;
}

// The linear subnetwork as the derivative step and the preconditioner read it: D and E(l) over the
// device ports alone (P x P, column-major, line after line). The solver's matrices span every port
// of the subnetwork, the device ports first, so the blocks are taken out of them; when the device
// ports are all its ports the solver's own arrays serve.
class DevicePortBlocks {
public:
  explicit DevicePortBlocks(const HbPointArrays &a) : D(a.Y0), E(a.YK) {
    const int32_t P = hbDims().devicePorts, n = subnetExtents().ports;
    const int32_t H = std::clamp(common::spectrumPlan().H, 0, kPortLines);
    if (P < 1 || n <= P || a.Y0.size() < MatAt(n, n, n) + 1 ||
        (H > 0 && a.YK.size() < StackAt(n, n, n, H) + 1))
      return; // as given: the callee checks what it reads
    d_.resize(static_cast<size_t>(P) * P);
    e_.resize(static_cast<size_t>(P) * P * H);
    for (int32_t j = 1; j <= P; ++j)
      for (int32_t i = 1; i <= P; ++i) {
        d_[MatAt(P, i, j)] = a.Y0[MatAt(n, i, j)];
        for (int32_t k = 1; k <= H; ++k)
          e_[StackAt(P, i, j, k)] = a.YK[StackAt(n, i, j, k)];
      }
    D = d_;
    E = e_;
  }
  DevicePortBlocks(const DevicePortBlocks &) = delete;
  DevicePortBlocks &operator=(const DevicePortBlocks &) = delete;
  std::span<const double> D;
  std::span<const HbCplx> E;

private:
  std::vector<double> d_;
  std::vector<HbCplx> e_;
};

} // namespace

void HbStageOps::EvAllDev(const HbPointArrays &a, int32_t iteration, const KrylovScratch &k,
                          std::span<double> DW, int32_t &status) {
  qjeng::EvAllDev(iteration, k.DS, a.DW2, a.DW1, DW, status);
}

void HbStageOps::FormPrecond(const HbPointArrays &a, const KrylovScratch &k, std::span<const double> DW,
                             int32_t &status) {
  const DevicePortBlocks blocks(a);
  BlockPrecond(blocks.D, blocks.E, k.LU, k.piv, DW, status);
}

void HbStageOps::DevDeriv(const HbPointArrays &a, std::span<const double> x, int32_t mode,
                          std::span<double> y, const KrylovScratch &k, int32_t &status) {
  FftColumns columns;
  const size_t length = k.B.size() / kFftColumns;
  for (size_t c = 0; c < columns.size(); ++c)
    columns[c] = k.B.subspan(c * length, length);
  const size_t n = std::min(x.size(), y.size());
  const std::vector<size_t> order = DeviceOrder(n);
  const DevicePortBlocks blocks(a);
  if (order.empty()) {
    qjeng::DevDeriv(x, mode, y, blocks.D, blocks.E, k.DS, k.T, k.LU, k.piv, columns, {}, status);
    return;
  }
  // The framework works in its own order; entries beyond the states pass through unchanged.
  std::vector<double> xd(order.size()), yd(order.size());
  for (size_t j = 0; j < order.size(); ++j)
    xd[j] = x[order[j]];
  qjeng::DevDeriv(xd, mode, yd, blocks.D, blocks.E, k.DS, k.T, k.LU, k.piv, columns, {}, status);
  if (status != 0)
    return;
  std::copy_n(x.begin(), n, y.begin());
  for (size_t j = 0; j < order.size(); ++j)
    y[order[j]] = yd[j];
}

} // namespace qjeng
