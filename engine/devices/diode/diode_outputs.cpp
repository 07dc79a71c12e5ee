// The shared end of the diode evaluations and the currents of their characteristics.
#include <algorithm>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/diode/diode_model.h"

namespace qjeng {

namespace {

constexpr int32_t kWaveColumns = 7;
enum WaveColumn : int32_t { kColX, kColXd, kColV, kColI, kColIc, kColRs };

const int32_t kArrayDiDx = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1);     // 36
const int32_t kArrayDiDxd = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1Dot); // 40
const int32_t kArrayDvDx = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1);     // 34
const int32_t kArrayDvDxd = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1Dot); // 35

} // namespace

// Cuts the flat buffers into columns of n samples each, so that the value at sample k of column j
// sits at j * n + k. A buffer shorter than seven columns gives false, with c left as it was.
bool DiodeColumnsOf(const EvalWork &work, int32_t derivCols, DiodeColumns &c) {
  const auto n = static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
  if (work.wave.size() < kWaveColumns * n)
    return false;
  auto col = [&](std::span<double> a, int32_t k) { return a.subspan(static_cast<size_t>(k) * n, n); };
  c.n = static_cast<int32_t>(n);
  c.x = col(work.wave, kColX);
  c.xd = col(work.wave, kColXd);
  c.v = col(work.wave, kColV);
  c.i = col(work.wave, kColI);
  c.ic = col(work.wave, kColIc);
  c.rs = col(work.wave, kColRs);
  c.derivatives =
      IsOn(analysisFlags().DeviceDerivMode) && work.deriv.size() >= static_cast<size_t>(derivCols) * n;
  if (c.derivatives) {
    c.didx = col(work.deriv, 0);
    c.didxd = col(work.deriv, 1);
    if (derivCols >= 4) {
      c.dvdx = col(work.deriv, 2);
      c.dvdxd = col(work.deriv, 3);
    }
  }
  return true;
}

void FinishDiode(const DiodeColumns &c, int32_t i1, const DiodeFinish &f) {
  if (c.derivatives) {
    ColumnToArray(c.didx, kArrayDiDx);
    if (f.capacitance)
      ColumnToArray(c.didxd, kArrayDiDxd);
    else
      ZeroDeriv(kArrayDiDxd);
    // With two derivative columns dvdx stays empty, and the voltage is then taken as the state
    // itself: slope 1 towards x, 0 towards xd.
    if (f.unitVoltage || c.dvdx.empty()) {
      UnitDeriv(kArrayDvDx);
      ZeroDeriv(kArrayDvDxd);
    } else {
      ColumnToArray(c.dvdx, kArrayDvDx);
      if (f.capacitance)
        ColumnToArray(c.dvdxd, kArrayDvDxd);
      else
        ZeroDeriv(kArrayDvDxd);
    }
  }
  if (f.writesVoltage)
    ColumnToSpectra(c.v, portAux().at(i1));
  ColumnToSpectra(c.i, portCurrent().at(i1));
  if (IsOn(analysisFlags().DcPreMode)) {
    DevEval &e = devEval();
    // Read before NegateCurrent below, so the reported DC current keeps the sign of the
    // characteristic. The matrix entry needs kArrayDiDx, which is filled at the top.
    const double current = portCurrent().at(i1).dc;
    const double voltage = f.writesVoltage ? portAux().at(i1).dc : c.x[static_cast<size_t>(c.n - 1)];
    e.first[0] = current;
    e.second[0] = voltage + current * f.reportRs;
    if (c.derivatives)
      e.dcMatrix[0][0] = devWave().at(kArrayDiDx, 0).real();
  }
  // Stays last: the DC report above uses the current before its sign is turned.
  NegateCurrent(i1);
}

double DiodeCurveCurrent(double lo, double hi, int32_t k, int32_t count) {
  if (count <= 1)
    return lo;
  // Both ends are met: from -0.01 to 0.01 with 7 points, k = 0 gives -0.01, k = 3 gives 0 and k =
  // 6 gives 0.01. A single point returned above would divide by zero here.
  return lo + k * (hi - lo) / (count - 1);
}

} // namespace qjeng
