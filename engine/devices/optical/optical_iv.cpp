// The characteristic routines of the laser diode, the LED and the PIN photodetector (families 6, 7
// and 8). The per-device processing refuses these families, so only a record filled by hand
// reaches them; the record slots are those their evaluators read.
#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/dc/dc_sweep.h"

namespace qjeng {

namespace {

// Record slots of the optical families.
constexpr int32_t kSlotTop = 30;    // largest current of the characteristic
constexpr int32_t kSlotBottom = 31; // smallest current of the characteristic
constexpr int32_t kSlotLdFloor = 2; // laser diode: the current floor of its curve
constexpr int32_t kSlotLedOffset = 1;
constexpr int32_t kSlotLedSat = 2;
constexpr int32_t kSlotLedTemp = 10;
constexpr int32_t kSlotPinGate = 0;

constexpr double kDamping = 0.5;
constexpr double kStepLimit = 0.5;
constexpr double kLdSecondStepLimit = 5.0;
// Twice the Boltzmann constant of the LED's emission (J/K).
constexpr double kTwoBoltzmann = 2.761244e-23;

// Value k (1..n) of n evenly spaced values from lower to upper; upper when n is 1.
double Even(double lower, double upper, int32_t k, int32_t n) {
  const double fraction = n <= 1 ? 1.0 : static_cast<double>(k - 1) / (n - 1);
  return lower + fraction * (upper - lower);
}

// One swept port of count values (nothing past the grid's room).
template <typename Value> void FillPort(DcSweep &s, size_t port, Value value) {
  s.axisCount = 1;
  s.count[port] = CurvePoints();
  const int32_t n = std::clamp(s.count[port], 0, kMaxCurvePoints);
  for (int32_t k = 1; k <= n; ++k)
    value(k, s.count[port]);
}

const DevParamRec *Record(int32_t device, int32_t &status) {
  status = 0;
  const DevParamRec *rec = DeviceRecord(device);
  if (rec == nullptr)
    status = -1;
  return rec;
}

} // namespace

void IvLd(int32_t device, DcSweep &s, int32_t &status) {
  const DevParamRec *rec = Record(device, status);
  if (rec == nullptr)
    return;
  const double top = rec->slot(kSlotTop), bottom = rec->slot(kSlotBottom);
  if (!(top > 0.0 && top > bottom)) {
    s.noCurve = true;
    return;
  }
  const double lower = std::max(bottom, rec->slot(kSlotLdFloor));
  FillPort(s, 0,
           [&](int32_t k, int32_t n) { s.grid[0][static_cast<size_t>(k - 1)] = Even(lower, top, k, n); });
  s.level[0] = 1;
  s.level[1] = 2;
  s.count[1] = 1;
  s.grid[1][0] = 0.0;
  s.mode = SweepMode::kSolve;
  s.damping = kDamping;
  s.stepLimit[0] = kStepLimit;
  s.stepLimit[1] = kLdSecondStepLimit;
  s.swap = false;
}

void IvLed(int32_t device, DcSweep &s, int32_t &status) {
  const DevParamRec *rec = Record(device, status);
  if (rec == nullptr)
    return;
  const double top = rec->slot(kSlotTop), bottom = rec->slot(kSlotBottom);
  const double offset = rec->slot(kSlotLedOffset), sat = rec->slot(kSlotLedSat);
  if (!(top > 0.0 && sat != 0.0 && top > bottom)) {
    s.noCurve = true;
    return;
  }
  const double lower = std::max(offset, bottom);
  const double vt2 = kTwoBoltzmann * rec->slot(kSlotLedTemp) / common::kChargeDevice;
  FillPort(s, 0, [&](int32_t k, int32_t n) {
    const double I = Even(lower, top, k, n);
    s.grid[0][static_cast<size_t>(k - 1)] = I;
    s.start[0][static_cast<size_t>(k - 1)] = vt2 * std::log((I - offset) / sat + 1.0);
  });
  s.level[0] = 1;
  s.mode = SweepMode::kDirect;
  s.swap = false;
}

void IvPin(int32_t device, DcSweep &s, int32_t &status) {
  const DevParamRec *rec = Record(device, status);
  if (rec == nullptr)
    return;
  const double top = rec->slot(kSlotTop), bottom = rec->slot(kSlotBottom);
  if (!(top > 0.0 && rec->slot(kSlotPinGate) != 0.0 && top > bottom)) {
    s.noCurve = true;
    return;
  }
  FillPort(s, 0,
           [&](int32_t k, int32_t n) { s.grid[0][static_cast<size_t>(k - 1)] = Even(bottom, top, k, n); });
  s.level[0] = 1;
  s.mode = SweepMode::kSolve;
  s.damping = kDamping;
  s.stepLimit[0] = kStepLimit;
  s.swap = false;
}

} // namespace qjeng
