// The bias grid of the MOSFET's DC characteristic: gate voltages (the curves) outside, drain
// voltages along each curve inside, one bulk voltage.
#include <cmath>

#include "engine/core/options/run_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/models/mosfet.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

using namespace mos;

constexpr double kDamping = 0.5;
constexpr std::array<double, 3> kStepLimits = {1.0, 5.0, 0.5};
constexpr double kStartGateShare = 0.5; // the Newton start takes half the first gate voltage

// A count truncated to a whole number; 0 where it is no count at all.
constexpr double kCountBound = 1e9;
int32_t Whole(double x) {
  return std::isfinite(x) && std::abs(x) < kCountBound ? static_cast<int32_t>(std::trunc(x)) : 0;
}

} // namespace

void IvMosFet(int32_t device, DcSweep &sweep, int32_t &status) {
  status = 0;
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  const DevParamRec &r = *rec;
  const int32_t n = Whole(r.slot(kNplt));
  const int32_t m = Whole(runOptions().maxncvpnts);
  // The check keeps nplt within 0..100; the option's own range is 2..100.
  if (n <= 0 || n > kMaxCurvePoints || !(r.slot(kVdmx) > r.slot(kVdmn))) {
    sweep.noCurve = true;
    return;
  }
  if (m < 1 || m > kMaxCurvePoints) {
    status = -1;
    return;
  }
  sweep.axisCount = 2;
  sweep.level = {2, 1, sweep.level[2]};
  sweep.damping = kDamping;
  sweep.mode = SweepMode::kSolve;
  sweep.swap = false;
  sweep.stepLimit = kStepLimits;

  sweep.count[0] = n;
  std::span<double> gate(sweep.grid[0].data(), static_cast<size_t>(n));
  if (!IsUnsetExact(r.slot(kVgmn))) {
    const double lo = r.slot(kVgmn), hi = r.slot(kVgmx);
    const double divisor = n == 1 ? 1.0 : static_cast<double>(n - 1);
    for (int32_t k = 1; k <= n; ++k)
      gate[static_cast<size_t>(k - 1)] = lo + (k - 1) * (hi - lo) / divisor;
  } else {
    GateGrid(r.slot(kVgmx), r.slot(kVt0), n, gate);
  }
  sweep.count[1] = m;
  BiasGrid(r.slot(kVdmn), r.slot(kVdmx), 0.0, m,
           std::span<double>(sweep.grid[1].data(), static_cast<size_t>(m)));
  sweep.count[2] = 1;
  sweep.grid[2][0] = r.slot(kVbs0);
  sweep.x0 = {kStartGateShare * sweep.grid[0][0], sweep.grid[1][0], r.slot(kVbs0)};

  const MosResistances res = MosSeriesRes(r);
  if (res.rg == 0.0 && res.rd == 0.0 && res.rs == 0.0 && res.rb == 0.0) {
    sweep.mode = SweepMode::kDirect;
    sweep.start = sweep.grid;
  }
}

} // namespace qjeng
