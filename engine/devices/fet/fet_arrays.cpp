// The arrays every FET evaluator starts from.
#include "engine/devices/fet/fet_arrays.h"

#include <algorithm>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/port_waves.h"

namespace qjeng {

bool OpenFetArrays(const EvalWork &work, size_t waveColumns, size_t derivColumns,
                   std::initializer_list<int32_t> ports, FetArrays &out) {
  out.derivatives = IsOn(analysisFlags().DeviceDerivMode);
  out.n = static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
  if (work.wave.size() < waveColumns * out.n || (out.derivatives && work.deriv.size() < derivColumns * out.n))
    return false;
  if (!std::all_of(ports.begin(), ports.end(), IsNlPort))
    return false;
  out.W1 = work.wave;
  out.W2 = work.deriv;
  return true;
}

bool OpenTwoPortFet(const EvalWork &work, size_t waveColumns, size_t derivColumns,
                    std::array<int32_t, 4> ports, FetVoltageColumns columns, bool cleared, FetArrays &out) {
  const auto [v1, v2, i1, i2] = ports;
  if (!OpenFetArrays(work, waveColumns, derivColumns, {v1, v2, i1, i2}, out))
    return false;
  if (cleared)
    std::fill_n(out.W1.begin(), waveColumns * out.n, 0.0);
  GetPortV(v1, out.col(columns.x1));
  GetPortV(v2, out.col(columns.x2));
  LoadDelayedGate(v1, out.col(columns.x1), out.col(columns.x1Delayed));
  return true;
}

void LoadDelayedGate(int32_t v1, std::span<const double> vgs, std::span<double> delayed) {
  std::copy(vgs.begin(), vgs.end(), delayed.begin());
  GetPortVDly(v1, delayed);
}

} // namespace qjeng
