// IV: the DC characteristic of one device. The family routine gives the bias grid and how to reach
// each point; the points are solved (or evaluated directly), kept in the device's state block and
// written to the display file. Devices of one element share the block and write it again.
#include "engine/devices/drivers/dc_curves.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/linalg/newton.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_families.h"
#include "engine/devices/records/dev_records.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kRoutine = "IV";
constexpr int32_t kLd = kMaxSweepAxes; // leading dimension of the Jacobian

void WriteEmpty(int32_t unit, int32_t keepEmpty, int32_t &status) {
  const std::array<int32_t, kMaxSweepAxes> none{};
  WriteStateBlockHeader(unit, kEmptyStateBlock, 0, none, status);
  if (keepEmpty == 1)
    nlckt_state_setup(0, 0, {}, {});
}

// A sweep the loops can run: 1..3 axes, 1..100 values per swept port and one per other port,
// levels a permutation of 1..3.
bool SweepFits(const DcSweep &s) {
  if (s.axisCount < 1 || s.axisCount > kMaxSweepAxes)
    return false;
  std::array<bool, kMaxSweepAxes> seen{};
  for (int32_t i = 0; i < kMaxSweepAxes; ++i) {
    const int32_t L = s.level[static_cast<size_t>(i)];
    const int32_t c = s.count[static_cast<size_t>(i)];
    if (c < 1 || c > (i < s.axisCount ? kMaxCurvePoints : 1) || L < 1 || L > kMaxSweepAxes ||
        seen[static_cast<size_t>(L - 1)])
      return false;
    seen[static_cast<size_t>(L - 1)] = true;
  }
  return true;
}

// The points of the sweep into the state block. status 0, -1 (a failure) or 1501.
void SolvePoints(int32_t device, const DcSweep &s, int32_t &status) {
  const int32_t f = FamilyOfDevice(device);
  const int32_t m = std::clamp(devFamilyTable().row(f).unknowns, 1, kMaxSweepAxes);
  const auto A = static_cast<size_t>(s.axisCount);
  // The loop size of each level: the count of the port at that level.
  std::array<int32_t, kMaxSweepAxes> size{1, 1, 1};
  for (size_t i = 0; i < kMaxSweepAxes; ++i)
    size[static_cast<size_t>(s.level[i] - 1)] = s.count[i];

  std::array<double, kMaxSweepAxes> x{}, t{}, r{}, tol{};
  std::array<double, kLd * kLd> J{};
  std::array<double, 2 * kMaxSweepAxes> work{};
  std::array<int32_t, kMaxSweepAxes> ipiv{};
  common::NewtonState newton;
  std::array<int32_t, kMaxSweepAxes> counter{};
  int32_t row = 0;
  for (counter[2] = 0; counter[2] < size[2]; ++counter[2])
    for (counter[1] = 0; counter[1] < size[1]; ++counter[1]) {
      x = s.x0;
      for (counter[0] = 0; counter[0] < size[0]; ++counter[0]) {
        auto at = [&](size_t i) { return static_cast<size_t>(counter[static_cast<size_t>(s.level[i] - 1)]); };
        for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
          t[i] = s.grid[i][at(i)];
          tol[i] = DcTolerance(t[i]);
        }
        int32_t st = 0;
        if (s.mode == SweepMode::kSolve) {
          int32_t iterations = 0, request = common::kNewtonStart, info = 0;
          while (true) {
            common::RevComNewton(x, r, J, kLd, m, s.damping, tol, s.stepLimit, iterations, request, info,
                                 ipiv, work, newton.reals, newton.flags);
            if (info != 0) {
              status = info == common::kStopStatus ? common::kStopStatus : -1;
              return;
            }
            if (iterations > kMaxDcIterations) {
              status = -1;
              return;
            }
            if (request == common::kNewtonDone)
              break;
            DcDevEval(x, t, r, J, kLd, m, request == common::kNewtonJacobian, device, st);
            if (st != 0) {
              status = st == common::kStopStatus ? common::kStopStatus : -1;
              return;
            }
          }
          // The converged states once more, so that DevEval holds their point.
          DcDevEval(x, t, r, {}, kLd, m, false, device, st);
        } else {
          for (size_t i = 0; i < static_cast<size_t>(m); ++i)
            x[i] = s.start[i][at(i)];
          DcDevEval(x, t, r, {}, kLd, m, false, device, st);
          for (size_t i = 0; i < static_cast<size_t>(m); ++i)
            t[i] += r[i];
        }
        if (st != 0) {
          status = st == common::kStopStatus ? common::kStopStatus : -1;
          return;
        }
        std::array<double, kMaxSweepAxes> b = devEval().second;
        if (s.swap)
          std::swap(t[0], b[0]);
        nlckt_state_put(row * s.axisCount, std::span<const double>(t).first(A),
                        std::span<const double>(b).first(A));
        ++row;
      }
    }
}

} // namespace

void IV(int32_t unit, int32_t device, int32_t keepEmpty, int32_t &status) {
  status = 0;
  DcSweep sweep;
  auto fail = [&] {
    if (status == common::kStopStatus)
      return;
    status = 0;
    common::MsgRptD(mk::kIvFailed, common::kSevWarning, common::kModeDeliver, DeviceFullName(device));
    WriteEmpty(unit, keepEmpty, status);
    status = 0;
  };
  // A block shared with an earlier device of the element already holds the points.
  if (nlckt_select_device_state(device) == 1) {
    WriteDeviceStateBlock(unit, status);
    if (status != 0)
      fail();
    return;
  }
  const DevFamilySpec *row = DeviceFamily(FamilyOfDevice(device));
  if (row == nullptr) {
    common::MsgRptD(mk::kIvNoRoutine, common::kSevWarning, common::kModeHold);
    common::MsgRptD(mk::kStepAbandoned, common::kSevWarning, common::kModeHold);
    fail();
    return;
  }
  // A family without an evaluator is not available here; one without a characteristic routine
  // has no curve.
  if (row->evaluate == nullptr) {
    common::errorWords().code = mk::kKezOneEngineKind;
    common::SetErrFlag(1);
    common::SetRtn(kRoutine);
    common::MsgRptI(mk::kKezOneEngineKind, common::kSevError, common::kModeDeliverNamed);
    return;
  }
  if (row->characteristic == nullptr) {
    sweep.noCurve = true;
  } else {
    int32_t st = 0;
    row->characteristic(device, sweep, st);
    if (st != 0) {
      status = st == common::kStopStatus ? common::kStopStatus : -1;
      fail();
      return;
    }
  }
  if (sweep.noCurve) {
    WriteStateBlockHeader(unit, kEmptyStateBlock, 0, sweep.count, status);
    if (keepEmpty == 1)
      nlckt_state_setup(0, 0, {}, {});
    if (status != 0)
      fail();
    return;
  }
  if (!SweepFits(sweep)) {
    status = -1;
    fail();
    return;
  }
  int32_t points = 1;
  for (int32_t i = 0; i < sweep.axisCount; ++i)
    points *= sweep.count[static_cast<size_t>(i)];
  nlckt_state_setup(points, sweep.axisCount, sweep.level, sweep.count);
  SolvePoints(device, sweep, status);
  if (status != 0) {
    fail();
    return;
  }
  WriteDeviceStateBlock(unit, status);
  if (status != 0)
    fail();
}

} // namespace qjeng
