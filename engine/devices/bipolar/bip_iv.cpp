// The sweep of the bipolar transistor's output characteristics: base-current steps (outer) by the
// collector-emitter voltage (inner), each point solved by Newton from the intrinsic base-emitter
// voltage 0.5 V.
#include <algorithm>
#include <cmath>

#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/devices/bipolar/bip_model.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/records/dev_records.h"

namespace qjeng {

namespace {

constexpr double kDefaultBaseStep = 1e-4; // A, in the direction of the polarity
constexpr double kStartVbe = 0.5;
constexpr double kDamping = 0.5;
constexpr double kBaseStepLimit = 0.5;
constexpr double kCollectorStepLimit = 1.0;
constexpr double kSubstrateStepLimit = 0.5;

} // namespace

void IvBip(int32_t device, DcSweep &sweep, int32_t &status) {
  status = 0;
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr) {
    sweep.noCurve = true;
    return;
  }
  const bool substrate = FamilyOfDevice(device) == kFamilyBipSubstrate;
  const double p = rec->slot(kBipPolarity) < kBipLateralBound ? kBipPnp : rec->slot(kBipPolarity);
  const double vcmx = rec->slot(kBipVcmx), vcmn = rec->slot(kBipVcmn);
  const auto n = static_cast<int32_t>(std::trunc(rec->slot(kBipNplt)));
  if (n <= 0 || n > kMaxCurvePoints || p * vcmx <= 0.0) {
    sweep.noCurve = true;
    return;
  }
  sweep.noCurve = false;
  sweep.axisCount = 2;
  sweep.level[0] = 2;
  sweep.level[1] = 1;
  sweep.mode = SweepMode::kSolve;
  sweep.swap = false;
  sweep.damping = kDamping;
  sweep.stepLimit[0] = kBaseStepLimit;
  sweep.stepLimit[1] = kCollectorStepLimit;
  if (substrate)
    sweep.stepLimit[2] = kSubstrateStepLimit;

  const double ibmn = rec->slot(kBipIbmn), ibmx = rec->slot(kBipIbmx);
  const double u = IsUnsetExact(ibmx) ? p * kDefaultBaseStep : (ibmx - ibmn) / std::max(n - 1, 1);
  sweep.count[0] = n;
  for (int32_t k = 1; k <= n; ++k)
    sweep.grid[0][static_cast<size_t>(k - 1)] = ibmn + (k - 1) * u;

  // The option's range is 2..100; a value outside it is kept within the grid.
  const auto points = static_cast<int32_t>(std::trunc(runOptions().maxncvpnts));
  sweep.count[1] = std::clamp(points, 1, kMaxCurvePoints);
  BiasGridQuad(vcmn, vcmx, sweep.count[1],
               std::span(sweep.grid[1]).first(static_cast<size_t>(sweep.count[1])));

  const double first = std::abs(sweep.grid[1][0]);
  sweep.x0[0] = vcmn < 0.0 ? kStartVbe + first : kStartVbe;
  sweep.x0[1] = first;
  if (substrate) {
    sweep.count[2] = 1;
    sweep.grid[2][0] = 0.0;
    sweep.x0[2] = 0.0;
  }
}

} // namespace qjeng
