// The probe evaluators: one routine and a row per probe.
#include "engine/devices/probes/probes.h"

#include <algorithm>
#include <array>
#include <complex>

#include "common/transform/hb_words.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

namespace {

using D = DerivInput;
using O = DerivOutput;

// The auxiliary value's derivative with respect to the current probe's state: not 0, so that the
// probe's port equation keeps a pivot.
constexpr double kIprbAuxSlope = 1e-18;

struct LineZero {
  int32_t spectrum;
  double value;
};

struct ProbeRow {
  PortSpectrumSet &(*zeroed)();     // the port's spectrum set that is zeroed
  std::array<LineZero, 2> lineZero; // line 0 afterwards; kNoDevWave marks an unused entry
  bool gridFlagSkips;               // the grid step and line 0 are skipped under the grid flag
};

constexpr int32_t kR1V1 = DevWaveNumber(O::kR1, D::kV1);
constexpr int32_t kI1V1 = DevWaveNumber(O::kI1, D::kV1);
constexpr LineZero kUnused = {kNoDevWave, 0.0};

// The one-port group's spectra: R1 and I1 with respect to V1 and V1'.
constexpr std::array<int32_t, 4> kOnePortSpectra = {kR1V1, DevWaveNumber(O::kR1, D::kV1Dot), kI1V1,
                                                    DevWaveNumber(O::kI1, D::kV1Dot)};

const ProbeRow kVprbRow = {portCurrent, {{{kR1V1, 1.0}, kUnused}}, true};
const ProbeRow kIprbRow = {portAux, {{{kR1V1, kIprbAuxSlope}, {kI1V1, 1.0}}}, true};
const ProbeRow kOscPtrRow = {portCurrent, {{{kR1V1, 1.0}, kUnused}}, false};

void EvProbe(const ProbeRow &row, int32_t c) {
  if (!IsNlPort(c))
    return;
  const common::SpectrumPlan &sp = common::spectrumPlan();
  const int32_t H = std::clamp(sp.H, 0, kPortLines);
  PortSpectrum &port = row.zeroed().at(c);
  port.dc = 0.0;
  for (int32_t k = 1; k <= H; ++k)
    port.line(k) = 0.0;
  if (row.gridFlagSkips && IsOn(circuit().NlGridFlag))
    return;
  for (int32_t s : kOnePortSpectra)
    ClearDevWave(s, sp.G);
  for (const LineZero &z : row.lineZero)
    if (z.spectrum != kNoDevWave)
      devWave().at(z.spectrum, 0) = z.value;
}

} // namespace

void EvVprb(int32_t c) { EvProbe(kVprbRow, c); }
void EvIprb(int32_t c) { EvProbe(kIprbRow, c); }
void EvOscPtr(int32_t c) { EvProbe(kOscPtrRow, c); }

} // namespace qjeng
