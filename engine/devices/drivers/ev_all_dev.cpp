// EvAllDev: every device evaluated with derivatives, its spectra laid out as Jacobian waveforms.
#include "engine/devices/drivers/ev_all_dev.h"

#include <algorithm>
#include <climits>
#include <complex>
#include <vector>

#include "common/transform/fft.h"
#include "common/transform/hb_fft.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/newton_slots.h"
#include "engine/devices/udm_hb.h"

namespace qjeng {

namespace {

using Cplx = std::complex<double>;

// The derivatives-wanted flag for the span of one call, and the user-model spectra list when the
// call opened one: whichever way the call ends, the list is released and the flag cleared.
class DerivPass {
public:
  DerivPass() { SetFlag(analysisFlags().DeviceDerivMode, true); }
  ~DerivPass() { Close(); }
  DerivPass(const DerivPass &) = delete;
  DerivPass &operator=(const DerivPass &) = delete;

  void OpenList(int32_t &status) {
    status = 0;
    UdmNewSpecList(status);
    listOpen_ = status == 0;
  }
  // Releases the list (its status: 1 when there was none left to free) and clears the flag.
  int32_t Close() {
    int32_t status = 0;
    if (listOpen_)
      UdmFreeSpecList(status);
    listOpen_ = false;
    SetFlag(analysisFlags().DeviceDerivMode, false);
    return status;
  }

private:
  bool listOpen_ = false;
};

bool AnyUserDevice() {
  for (int32_t d = 1; d <= nlDevTab().count; ++d)
    if (IsUserDevice(d))
      return true;
  return false;
}

// The output-port numbers of all devices as the user-model bridge reads them: port i of device d
// at (i - 1) 240 + d - 1.
std::vector<int32_t> UserPortTable() {
  std::vector<int32_t> table(static_cast<size_t>(kUdmMaxPorts * kUdmPortTableRow), 0);
  const int32_t devices = std::min(nlDevTab().count, kUdmPortTableRow);
  for (int32_t d = 1; d <= devices; ++d) {
    const DevPorts ports = PortsOfDevice(d);
    for (int32_t i = 1; i <= kUdmMaxPorts; ++i)
      table[static_cast<size_t>((i - 1) * kUdmPortTableRow + d - 1)] = ports.curr[static_cast<size_t>(i - 1)];
  }
  return table;
}

// Angular frequency of grid lines 0..M.
std::vector<double> LineOmegas(const NewtonGrid &grid) {
  std::vector<double> omega(static_cast<size_t>(grid.M) + 1, 0.0);
  for (int32_t l = 1; l <= grid.M; ++l)
    omega[static_cast<size_t>(l)] = LineAngularFrequency(l);
  return omega;
}

// The slots of built-in device family f at the start of `slots` (its count x NH words): the waveform
// slots first, through the transform, then the constant, zero and negated slots word by word.
void FillSlots(int32_t f, const NewtonGrid &grid, std::span<double> slots, std::span<double> scratch) {
  const DevWave &w = devWave();
  const int32_t count = SlotCount(devFamilyTable().row(f).group);
  const auto NH = static_cast<size_t>(grid.NH());
  const auto N = static_cast<size_t>(grid.N);
  const auto lines = static_cast<size_t>(grid.M) + 1;
  for (int32_t s = 0; s < count; ++s) {
    const SlotSource src = SlotOf(f, s);
    if (src.kind != SlotKind::kWave)
      continue;
    const auto &spectrum = w.spectra[static_cast<size_t>(src.value)];
    std::fill(scratch.begin(), scratch.end(), 0.0);
    common::SpecToTime(std::span<const Cplx>(spectrum).subspan(static_cast<size_t>(kDevWaveHalf), lines),
                       scratch);
    std::span<double> slot = slots.subspan(static_cast<size_t>(s) * NH, NH);
    std::copy_n(scratch.begin(), N, slot.begin());
    slot[N] = slot[0]; // the period closes on its first sample
  }
  for (size_t n = 0; n < NH; ++n)
    for (int32_t s = 0; s < count; ++s) {
      const SlotSource src = SlotOf(f, s);
      double &word = slots[static_cast<size_t>(s) * NH + n];
      switch (src.kind) {
      case SlotKind::kWave:
        break;
      case SlotKind::kConst:
        word = w.at(src.value, 0).real();
        break;
      case SlotKind::kZero:
        word = 0.0;
        break;
      case SlotKind::kNeg:
        word = -slots[static_cast<size_t>(src.value) * NH + n];
        break;
      case SlotKind::kMinusOne:
        word = -1.0;
        break;
      }
    }
}

} // namespace

void EvAllDev(int32_t iteration, std::span<double> waveforms, std::span<double> x, std::span<double> y,
              std::span<double> linBlocks, int32_t &status) {
  status = 0;
  NewtonGrid grid;
  if (!ReadNewtonGrid(grid, status) || !DevicesFit(status))
    return;
  const int32_t devices = nlDevTab().count;
  if (!HoldsWords("device Jacobian waveform vector", waveforms.size(), BuiltinWaveWords(grid), status) ||
      !HoldsWords("linear block array", linBlocks.size(), static_cast<int64_t>(kLinBlockWords) * devices,
                  status))
    return;

  std::vector<double> scratch(static_cast<size_t>(grid.N) + 2, 0.0);
  if (iteration <= 1 || common::rFftState().N != grid.N) {
    common::RFft(-grid.N, scratch, status);
    if (status != 0)
      return;
  }
  DerivPass pass;
  const bool users = AnyUserDevice();
  if (users) {
    pass.OpenList(status);
    if (status != 0)
      return;
  }
  const std::vector<int32_t> portTable = users ? UserPortTable() : std::vector<int32_t>{};
  const std::vector<double> omega = users ? LineOmegas(grid) : std::vector<double>{};

  int64_t p = 0;
  for (int32_t d = 1; d <= devices; ++d) {
    const int32_t f = FamilyOfDevice(d);
    const DevFamilyRow &row = devFamilyTable().row(f);
    std::span<double> column =
        linBlocks.subspan(static_cast<size_t>(kLinBlockWords) * static_cast<size_t>(d - 1),
                          static_cast<size_t>(kLinBlockWords));
    if (row.group == DevPortGroup::kUser) {
      UdmEvalHB(d, row.branches, portTable, grid.H, grid.M, portState(), portCurrent(), omega, status);
      if (status != 0)
        return;
      hbDeviceSeam().userModelJacobianBlock(d, row.ports, grid.M, p, grid.NH(), waveforms, column, status);
      if (status != 0)
        return;
      continue;
    }
    EvDev(d, y, x, status);
    if (status != 0)
      return;
    hbDeviceSeam().linearisedBlock(d, column);
    const int64_t words = static_cast<int64_t>(SlotCount(row.group)) * grid.NH();
    // User-model devices before this one placed slots of their own.
    if (p < 0) {
      RefuseReference("slot position", static_cast<int32_t>(std::max<int64_t>(p, INT32_MIN)), status);
      return;
    }
    if (!HoldsWords("device Jacobian waveform vector", waveforms.size(), p + words, status))
      return;
    FillSlots(f, grid, waveforms.subspan(static_cast<size_t>(p), static_cast<size_t>(words)), scratch);
    p += words;
  }
  status = pass.Close();
}

} // namespace qjeng
