// The bias grid of the power-law GaAs FET's DC characteristic: gate voltages (the curves) outside,
// drain voltages along each curve inside.
#include <cmath>

#include "engine/core/options/run_options.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/models/mat_fet.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

using namespace matfet;

constexpr double kDamping = 0.5;
constexpr double kGateStepLimit = 1.0;
constexpr double kDrainStepLimit = 5.0;
constexpr double kStartGateShare = 0.5; // the Newton start takes half the first gate voltage

constexpr double kCountBound = 1e9;
// A NaN, an infinity or a magnitude of 1e9 or more becomes 0, which keeps the cast within int32_t;
// the fraction is dropped towards zero, so 3.9 gives 3.
int32_t Whole(double x) {
  return std::isfinite(x) && std::abs(x) < kCountBound ? static_cast<int32_t>(std::trunc(x)) : 0;
}

} // namespace

void IvMatFet(int32_t device, DcSweep &sweep, int32_t &status) {
  status = 0;
  sweep.noCurve = false;
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    status = -1;
    return;
  }
  const DevParamRec &r = *rec;
  const int32_t n = Whole(r.slot(kNplt));
  // The check keeps nplt within 0..100.
  if (n <= 0 || n > kMaxCurvePoints || !(r.slot(kVdmx) > r.slot(kVdmn))) {
    // Having no curve is a valid outcome: status stays 0 and the grids are left as they were. The
    // negated comparison above also sends a NaN drain bound here.
    sweep.noCurve = true;
    return;
  }
  const int32_t m = Whole(runOptions().maxncvpnts);
  if (m < 1 || m > kMaxCurvePoints) {
    status = -1;
    return;
  }
  sweep.axisCount = 2;
  sweep.level = {2, 1, sweep.level[2]};
  sweep.damping = kDamping;
  sweep.stepLimit = {kGateStepLimit, kDrainStepLimit, sweep.stepLimit[2]};
  sweep.mode = SweepMode::kSolve;
  sweep.swap = false;

  sweep.count[0] = n;
  std::span<double> gate(sweep.grid[0].data(), static_cast<size_t>(n));
  if (!IsUnsetExact(r.slot(kVgmn))) {
    const double lo = r.slot(kVgmn), hi = r.slot(kVgmx);
    // A single curve would divide 0 by 0; with divisor 1 it lands on vgmn. For vgmn -2, vgmx 0 and
    // n 3 the divisor is 2 and the gates are -2, -1 and 0.
    const double divisor = n == 1 ? 1.0 : static_cast<double>(n - 1);
    for (int32_t k = 0; k < n; ++k)
      gate[static_cast<size_t>(k)] = lo + k * (hi - lo) / divisor;
  } else {
    GateGrid(r.slot(kVgmx), r.slot(kVp0), n, gate);
  }
  sweep.count[1] = m;
  BiasGrid(r.slot(kVdmn), r.slot(kVdmx), r.slot(kVbc), m,
           std::span<double>(sweep.grid[1].data(), static_cast<size_t>(m)));
  sweep.x0 = {kStartGateShare * sweep.grid[0][0], sweep.grid[1][0], sweep.x0[2]};

  // With all four resistances exactly zero no Newton solve is needed, so the grid itself becomes
  // the start. This must follow the filling of both axes, because the copy takes them as they
  // stand.
  if (r.slot(kR10) == 0.0 && r.slot(kRs) == 0.0 && r.slot(kRg) == 0.0 && r.slot(kRd) == 0.0) {
    sweep.mode = SweepMode::kDirect;
    sweep.start = sweep.grid;
  }
}

} // namespace qjeng
