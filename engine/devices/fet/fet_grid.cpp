// The bias grid of the FETs' DC characteristic.
#include "engine/devices/fet/fet_grid.h"

#include <cmath>
#include <span>

#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

constexpr double kDamping = 0.5;
constexpr double kGateStepLimit = 1.0;
constexpr double kDrainStepLimit = 5.0;
constexpr double kBulkStepLimit = 0.5;
constexpr double kStartGateShare = 0.5; // the Newton start takes half the first gate voltage
constexpr double kCountBound = 1e9;

int32_t Whole(double x) {
  return std::isfinite(x) && std::abs(x) < kCountBound ? static_cast<int32_t>(std::trunc(x)) : 0;
}

} // namespace

void FetGrid(const FetGridSpec &spec, DcSweep &sweep, int32_t &status) {
  status = 0;
  const int32_t n = Whole(spec.nplt);
  if (n <= 0 || n > kMaxCurvePoints || !(spec.vdmx > spec.vdmn)) {
    sweep.noCurve = true;
    return;
  }
  const int32_t m = CurvePoints();
  if (m < 1 || m > kMaxCurvePoints) {
    status = -1;
    return;
  }
  sweep.axisCount = 2;
  sweep.level = {2, 1, sweep.level[2]};
  sweep.damping = kDamping;
  sweep.mode = SweepMode::kSolve;
  sweep.swap = false;
  sweep.stepLimit = {kGateStepLimit, kDrainStepLimit, spec.hasBulk ? kBulkStepLimit : kDefaultStepLimit};
  sweep.count[0] = n;
  std::span<double> gate(sweep.grid[0].data(), static_cast<size_t>(n));
  if (!IsUnsetExact(spec.vgmn)) {
    const double divisor = n == 1 ? 1.0 : static_cast<double>(n - 1);
    for (int32_t k = 0; k < n; ++k)
      gate[static_cast<size_t>(k)] = spec.vgmn + k * (spec.vgmx - spec.vgmn) / divisor;
  } else {
    GateGrid(spec.vgmx, spec.vt0, n, gate);
  }
  sweep.count[1] = m;
  BiasGrid(spec.vdmn, spec.vdmx, spec.drainScale, m,
           std::span<double>(sweep.grid[1].data(), static_cast<size_t>(m)));
  if (spec.hasBulk) {
    sweep.count[2] = 1;
    sweep.grid[2][0] = spec.bulk;
  }
  sweep.x0 = {kStartGateShare * sweep.grid[0][0], sweep.grid[1][0], spec.hasBulk ? spec.bulk : 0.0};
  if (spec.direct) {
    sweep.mode = SweepMode::kDirect;
    sweep.start = sweep.grid;
  }
}

} // namespace qjeng
