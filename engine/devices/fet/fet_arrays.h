// The arrays every FET evaluator (the two-port FETs and the MOSFET) starts from: the check that they
// hold the family's columns with every port loaded, the columns, and the delayed gate voltage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/devices/dev_models.h"

namespace qjeng {

// Column c (n samples) of an evaluation array.
inline std::span<double> Col(std::span<double> a, int32_t c, size_t n) {
  return a.subspan(static_cast<size_t>(c) * n, n);
}

// What every FET evaluator starts from: the samples per column, whether derivatives are wanted and
// the two arrays of the evaluation.
struct FetArrays {
  size_t n = 1;
  bool derivatives = false;
  std::span<double> W1, W2;
  std::span<double> col(int32_t c) const { return Col(W1, c, n); }
};
// The arrays of an evaluation whose waveform array holds waveColumns columns and derivative array
// derivColumns (when derivatives are wanted) with every port loaded; false, and nothing to
// evaluate, when an array is too small or a port is out of range.
bool OpenFetArrays(const EvalWork &work, size_t waveColumns, size_t derivColumns,
                   std::initializer_list<int32_t> ports, FetArrays &out);
// The gate voltage delayed by the port delay into `delayed`; without a delay it is `vgs` itself.
void LoadDelayedGate(int32_t v1, std::span<const double> vgs, std::span<double> delayed);

// The wave columns of the port voltages of a FET with ports v1 (gate-source) and v2 (drain-source)
// and of the delayed gate voltage.
struct FetVoltageColumns {
  int32_t x1 = 0, x2 = 0, x1Delayed = 0;
};
// The opening of a two-port FET evaluator: OpenFetArrays over ports v1, v2 (voltages) and i1, i2
// (currents), the wave array cleared first where `cleared`, then the two port voltages and the
// delayed gate voltage in their columns. False, with nothing loaded, as OpenFetArrays.
bool OpenTwoPortFet(const EvalWork &work, size_t waveColumns, size_t derivColumns,
                    std::array<int32_t, 4> ports, FetVoltageColumns columns, bool cleared, FetArrays &out);

} // namespace qjeng
